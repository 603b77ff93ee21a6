#include "app/ui/MainForm.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/ui/AboutForm.h"
#include "app/ui/ActionIcons.h"
#include "app/ui/Application.h"
#include "app/ui/MemoFieldLink.h"
#include "app/ui/RowIndicatorHeader.h"
#include "app/ui/UrlOpener.h"
#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/ProjectFolder.h"
#include "base/ui/Prompts.h"
#include "download/ui/ReadArchiveCommand.h"
#include "inspect/ReadingsCache.h"
#include "inspect/ui/ChartTab.h"
#include "inspect/ui/LimitsEditor.h"
#include "inspect/ui/StatisticsTab.h"
#include "output/ui/OutputCommands.h"
#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"
#include "project/ProjectLock.h"
#include "service/ui/ServiceCommands.h"

namespace velk {

namespace {

constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 572;
constexpr int kMinimumHeight = 560;
constexpr int kToolBarHeight = 35;
constexpr int kCommentPanelHeight = 80;
constexpr int kSplitterHandle = 10;
const int kStatusPanelWidths[] = {350, 125, 150};
constexpr int kSizingRows = 200;  // rows looked at when widening a column to its contents
constexpr int kOutsideProjectRetryMs = 300;

constexpr int kNoPicture = -1;

QString MainCaption(const QString& projectName) {
  if (projectName.isEmpty()) return ApplicationTitle();
  return ApplicationTitle() + QStringLiteral(" - [") + projectName + QLatin1Char(']');
}

FileDialogRequest ProjectDialog(const QString& title, const QString& folder, bool fileMustExist) {
  FileDialogRequest request;
  request.title = title;
  request.filterLabel = QStringLiteral("Файлы проектов (*.cdsm)");
  request.filterPattern = QStringLiteral("*.cdsm");
  request.defaultSuffix = QStringLiteral("cdsm");
  request.initialFolder = folder;
  request.confirmOverwrite = true;
  request.fileMustExist = fileMustExist;
  return request;
}

QString ReplacedQuestion(const QString& projectName) {
  return QStringLiteral("Файл проекта") + QChar(13) + QFileInfo(projectName).fileName() + QChar(13) +
         QStringLiteral("изменён другой программой после открытия. Записать проект поверх него?");
}

QString SaveQuestion(const QString& projectName) {
  return QStringLiteral("Сохранить изменеия в проекте") + QChar(13) + QFileInfo(projectName).fileName() +
         QStringLiteral(" ?");
}

}  // namespace

TMainForm::TMainForm(QWidget* parent, const QString& startProject)
    : QMainWindow(parent), MainDataModule(std::make_unique<TMainDataModule>()), startProject_(startProject) {
  setObjectName(QStringLiteral("MainForm"));
  outsideProjectTimer_ = new QTimer(this);
  outsideProjectTimer_->setSingleShot(true);
  connect(outsideProjectTimer_, &QTimer::timeout, this, &TMainForm::OpenPendingOutsideProject);
  setWindowTitle(ApplicationTitle());
  setContextMenuPolicy(Qt::PreventContextMenu);  // no tool bar toggling menu
  resize(kWindowWidth, kWindowHeight);
  setMinimumSize(kWindowWidth, kMinimumHeight);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  CreateActions();
  CreateMenu();
  CreateToolBar();
  CreateClientArea();
  CreateStatusBar();
  BindStore();
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TMainForm::ActionListUpdate);
  FormCreate();
}

TMainForm::~TMainForm() {
  actionListActive_ = false;
  disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
  // Views that listen to the store's limits unregister in their destructors: they go before the store.
  delete ChartTabSheet;
  delete StatisticsTabSheet;
  delete LimitsEditor;
  delete readingsCache_;
  MainDBGrid->setModel(nullptr);
  delete gridModel_;
}

// ---------------------------------------------------------------------------------------------
// Construction

QAction* TMainForm::MakeAction(const char* objectName, const QString& caption, const QString& shortHint,
                               const QString& longHint, int picture, void (TMainForm::*handler)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QLatin1String(objectName));
  action->setToolTip(shortHint);
  action->setStatusTip(longHint);
  if (picture != kNoPicture) action->setIcon(ActionIcon(static_cast<ActionPicture>(picture)));
  action->setEnabled(false);  // the action list stays suspended until the start-up switches it on
  if (handler) Connect(action, handler);
  return action;
}

