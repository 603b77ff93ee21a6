/*
 * Builds the main window and connects it to the project workflow. The constructor makes the
 * actions from one table, then the menus, the tool bar, the tabs (description, data grid,
 * inspectors and dynamics) and the status bar. After that it wires the workflow's signals, which
 * set the caption, show or hide the tabs and move the focus. Each time the event loop is about to
 * wait, the enabling rules run again. An application-wide event filter lets Ctrl+E reach "Выход"
 * from text fields and posts the memos' edits when they lose focus. Every project step goes
 * through ProjectWorkflow, and each one first closes the open project; closing the window saves
 * the settings before that close.
 */
#include "app/ui/MainForm.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

#include "app/ui/AboutForm.h"
#include "app/ui/ActionTable.h"
#include "app/ui/Application.h"
#include "app/ui/DynamicsPage.h"
#include "app/ui/GridPage.h"
#include "app/ui/HelpDocument.h"
#include "app/ui/MemoFieldLink.h"
#include "app/ui/ProjectQuestions.h"
#include "app/ui/RecoveryKeeper.h"
#include "app/ui/UrlOpener.h"
#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/CorrosionSettings.h"
#include "base/ProjectFolder.h"
#include "base/ui/Prompts.h"
#include "download/ui/ReadArchiveCommand.h"
#include "history/ObjectTemplate.h"
#include "history/ui/HistoryCommands.h"
#include "history/ui/HistoryWindowSettings.h"
#include "import/ui/ImportCommands.h"
#include "inspect/ReadingsCache.h"
#include "inspect/ui/ChartTab.h"
#include "inspect/ui/LimitsDialog.h"
#include "inspect/ui/StatisticsTab.h"
#include "inspect/ui/SurveyComparison.h"
#include "inspect/ui/ThicknessMapTab.h"
#include "output/ui/OutputCommands.h"
#include "output/ui/ReportDetailsDialog.h"
#include "project/MainDataModule.h"
#include "project/PointLabels.h"
#include "project/ProjectUndo.h"
#include "project/ProjectWorkflow.h"
#include "service/ui/ServiceCommands.h"
#include "support/ui/SupportForm.h"

