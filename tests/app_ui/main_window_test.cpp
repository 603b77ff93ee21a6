/*
 * Tests of the main window, driven through the ShellTest fixture, which builds the window on
 * demand (Window() or WindowWithProject()), finds its parts by object name and stands in for every
 * message box and file dialog through prompts_. prompts_ records each question and message shown
 * and hands back scripted answers and file names, so a test sets prompts_.answers or
 * prompts_.fileNames before it triggers the action that asks. Enabling is checked only after
 * Idle(), and window_.reset() ends one window so the next Window() call starts a fresh one from
 * the settings on disk. The groups cover enabling, service items, texts and menus, start-up,
 * closing, editing and saving, creating and opening, help, and errors.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "BuildConfig.h"
#include "app/ui/Application.h"
#include "app_ui/ShellFixture.h"
#include "base/LogFile.h"
#include "common/CaseNames.h"
#include "inspect/ui/StatisticsTab.h"
#include "project/MeasurementTableModel.h"

namespace velk::testing {
namespace {

// Sends one synthetic KeyPress per character, with key code 0 and the character as its text, and
// no release. sendEvent delivers it at once, so the widget has handled "ab" as two presses before
// this returns, with no need for focus.
void Type(QWidget* target, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
  }
}

// A missing or unreadable file gives an empty array, so callers can compare or search in the
// result without a separate check.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the menu's order, skips hidden actions and writes separators as "-", so a whole menu can
// be compared as one list, for example {"Создать", "Открыть", "-", …}.
QStringList VisibleItems(QMenu* menu) {
  QStringList items;
  for (QAction* a : menu->actions())
    if (a->isVisible()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return items;
}

// Matches the menu bar's exact item text, the first match winning; the result is nullptr when no
// title matches.
QMenu* MenuTitled(TMainForm& window, const QString& title) {
  for (QAction* a : window.menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// ------------------------------------------------------------------------------------------------
// Enabling rules

struct EnablingCase {
  // The label is the test's name and also picks the set-up branch in the test: "no project", "open
  // empty" and "modified" are compared by text.
  const char* state;
  // The expected enabled state of each action, in the order the test checks them; comment is the
  // comment box, not an action.
  bool save, close, report, exportCsv, cancel, deleteAll, read, comment;
};

// Lets gtest print a case by its state label instead of its raw bytes.
void PrintTo(const EnablingCase& c, std::ostream* os) {
  *os << c.state;
}

// Each case builds one project state and checks every action against it.
class EnablingTest : public ShellTest, public ::testing::WithParamInterface<EnablingCase> {};

// A project is opened for every state but "no project": empty for "open empty", three rows
// otherwise.
TEST_P(EnablingTest, IdleUpdateFollowsTheProjectState) {
  const std::string state = GetParam().state;
  if (state != "no project") {
    // With zero rows the project is open but has nothing to report, export, delete or comment on.
    WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), state == "open empty" ? 0 : 3));
    ASSERT_TRUE(Store().IsProjectOpen());
  }
  // Idle() runs first so the comment box is enabled and bound to the current row before it is
  // typed into; the typed "x" is what makes the project modified.
  if (state == "modified") {
    Idle();
    Type(Find<QPlainTextEdit>("CommentDBMemo"), QStringLiteral("x"));
  }
  // The enabled states are read only after this pass, since the actions are refreshed there and
  // not as the state changes.
  Idle();
  const EnablingCase& e = GetParam();
  EXPECT_EQ(Find("SaveProjectAction")->isEnabled(), e.save);
  EXPECT_EQ(Find("SaveProjectKeyAction")->isEnabled(), e.save);
  EXPECT_EQ(Find("CloseProjectAction")->isEnabled(), e.close);
  EXPECT_EQ(Find("PrintReportAction")->isEnabled(), e.report);
  // The summary report has no expectation of its own: it must match the report's.
  EXPECT_EQ(Find("SummaryReportAction")->isEnabled(), e.report) << "enabled like the report";
  EXPECT_EQ(Find("ExportAction")->isEnabled(), e.exportCsv);
  EXPECT_EQ(Find("CancelChangesAction")->isEnabled(), e.cancel);
  EXPECT_EQ(Find("DeleteAllRecordsAction")->isEnabled(), e.deleteAll);
  EXPECT_EQ(Find("ReadFromDeviceAction")->isEnabled(), e.read);
  EXPECT_EQ(Find<QPlainTextEdit>("CommentDBMemo")->isEnabled(), e.comment);
  // These three stay enabled in every state, with or without a project.
  for (const char* always : {"CreateNewProjectAction", "OpenProjectAction", "ExitApplicationAction"})
    EXPECT_TRUE(Find(always)->isEnabled()) << always;
  // The page control is hidden exactly when no project is open.
  EXPECT_EQ(Find<QTabWidget>("PageControl")->isHidden(), state == "no project");
}

// Save and cancel are on only once something changed; close and read need an open project; report,
// export, delete-all and the comment box need rows as well. "open empty" therefore enables only
// close and read.
INSTANTIATE_TEST_SUITE_P(
    States, EnablingTest,
    ::testing::Values(EnablingCase{"no project", false, false, false, false, false, false, false, false},
                      EnablingCase{"open empty", false, true, false, false, false, false, true, false},
                      EnablingCase{"open with rows", false, true, true, true, false, true, true, true},
                      EnablingCase{"modified", true, true, true, true, true, true, true, true}),
    testing::NameFromLabel<&EnablingCase::state>());

// ------------------------------------------------------------------------------------------------
// Service visibility

struct VisibilityCase {
  // The case's label and test name.
  const char* what;
  // The text written after PSW= in the settings file; it need not be a number.
  const char* psw;
  // Whether each service item is expected to be visible.
  bool tuning, screenShot, firmware;
};

void PrintTo(const VisibilityCase& c, std::ostream* os) {
  *os << c.what;
}

class ServiceVisibilityWindowTest : public ShellTest, public ::testing::WithParamInterface<VisibilityCase> {};

// The settings are written before Window() builds the window, so the access code is read at
// start-up. The device update item stays hidden for every code, and the communication menu lists
// the archive item first, then the screenshot, tuning and firmware items in that order, each only
// when visible.
TEST_P(ServiceVisibilityWindowTest, AccessCodeFromTheSettingsShowsTheServiceItems) {
  WriteSettings(QStringLiteral("[General]\nPSW=%1\n").arg(QLatin1String(GetParam().psw)));
  TMainForm& window = Window();
  EXPECT_EQ(Find("DeviceBebugAction")->isVisible(), GetParam().tuning);
  EXPECT_EQ(Find("ScreenShotAction")->isVisible(), GetParam().screenShot);
  EXPECT_EQ(Find("BuildFirmwareAction")->isVisible(), GetParam().firmware);
  EXPECT_FALSE(Find("DeviceUpdateAction")->isVisible());
  QStringList expected{QStringLiteral("Считать архив")};
  if (GetParam().screenShot) expected << QStringLiteral("Снимок экрана");
  if (GetParam().tuning) expected << QStringLiteral("Наладка прибора");
  if (GetParam().firmware) expected << QStringLiteral("Собрать прошивку");
  EXPECT_EQ(VisibleItems(MenuTitled(window, QStringLiteral("Связь"))), expected);
}

// The two codes come from the build configuration, stringified; zero and a non-numeric text both
// leave every service item hidden.
INSTANTIATE_TEST_SUITE_P(
    Codes, ServiceVisibilityWindowTest,
    ::testing::Values(VisibilityCase{"full service code", QT_STRINGIFY(VELK_FULL_SERVICE_CODE), true, true, true},
                      VisibilityCase{"tuning code", QT_STRINGIFY(VELK_TUNING_CODE), true, true, false},
                      VisibilityCase{"zero", "0", false, false, false},
                      VisibilityCase{"not a number", "not-a-number", false, false, false}),
    testing::NameFromLabel<&VisibilityCase::what>());

// ------------------------------------------------------------------------------------------------
// Captions, hints, keys, menus, tool bar

struct ActionTexts {
  // The action's object name, looked up with Find.
  const char* name;
  // The expected text; an empty string means the action has none.
  const char* caption;
  // The expected tooltip; an empty string means the tooltip is not checked at all.
  const char* shortHint;
  // The expected status tip, shown in the first status panel.
  const char* longHint;
  // The expected shortcut text; an empty string compares against an empty QKeySequence, so it
  // asserts there is no shortcut.
  const char* key;
};

// One row per action; the loop asserts each action exists before reading it.
TEST_F(ShellTest, ActionsCarryTheirCaptionsHintsAndKeys) {
  const ActionTexts table[] = {
      {"CreateNewProjectAction", "Создать", "Создать", "Создать новый проект", "Ctrl+N"},
      {"OpenProjectAction", "Открыть", "Открыть", "Открыть проект", "Ctrl+O"},
      {"SaveProjectAction", "Сохранить", "Сохранить", "Сохранить проект", "Ctrl+S"},
      {"SaveProjectKeyAction", "", "", "", "Ctrl+R"},
      {"CloseProjectAction", "Закрыть", "Закрыть", "Закрыть проект", ""},
      {"ExitApplicationAction", "Выход", "Выход", "Завершение приложения", "Ctrl+E"},
      {"DeleteAllRecordsAction", "Удалить всё", "Удалить всё", "Удалить всё из проекта", ""},
      {"PrintReportAction", "Отчёт", "Создать отчёт", "Создание и печать отчёта", ""},
      {"ExportAction", "Экспорт", "Экспорт данных", "Экспорт данных (*.csv)", ""},
      {"CancelChangesAction", "Отменить изменения", "Отменить изменения", "Отменить изменения в проекте", ""},
      {"ReadFromDeviceAction", "Считать архив", "Считать архив", "Считать архив прибора", ""},
      {"DeviceBebugAction", "Наладка прибора", "Наладка", "Наладка прибора", ""},
      {"ScreenShotAction", "Снимок экрана", "Снимок экрана", "Снимок экрана прибора", ""},
      {"BuildFirmwareAction", "Собрать прошивку", "Собрать прошивку", "Собрать файл прошивки прибора", ""},
      {"miHelp", "Справка", "", "", "F1"},
  };
  for (const ActionTexts& t : table) {
    QAction* a = Find(t.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QString::fromUtf8(t.caption)) << t.name;
    // Skipped for actions with no short hint, whose tooltip is left to whatever Qt gives them.
    if (*t.shortHint) {
      EXPECT_EQ(a->toolTip(), QString::fromUtf8(t.shortHint)) << t.name;
    }
    EXPECT_EQ(a->statusTip(), QString::fromUtf8(t.longHint)) << t.name;
    // Built from text, so "Ctrl+N" here and the action's own key sequence must match exactly.
    EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromUtf8(t.key))) << t.name;
  }
}

// Compares each menu's visible items, separators included, in order, and the tool bar's full
// contents.
TEST_F(ShellTest, MenusAndToolBarHoldTheItemsInOrder) {
  TMainForm& window = Window();
  const QString save = QStringLiteral("Сохранить");
  EXPECT_EQ(VisibleItems(MenuTitled(window, QStringLiteral("Файл"))),
            (QStringList{QStringLiteral("Создать"),
                         QStringLiteral("Открыть"),
                         QStringLiteral("-"),
                         save,
                         QStringLiteral("Закрыть"),
                         QStringLiteral("-"),
                         QStringLiteral("Отчёт"),
                         QStringLiteral("Экспорт"),
                         QStringLiteral("-"),
                         QStringLiteral("Выход"),
                         QStringLiteral("-"),
                         QStringLiteral("Сводный отчёт"),
                         QStringLiteral("-"),
                         QStringLiteral("Сравнить с обследованиями…"),
                         QStringLiteral("Добавить в историю…"),
                         QStringLiteral("Сравнить с историей объекта…"),
                         QStringLiteral("История обследований…"),
                         QStringLiteral("Отправить в общую историю…"),
                         QStringLiteral("-"),
                         QStringLiteral("Импорт измерений…"),
                         QStringLiteral("-"),
                         QStringLiteral("Новое обследование объекта…")}));
  // Hidden items are counted here too, so the items hidden from the user can be shown to exist.
  QStringList allFile;
  for (QAction* a : MenuTitled(window, QStringLiteral("Файл"))->actions())
    if (!a->isSeparator()) allFile << a->text();
  // "Сохранить как..." is present on the menu but absent from the visible list above.
  EXPECT_TRUE(allFile.contains(QStringLiteral("Сохранить как..."))) << "hidden, but present";
  EXPECT_TRUE(allFile.contains(QStringLiteral("Принтер...")));
  // The edit menu, visible items only.
  EXPECT_EQ(VisibleItems(MenuTitled(window, QStringLiteral("Правка"))),
            (QStringList{QStringLiteral("Отменить изменения"), QStringLiteral("-"), QStringLiteral("Удалить всё"),
                         QStringLiteral("-"), QStringLiteral("Отменить действие"), QStringLiteral("Повторить действие"),
                         QStringLiteral("-"), QStringLiteral("Допуски толщины…"), QStringLiteral("Реквизиты отчёта…"),
                         QStringLiteral("-"), QStringLiteral("Столбец «Точка»"), QStringLiteral("Нумеровать точки"),
                         QStringLiteral("Метки точек из шаблона объекта"), QStringLiteral("-"),
                         QStringLiteral("Найти и отобрать…")}));
  // The help menu, visible items only.
  EXPECT_EQ(VisibleItems(MenuTitled(window, QStringLiteral("Помощь"))),
            (QStringList{QStringLiteral("Справка"), QStringLiteral("О программе"), QStringLiteral("-"),
                         QStringLiteral("Сведения для поддержки…")}));
  // The tool bar is read without a visibility filter, so a hidden action placed on it would appear
  // here.
  QStringList tools;
  for (QAction* a : Find<QToolBar>("ToolBar")->actions()) tools << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(tools,
            (QStringList{QStringLiteral("Создать"), QStringLiteral("Открыть"), QStringLiteral("-"), save,
                         QStringLiteral("Закрыть"), QStringLiteral("-"), QStringLiteral("Отменить изменения"),
                         QStringLiteral("Удалить всё"), QStringLiteral("-"), QStringLiteral("Отчёт"),
                         QStringLiteral("Экспорт"), QStringLiteral("-"), QStringLiteral("Считать архив"),
                         QStringLiteral("-"), QStringLiteral("Сводный отчёт"), QStringLiteral("Допуски толщины…")}));
  // Ctrl+R is on no menu and no tool bar.
  for (QObject* o : Find("SaveProjectKeyAction")->associatedObjects()) EXPECT_EQ(o, &window);
}

// A status tip sent to the window lands in panel "StatusPanel0"; the navigator's tip is sent to
// the button itself and must still reach the same panel.
TEST_F(ShellTest, HintsShowTheirLongPartInTheFirstStatusPanelOnly) {
  TMainForm& window = Window();
  auto* panel = Find<QLabel>("StatusPanel0");
  QStatusTipEvent saveTip(Find("SaveProjectAction")->statusTip());
  QApplication::sendEvent(&window, &saveTip);
  EXPECT_EQ(panel->text(), QStringLiteral("Сохранить проект"));
  // The navigator's hints travel up from the button; they have no tooltip.
  auto* first = Find<QToolButton>("NavFirstButton");
  EXPECT_EQ(first->toolTip(), QString());
  QStatusTipEvent navTip(first->statusTip());
  // Sent to the button, not the window: the panel's text proves the event travelled up to the
  // window.
  QApplication::sendEvent(first, &navTip);
  EXPECT_EQ(panel->text(), QStringLiteral("Первая запись"));
  // An empty tip clears the panel.
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(&window, &none);
  EXPECT_EQ(panel->text(), QString());
  const QStringList hints = {QStringLiteral("Предыдущая запись"), QStringLiteral("Следующая запись"),
                             QStringLiteral("Последняя запись"), QStringLiteral("Удалить запись")};
  // Order matters: names[i] pairs with hints[i].
  const char* names[] = {"NavPriorButton", "NavNextButton", "NavLastButton", "NavDeleteButton"};
  // The other navigator hints are checked as status tips only.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Find<QToolButton>(names[i])->statusTip(), hints[i]);
}

// ------------------------------------------------------------------------------------------------
// Start-up

TEST_F(ShellTest, FreshStartMakesTheProjectFolderAndOpensNothing) {
  // Without a settings file the project folder defaults to "projects/" under the test folder and
  // is created at start-up.
  TMainForm& window = Window();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
  EXPECT_EQ(window.GetProjectPath(), dir_.path() + QStringLiteral("/projects/"));
  EXPECT_TRUE(QFileInfo(dir_.path() + QStringLiteral("/projects")).isDir());
  EXPECT_FALSE(Store().IsProjectOpen());
  // No PSW in the settings gives an access code of 0, which hides the service items.
  EXPECT_EQ(window.Psw(), 0);
  EXPECT_TRUE(prompts_.calls.empty());
  // The first size is above the minimum height: 572 against 560.
  EXPECT_EQ(window.size(), QSize(720, 572));
  EXPECT_EQ(window.minimumSize(), QSize(720, 560));
}

// The window opens at its own size in the middle of the desktop every time, whatever was done to it in the
// run before, and the settings file keeps only its own sections.
TEST_F(ShellTest, WindowOpensAtItsOwnSizeCentredAfterARunThatMovedAndResizedIt) {
  // Two runs: one closes a moved and resized window, the other closes it maximised; in both the
  // next window must ignore what was done.
  for (const bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "closed maximised" : "closed moved and resized");
    TMainForm& first = Window();
    first.show();
    // Moves and resizes it away from the centre and from the default 720×572.
    first.setGeometry(QRect(20, 10, 900, 640));
    if (maximized) first.showMaximized();
    Idle();
    // close() must succeed, and window_.reset() destroys the window so the next Window() call
    // builds a new one from the saved settings.
    ASSERT_TRUE(first.close());
    window_.reset();

    TMainForm& second = Window();
    EXPECT_EQ(second.size(), QSize(720, 572));
    ASSERT_NE(second.screen(), nullptr);
    // Centred on the screen's available area before it is shown.
    EXPECT_EQ(second.geometry().center(), second.screen()->availableGeometry().center());
    second.show();
    Idle();
    EXPECT_FALSE(second.isMaximized());
    // frameGeometry includes the window manager's frame, so the whole window, frame and all, is
    // 720×572.
    EXPECT_EQ(second.frameGeometry().size(), QSize(720, 572)) << "the whole window, with the frame it has";
    ASSERT_TRUE(second.close());
    window_.reset();

    // Only the "[General]" and "[DeviceScreenShot]" sections may be in the file, so no geometry
    // section can be left behind by the first window.
    const QString settings = SettingsText();
    QStringList sections;
    for (const QString& line : settings.split(QLatin1Char('\n')))
      if (line.trimmed().startsWith(QLatin1Char('['))) sections << line.trimmed();
    EXPECT_EQ(sections, (QStringList{QStringLiteral("[General]"), QStringLiteral("[DeviceScreenShot]")}))
        << settings.toStdString();
  }
}

// Every column is as wide as its display width (in average characters of the grid's font), at the first size and
// maximised alike: no column takes the width left over.
TEST_F(ShellTest, GridColumnsKeepTheirDisplayWidthsOnAMaximisedWindow) {
  // Three rows give the grid real cells to measure.
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  window.show();
  Idle();
  auto* grid = Find<QTableView>("MainDBGrid");
  // Display widths are counted in average characters, so every expected width is that count times
  // this pixel width.
  const int charWidth = grid->fontMetrics().averageCharWidth();
  // Column 3 must be the material column for the material check at the end to make sense.
  ASSERT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Материал"));
  QList<int> atFirstSize;
  for (int column = 0; column < grid->model()->columnCount(); ++column) atFirstSize << grid->columnWidth(column);
  window.showMaximized();
  Idle();
  // Proves the window really grew, so equal widths afterwards mean the columns did not stretch.
  ASSERT_GT(window.width(), 720);
  int total = 0;
  for (int column = 0; column < grid->model()->columnCount(); ++column) {
    EXPECT_EQ(grid->columnWidth(column), atFirstSize[column]) << column;
    total += grid->columnWidth(column);
  }
  // The columns together are narrower than the viewport: none was stretched to fill it.
  EXPECT_LT(total, grid->viewport()->width()) << "a column stretched over the grid's width";
  // The material names are short: the column is its display width, give or take the cell's padding.
  const int material = MeasurementTableModel::DisplayWidth(MeasurementColumnId::StuffName) * charWidth;
  EXPECT_GE(grid->columnWidth(3), material);
  EXPECT_LE(grid->columnWidth(3), material + 8);
}

// Without limits there are six columns; each is at least its display width and strictly wider than
// the widest text in it, so no cell is clipped.
TEST_F(ShellTest, GridColumnsFollowTheDisplayWidthsAndNeverClipTheirRows) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 12));
  auto* grid = Find<QTableView>("MainDBGrid");
  const int charWidth = grid->fontMetrics().averageCharWidth();
  ASSERT_EQ(grid->model()->columnCount(), 6);
  for (int column = 0; column < 6; ++column) {
    const int displayWidth =
        grid->model()->headerData(column, Qt::Horizontal, MeasurementTableModel::DisplayWidthRole).toInt();
    EXPECT_GE(grid->columnWidth(column), displayWidth * charWidth) << column;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      const QString text = grid->model()->index(row, column).data().toString();
      EXPECT_GT(grid->columnWidth(column), grid->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
  }
  // Clicks select whole rows, cells cannot be edited in place, and rows are not striped.
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(grid->alternatingRowColors());
}

TEST_F(ShellTest, LastProjectReopensOnTheDataTabAndAMissingOneIsSilent) {
  // The file name has a space, which the title and the settings must carry unchanged.
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 3);
  {
    TMainForm& window = WindowWithProject(path);
    // The title is the program name followed by the project path in brackets.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7 - [") + path + QStringLiteral("]"));
    EXPECT_EQ(Find<QTabWidget>("PageControl")->currentWidget()->objectName(), QStringLiteral("DataTabSheet"));
    // The project folder follows the opened project: the test folder with a trailing slash.
    EXPECT_EQ(window.GetProjectPath(), dir_.path() + QLatin1Char('/'));
    // RecNo counts from 1, so the first row is current after opening.
    EXPECT_EQ(Store().cdsVELK().RecNo(), 1);
    EXPECT_FALSE(Store().IsModified());
  }
  // The first window is destroyed; the second run starts from settings that point at a missing
  // project and folder.
  window_.reset();
  ASSERT_TRUE(QDir(Path("projects")).removeRecursively());
  // The project folder given here does not exist and is not created.
  WriteSettings(QStringLiteral("[General]\nLastProject=%1\nProjectPath=/no/such/folder/\n").arg(Path("gone.cdsm")));
  TMainForm& window = Window();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
  // The folder from the settings is kept as written even though it is missing.
  EXPECT_EQ(window.GetProjectPath(), QStringLiteral("/no/such/folder/"));
  // The default projects folder, removed above, is not made again when the settings name another
  // folder.
  EXPECT_FALSE(QFileInfo(dir_.path() + QStringLiteral("/projects")).exists());
  EXPECT_TRUE(prompts_.calls.empty());
}

// Three arbitrary bytes make a file that cannot be opened as a project: one critical message, no
// project, and the pages hidden.
TEST_F(ShellTest, DamagedProjectIsReportedAndLeavesNoProjectOpen) {
  QFile bad(Path("bad.cdsm"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("abc");
  bad.close();
  TMainForm& window = WindowWithProject(Path("bad.cdsm"));
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].text, QStringLiteral("Не удалось открыть проект!"));
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
  EXPECT_FALSE(Store().IsProjectOpen());
  EXPECT_TRUE(Find<QTabWidget>("PageControl")->isHidden());
}

// A plain file named "projects" stands where the folder must be made, so making it fails; the
// message's text is the folder's path, and the project named by LastProject is not opened.
TEST_F(ShellTest, ProjectFolderThatCannotBeMadeIsReportedByTheGeneralHandler) {
  QFile blocker(Path("projects"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  WriteSettings(QStringLiteral("[General]\nLastProject=%1\n").arg(path));
  TMainForm& window = Window();
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].text, dir_.path() + QStringLiteral("/projects"));
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(Store().IsProjectOpen()) << "the start-up steps after the folder are skipped";
  // The project path stays empty when the folder step fails.
  EXPECT_EQ(window.GetProjectPath(), QString());
}

// ------------------------------------------------------------------------------------------------
// Closing

struct CloseCase {
  // The scripted answer to the save question.
  QMessageBox::StandardButton answer;
  // Whether close() is expected to return true.
  bool closes;
  // Whether the typed comment is expected in the file afterwards.
  bool commentSaved;
};

class CloseSequenceTest : public ShellTest, public ::testing::WithParamInterface<CloseCase> {};

// Types a comment so the project is modified, then closes with each answer in turn.
TEST_P(CloseSequenceTest, ModifiedProjectAsksBeforeClosingAndSettingsAreWrittenFirst) {
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 2);
  // Kept so a "No" answer can be shown to leave the file byte for byte as it was.
  const QByteArray before = FileBytes(path);
  TMainForm& window = WindowWithProject(path);
  window.show();
  Idle();
  Type(Find<QPlainTextEdit>("CommentDBMemo"), QStringLiteral("Коррозия"));
  prompts_.answers = {GetParam().answer};
  // The settings file is removed so that finding LastProject in it afterwards proves this close
  // wrote it.
  QFile::remove(SettingsFilePath());

  // Cancel makes close() return false; Yes and No let the window close.
  EXPECT_EQ(window.close(), GetParam().closes);

  ASSERT_EQ(prompts_.Messages().size(), 1u);
  const PromptCall question = prompts_.Messages()[0];
  // The question has a carriage return (character 13) between its two lines and names the file,
  // not the full path.
  EXPECT_EQ(question.text,
            QStringLiteral("Сохранить изменеия в проекте") + QChar(13) + QStringLiteral("line 4.cdsm ?"));
  EXPECT_EQ(question.icon, QMessageBox::Warning);
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // The settings still name the project, so they were written while it was open, before the
  // question.
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("LastProject=") + path + QLatin1Char('\n')))
      << "written before the question, with the project still open";
  EXPECT_EQ(Store().IsProjectOpen(), !GetParam().closes);
  // A second data module reads the file from disk, independent of the window's own.
  TMainDataModule reread;
  ASSERT_TRUE(reread.OpenProject(path));
  EXPECT_EQ(reread.cdsVELK().AsString(cdsVELKComment),
            GetParam().commentSaved ? QStringLiteral("Коррозия") : QString());
  if (GetParam().answer == QMessageBox::No) {
    EXPECT_EQ(FileBytes(path), before);
  }
  // After Cancel the project stays modified and the title keeps its path.
  if (!GetParam().closes) {
    EXPECT_TRUE(Store().IsModified());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7 - [") + path + QStringLiteral("]"));
  }
}

// Yes saves and closes, No closes without saving, Cancel keeps the window and the changes.
INSTANTIATE_TEST_SUITE_P(Answers, CloseSequenceTest,
                         ::testing::Values(CloseCase{QMessageBox::Yes, true, true},
                                           CloseCase{QMessageBox::No, true, false},
                                           CloseCase{QMessageBox::Cancel, false, false}),
                         [](const auto& info) {
                           // The test name is the answer's button name.
                           return std::string(info.param.answer == QMessageBox::Yes  ? "Yes"
                                              : info.param.answer == QMessageBox::No ? "No"
                                                                                     : "Cancel");
                         });

// The file is removed while the project is open; finding it again after the close proves the close
// writes the project even with nothing changed, and no question is asked.
TEST_F(ShellTest, UnmodifiedProjectClosesWithoutAQuestionAndIsWrittenBack) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  TMainForm& window = WindowWithProject(path);
  Idle();
  QFile::remove(path);
  Find("CloseProjectAction")->trigger();
  EXPECT_TRUE(prompts_.Messages().empty());
  EXPECT_TRUE(QFileInfo(path).isFile()) << "a close writes the project even when nothing changed";
  EXPECT_FALSE(Store().IsProjectOpen());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
  EXPECT_TRUE(Find<QTabWidget>("PageControl")->isHidden());
  window.close();
  // The project was closed before the window, so the settings store an empty LastProject.
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("LastProject=\n")));
}

// A folder put in the project file's place makes the write fail: close() returns false, one
// critical message is shown, and the window, project and title all stay.
TEST_F(ShellTest, FailedWriteDuringCloseShowsTheErrorAndKeepsTheProjectAndWindow) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  TMainForm& window = WindowWithProject(path);
  window.show();
  // A folder in the file's place makes every write fail.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir().mkdir(path));
  EXPECT_FALSE(window.close());
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(Store().IsProjectOpen());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7 - [") + path + QStringLiteral("]"));
  EXPECT_FALSE(Find<QTabWidget>("PageControl")->isHidden());
}

// A folder at the settings file's path makes writing them fail; the message names that path, yet
// the window still closes.
TEST_F(ShellTest, SettingsThatCannotBeWrittenNeverKeepTheWindowOpen) {
  TMainForm& window = Window();
  window.show();
  ASSERT_TRUE(QDir().mkdir(SettingsFilePath()));  // a folder where the file should go
  EXPECT_TRUE(window.close());
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_TRUE(prompts_.Messages()[0].text.contains(SettingsFilePath()));
}

// ------------------------------------------------------------------------------------------------
// Editing, saving, reverting, deleting

TEST_F(ShellTest, TypingACommentCountsAsAChangeAtOnce) {
  // Before typing, save is disabled because nothing changed.
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 3);
  WindowWithProject(path);
  Idle();
  ASSERT_FALSE(Find("SaveProjectAction")->isEnabled());
  Type(Find<QPlainTextEdit>("CommentDBMemo"), QStringLiteral("a"));
  // The typed character is not posted yet: the dataset is still in Edit.
  EXPECT_EQ(Store().cdsVELK().State(), TDataSetState::Edit) << "the edit is still pending";
  Idle();
  // The pending edit alone enables save once the idle pass has run.
  EXPECT_TRUE(Find("SaveProjectAction")->isEnabled());
  // Ctrl+R saves the pending comment like Ctrl+S.
  Find("SaveProjectKeyAction")->trigger();
  EXPECT_FALSE(Store().IsModified());
  TMainDataModule reread;
  ASSERT_TRUE(reread.OpenProject(path));
  EXPECT_EQ(reread.cdsVELK().AsString(cdsVELKComment), QStringLiteral("a"));
}

// Each box edits its own dataset: the comment box the measurements, the description box the
// description, each with its own comment column.
TEST_F(ShellTest, LeavingEitherBoxPostsItsEdit) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 2));
  Idle();
  for (const char* box : {"CommentDBMemo", "DescriptionDBMemo"}) {
    auto* memo = Find<QPlainTextEdit>(box);
    Type(memo, QStringLiteral("z"));
    const TDataSet& ds = std::string(box) == "CommentDBMemo" ? Store().cdsVELK() : Store().cdsDesc();
    ASSERT_EQ(ds.State(), TDataSetState::Edit) << box;
    // Losing focus is what posts the edit: the dataset goes from Edit back to Browse with the text
    // stored.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(memo, &leave);
    EXPECT_EQ(ds.State(), TDataSetState::Browse) << box;
    EXPECT_EQ(ds.AsString(std::string(box) == "CommentDBMemo" ? int(cdsVELKComment) : int(cdsDescComment)),
              QStringLiteral("z"));
  }
  EXPECT_TRUE(Store().IsModified());
}

// Moving to the next row posts the comment typed on the first, and the box then shows row 2's own
// comment, which is empty.
TEST_F(ShellTest, MovingToAnotherRowFinishesTheCommentAndShowsThatRowsComment) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  Idle();
  auto* memo = Find<QPlainTextEdit>("CommentDBMemo");
  Type(memo, QStringLiteral("first"));
  Find<QToolButton>("NavNextButton")->click();
  EXPECT_EQ(Store().cdsVELK().State(), TDataSetState::Browse);
  EXPECT_EQ(Store().cdsVELK().RecNo(), 2);
  EXPECT_EQ(memo->toPlainText(), QString());
  // Back on row 1 the posted comment is shown again.
  Find<QToolButton>("NavFirstButton")->click();
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("first"));
}

// The file is removed first; since neither save recreates it, both save actions do nothing while
// the project is unchanged, unlike a close.
TEST_F(ShellTest, SaveDoesNothingWhileTheProjectIsUnchanged) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  WindowWithProject(path);
  Idle();
  QFile::remove(path);
  Find("SaveProjectAction")->trigger();
  Find("SaveProjectKeyAction")->trigger();
  EXPECT_FALSE(QFileInfo::exists(path));
}

// The first delete is answered No and leaves all three rows; the second, answered Yes, is the
// second message recorded.
TEST_F(ShellTest, DeleteAllAsksAndRevertBringsTheRowsBack) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 3);
  TMainForm& window = WindowWithProject(path);
  Idle();
  prompts_.answers = {QMessageBox::No};
  Find("DeleteAllRecordsAction")->trigger();
  EXPECT_EQ(Store().MeasurementCount(), 3);
  prompts_.answers = {QMessageBox::Yes};
  Find("DeleteAllRecordsAction")->trigger();
  ASSERT_EQ(prompts_.Messages().size(), 2u);
  EXPECT_EQ(prompts_.Messages()[1].text, QStringLiteral("Удалить все записи из проекта?"));
  EXPECT_EQ(prompts_.Messages()[1].icon, QMessageBox::Warning);
  EXPECT_EQ(prompts_.Messages()[1].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(Store().MeasurementCount(), 0);
  EXPECT_TRUE(Store().IsModified());
  // Deleting all rows leaves the description dataset active.
  EXPECT_TRUE(Store().cdsDesc().Active());
  // The idle pass runs before the revert, as it would between user actions.
  Idle();
  Find("CancelChangesAction")->trigger();
  // Reverting reloads the file: three rows, nothing modified, title and pages as before.
  EXPECT_EQ(Store().MeasurementCount(), 3);
  EXPECT_FALSE(Store().IsModified());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7 - [") + path + QStringLiteral("]"));
  EXPECT_FALSE(Find<QTabWidget>("PageControl")->isHidden());
}

// The navigator's delete asks no question; once the last row is gone, the row commands and the
// comment box are disabled while save is enabled.
TEST_F(ShellTest, DeletingTheLastRowWithTheNavigatorDisablesTheRowCommands) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 1));
  Idle();
  ASSERT_TRUE(Find<QPlainTextEdit>("CommentDBMemo")->isEnabled());
  Find<QToolButton>("NavDeleteButton")->click();
  EXPECT_TRUE(prompts_.Messages().empty()) << "no question";
  Idle();
  EXPECT_EQ(Store().MeasurementCount(), 0);
  EXPECT_FALSE(Find<QPlainTextEdit>("CommentDBMemo")->isEnabled());
  EXPECT_FALSE(Find("PrintReportAction")->isEnabled());
  EXPECT_FALSE(Find("ExportAction")->isEnabled());
  EXPECT_FALSE(Find("DeleteAllRecordsAction")->isEnabled());
  EXPECT_TRUE(Find("SaveProjectAction")->isEnabled());
}

// A navigator button that cannot be pressed looks it: its picture is pale where an enabled one is dark.
TEST_F(ShellTest, DisabledNavigatorButtonsLookDisabled) {
  // With the first row current, first and prior are disabled and next and last enabled.
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  Window().show();
  Store().cdsVELK().First();
  Idle();
  // The lowest lightness over all pixels of the button's grab: a dark picture gives a low value, a
  // pale one a high value.
  const auto darkest = [](QToolButton* button) {
    const QImage picture = button->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) darkest = std::min(darkest, picture.pixelColor(x, y).lightness());
    return darkest;
  };
  auto* first = Find<QToolButton>("NavFirstButton");
  auto* prior = Find<QToolButton>("NavPriorButton");
  auto* next = Find<QToolButton>("NavNextButton");
  auto* last = Find<QToolButton>("NavLastButton");
  ASSERT_FALSE(first->isEnabled());
  ASSERT_FALSE(prior->isEnabled());
  ASSERT_TRUE(next->isEnabled());
  ASSERT_TRUE(last->isEnabled());
  // Enabled buttons must have some pixel darker than 100 and disabled ones none below 151.
  for (QToolButton* enabled : {next, last}) EXPECT_LT(darkest(enabled), 100) << enabled->objectName().toStdString();
  for (QToolButton* disabled : {first, prior})
    EXPECT_GT(darkest(disabled), 150) << disabled->objectName().toStdString();
}

// At the end of a long project the top visible row starts right under the column titles, and the last row
// is still whole.
TEST_F(ShellTest, GridAtTheEndShowsItsTopRowWhole) {
  // 250 rows, enough that the grid must scroll.
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 250));
  Window().show();
  auto* grid = Find<QTableView>("MainDBGrid");
  // Scrolling goes by whole rows.
  EXPECT_EQ(grid->verticalScrollMode(), QAbstractItemView::ScrollPerItem);
  // Waits up to 3 seconds of idle passes for the top row to sit at position 0, then asserts it.
  const auto expectTopRowWhole = [&](const char* how) {
    // The view settles once it has painted and laid itself out again.
    QElapsedTimer settling;
    settling.start();
    while (grid->rowViewportPosition(grid->rowAt(0)) != 0 && settling.elapsed() < 3000) Idle();
    const int top = grid->rowAt(0);
    ASSERT_GE(top, 0) << how;
    EXPECT_EQ(grid->rowViewportPosition(top), 0) << how;
  };
  // Two ways to the end: the navigator's last button, and dragging the scroll bar to its maximum
  // from the first row.
  Find<QToolButton>("NavLastButton")->click();
  expectTopRowWhole("last row by the navigator");
  // The last row's bottom edge is within the viewport, so it is whole too.
  EXPECT_LE(grid->rowViewportPosition(249) + grid->rowHeight(249), grid->viewport()->height()) << "the last row whole";
  Store().cdsVELK().First();
  Idle();
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  expectTopRowWhole("scroll bar at its end");
}

// An empty project still takes a description: typing marks it modified at once, and the save
// writes it to the file.
TEST_F(ShellTest, DescriptionTypedIsSavedWithTheProject) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 0);
  WindowWithProject(path);
  Type(Find<QPlainTextEdit>("DescriptionDBMemo"), QStringLiteral("Трубопровод"));
  EXPECT_TRUE(Store().IsModified());
  Idle();
  Find("SaveProjectAction")->trigger();
  TMainDataModule reread;
  ASSERT_TRUE(reread.OpenProject(path));
  EXPECT_EQ(reread.cdsDesc().AsString(cdsDescComment), QStringLiteral("Трубопровод"));
}

// ------------------------------------------------------------------------------------------------
// Create and open

TEST_F(ShellTest, CreateAsksForAFileReplacesItAndOpensTheEmptyProject) {
  // The chosen file already holds a project with two rows; creating over it leaves an empty,
  // unmodified project open on the data tab.
  const QString existing = MakeProject(QStringLiteral("new.cdsm"), 2);
  TMainForm& window = Window();
  prompts_.fileNames = {existing};
  Find("CreateNewProjectAction")->trigger();
  ASSERT_EQ(prompts_.calls.size(), 1u);
  // The save dialog's settings: title, *.cdsm filter, default suffix, start folder and an
  // overwrite prompt.
  const FileDialogRequest& request = prompts_.calls[0].request;
  EXPECT_EQ(prompts_.calls[0].kind, PromptCall::SaveFile);
  EXPECT_EQ(request.title, QStringLiteral("Новый проект"));
  EXPECT_EQ(request.filterLabel, QStringLiteral("Файлы проектов (*.cdsm)"));
  EXPECT_EQ(request.filterPattern, QStringLiteral("*.cdsm"));
  EXPECT_EQ(request.defaultSuffix, QStringLiteral("cdsm"));
  EXPECT_EQ(request.initialFolder, dir_.path() + QStringLiteral("/projects/"));
  EXPECT_TRUE(request.confirmOverwrite);
  EXPECT_TRUE(Store().IsProjectOpen());
  EXPECT_EQ(Store().MeasurementCount(), 0);
  EXPECT_FALSE(Store().IsModified());
  EXPECT_EQ(Find<QTabWidget>("PageControl")->currentWidget()->objectName(), QStringLiteral("DataTabSheet"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7 - [") + existing + QStringLiteral("]"));
}

// No file name is scripted, so the open dialog returns none; the current project is closed anyway.
TEST_F(ShellTest, OpenClosesTheCurrentProjectEvenWhenTheDialogIsCancelled) {
  const QString first = MakeProject(QStringLiteral("a.cdsm"), 1);
  TMainForm& window = WindowWithProject(first);
  Find("OpenProjectAction")->trigger();  // no file chosen
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].kind, PromptCall::OpenFile);
  EXPECT_EQ(prompts_.calls[0].request.title, QStringLiteral("Открыть проект"));
  EXPECT_TRUE(prompts_.calls[0].request.fileMustExist);
  // The dialog starts in the open project's folder.
  EXPECT_EQ(prompts_.calls[0].request.initialFolder, dir_.path() + QLatin1Char('/'));
  EXPECT_FALSE(Store().IsProjectOpen());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));

  // A second open from another folder moves the project path to that folder.
  QDir().mkdir(Path("other"));
  const QString second = MakeProject(QStringLiteral("other/b.cdsm"), 2);
  prompts_.fileNames = {second};
  Find("OpenProjectAction")->trigger();
  EXPECT_EQ(Store().MeasurementCount(), 2);
  EXPECT_EQ(window.GetProjectPath(), dir_.path() + QStringLiteral("/other/"));
}

// ------------------------------------------------------------------------------------------------
// Help and errors

// The help is the program's own affair: it says nothing in a box of its own when the document cannot be opened,
// and the reason is in the log the support window shows.
TEST_F(ShellTest, HelpOpensTheDocumentNextToTheProgramAndOnlyLogsWhenItIsMissing) {
  // The log is installed only around the help trigger, so the file is read after the installation
  // is gone.
  Window();
  {
    LogFileInstallation log(LogPath());
    Find("miHelp")->trigger();
  }
  // opened_ stays empty: nothing was opened while the document was missing, and no box was shown.
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_TRUE(prompts_.Messages().empty());
  const QString logged = QString::fromUtf8(FileBytes(LogPath()));
  EXPECT_TRUE(logged.contains(QStringLiteral("velk.app: help document ") + Path("velk.pdf") + " not found"))
      << logged.toStdString();
  // An empty file named velk.pdf in the test folder is enough for the help to open it.
  QFile pdf(Path("velk.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.close();
  Find("miHelp")->trigger();
  // opened_ records the one path the help opened.
  EXPECT_EQ(opened_, QStringList{Path("velk.pdf")});
  EXPECT_TRUE(prompts_.Messages().empty());
}

// The desktop's own opener (xdg-open) is run; a stand-in for it answers as on a desktop without a PDF
// viewer (exit status 3) or with one (0).
class HelpViewerTest : public ShellTest, public ::testing::WithParamInterface<int> {
 protected:
  // The test opener is cleared, so the help runs xdg-open found on PATH; the script written here
  // records its argument and exits with the parameter.
  void SetUp() override {
    ShellTest::SetUp();
    SetDesktopOpenerForTesting({});
    path_ = qgetenv("PATH");
    ASSERT_TRUE(QDir().mkpath(Path("desktop")));
    QFile opener(Path("desktop/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script writes its first argument into "asked" beside itself and exits with the case's
    // status.
    opener.write("#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/asked\"\nexit " + QByteArray::number(GetParam()) + "\n");
    opener.close();
    // Owner read, write and execute, so the shell can run it.
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Put first on PATH so this script is found before any system xdg-open; the old PATH is kept
    // in path_.
    qputenv("PATH", Path("desktop").toLocal8Bit() + ':' + path_);
  }
  // PATH is restored before the fixture's own teardown.
  void TearDown() override {
    qputenv("PATH", path_);
    ShellTest::TearDown();
  }
  // The PATH in force before SetUp.
  QByteArray path_;
};

// A non-zero exit stands for a desktop without a PDF viewer.
TEST_P(HelpViewerTest, ADesktopWithoutAViewerIsLoggedWithTheFilesNameAndNoBox) {
  const bool noViewer = GetParam() != 0;
  Window();
  QFile pdf(Path("velk.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.close();
  const QString notOpened = QStringLiteral("velk.app: help document ") + Path("velk.pdf") + " not opened";
  {
    LogFileInstallation log(LogPath());
    Find("miHelp")->trigger();
    // The answer comes once the opener has ended: wait for it, then for its exit to be seen.
    const QString asked = Path("desktop/asked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(asked); }, 20000));
    // The log line comes after the opener's exit is seen, so the log is flushed and read again
    // until the line appears or 20 seconds pass.
    if (noViewer) {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            log.File().Flush();
            return FileBytes(LogPath()).contains(notOpened.toUtf8());
          },
          20000));
    } else {
      // With a viewer there is no line to wait for; the pause leaves time for one that should not
      // come.
      QTest::qWait(500);
    }
  }
  EXPECT_TRUE(prompts_.Messages().empty());
  // The "not opened" line is in the log only when the opener failed, and no message box appears
  // either way.
  EXPECT_EQ(QString::fromUtf8(FileBytes(LogPath())).contains(notOpened), noViewer);
  const QString asked = Path("desktop/asked");
  QFile file(asked);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The opener was asked for the help document's path.
  EXPECT_EQ(QString::fromLocal8Bit(file.readAll()).trimmed(), Path("velk.pdf"));
}

// 3 for a desktop without a viewer, 0 for one with.
INSTANTIATE_TEST_SUITE_P(Desktops, HelpViewerTest, ::testing::Values(3, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "without_a_viewer" : "with_a_viewer");
                         });

// A folder in the file's place makes the save fail: one critical message with some text, and the
// project stays modified.
TEST_F(ShellTest, FailedSaveReachesTheGeneralErrorHandlerAndKeepsTheProjectModified) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  WindowWithProject(path);
  Idle();
  Type(Find<QPlainTextEdit>("CommentDBMemo"), QStringLiteral("x"));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir().mkdir(path));
  Idle();
  Find("SaveProjectAction")->trigger();
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(prompts_.Messages()[0].text.isEmpty());
  EXPECT_TRUE(Store().IsModified());
}

namespace velk::testing {
namespace {

// A thrown std::exception shows its text, any other thrown value shows "Неизвестная ошибка", and
// each run returns so the next guarded call goes ahead.
TEST_F(ShellTest, GuardedHandlersShowAnyErrorAndCarryOn) {
  QWidget owner;
  bool after = false;
  RunGuarded(&owner, [] { throw std::runtime_error("Диск переполнен"); });
  RunGuarded(&owner, [] { throw 42; });
  RunGuarded(&owner, [&after] { after = true; });
  ASSERT_EQ(prompts_.Messages().size(), 2u);
  EXPECT_EQ(prompts_.Messages()[0].text, QStringLiteral("Диск переполнен"));
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(prompts_.Messages()[1].text, QStringLiteral("Неизвестная ошибка"));
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace velk::testing

// Five tabs in order, the data tab current, and no limits editor inside the window.
TEST_F(ShellTest, InspectorTabsFollowTheDescriptionAndData) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 5));
  auto* pages = Find<QTabWidget>("PageControl");
  ASSERT_EQ(pages->count(), 5);
  const char* titles[] = {"Описание", "Данные", "Статистика", "График", "Карта толщин"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pages->tabText(i), QString::fromUtf8(titles[i]));
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("DataTabSheet"));
  // The limits have a dialog of their own: the description box fills its tab.
  EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("LimitsEditor")), nullptr);
}

TEST_F(ShellTest, LimitsColourTheGridAndCountAsAChange) {
  // The project's five rows run from 1 mm to 5 mm.
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 5));  // 1 mm to 5 mm
  Idle();
  auto* grid = Find<QTableView>("MainDBGrid");
  // Without limits the rows have no background colour.
  EXPECT_FALSE(grid->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
  ThicknessLimits limits;
  limits.project.minimum = 2;
  limits.project.nominal = 4;
  // Minimum 2 mm, nominal 4 mm: a seventh column for thinning appears and the change enables save.
  Store().Details().SetLimits(limits);
  Idle();
  EXPECT_TRUE(Find("SaveProjectAction")->isEnabled());
  ASSERT_EQ(grid->model()->columnCount(), 7);
  EXPECT_EQ(grid->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Утонение, %"));
  EXPECT_GT(grid->columnWidth(6), 0);
  // 1 mm is below the minimum (red), 3 mm is below the nominal only (yellow), and 5 mm is above
  // both (no colour).
  EXPECT_EQ(grid->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 150, 150));  // 1 mm
  EXPECT_EQ(grid->model()->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 244, 180));  // 3 mm
  EXPECT_FALSE(grid->model()->index(4, 0).data(Qt::BackgroundRole).isValid());                            // 5 mm
  // Revert: the file had no limits.
  Find("CancelChangesAction")->trigger();
  EXPECT_EQ(grid->model()->columnCount(), 6);
  EXPECT_TRUE(Store().Details().Limits().IsEmpty());
  EXPECT_FALSE(grid->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
}

// Tab 2 is the statistics page; its two rows are the whole project and the one material.
TEST_F(ShellTest, StatisticsMinimumJumpsToItsRow) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 5)).show();
  auto* pages = Find<QTabWidget>("PageControl");
  pages->setCurrentIndex(2);
  Idle();
  auto* statistics = Find<QTableWidget>("StatisticsGrid");
  ASSERT_EQ(statistics->rowCount(), 2);  // the whole project and "Сталь"
  // The last row is made current first, so landing on row 1 proves the jump.
  Store().cdsVELK().Last();
  // A double click on the whole-project minimum selects the thinnest reading's row and switches to
  // the data tab, in the project and in the grid alike.
  emit statistics->cellDoubleClicked(0, StatisticsTab::cMinimum);
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("DataTabSheet"));
  EXPECT_EQ(Store().cdsVELK().RecNo(), 1);  // the thinnest reading, 1 mm
  EXPECT_EQ(Find<QTableView>("MainDBGrid")->currentIndex().row(), 0);
}

// The comment is written straight into the dataset with Edit, SetValue and Post; the grid's row
// header then shows it as a tooltip and flags the row through HasCommentRole, and the cells show
// it too.
TEST_F(ShellTest, CommentedRowsCarryTheirCommentAsTooltip) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  Store().cdsVELK().First();
  Store().cdsVELK().Edit();
  Store().cdsVELK().SetValue(cdsVELKComment, QStringLiteral("вмятина"));
  Store().cdsVELK().Post();
  auto* grid = Find<QTableView>("MainDBGrid");
  EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical, Qt::ToolTipRole).toString(), QStringLiteral("вмятина"));
  EXPECT_TRUE(grid->model()->headerData(0, Qt::Vertical, MeasurementTableModel::HasCommentRole).toBool());
  // The second row has no comment, so its flag is false.
  EXPECT_FALSE(grid->model()->headerData(1, Qt::Vertical, MeasurementTableModel::HasCommentRole).toBool());
  EXPECT_EQ(grid->model()->index(0, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("вмятина"));
}

}  // namespace
}  // namespace velk::testing