void TMainForm::Connect(QAction* action, void (TMainForm::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] {
    if (!actionListActive_) return;
    RunGuarded(this, [this, handler] { (this->*handler)(); });
  });
}

void TMainForm::CreateActions() {
  using P = ActionPicture;
  auto pic = [](P p) { return static_cast<int>(p); };
  CreateNewProjectAction =
      MakeAction("CreateNewProjectAction", QStringLiteral("Создать"), QStringLiteral("Создать"),
                 QStringLiteral("Создать новый проект"), pic(P::Create), &TMainForm::CreateNewProjectActionExecute);
  CreateNewProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  OpenProjectAction = MakeAction("OpenProjectAction", QStringLiteral("Открыть"), QStringLiteral("Открыть"),
                                 QStringLiteral("Открыть проект"), pic(P::Open), &TMainForm::OpenProjectActionExecute);
  OpenProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveProjectAction =
      MakeAction("SaveProjectAction", QStringLiteral("Сохранить"), QStringLiteral("Сохранить"),
                 QStringLiteral("Сохранить проект"), pic(P::Save), &TMainForm::SaveProjectActionExecute);
  SaveProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // Ctrl+R saves too, shown nowhere, and works only while saving is allowed.
  SaveProjectKeyAction = new QAction(this);
  SaveProjectKeyAction->setObjectName(QStringLiteral("SaveProjectKeyAction"));
  SaveProjectKeyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  SaveProjectKeyAction->setEnabled(false);
  connect(SaveProjectAction, &QAction::enabledChanged, SaveProjectKeyAction, &QAction::setEnabled);
  Connect(SaveProjectKeyAction, &TMainForm::SaveProjectActionExecute);
  addAction(SaveProjectKeyAction);
  SaveProjectAsAction =
      MakeAction("SaveProjectAsAction", QStringLiteral("Сохранить как..."), QStringLiteral("Сохранить как..."),
                 QStringLiteral("Сохранить проект как..."), pic(P::SaveAs), nullptr);
  SaveProjectAsAction->setVisible(false);
  CloseProjectAction =
      MakeAction("CloseProjectAction", QStringLiteral("Закрыть"), QStringLiteral("Закрыть"),
                 QStringLiteral("Закрыть проект"), pic(P::Close), &TMainForm::CloseProjectActionExecute);
  ExitApplicationAction =
      MakeAction("ExitApplicationAction", QStringLiteral("Выход"), QStringLiteral("Выход"),
                 QStringLiteral("Завершение приложения"), pic(P::Exit), &TMainForm::ExitApplicationActionExecute);
  ExitApplicationAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  DeleteAllRecordsAction = MakeAction("DeleteAllRecordsAction", QStringLiteral("Удалить всё"),
                                      QStringLiteral("Удалить всё"), QStringLiteral("Удалить всё из проекта"),
                                      pic(P::DeleteAll), &TMainForm::DeleteAllRecordsActionExecute);
  PrintReportAction =
      MakeAction("PrintReportAction", QStringLiteral("Отчёт"), QStringLiteral("Создать отчёт"),
                 QStringLiteral("Создание и печать отчёта"), pic(P::Report), &TMainForm::PrintReportActionExecute);
  SummaryReportAction =
      MakeAction("SummaryReportAction", QStringLiteral("Сводный отчёт"), QStringLiteral("Сводный отчёт"),
                 QStringLiteral("Сводный отчёт: описание, допуски, статистика, график, измерения и комментарии"),
                 pic(P::Report), &TMainForm::SummaryReportActionExecute);
  ExportAction = MakeAction("ExportAction", QStringLiteral("Экспорт"), QStringLiteral("Экспорт данных"),
                            QStringLiteral("Экспорт данных (*.csv)"), pic(P::Export), &TMainForm::ExportActionExecute);
  CancelChangesAction = MakeAction("CancelChangesAction", QStringLiteral("Отменить изменения"),
                                   QStringLiteral("Отменить изменения"), QStringLiteral("Отменить изменения в проекте"),
                                   pic(P::CancelChanges), &TMainForm::CancelChangesActionExecute);
  ReadFromDeviceAction =
      MakeAction("ReadFromDeviceAction", QStringLiteral("Считать архив"), QStringLiteral("Считать архив"),
                 QStringLiteral("Считать архив прибора"), pic(P::ReadArchive), &TMainForm::ReadFromDeviceActionExecute);
  // Device update and firmware building have no work behind them.
  DeviceUpdateAction = MakeAction("DeviceUpdateAction", QStringLiteral("Обновить СФ"), QStringLiteral("Обновить СФ"),
                                  QStringLiteral("Обновить сервисные функции прибора"), kNoPicture, nullptr);
  DeviceBebugAction = MakeAction("DeviceBebugAction", QStringLiteral("Наладка прибора"), QStringLiteral("Наладка"),
                                 QStringLiteral("Наладка прибора"), kNoPicture, &TMainForm::DeviceDebugActionExecute);
  ScreenShotAction =
      MakeAction("ScreenShotAction", QStringLiteral("Снимок экрана"), QStringLiteral("Снимок экрана"),
                 QStringLiteral("Снимок экрана прибора"), pic(P::ScreenCapture), &TMainForm::ScreenShotActionExecute);
  BuildFirmwareAction =
      MakeAction("BuildFirmwareAction", QStringLiteral("Собрать прошивку"), QStringLiteral("Собрать прошивку"),
                 QStringLiteral("Собрать файл прошивки прибора"), kNoPicture, nullptr);
  miPrinterSetup = MakeAction("miPrinterSetup", QStringLiteral("Принтер..."), QStringLiteral("Пинтер"),
                              QStringLiteral("Настроить принтер"), kNoPicture, nullptr);
  miPrinterSetup->setVisible(false);
  miHelp = MakeAction("miHelp", QStringLiteral("Справка"), QString(), QString(), kNoPicture, &TMainForm::miHelpClick);
  miHelp->setShortcut(QKeySequence(Qt::Key_F1));
  miAbout = MakeAction("miAbout", QStringLiteral("О программе"), QString(), QString(), static_cast<int>(P::About),
                       &TMainForm::miAboutClick);
  // The device-update action stays hidden whatever the access code.
  DeviceUpdateAction->setVisible(false);
  DeviceBebugAction->setVisible(false);
  ScreenShotAction->setVisible(false);
  BuildFirmwareAction->setVisible(false);
}