namespace velk {

namespace {

constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 572;
constexpr int kMinimumHeight = 560;
constexpr int kToolBarHeight = 35;
// Pixel widths of the three status-bar labels made in CreateStatusBar, indexed by panel number;
// panel 0 receives the hints.
const int kStatusPanelWidths[] = {350, 125, 150};
// Delay before a project requested from outside tries again while a modal window or another such
// open is still under way.
constexpr int kOutsideProjectRetryMs = 300;
// The window manager frames a window some time after it is shown; this long the window looks for the frame.
constexpr int kFrameCheckMs = 20;
// With 20 ms between checks, 150 checks give the window manager about three seconds to frame the
// window before FitToFrameOnceKnown stops looking.
constexpr int kFrameChecks = 150;

// With no project the caption is the bare application title; otherwise it is "title - [name]" with
// the name exactly as passed.
QString MainCaption(const QString& projectName) {
  if (projectName.isEmpty()) return ApplicationTitle();
  return ApplicationTitle() + QStringLiteral(" - [") + projectName + QLatin1Char(']');
}

// Shared settings of the create and open dialogs: only .cdsm files, with the suffix added when the
// user types a name without one; fileMustExist is true for opening and false for creating.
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

}  // namespace

// Member order matters: the workflow, undo and recovery keeper take references to the store and
// the question object made before them, and the action table reads actionListActive_ through the
// lambda, which stays false until FormCreate.
TMainForm::TMainForm(QWidget* parent, const QString& startProject)
    : QMainWindow(parent),
      MainDataModule(std::make_unique<TMainDataModule>()),
      questions_(std::make_unique<WindowProjectQuestions>(this)),
      workflow_(std::make_unique<ProjectWorkflow>(*MainDataModule, *questions_, ApplicationTitle())),
      undo_(std::make_unique<ProjectUndo>(*MainDataModule)),
      ActionList(std::make_unique<ActionTable>(this, [this] { return actionListActive_; })),
      recovery_(std::make_unique<RecoveryKeeper>(this, *MainDataModule)),
      startProject_(startProject) {
  setObjectName(QStringLiteral("MainForm"));
  outsideProjectTimer_ = new QTimer(this);
  outsideProjectTimer_->setSingleShot(true);
  // Single-shot, so each start schedules exactly one attempt to open the project passed from
  // outside.
  connect(outsideProjectTimer_, &QTimer::timeout, this, &TMainForm::OpenPendingOutsideProject);
  setWindowTitle(ApplicationTitle());
  setContextMenuPolicy(Qt::PreventContextMenu);  // no tool bar toggling menu
  // No frame is known yet, so the full size goes to the client area; the frame watch started on
  // the first show corrects this.
  PlaceWindow();
  frameWatch_ = new QTimer(this);
  frameWatch_->setInterval(kFrameCheckMs);
  connect(frameWatch_, &QTimer::timeout, this, &TMainForm::FitToFrameOnceKnown);

  // Actions come first because the menu, tool bar and pages refer to them; ConnectWorkflow needs
  // the dynamics page made in CreateActions and the grid page made in CreateClientArea.
  CreateActions();
  CreateMenu();
  CreateToolBar();
  CreateClientArea();
  CreateStatusBar();
  ConnectWorkflow();
  // The enabling rules run each time the event loop is about to wait, so every change a handler
  // makes is reflected before the next input is handled.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TMainForm::ActionListUpdate);
  qApp->installEventFilter(this);  // Ctrl+E from the window's fields; the memos losing the focus
  // Runs last because it loads settings, turns on the enabling rules and may open a project, and
  // all of that needs every widget made above.
  FormCreate();
}

TMainForm::~TMainForm() {
  // From here on ActionListUpdate returns at once, so no enabling rule reads members that are
  // being destroyed.
  actionListActive_ = false;
  // A window still shown (the program ended by a second hang-up while a question waited) is hidden while
  // the store its views read is still there: the base class would hide it after the store is gone.
  hide();
  // Drops the aboutToBlock connection so the event loop can no longer call into a window that is
  // being torn down.
  disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Construction

void TMainForm::CreateActions() {
  using P = ActionPicture;
  // Binds a member handler to this window, so each table row can name its handler by member
  // pointer.
  const auto run = [this](void (TMainForm::*handler)()) { return [this, handler] { (this->*handler)(); }; };
  // Pairs an action's description with the member that receives the action once it is made.
  struct Row {
    QAction** target;
    ActionRow row;
  };
  // The program's actions, in the order of the action list. A feature's own actions follow them.
  const Row rows[] = {
      {&CreateNewProjectAction,
       {"CreateNewProjectAction", QStringLiteral("Создать"), QStringLiteral("Создать"),
        QStringLiteral("Создать новый проект"), P::Create, QKeySequence(Qt::CTRL | Qt::Key_N),
        run(&TMainForm::CreateNewProjectActionExecute)}},
      {&OpenProjectAction,
       {"OpenProjectAction", QStringLiteral("Открыть"), QStringLiteral("Открыть"), QStringLiteral("Открыть проект"),
        P::Open, QKeySequence(Qt::CTRL | Qt::Key_O), run(&TMainForm::OpenProjectActionExecute)}},
      {&SaveProjectAction,
       {"SaveProjectAction", QStringLiteral("Сохранить"), QStringLiteral("Сохранить"),
        QStringLiteral("Сохранить проект"), P::Save, QKeySequence(Qt::CTRL | Qt::Key_S),
        run(&TMainForm::SaveProjectActionExecute)}},
      {&SaveProjectAsAction,
       {"SaveProjectAsAction",
        QStringLiteral("Сохранить как..."),
        QStringLiteral("Сохранить как..."),
        QStringLiteral("Сохранить проект как..."),
        P::SaveAs,
        {},
        {},
        true}},
      {&CloseProjectAction,
       {"CloseProjectAction",
        QStringLiteral("Закрыть"),
        QStringLiteral("Закрыть"),
        QStringLiteral("Закрыть проект"),
        P::Close,
        {},
        run(&TMainForm::CloseProjectActionExecute)}},
      {&ExitApplicationAction,
       {"ExitApplicationAction", QStringLiteral("Выход"), QStringLiteral("Выход"),
        QStringLiteral("Завершение приложения"), P::Exit, QKeySequence(Qt::CTRL | Qt::Key_E),
        run(&TMainForm::ExitApplicationActionExecute)}},
      {&DeleteAllRecordsAction,
       {"DeleteAllRecordsAction",
        QStringLiteral("Удалить всё"),
        QStringLiteral("Удалить всё"),
        QStringLiteral("Удалить всё из проекта"),
        P::DeleteAll,
        {},
        run(&TMainForm::DeleteAllRecordsActionExecute)}},
      {&PrintReportAction,
       {"PrintReportAction",
        QStringLiteral("Отчёт"),
        QStringLiteral("Создать отчёт"),
        QStringLiteral("Создание и печать отчёта"),
        P::Report,
        {},
        run(&TMainForm::PrintReportActionExecute)}},
      {&ExportAction,
       {"ExportAction",
        QStringLiteral("Экспорт"),
        QStringLiteral("Экспорт данных"),
        QStringLiteral("Экспорт данных (*.csv)"),
        P::Export,
        {},
        run(&TMainForm::ExportActionExecute)}},
      {&CancelChangesAction,
       {"CancelChangesAction",
        QStringLiteral("Отменить изменения"),
        QStringLiteral("Отменить изменения"),
        QStringLiteral("Отменить изменения в проекте"),
        P::CancelChanges,
        {},
        run(&TMainForm::CancelChangesActionExecute)}},
      {&ReadFromDeviceAction,
       {"ReadFromDeviceAction",
        QStringLiteral("Считать архив"),
        QStringLiteral("Считать архив"),
        QStringLiteral("Считать архив прибора"),
        P::ReadArchive,
        {},
        run(&TMainForm::ReadFromDeviceActionExecute)}},
      // Device update and firmware building have no work behind them, and each runs the other's handler; the
      // service actions are shown by the access code (ApplyServiceVisibility), the device update never.
      {&DeviceUpdateAction,
       {"DeviceUpdateAction", QStringLiteral("Обновить СФ"), QStringLiteral("Обновить СФ"),
        QStringLiteral("Обновить сервисные функции прибора"), std::nullopt, QKeySequence(),
        run(&TMainForm::BuildFirmwareActionExecute), true}},
      {&DeviceBebugAction,
       {"DeviceBebugAction",
        QStringLiteral("Наладка прибора"),
        QStringLiteral("Наладка"),
        QStringLiteral("Наладка прибора"),
        std::nullopt,
        {},
        run(&TMainForm::DeviceDebugActionExecute),
        true}},
      {&ScreenShotAction,
       {"ScreenShotAction",
        QStringLiteral("Снимок экрана"),
        QStringLiteral("Снимок экрана"),
        QStringLiteral("Снимок экрана прибора"),
        P::ScreenCapture,
        {},
        run(&TMainForm::ScreenShotActionExecute),
        true}},
      {&BuildFirmwareAction,
       {"BuildFirmwareAction", QStringLiteral("Собрать прошивку"), QStringLiteral("Собрать прошивку"),
        QStringLiteral("Собрать файл прошивки прибора"), std::nullopt, QKeySequence(),
        run(&TMainForm::DeviceUpdateActionExecute), true}},
      {&miPrinterSetup,
       {"miPrinterSetup",
        QStringLiteral("Принтер..."),
        QStringLiteral("Пинтер"),
        QStringLiteral("Настроить принтер"),
        std::nullopt,
        {},
        {},
        true}},
      {&miHelp,
       {"miHelp", QStringLiteral("Справка"), QString(), QString(), std::nullopt, QKeySequence(Qt::Key_F1),
        run(&TMainForm::miHelpClick)}},
      {&miAbout,
       {"miAbout", QStringLiteral("О программе"), QString(), QString(), P::About, {}, run(&TMainForm::miAboutClick)}},
      // Additions after the program's own actions.
      {&summaryReportAction_,
       {"SummaryReportAction",
        QStringLiteral("Сводный отчёт"),
        QStringLiteral("Сводный отчёт"),
        QStringLiteral("Сводный отчёт: описание, допуски, статистика, график, измерения и комментарии"),
        P::SummaryReport,
        {},
        run(&TMainForm::SummaryReportActionExecute)}},
      {&undoAction_,
       {"UndoAction", QStringLiteral("Отменить действие"), QStringLiteral("Отменить действие"),
        QStringLiteral("Отменить последнее действие"), P::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z),
        run(&TMainForm::UndoActionExecute)}},
      {&limitsAction_,
       {"LimitsAction",
        QStringLiteral("Допуски толщины…"),
        QStringLiteral("Допуски толщины"),
        QStringLiteral("Номинальная и минимально допустимая толщина проекта и материалов"),
        P::Limits,
        {},
        run(&TMainForm::LimitsActionExecute)}},
      {&redoAction_,
       {"RedoAction", QStringLiteral("Повторить действие"), QStringLiteral("Повторить действие"),
        QStringLiteral("Повторить отменённое действие"), P::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
        run(&TMainForm::RedoActionExecute)}},
      {&supportInfoAction_,
       {"SupportInfoAction",
        QStringLiteral("Сведения для поддержки…"),
        QStringLiteral("Сведения для поддержки"),
        QStringLiteral("Версии, подключённые устройства и журнал работы для службы поддержки"),
        std::nullopt,
        {},
        run(&TMainForm::SupportInfoActionExecute)}},
      {&reportDetailsAction_,
       {"ReportDetailsAction",
        QStringLiteral("Реквизиты отчёта…"),
        QStringLiteral("Реквизиты отчёта"),
        QStringLiteral("Организация, объект, исполнитель и номер прибора для сводного отчёта"),
        std::nullopt,
        {},
        run(&TMainForm::ReportDetailsActionExecute)}},
      {&importAction_,
       {"ImportAction",
        QStringLiteral("Импорт измерений…"),
        QStringLiteral("Импорт измерений"),
        QStringLiteral("Добавить в проект измерения из файла CSV или текстового файла со столбцами"),
        std::nullopt,
        {},
        run(&TMainForm::ImportActionExecute)}},
      {&filterAction_,
       {"FilterAction", QStringLiteral("Найти и отобрать…"), QStringLiteral("Найти и отобрать"),
        QStringLiteral("Показать только строки с текстом, ниже допусков толщины, с комментарием или одного материала"),
        std::nullopt, QKeySequence(Qt::CTRL | Qt::Key_F), run(&TMainForm::FilterActionExecute)}},
      {&newObjectSurveyAction_,
       {"NewObjectSurveyAction",
        QStringLiteral("Новое обследование объекта…"),
        QStringLiteral("Новое обследование объекта"),
        QStringLiteral("Создать проект по шаблону объекта из истории: его допуски, реквизиты и точки по порядку"),
        std::nullopt,
        {},
        run(&TMainForm::NewObjectSurveyActionExecute)}},
  };
  // Add makes each action in table order and stores it in its member; every later construction
  // step reads these members.
  for (const Row& row : rows) *row.target = ActionList->Add(row.row);
  // Made here, once the table holds the window's own actions, because CreateMenu asks it for its
  // menu items.
  dynamics_ = new DynamicsPage(*this, *ActionList, this);

  // Ctrl+R saves too, shown nowhere, and works only while saving is allowed.
  saveProjectKeyAction_ = new QAction(this);
  saveProjectKeyAction_->setObjectName(QStringLiteral("SaveProjectKeyAction"));
  saveProjectKeyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  saveProjectKeyAction_->setEnabled(false);
  // Follows Save's enabled state, so Ctrl+R is off exactly when saving is off.
  connect(SaveProjectAction, &QAction::enabledChanged, saveProjectKeyAction_, &QAction::setEnabled);
  ActionList->Connect(saveProjectKeyAction_, run(&TMainForm::SaveProjectActionExecute));
  // Added to the window rather than to a menu or the tool bar, so the shortcut works while nothing
  // shows it.
  addAction(saveProjectKeyAction_);
}

void TMainForm::CreateMenu() {
  // Marker in the item lists that Fill places as a separator.
  constexpr QAction* separator = ActionTable::kSeparator;
  MainMenu = menuBar();
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  // Adds one top-level menu, gives it an object name and fills it from the list in order.
  const auto menu = [this](const char* name, const QString& title, const QList<QAction*>& items) {
    QMenu* m = MainMenu->addMenu(title);
    m->setObjectName(QLatin1String(name));
    ActionTable::Fill(m, items);
    return m;
  };
  menu("FileMenu", QStringLiteral("Файл"),
       QList<QAction*>{CreateNewProjectAction, OpenProjectAction, separator, SaveProjectAction, SaveProjectAsAction,
                       CloseProjectAction, separator, PrintReportAction, ExportAction, miPrinterSetup, separator,
                       ExitApplicationAction, separator, summaryReportAction_} +
           dynamics_->FileMenuItems() + QList<QAction*>{separator, importAction_, separator, newObjectSurveyAction_});
  menu("EditMenu", QStringLiteral("Правка"),
       QList<QAction*>{CancelChangesAction, separator, DeleteAllRecordsAction, separator, undoAction_, redoAction_,
                       separator, limitsAction_, reportDetailsAction_} +
           dynamics_->EditMenuItems() + QList<QAction*>{separator, filterAction_});
  // All five device items are listed; ApplyServiceVisibility later hides the ones the access code
  // does not allow.
  menu("LinkMenu", QStringLiteral("Связь"),
       {ReadFromDeviceAction, ScreenShotAction, DeviceUpdateAction, DeviceBebugAction, BuildFirmwareAction});
  menu("HelpMenu", QStringLiteral("Помощь"), {miHelp, miAbout, separator, supportInfoAction_});
}

void TMainForm::CreateToolBar() {
  constexpr QAction* separator = ActionTable::kSeparator;
  ToolBar = addToolBar(QStringLiteral("ToolBar"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The fixed height keeps the 16-pixel icons in a bar of kToolBarHeight pixels, whatever height
  // the style would choose.
  ToolBar->setFixedHeight(kToolBarHeight);
  ActionTable::Fill(ToolBar, {CreateNewProjectAction, OpenProjectAction, separator, SaveProjectAction,
                              CloseProjectAction, separator, CancelChangesAction, DeleteAllRecordsAction, separator,
                              PrintReportAction, ExportAction, separator, ReadFromDeviceAction,
                              // Additions.
                              separator, summaryReportAction_, limitsAction_});
}

void TMainForm::CreateClientArea() {
  auto* client = new QWidget(this);
  auto* layout = new QGridLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  // MainBevel and PageControl share grid cell (0,0); while no project is open the page control is
  // hidden and only the bevel shows.
  MainBevel = new QFrame(client);
  MainBevel->setObjectName(QStringLiteral("MainBevel"));
  MainBevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  layout->addWidget(MainBevel, 0, 0);

  PageControl = new QTabWidget(client);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->addTab(CreateDescriptionTab(), QStringLiteral("Описание"));
  // The grid page shares the window's store; the constructor's member list makes the store before
  // any widget.
  DataTabSheet = new GridPage(*MainDataModule, PageControl);
  PageControl->addTab(DataTabSheet, QStringLiteral("Данные"));
  // Added after "Данные", so the tabs read description, data, then the inspector tabs.
  CreateInspectorTabs();
  // Typing after choosing "Описание" goes into the description.
  connect(PageControl, &QTabWidget::currentChanged, this, [this] {
    if (PageControl->currentWidget() == DescriptionTabSheet) DescriptionDBMemo->setFocus(Qt::TabFocusReason);
  });
  layout->addWidget(PageControl, 0, 0);
  PageControl->hide();
  setCentralWidget(client);
}

QWidget* TMainForm::CreateDescriptionTab() {
  DescriptionTabSheet = new QWidget(PageControl);
  DescriptionTabSheet->setObjectName(QStringLiteral("DescriptionTabSheet"));
  auto* layout = new QVBoxLayout(DescriptionTabSheet);
  layout->setContentsMargins(2, 2, 2, 2);
  DescriptionDBMemo = new QPlainTextEdit(DescriptionTabSheet);
  DescriptionDBMemo->setObjectName(QStringLiteral("DescriptionDBMemo"));
  // The scroll bar is always shown, so the text width does not change when the description grows
  // past one screen.
  DescriptionDBMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(DescriptionDBMemo, 1);
  // Binds the memo to the comment field of the description dataset; a failed edit arrives as
  // editFailed and is shown as an error box.
  dsDesc = new MemoFieldLink(DescriptionDBMemo, MainDataModule->cdsDesc(), cdsDescComment, this);
  connect(dsDesc, &MemoFieldLink::editFailed, this, &TMainForm::ShowGeneralError);
  return DescriptionTabSheet;
}

// The statistics and chart tabs after the program's own.
void TMainForm::CreateInspectorTabs() {
  // One readings cache serves the statistics, chart and map tabs, so all three read the store
  // through the same cache.
  readingsCache_ = new ReadingsCache(*MainDataModule, this);
  statisticsTab_ = new StatisticsTab(*readingsCache_, PageControl);
  chartTab_ = new ChartTab(*readingsCache_, PageControl);
  mapTab_ = new ThicknessMapTab(*readingsCache_, *MainDataModule, PageControl);
  PageControl->addTab(statisticsTab_, QStringLiteral("Статистика"));
  PageControl->addTab(chartTab_, QStringLiteral("График"));
  PageControl->addTab(mapTab_, QStringLiteral("Карта толщин"));
  // A row requested from the statistics tab first switches to the data tab, so the selected row
  // and the focused grid are visible.
  connect(statisticsTab_, &StatisticsTab::rowRequested, this, [this](int position) {
    PageControl->setCurrentWidget(DataTabSheet);
    SelectMeasurement(position);
    FocusGrid();
  });
  // Chart and map clicks only select the row; the current tab stays as it is.
  connect(chartTab_, &ChartTab::rowClicked, this, &TMainForm::SelectMeasurement);
  connect(mapTab_, &ThicknessMapTab::rowClicked, this, &TMainForm::SelectMeasurement);
  // The red and yellow year limits are read once here and passed to the map tab.
  const CorrosionPreferences lives = ReadCorrosionSettings(SettingsReadPath());
  // The map asks for the compared survey through a callback, so each time it asks it gets the
  // dynamics page's current choice.
  mapTab_->SetComparisonSource([this] { return dynamics_->Compared(); }, lives.redYears, lives.yellowYears);
  // Each time the comparison changes, the map is told whether a comparison is now active.
  connect(&dynamics_->Comparison(), &SurveyComparison::changed, mapTab_,
          [this] { mapTab_->ComparisonChanged(dynamics_->Comparison().IsActive()); });
  dynamics_->AttachPages(PageControl, DataTabSheet);
}

void TMainForm::CreateStatusBar() {
  StatusBar = statusBar();
  QStatusBar* bar = StatusBar;
  bar->setObjectName(QStringLiteral("StatusBar"));
  // Three fixed-width labels; panel 0 has no frame and shows the hints from ApplicationEventsHint.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFixedWidth(kStatusPanelWidths[i]);
    panel->setFrameStyle(i == 0 ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
    // Plain text, so a hint that contains markup characters is shown exactly as written.
    panel->setTextFormat(Qt::PlainText);
    bar->addWidget(panel);
    statusPanels_.append(panel);
  }
}

void TMainForm::ConnectWorkflow() {
  // The workflow owns opening, closing and saving; the window only reacts to its signals, through
  // the caption, the tab visibility and the focus.
  connect(workflow_.get(), &ProjectWorkflow::projectOpened, this, &TMainForm::OnProjectOpened);
  connect(workflow_.get(), &ProjectWorkflow::projectClosing, this, &TMainForm::OnProjectClosing);
  connect(workflow_.get(), &ProjectWorkflow::projectCloseFailed, this, &TMainForm::OnProjectCloseFailed);
  connect(workflow_.get(), &ProjectWorkflow::projectClosed, this, &TMainForm::OnProjectClosed);
  // A step undone in another project would change a project it does not belong to. "Отменить изменения" is a
  // step of its own: it keeps the steps before it.
  connect(workflow_.get(), &ProjectWorkflow::projectOpened, undo_.get(), &ProjectUndo::Clear);
  connect(workflow_.get(), &ProjectWorkflow::projectClosed, undo_.get(), &ProjectUndo::Clear);
  // The recovery keeper and the dynamics page follow the same workflow signals as the window.
  recovery_->Follow(*workflow_);
  dynamics_->Follow(*workflow_);
}

// Every view's request to select a row goes through the grid page, which maps the store position
// to the grid and deals with the filter.
void TMainForm::SelectMeasurement(int position) {
  DataTabSheet->SelectMeasurement(position);
}

// ---------------------------------------------------------------------------------------------
// Start-up, settings, caption

void TMainForm::FormCreate() {
  // Settings come first: they supply the access code, the last project name and the project folder
  // used below.
  LoadSettings();
  // From this point on the enabling rules run; before it, ActionListUpdate returned at once.
  actionListActive_ = true;
  // ActionListUpdate never changes these actions, so switching them on here keeps them on for the
  // whole session.
  for (QAction* action :
       {CreateNewProjectAction, OpenProjectAction, ExitApplicationAction, DeviceUpdateAction, DeviceBebugAction,
        ScreenShotAction, BuildFirmwareAction, miHelp, miAbout, supportInfoAction_}) {
    action->setEnabled(true);
  }
  ActionListUpdate();
  // Needs PSW, which LoadSettings has just read.
  ApplyServiceVisibility();
  // A project folder that cannot be made skips the rest of the start-up; the window still opens.
  RunGuarded(this, [this] {
    // The folder the project dialogs start in; it is created when the settings held none.
    if (ProjectPath.isEmpty()) ProjectPath = CreateProjectDir();
    // A project given to the constructor wins over the last project in the settings; when neither
    // applies, the caption shows the bare title.
    if (!startProject_.isEmpty())
      ProjectOpenSequence(startProject_);
    else if (QFileInfo(ProjectName).isFile())
      ProjectOpenSequence(ProjectName);
    else
      SetProjectName(QString());
    // Sits after the project steps in the same guarded block, so a folder that cannot be made also
    // skips this load.
    LoadReportLanguage(DataFilePath(QStringLiteral("FR_Rus.dll")));
  });
  // Work the program could not keep in a file last time (it was killed, the session ended) may belong to
  // other projects than the start project. Offered once the start-up is done, so that nothing asked or
  // failing here keeps it from finishing, and even when the project folder could not be made.
  RunGuarded(this, [this] {
    // Copies of projects other than the open one are offered; a copy the user accepts replaces the
    // open project through ProjectRestoreSequence.
    if (const auto restored = recovery_->OfferOtherCopies(workflow_->OpenPath())) ProjectRestoreSequence(*restored);
  });
}

void TMainForm::ApplyServiceVisibility() {
  // PSW from the settings decides which service actions are visible; whether they are enabled was
  // settled in FormCreate.
  const ServiceVisibility v = ServiceVisibilityFor(PSW);
  DeviceBebugAction->setVisible(v.deviceDebug);
  ScreenShotAction->setVisible(v.screenShot);
  BuildFirmwareAction->setVisible(v.buildFirmware);
  DeviceUpdateAction->setVisible(v.deviceUpdate);
}

void TMainForm::LoadSettings() {
  const AppSettings s = ReadAppSettings(SettingsReadPath());
  PSW = s.PSW;
  // Puts the last project into the caption before anyone knows whether it opens; FormCreate clears
  // the name when the file is gone or the open fails.
  SetProjectName(s.lastProject);
  ProjectPath = s.ProjectPath;
  InkColor_ = s.InkColor;
  BackgroundColor_ = s.BackgroundColor;
}

void TMainForm::SaveSettings() {
  AppSettings s;
  s.PSW = PSW;
  // FormCloseQuery saves the settings before the project closes, so the project open at exit
  // becomes the next start's last project.
  s.lastProject = ProjectName;
  s.ProjectPath = ProjectPath;
  s.InkColor = InkColor_;
  s.BackgroundColor = BackgroundColor_;
  // Written to SettingsFilePath, whereas every read in this window uses SettingsReadPath.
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
  // Save and "Отменить изменения" follow the modified flag alone. Close, reading the device,
  // limits, details, import and the filter need an open project. The reports, export and
  // delete-all need a non-empty store.
  SaveProjectAction->setEnabled(modified);
  CloseProjectAction->setEnabled(open);
  PrintReportAction->setEnabled(!empty);
  summaryReportAction_->setEnabled(!empty);
  ExportAction->setEnabled(!empty);
  CancelChangesAction->setEnabled(modified);
  DeleteAllRecordsAction->setEnabled(!empty);
  ReadFromDeviceAction->setEnabled(open);
  // The grid page's comment box and navigator are updated in the same pass, so they agree with the
  // actions.
  DataTabSheet->UpdateControls();
  limitsAction_->setEnabled(open);
  // Undo and redo also need an open project, because the undo history is cleared whenever a
  // project opens or closes.
  undoAction_->setEnabled(open && undo_->CanUndo());
  redoAction_->setEnabled(open && undo_->CanRedo());
  reportDetailsAction_->setEnabled(open);
  importAction_->setEnabled(open);
  filterAction_->setEnabled(open);
  newObjectSurveyAction_->setEnabled(true);  // the history is there with or without a project
  dynamics_->UpdateActions();
}

bool TMainForm::event(QEvent* event) {
  // Hints go to the first status panel (the long part only), not to a temporary message.
  if (event->type() == QEvent::StatusTip) {
    // Returning true keeps QMainWindow from showing the tip as a temporary status-bar message.
    ApplicationEventsHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

// The long part of the hint pointed at; empty when the pointer rests on something without a hint.
void TMainForm::ApplicationEventsHint(const QString& hint) {
  // Guards against a status tip that arrives before CreateStatusBar has made the panels.
  if (!statusPanels_.isEmpty()) statusPanels_[0]->setText(hint);
}

// A text field takes Ctrl+E for itself (the end of the line); in this window the key is "Выход". Refusing the
// field's claim lets the shortcut run.
bool TMainForm::IsExitKeyInField(QObject* watched, QEvent* event) const {
  // ShortcutOverride is the event a focused widget uses to claim a key before the window's
  // shortcuts see it.
  if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Compared with the action's current shortcut, so giving "Выход" another key changes which key
  // this lets through.
  if (QKeySequence(key->keyCombination()) != ExitApplicationAction->shortcut()) return false;
  // Only widgets of this window qualify, so a text field in a dialog still keeps Ctrl+E for
  // itself.
  return static_cast<QWidget*>(watched)->window() == this;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (IsExitKeyInField(watched, event)) {
    // The override is ignored and the event consumed, so the field does not claim the key and the
    // window's shortcut fires.
    event->ignore();
    return true;
  }
  // The window watches every event of the program (Ctrl+E above), the memos' among them.
  if (event->type() == QEvent::FocusOut) {
    // Both memos lead to the same posting of edits; the comment box is reached through the grid
    // page.
    if (watched == DescriptionDBMemo)
      DescriptionDBMemoExit();
    else if (DataTabSheet && watched == DataTabSheet->CommentBox())
      CommentDBMemoExit();
  }
  return QMainWindow::eventFilter(watched, event);
}

// Leaving either memo finishes the edits of both datasets, so that a typed text counts as a change at once and the
// enabling rules see it.
void TMainForm::CommentDBMemoExit() {
  RunGuarded(this, [this] { MainDataModule->PostPendingEdits(); });
}

void TMainForm::DescriptionDBMemoExit() {
  RunGuarded(this, [this] { MainDataModule->PostPendingEdits(); });
}

void TMainForm::FocusGrid() {
  // A hidden window or page control cannot take the focus now, so the request is remembered and
  // showEvent repeats it.
  if (isVisible() && PageControl->isVisible()) {
    DataTabSheet->Grid()->setFocus();
    focusGridWhenShown_ = false;
  } else {
    focusGridWhenShown_ = true;
  }
}

// The sizes are those of the whole window, frame included. Before the window manager has framed the window
// (and without one) the frame is taken as none; once it is known, the client area gives way to it.
void TMainForm::PlaceWindow() {
  // Each frame margin is the distance between geometry and frameGeometry on that side. For
  // example, an 8-pixel border and a 31-pixel title bar give 16 by 39, so the client gets 704 by
  // 533 and the whole window stays 720 by 572.
  const QMargins frame =
      isWindow() && frameGeometry() != geometry()
          ? QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                     frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom())
          : QMargins();
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  // The minimum is corrected for the frame too, so the whole window cannot be made lower than 560
  // pixels.
  setMinimumSize(kWindowWidth - frameWidth, kMinimumHeight - frameHeight);
  resize(kWindowWidth - frameWidth, kWindowHeight - frameHeight);
  if (QScreen* s = screen()) {
    // Centred using the full window size, because move() places the frame's top-left corner.
    QRect outer(QPoint(), QSize(kWindowWidth, kWindowHeight));
    outer.moveCenter(s->availableGeometry().center());
    move(outer.topLeft());  // a window's position is that of its frame
  }
}

void TMainForm::FitToFrameOnceKnown() {
  // The frame is known once the two geometries differ; placing the window again then subtracts the
  // frame.
  if (frameGeometry() != geometry()) {
    frameWatch_->stop();
    PlaceWindow();
  } else if (++frameChecks_ >= kFrameChecks) {
    frameWatch_->stop();
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first show only: later the size and place are the user's.
  if (!std::exchange(frameWatched_, true)) {
    frameWatch_->start();
    FitToFrameOnceKnown();  // a platform that knows the frame at once
  }
  // Deferred to the next pass of the event loop, when the tab widget is visible as well.
  if (focusGridWhenShown_) QTimer::singleShot(0, this, [this] { FocusGrid(); });
}

void TMainForm::ShowPageControl(bool shown) {
  PageControl->setVisible(shown);
}

// ---------------------------------------------------------------------------------------------
// Closing

void TMainForm::closeEvent(QCloseEvent* event) {
  // Accepting lets the window close; ignoring keeps it open with the project as it was.
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

bool TMainForm::FormCloseQuery() {
  // The settings are written first, always; a failure is reported and never keeps the window open.
  RunGuarded(this, [this] { SaveSettings(); });
  // Stays false when the guarded close does not finish, so a failing close keeps the window open.
  bool mayClose = false;
  RunGuarded(this, [this, &mayClose] { mayClose = ProjectCloseSequence(); });
  return mayClose;
}

// ---------------------------------------------------------------------------------------------
// Project sequences: the workflow runs them, the window shows what they did.

bool TMainForm::ProjectCloseSequence() {
  // Callers go on with their own step only on true; every handler below returns at once on false.
  return workflow_->Close();
}

// On failure the caption goes back to the bare title, because the name may still be the one taken
// from the settings.
bool TMainForm::ProjectOpenSequence(const QString& path) {
  if (workflow_->Open(path)) return true;
  SetProjectName(QString());
  return false;
}

bool TMainForm::ProjectCreateSequence(const QString& path) {
  if (workflow_->Create(path)) return true;
  SetProjectName(QString());
  return false;
}

// The open project is closed first; when that close is refused, the restored copy is not opened.
bool TMainForm::ProjectRestoreSequence(const RestoredProject& restored) {
  if (!ProjectCloseSequence()) return false;
  if (workflow_->OpenContent(restored.ProjectPath, restored.image, restored.base)) return true;
  SetProjectName(QString());
  return false;
}

void TMainForm::OnProjectOpened(const QString& path) {
  SetProjectName(path);
  // The opened file's folder, with a trailing slash, becomes the folder the dialogs start in.
  ProjectPath = QFileInfo(path).absolutePath() + QLatin1Char('/');
  PageControl->setCurrentWidget(DataTabSheet);
  // Hides the filter bar, which clears the filter, so a filter left from the previous project
  // cannot hide rows of this one.
  DataTabSheet->HideFilterBar();
  // Moves the store's cursor to the first measurement; the grid page keeps the grid on the store's
  // row.
  MainDataModule->cdsVELK().First();
  ShowPageControl(true);
  FocusGrid();
}

void TMainForm::OnProjectClosing() {
  // The tabs are hidden before the close finishes, so the views stop showing data that may be
  // discarded; OnProjectCloseFailed shows them again.
  SetProjectName(QString());
  ShowPageControl(false);
}

void TMainForm::OnProjectCloseFailed(const QString& path) {
  // The write failed and the project is still open: keep showing it, so that nothing the user
  // sees suggests it was closed.
  SetProjectName(path);
  ShowPageControl(true);
}

void TMainForm::OnProjectClosed() {
  // Hides the filter bar, which clears the filter, so nothing of it is left for the next project.
  DataTabSheet->HideFilterBar();
  SetProjectName(QString());
  ShowPageControl(false);
}

// ---------------------------------------------------------------------------------------------
// Action handlers

void TMainForm::CreateNewProjectActionExecute() {
  // The current project must close first; a refused close cancels the new project before any
  // dialog appears.
  if (!ProjectCloseSequence()) return;
  const QString path = Prompts().SaveFileName(this, ProjectDialog(QStringLiteral("Новый проект"), ProjectPath, false));
  // An empty path means the dialog was cancelled; the project closed above stays closed.
  if (!path.isEmpty()) ProjectCreateSequence(path);
}

void TMainForm::OpenProjectActionExecute() {
  if (!ProjectCloseSequence()) return;
  const QString path = Prompts().OpenFileName(this, ProjectDialog(QStringLiteral("Открыть проект"), ProjectPath, true));
  if (!path.isEmpty()) ProjectOpenSequence(path);
}

void TMainForm::SaveProjectActionExecute() {
  workflow_->Save();
}

void TMainForm::CloseProjectActionExecute() {
  ProjectCloseSequence();
}

void TMainForm::CancelChangesActionExecute() {
  workflow_->Revert();
}

void TMainForm::DeleteAllRecordsActionExecute() {
  // Any answer other than Yes leaves the measurements as they are.
  if (Prompts().Message(this, QMessageBox::Warning, QStringLiteral("Удалить все записи из проекта?"),
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    MainDataModule->DeleteAllMeasurements();
  }
}

void TMainForm::ExitApplicationActionExecute() {
  // close() goes through closeEvent, so the settings are saved and the project close sequence can
  // still keep the window open.
  close();
}

void TMainForm::PrintReportActionExecute() {
  velk::PrintReportActionExecute(*this);
}

void TMainForm::SummaryReportActionExecute() {
  // Passes the dynamics page's compared survey, so the report covers the comparison shown on
  // screen.
  velk::SummaryReportActionExecute(*this, dynamics_->Compared());
}

void TMainForm::ExportActionExecute() {
  velk::ExportActionExecute(*this, dynamics_->Compared());
}

void TMainForm::ReadFromDeviceActionExecute() {
  // The rows there before, to know afterwards which ones the download added.
  QSet<RowKey> before;
  // Rows are kept by key rather than by index, so the rows the download added are found as those
  // missing from this set.
  const bool open = MainDataModule->IsProjectOpen();
  if (open) {
    before.reserve(MainDataModule->MeasurementCount());
    for (int row = 0; row < MainDataModule->cdsVELK().RecordCount(); ++row)
      before.insert(RowKeyAt(MainDataModule->cdsVELK(), row));
  }
  // Undo and the recovery copy follow the rows added through the store itself.
  velk::ReadFromDeviceActionExecute(*this);
  // No check follows when no project was open before the download or when none is open after it.
  if (!open || !MainDataModule->IsProjectOpen()) return;
  // After the summary, a survey of an object is checked against the object's template.
  std::vector<int> added;
  // For example, with keys A and B before and A, C, B after, added holds only index 1.
  for (int row = 0; row < MainDataModule->cdsVELK().RecordCount(); ++row)
    if (!before.contains(RowKeyAt(MainDataModule->cdsVELK(), row))) added.push_back(row);
  if (added.empty()) return;
  // The history settings give the number of days apart that the template check uses.
  CheckDownloadAgainstObject(*this, WindowHistoryDsn(SettingsReadPath()), added,
                             ReadHistoryWindowSettings(SettingsReadPath()).surveyDaysApart);
}

void TMainForm::NewObjectSurveyActionExecute() {
  // The template is chosen before the current project closes, so cancelling the choice keeps that
  // project open.
  const std::optional<ObjectTemplateChoice> choice = PickObjectTemplate(*this, WindowHistoryDsn(SettingsReadPath()));
  if (!choice || !ProjectCloseSequence()) return;
  const QString path = Prompts().SaveFileName(
      this, ProjectDialog(QStringLiteral("Новое обследование объекта «%1»").arg(choice->object), ProjectPath, false));
  // A cancelled dialog or a failed creation ends here, with the previous project already closed.
  if (path.isEmpty() || !ProjectCreateSequence(path)) return;
  ApplyObjectTemplate(*MainDataModule, choice->object, choice->objectTemplate);
  // Applying the template can mark the new project as modified; in that case it is saved at once,
  // and a failed save skips the message.
  if (MainDataModule->IsModified() && !workflow_->Save()) return;
  ShowInformation(this, QStringLiteral("Проект создан по шаблону объекта «%1» (%2). Считайте архив прибора, затем "
                                       "дайте измерениям метки точек по порядку: Правка → «Метки точек из шаблона "
                                       "объекта».")
                            .arg(choice->object, TemplateSummary(choice->objectTemplate)));
}

void TMainForm::ReportDetailsActionExecute() {
  velk::ReportDetailsActionExecute(*this);
}

void TMainForm::ImportActionExecute() {
  velk::ImportMeasurementsActionExecute(*this);
}

void TMainForm::UndoActionExecute() {
  undo_->Undo();
}

void TMainForm::RedoActionExecute() {
  undo_->Redo();
}

void TMainForm::LimitsActionExecute() {
  // Shown modally; the enabling rules run again as soon as the event loop next waits.
  LimitsDialog dialog(*MainDataModule, this);
  dialog.exec();
}

void TMainForm::FilterActionExecute() {
  // Switches to the data tab first, so the bar appears where the user can type.
  PageControl->setCurrentWidget(DataTabSheet);
  DataTabSheet->ShowFilterBar();
}

void TMainForm::ScreenShotActionExecute() {
  velk::ScreenShotActionExecute(*this);
}

void TMainForm::DeviceDebugActionExecute() {
  velk::DeviceDebugActionExecute(*this);
}

void TMainForm::OpenProjectFromOutside(const QString& path) {
  // A later request that arrives before the timer fires replaces this path, so only the last one
  // is opened.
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
  // Empty when a previous tick has already taken the path.
  if (pendingOutsideProject_.isEmpty()) return;
  // A question, a dialog or a download in progress is finished first.
  if (openingOutsideProject_ || QApplication::activeModalWidget()) {
    // Tries again later, keeping the pending path unchanged.
    outsideProjectTimer_->start(kOutsideProjectRetryMs);
    return;
  }
  // Cleared before opening, so a retry cannot open the same path a second time.
  const QString path = std::exchange(pendingOutsideProject_, QString());
  openingOutsideProject_ = true;
  RunGuarded(this, [this, &path] {
    // The requested project opens only after the current one has closed.
    if (ProjectCloseSequence()) ProjectOpenSequence(path);
  });
  openingOutsideProject_ = false;
}

// "Обновить СФ" and "Собрать прошивку": the gauge's service functions and firmware are not built by this
// program; choosing either (when the access code shows it) does nothing.
void TMainForm::BuildFirmwareActionExecute() {}

void TMainForm::DeviceUpdateActionExecute() {}

void TMainForm::miHelpClick() {
  ShowHelpDocument(this);
}

void TMainForm::miAboutClick() {
  TAboutForm about(this);
  // The program file is passed so the dialog can read its version information from it.
  about.LoadVersionInfo(ProgramFilePath());
  about.exec();
}

void TMainForm::SupportInfoActionExecute() {
  ShowSupportForm(this);
}

}  // namespace velk