void TMainForm::CreateMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
  file->setObjectName(QStringLiteral("FileMenu"));
  file->addActions({CreateNewProjectAction, OpenProjectAction});
  file->addSeparator();
  file->addActions({SaveProjectAction, SaveProjectAsAction, CloseProjectAction});
  file->addSeparator();
  file->addActions({PrintReportAction, SummaryReportAction, ExportAction, miPrinterSetup});
  file->addSeparator();
  file->addAction(ExitApplicationAction);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("Правка"));
  edit->setObjectName(QStringLiteral("EditMenu"));
  edit->addAction(CancelChangesAction);
  edit->addSeparator();
  edit->addAction(DeleteAllRecordsAction);

  QMenu* link = menuBar()->addMenu(QStringLiteral("Связь"));
  link->setObjectName(QStringLiteral("LinkMenu"));
  link->addActions(
      {ReadFromDeviceAction, ScreenShotAction, DeviceUpdateAction, DeviceBebugAction, BuildFirmwareAction});

  QMenu* help = menuBar()->addMenu(QStringLiteral("Помощь"));
  help->setObjectName(QStringLiteral("HelpMenu"));
  help->addActions({miHelp, miAbout});
}

void TMainForm::CreateToolBar() {
  ToolBar = addToolBar(QStringLiteral("ToolBar"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar->setFixedHeight(kToolBarHeight);
  ToolBar->addActions({CreateNewProjectAction, OpenProjectAction});
  ToolBar->addSeparator();
  ToolBar->addActions({SaveProjectAction, CloseProjectAction});
  ToolBar->addSeparator();
  ToolBar->addActions({CancelChangesAction, DeleteAllRecordsAction});
  ToolBar->addSeparator();
  ToolBar->addActions({PrintReportAction, SummaryReportAction, ExportAction});
  ToolBar->addSeparator();
  ToolBar->addAction(ReadFromDeviceAction);
}

void TMainForm::CreateClientArea() {
  auto* client = new QWidget(this);
  auto* layout = new QGridLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  MainBevel = new QFrame(client);
  MainBevel->setObjectName(QStringLiteral("MainBevel"));
  MainBevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  layout->addWidget(MainBevel, 0, 0);

  PageControl = new QTabWidget(client);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  DescriptionTabSheet = new QWidget(PageControl);
  DescriptionTabSheet->setObjectName(QStringLiteral("DescriptionTabSheet"));
  auto* descriptionLayout = new QVBoxLayout(DescriptionTabSheet);
  descriptionLayout->setContentsMargins(2, 2, 2, 2);
  DescriptionDBMemo = new QPlainTextEdit(DescriptionTabSheet);
  DescriptionDBMemo->setObjectName(QStringLiteral("DescriptionDBMemo"));
  DescriptionDBMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DescriptionDBMemo->installEventFilter(this);
  descriptionLayout->addWidget(DescriptionDBMemo);
  PageControl->addTab(DescriptionTabSheet, QStringLiteral("Описание"));
  DataTabSheet = CreateDataTab();
  PageControl->addTab(DataTabSheet, QStringLiteral("Данные"));
  layout->addWidget(PageControl, 0, 0);
  PageControl->hide();
  setCentralWidget(client);
}

QWidget* TMainForm::CreateDataTab() {
  auto* tab = new QWidget(PageControl);
  tab->setObjectName(QStringLiteral("DataTabSheet"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);
  Splitter1 = new QSplitter(Qt::Vertical, tab);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitterHandle);
  Splitter1->setChildrenCollapsible(false);

  MainDBGrid = new QTableView(Splitter1);
  MainDBGrid->setObjectName(QStringLiteral("MainDBGrid"));
  MainDBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  MainDBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  MainDBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MainDBGrid->setAlternatingRowColors(false);
  MainDBGrid->setTabKeyNavigation(true);
  MainDBGrid->setShowGrid(true);
  MainDBGrid->setWordWrap(false);
  rowIndicator_ = new TRowIndicatorHeader(MainDBGrid);
  MainDBGrid->setVerticalHeader(rowIndicator_);
  KeepTopRowWhole(MainDBGrid);
  MainDBGrid->horizontalHeader()->setHighlightSections(false);
  MainDBGrid->horizontalHeader()->setSectionsClickable(false);
  MainDBGrid->verticalHeader()->setDefaultSectionSize(MainDBGrid->fontMetrics().height() + 4);
  Splitter1->addWidget(MainDBGrid);
  Splitter1->addWidget(CreateCommentPanel());
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({400, kCommentPanelHeight});
  layout->addWidget(Splitter1);
  return tab;
}

QWidget* TMainForm::CreateCommentPanel() {
  CommentPanel = new QWidget(Splitter1);
  CommentPanel->setObjectName(QStringLiteral("CommentPanel"));
  CommentPanel->setMinimumHeight(kCommentPanelHeight / 2);
  auto* layout = new QVBoxLayout(CommentPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Комментарий:"), CommentPanel);
  label->setObjectName(QStringLiteral("CommentLabel"));
  top->addWidget(label);
  top->addStretch(1);

  ResultDBNavigator = new QWidget(CommentPanel);
  ResultDBNavigator->setObjectName(QStringLiteral("ResultDBNavigator"));
  auto* navLayout = new QHBoxLayout(ResultDBNavigator);
  navLayout->setContentsMargins(0, 0, 0, 0);
  navLayout->setSpacing(0);
  // Hints without a short part: they show in the status bar only, never as tooltips.
  const QStringList hints = {QStringLiteral("Первая запись"), QStringLiteral("Предыдущая запись"),
                             QStringLiteral("Следующая запись"), QStringLiteral("Последняя запись"),
                             QStringLiteral("Удалить запись")};
  const char* names[] = {"NavFirstButton", "NavPriorButton", "NavNextButton", "NavLastButton", "NavDeleteButton"};
  for (int i = 0; i < hints.size(); ++i) {
    auto* button = new QToolButton(ResultDBNavigator);
    button->setObjectName(QLatin1String(names[i]));
    button->setAutoRaise(true);
    button->setIcon(NavigatorIcon(static_cast<NavigatorButton>(i)));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 20);
    button->setStatusTip(hints[i]);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, i] { NavigatorClick(i); });
    navLayout->addWidget(button);
    navigatorButtons_.append(button);
  }
  top->addWidget(ResultDBNavigator);
  layout->addLayout(top);

  CommentDBMemo = new QPlainTextEdit(CommentPanel);
  CommentDBMemo->setObjectName(QStringLiteral("CommentDBMemo"));
  CommentDBMemo->installEventFilter(this);
  layout->addWidget(CommentDBMemo, 1);
  return CommentPanel;
}

void TMainForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFixedWidth(kStatusPanelWidths[i]);
    panel->setFrameStyle(i == 0 ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    bar->addWidget(panel);
    statusPanels_.append(panel);
  }
}

void TMainForm::BindStore() {
  gridModel_ = new MeasurementTableModel(*MainDataModule, this);
  MainDBGrid->setModel(gridModel_);
  SizeGridColumns();
  connect(gridModel_, &QAbstractItemModel::modelReset, this, &TMainForm::SizeGridColumns);
  connect(gridModel_, &MeasurementTableModel::currentRowChanged, this, &TMainForm::OnStoreRowChanged);
  connect(MainDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { OnGridRowChanged(current.row()); });
  descriptionLink_ = new TMemoFieldLink(DescriptionDBMemo, MainDataModule->cdsDesc(), fDescComment, this);
  commentLink_ = new TMemoFieldLink(CommentDBMemo, MainDataModule->cdsVELK(), fComment, this);
  connect(descriptionLink_, &TMemoFieldLink::editFailed, this, &TMainForm::ShowGeneralError);
  connect(commentLink_, &TMemoFieldLink::editFailed, this, &TMainForm::ShowGeneralError);
  BindInspector();
}

// The limits under the description, the rows coloured against them, the statistics and chart tabs.
void TMainForm::BindInspector() {
  gridModel_->setLimitBackgrounds(QColor(255, 150, 150), QColor(255, 244, 180));
  connect(gridModel_, &QAbstractItemModel::columnsInserted, this, &TMainForm::SizeGridColumns);
  LimitsEditor = new TLimitsEditor(*MainDataModule, DescriptionTabSheet);
  static_cast<QVBoxLayout*>(DescriptionTabSheet->layout())->setStretchFactor(DescriptionDBMemo, 1);
  DescriptionTabSheet->layout()->addWidget(LimitsEditor);
  readingsCache_ = new TReadingsCache(*MainDataModule, this);
  StatisticsTabSheet = new TStatisticsTab(*readingsCache_, PageControl);
  ChartTabSheet = new TChartTab(*readingsCache_, PageControl);
  PageControl->addTab(StatisticsTabSheet, QStringLiteral("Статистика"));
  PageControl->addTab(ChartTabSheet, QStringLiteral("График"));
  connect(StatisticsTabSheet, &TStatisticsTab::rowRequested, this, [this](int position) {
    PageControl->setCurrentWidget(DataTabSheet);
    SelectMeasurement(position);
    FocusGrid();
  });
  connect(ChartTabSheet, &TChartTab::rowClicked, this, &TMainForm::SelectMeasurement);
}

void TMainForm::SelectMeasurement(int position) {
  // Moving the cursor finishes a comment edit of the row that is left.
  RunGuarded(this, [this, position] { gridModel_->setCurrentRow(position); });
}

void TMainForm::SizeGridColumns() {
  // A column is as wide as its display width in average characters, and wider only when its title
  // or the rows in view would be clipped otherwise (digits are wider than the average character).
  const int charWidth = MainDBGrid->fontMetrics().averageCharWidth();
  const int cellPadding = 2 * (MainDBGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MainDBGrid) + 1);
  for (int column = 0; column < gridModel_->columnCount(); ++column) {
    const int byDisplayWidth = MeasurementTableModel::DisplayWidth(column) * charWidth + cellPadding;
    int byContents = MainDBGrid->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < qMin(gridModel_->rowCount(), kSizingRows); ++row) {
      const QString text = gridModel_->index(row, column).data().toString();
      byContents = qMax(byContents, MainDBGrid->fontMetrics().horizontalAdvance(text) + cellPadding + 2);
    }
    MainDBGrid->setColumnWidth(column, qMax(byDisplayWidth, byContents));
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up, settings, caption

void TMainForm::FormCreate() {
  LoadSettings();
  actionListActive_ = true;
  for (QAction* action : {CreateNewProjectAction, OpenProjectAction, ExitApplicationAction, DeviceUpdateAction,
                          DeviceBebugAction, ScreenShotAction, BuildFirmwareAction, miHelp, miAbout}) {
    action->setEnabled(true);
  }
  ActionListUpdate();
  ApplyServiceVisibility();
  // A project folder that cannot be made skips the rest of the start-up; the window still opens.
  RunGuarded(this, [this] {
    if (ProjectPath.isEmpty()) ProjectPath = CreateProjectDir();
    if (!startProject_.isEmpty())
      ProjectOpenSequence(startProject_);
    else if (QFileInfo(ProjectName).isFile())
      ProjectOpenSequence(ProjectName);
    else
      SetProjectName(QString());
    LoadReportLanguage(DataFilePath(QStringLiteral("FR_Rus.dll")));
  });
}

void TMainForm::ApplyServiceVisibility() {
  const TServiceVisibility v = ServiceVisibilityFor(PSW);
  DeviceBebugAction->setVisible(v.DeviceDebug);
  ScreenShotAction->setVisible(v.ScreenShot);
  BuildFirmwareAction->setVisible(v.BuildFirmware);
  DeviceUpdateAction->setVisible(v.DeviceUpdate);
}

void TMainForm::LoadSettings() {
  const TAppSettings s = ReadAppSettings(SettingsReadPath());
  PSW = s.PSW;
  SetProjectName(s.LastProject);
  ProjectPath = s.ProjectPath;
  InkColor_ = s.InkColor;
  BackgroundColor_ = s.BackgroundColor;
}

void TMainForm::SaveSettings() {
  TAppSettings s;
  s.PSW = PSW;
  s.LastProject = ProjectName;
  s.ProjectPath = ProjectPath;
  s.InkColor = InkColor_;
  s.BackgroundColor = BackgroundColor_;
  WriteAppSettings(SettingsFilePath(), s);
}

void TMainForm::SetProjectName(const QString& name) {
  ProjectName = name;
  setWindowTitle(MainCaption(name));
}

void TMainForm::ShowGeneralError(const QString& text) {
  ShowError(this, text);
}

// ---------------------------------------------------------------------------------------------
// Enabling rules, hints, focus

void TMainForm::ActionListUpdate() {
  if (!actionListActive_) return;
  const TMainDataModule& store = *MainDataModule;
  const bool open = store.IsProjectOpen();
  const bool modified = store.IsModified();
  const bool empty = store.IsEmpty();
  SaveProjectAction->setEnabled(modified);
  CloseProjectAction->setEnabled(open);
  PrintReportAction->setEnabled(!empty);
  SummaryReportAction->setEnabled(!empty);
  ExportAction->setEnabled(!empty);
  CancelChangesAction->setEnabled(modified);
  DeleteAllRecordsAction->setEnabled(!empty);
  ReadFromDeviceAction->setEnabled(open);
  CommentDBMemo->setEnabled(!empty);
  UpdateNavigator();
}

void TMainForm::UpdateNavigator() {
  const TDataSet& ds = MainDataModule->cdsVELK();
  const bool rows = ds.Active() && ds.RecordCount() > 0;
  const int row = ds.RecNo();
  navigatorButtons_[0]->setEnabled(rows && row > 1);
  navigatorButtons_[1]->setEnabled(rows && row > 1);
  navigatorButtons_[2]->setEnabled(rows && row < ds.RecordCount());
  navigatorButtons_[3]->setEnabled(rows && row < ds.RecordCount());
  navigatorButtons_[4]->setEnabled(rows);
}

bool TMainForm::event(QEvent* event) {
  // Hints go to the first status panel (the long part only), not to a temporary message.
  if (event->type() == QEvent::StatusTip) {
    if (!statusPanels_.isEmpty()) statusPanels_[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == CommentDBMemo || watched == DescriptionDBMemo)) {
    RunGuarded(this, [this] { MainDataModule->PostPendingEdits(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FocusGrid() {
  if (isVisible() && PageControl->isVisible()) {
    MainDBGrid->setFocus();
    focusGridWhenShown_ = false;
  } else {
    focusGridWhenShown_ = true;
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (focusGridWhenShown_) QTimer::singleShot(0, this, [this] { FocusGrid(); });
}

void TMainForm::ShowPageControl(bool shown) {
  PageControl->setVisible(shown);
}

void TMainForm::OnStoreRowChanged(int row) {
  rowIndicator_->SetCurrentRow(row);
  UpdateNavigator();
  if (syncingRow_) return;
  QItemSelectionModel* selection = MainDBGrid->selectionModel();
  if (row < 0) {
    selection->clear();
    return;
  }
  if (selection->currentIndex().row() == row) return;
  syncingRow_ = true;
  const int column = qMax(0, selection->currentIndex().column());
  const QModelIndex index = gridModel_->index(row, column);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  MainDBGrid->scrollTo(index);
  syncingRow_ = false;
}

void TMainForm::OnGridRowChanged(int row) {
  if (syncingRow_ || row < 0 || row == gridModel_->currentRow()) return;
  syncingRow_ = true;
  // Moving the cursor finishes a comment edit of the row that is left.
  RunGuarded(this, [this, row] { gridModel_->setCurrentRow(row); });
  syncingRow_ = false;
  rowIndicator_->SetCurrentRow(gridModel_->currentRow());
}

void TMainForm::NavigatorClick(int button) {
  RunGuarded(this, [this, button] {
    TDataSet& ds = MainDataModule->cdsVELK();
    if (!ds.Active()) return;
    switch (static_cast<NavigatorButton>(button)) {
      case NavigatorButton::First:
        ds.First();
        break;
      case NavigatorButton::Prior:
        ds.Prior();
        break;
      case NavigatorButton::Next:
        ds.Next();
        break;
      case NavigatorButton::Last:
        ds.Last();
        break;
      case NavigatorButton::Delete:
        if (ds.RecordCount() > 0) ds.Delete();
        break;
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Closing

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

bool TMainForm::FormCloseQuery() {
  // The settings are written first, always; a failure is reported and never keeps the window open.
  RunGuarded(this, [this] { SaveSettings(); });
  bool mayClose = false;
  RunGuarded(this, [this, &mayClose] { mayClose = ProjectCloseSequence(); });
  return mayClose;
}

// ---------------------------------------------------------------------------------------------
// Project sequences

bool TMainForm::LockProject(const QString& path) {
  if (projectLock_ && lockedPath_ == path) {
    // Taken before the file was made ("Создать"): the lock follows the new file, and a warning
    // already given is not given again.
    projectLock_->FollowFile();
    return true;
  }
  auto lock = std::make_unique<TProjectLock>();
  switch (lock->Acquire(path, ApplicationTitle())) {
    case TProjectLock::TResult::Held:
      break;
    case TProjectLock::TResult::Unavailable:
      if (!lock->Reason().isEmpty()) Prompts().Message(this, QMessageBox::Warning, lock->Reason(), QMessageBox::Ok);
      break;
    case TProjectLock::TResult::InUse:
    case TProjectLock::TResult::Refused:
      Prompts().Message(this, QMessageBox::Critical, lock->Reason(), QMessageBox::Ok);
      return false;
  }
  projectLock_ = std::move(lock);
  lockedPath_ = path;
  return true;
}

void TMainForm::UnlockProject() {
  projectLock_.reset();
  lockedPath_.clear();
}

QMessageBox::StandardButton TMainForm::AskOverwriteReplaced() {
  return Prompts().Message(this, QMessageBox::Warning, ReplacedQuestion(ProjectName),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

bool TMainForm::ProjectCloseSequence() {
  TMainDataModule& store = *MainDataModule;
  if (!store.IsProjectOpen()) return true;
  bool save = true;
  if (store.IsModified()) {
    switch (Prompts().Message(this, QMessageBox::Warning, SaveQuestion(ProjectName),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
      case QMessageBox::Yes:
        break;
      case QMessageBox::No:
        save = false;
        break;
      default:
        return false;
    }
  }
  TOverwrite overwrite = TOverwrite::IfUnchanged;
  if (save && store.FileReplacedOnDisk()) {
    switch (AskOverwriteReplaced()) {
      case QMessageBox::Yes:
        overwrite = TOverwrite::Always;
        break;
      case QMessageBox::No:
        save = false;  // the file on disk stays as the other program left it
        break;
      default:
        return false;
    }
  }
  const QString openName = ProjectName;
  SetProjectName(QString());
  ShowPageControl(false);
  try {
    if (save)
      store.CloseProject(overwrite);
    else
      store.DiscardProject();
  } catch (...) {
    // The write failed and the project is still open: keep showing it, so that nothing the user
    // sees suggests it was closed.
    SetProjectName(openName);
    ShowPageControl(true);
    throw;
  }
  UnlockProject();
  return true;
}

bool TMainForm::ProjectOpenSequence(const QString& path) {
  if (!LockProject(path)) {
    SetProjectName(QString());
    return false;
  }
  if (!MainDataModule->OpenProject(path)) {
    UnlockProject();
    SetProjectName(QString());
    Prompts().Message(this, QMessageBox::Critical, QStringLiteral("Не удалось открыть проект!"), QMessageBox::Ok);
    return false;
  }
  SetProjectName(path);
  ProjectPath = QFileInfo(path).absolutePath() + QLatin1Char('/');
  PageControl->setCurrentWidget(DataTabSheet);
  MainDataModule->cdsVELK().First();
  ShowPageControl(true);
  FocusGrid();
  return true;
}

bool TMainForm::ProjectCreateSequence(const QString& path) {
  // The lock comes first: the file another program writes is not deleted under it.
  if (!LockProject(path)) {
    SetProjectName(QString());
    return false;
  }
  // Not deleted first: the new project replaces the file once it is whole. A file that cannot be
  // replaced ends the sequence without a word, as one that could not be deleted did.
  if (!ReplaceRefusal(path).isEmpty()) {
    UnlockProject();
    return false;
  }
  if (!MainDataModule->CreateProject(path)) {
    UnlockProject();
    SetProjectName(QString());
    Prompts().Message(this, QMessageBox::Critical, QStringLiteral("Не удалось создать проект!"), QMessageBox::Ok);
    return false;
  }
  ProjectOpenSequence(path);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Action handlers

void TMainForm::CreateNewProjectActionExecute() {
  if (!ProjectCloseSequence()) return;
  const QString path = Prompts().SaveFileName(this, ProjectDialog(QStringLiteral("Новый проект"), ProjectPath, false));
  if (!path.isEmpty()) ProjectCreateSequence(path);
}

void TMainForm::OpenProjectActionExecute() {
  if (!ProjectCloseSequence()) return;
  const QString path = Prompts().OpenFileName(this, ProjectDialog(QStringLiteral("Открыть проект"), ProjectPath, true));
  if (!path.isEmpty()) ProjectOpenSequence(path);
}

void TMainForm::SaveProjectActionExecute() {
  if (!MainDataModule->FileReplacedOnDisk()) {
    MainDataModule->SaveProject();
  } else if (AskOverwriteReplaced() == QMessageBox::Yes) {
    MainDataModule->SaveProject(TOverwrite::Always);
  }
  // The save made a new file: another name given to it from now on meets this lock too.
  if (projectLock_) projectLock_->FollowFile();
}

void TMainForm::CloseProjectActionExecute() {
  ProjectCloseSequence();
}

void TMainForm::CancelChangesActionExecute() {
  MainDataModule->DiscardProject();
  if (!MainDataModule->OpenProject(ProjectName)) {
    // The file is gone or damaged: nothing is open any more, and the window says so.
    UnlockProject();
    SetProjectName(QString());
    ShowPageControl(false);
  }
}

void TMainForm::DeleteAllRecordsActionExecute() {
  if (Prompts().Message(this, QMessageBox::Warning, QStringLiteral("Удалить все записи из проекта?"),
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    MainDataModule->DeleteAllMeasurements();
  }
}

void TMainForm::ExitApplicationActionExecute() {
  close();
}

void TMainForm::PrintReportActionExecute() {
  velk::PrintReportActionExecute(*this);
}

void TMainForm::SummaryReportActionExecute() {
  velk::SummaryReportActionExecute(*this);
}

void TMainForm::ExportActionExecute() {
  velk::ExportActionExecute(*this);
}

void TMainForm::ReadFromDeviceActionExecute() {
  velk::ReadFromDeviceActionExecute(*this);
}

void TMainForm::ScreenShotActionExecute() {
  velk::ScreenShotActionExecute(*this);
}

void TMainForm::DeviceDebugActionExecute() {
  velk::DeviceDebugActionExecute(*this);
}

void TMainForm::OpenProjectFromOutside(const QString& path) {
  pendingOutsideProject_ = path;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // A window waiting for an answer stays in front of the main window: the request waits for it.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
  // Never from inside the caller's handler: the sequences may show questions of their own.
  outsideProjectTimer_->start(0);
}

void TMainForm::OpenPendingOutsideProject() {
  if (pendingOutsideProject_.isEmpty()) return;
  // A question, a dialog or a download in progress is finished first.
  if (openingOutsideProject_ || QApplication::activeModalWidget()) {
    outsideProjectTimer_->start(kOutsideProjectRetryMs);
    return;
  }
  const QString path = std::exchange(pendingOutsideProject_, QString());
  openingOutsideProject_ = true;
  RunGuarded(this, [this, &path] {
    if (ProjectCloseSequence()) ProjectOpenSequence(path);
  });
  openingOutsideProject_ = false;
}

void TMainForm::miHelpClick() {
  // A missing document is not reported.
  const QString path = DataFilePath(QStringLiteral("velk.pdf"));
  if (QFileInfo(path).isFile()) OpenWithDesktop(path);
}

void TMainForm::miAboutClick() {
  TAboutForm about(this);
  about.LoadVersionInfo(ProgramFilePath());
  about.exec();
}

}  // namespace velk
