// The comment box on a desktop (Xvfb and openbox, tests/run_with_window_manager.sh): clicks and keys are handed to
// the window where the window system hands a user's over, so focus, activation and painting run as for a user,
// and the mark is read back from the screen. Each row keeps exactly the text typed for it, whichever way the user
// moves between rows (the box's own Ctrl+Z included); one click on a row makes it current; a commented row shows
// its mark without the pointer passing over it.
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app_ui/ShellFixture.h"
#include "common/CaseNames.h"
#include "common/SpinUntil.h"
#include "download/ui/DownloadSummaryForm.h"
#include "project/MeasurementTableModel.h"
#include "sim/Backend.h"
#include "sim/Simulator.h"

namespace velk::testing {
namespace {

constexpr int kRows = 40;  // more than the grid shows: a row far down is reached by scrolling

class CommentDesktopTest : public ShellTest {
 protected:
  void SetUp() override {
    // Clicks and keys reach the window through the window system only with one running.
    if (qEnvironmentVariableIsEmpty("VELK_WINDOW_MANAGER"))
      GTEST_SKIP() << "runs under tests/run_with_window_manager.sh";
    ShellTest::SetUp();
    SetPrompts(nullptr);
  }
  void TearDown() override {
    if (IsSkipped()) return;  // nothing was set up
    sim::UninstallSimulator();
    ShellTest::TearDown();
  }

  // The window with a project of kRows rows, in front with the keyboard, the pointer away from it.
  TMainForm& ShownWindow() {
    TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), kRows));
    window.resize(900, 600);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QCursor::setPos(window.geometry().bottomRight() + QPoint(40, 40));
    Settle();
    return window;
  }

  QTableView* Grid() { return Find<QTableView>("MainDBGrid"); }
  QPlainTextEdit* Memo() { return Find<QPlainTextEdit>("CommentDBMemo"); }

  // A left click at a point of a widget, delivered to the window as the window system delivers it.
  void ClickAt(QWidget* widget, QPoint at) {
    QWidget* top = widget->window();
    // The pointer comes over the point first, as a hand moves it.
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, at));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
    Settle();
  }
  void Click(QWidget* widget) { ClickAt(widget, widget->rect().center()); }
  void ClickRow(int row) {
    Grid()->scrollTo(Grid()->model()->index(row, 0));
    Settle();
    ClickAt(Grid()->viewport(), Grid()->visualRect(Grid()->model()->index(row, 1)).center());
  }
  // Keys typed on the keyboard: they go to whatever holds the focus.
  void TypeKeys(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(Window().windowHandle(), *c);
    Settle();
  }
  // Lets the window paint and go idle (when its enabling rules run), as between a user's steps.
  static void Settle() {
    QTest::qWait(30);
    Idle();
  }

  // The comments of all rows, as the store holds them once the edit under way is finished.
  std::vector<QString> Comments() {
    Store().PostPendingEdits();
    std::vector<QString> comments;
    for (int row = 0; row < Store().cdsVELK().RecordCount(); ++row)
      comments.push_back(std::get<QString>(Store().cdsVELK().ValueAt(row, cdsVELKComment)));
    return comments;
  }
  static std::vector<QString> Expected(int rows, std::vector<std::pair<int, QString>> texts) {
    std::vector<QString> comments(static_cast<size_t>(rows));
    for (const auto& [row, text] : texts) comments[static_cast<size_t>(row)] = text;
    return comments;
  }

  // What the screen shows of a row's header: true when the comment mark (its blue corner) is there.
  bool ScreenShowsMark(int row) {
    QHeaderView* header = Grid()->verticalHeader();
    const int top = header->sectionViewportPosition(row);
    if (top < 0 || top >= header->viewport()->height()) return false;
    const QRect section(header->viewport()->mapToGlobal(QPoint(0, top)),
                        QSize(header->viewport()->width(), header->sectionSize(row)));
    QScreen* screen = Window().screen();
    const QRect onScreen = section.translated(-screen->geometry().topLeft());
    const QImage shot =
        screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()).toImage();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 150 && c.red() < 60 && c.green() < 130) return true;
      }
    return false;
  }
};

// ------------------------------------------------------------------------------------------------
// Type, move to another row, type again

struct MoveCase {
  const char* label;
  int from;  // the row typed into first
  // Moves the cursor away from `from`; returns the row it is on then.
  std::function<int(CommentDesktopTest& test)> move;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.label;
}

class CommentMoveTest : public CommentDesktopTest, public ::testing::WithParamInterface<MoveCase> {
 public:
  void ClickRowFor(int row) { ClickRow(row); }
  void ClickButton(const char* name) { Click(Find<QToolButton>(name)); }
  QPlainTextEdit* MemoFor() { return Memo(); }

  // "Считать архив" from the simulated gauge with records older than every row of the project and one newer.
  int Download() {
    QByteArray archive = "[";
    for (int i = 0; i < 3; ++i) {
      sim::RawRecord raw{};
      const QDateTime when = i < 2 ? QDateTime(QDate(2012, 1, 1 + i), QTime(9, 0)) : QDateTime(QDate(2030, 1, 1), {});
      EXPECT_TRUE(sim::MakeRecord(when, 900 + i, 1, 2, QStringLiteral("Сталь"), 5920, 0.005, &raw));
      if (i > 0) archive += ',';
      archive += "{\"hex\":\"" + QByteArray(reinterpret_cast<const char*>(raw.data()), raw.size()).toHex() + "\"}";
    }
    archive += "]";
    QString error;
    EXPECT_TRUE(sim::InstallSimulator(R"({"timing":"instant","archive":)" + archive + "}", &error))
        << error.toStdString();
    // The summary is closed with its button once it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (auto* summary = qobject_cast<TDownloadSummaryForm*>(QApplication::activeModalWidget()))
        summary->CloseButton->click();
    });
    closer.start(50);
    Find("ReadFromDeviceAction")->trigger();
    Settle();
    return Store().cdsVELK().RecNo() - 1;
  }
};

TEST_P(CommentMoveTest, OnADesktopEachRowKeepsExactlyTheTextTypedForIt) {
  ShownWindow();
  const int from = GetParam().from;
  ClickRow(from);
  ASSERT_EQ(Store().cdsVELK().RecNo(), from + 1);
  Click(Memo());
  ASSERT_EQ(QApplication::focusWidget(), Memo())
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none") << " enabled "
      << Memo()->isEnabled() << " at "
      << QApplication::widgetAt(Memo()->mapToGlobal(Memo()->rect().center()))->objectName().toStdString();
  TypeKeys("first");

  const int to = GetParam().move(*this);
  ASSERT_NE(to, -1);
  ASSERT_EQ(Store().cdsVELK().RecNo(), to + 1) << "the grid and the store stand on the same row";
  EXPECT_EQ(Grid()->currentIndex().row(), to);
  EXPECT_EQ(Memo()->toPlainText(), QString()) << "the box shows the new row's own comment";
  // Where the row was added before the one typed into, that one moved down.
  const int first = Store().MeasurementCount() > kRows ? from + 2 : from;
  if (QApplication::focusWidget() != Memo()) Click(Memo());
  TypeKeys("second");

  EXPECT_EQ(Comments(),
            Expected(Store().MeasurementCount(), {{first, QStringLiteral("first")}, {to, QStringLiteral("second")}}));
  EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("second"));
  ClickRow(first);
  EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("first"));
}

INSTANTIATE_TEST_SUITE_P(Moves, CommentMoveTest,
                         ::testing::Values(MoveCase{"click on the next row", 0,
                                                    [](CommentDesktopTest& t) {
                                                      static_cast<CommentMoveTest&>(t).ClickRowFor(1);
                                                      return 1;
                                                    }},
                                           MoveCase{"click on a row far down", 2,
                                                    [](CommentDesktopTest& t) {
                                                      static_cast<CommentMoveTest&>(t).ClickRowFor(kRows - 3);
                                                      return kRows - 3;
                                                    }},
                                           MoveCase{"click on a row above", 5,
                                                    [](CommentDesktopTest& t) {
                                                      static_cast<CommentMoveTest&>(t).ClickRowFor(4);
                                                      return 4;
                                                    }},
                                           MoveCase{"navigator next", 3,
                                                    [](CommentDesktopTest& t) {
                                                      static_cast<CommentMoveTest&>(t).ClickButton("NavNextButton");
                                                      return 4;
                                                    }},
                                           MoveCase{"navigator last", 1,
                                                    [](CommentDesktopTest& t) {
                                                      static_cast<CommentMoveTest&>(t).ClickButton("NavLastButton");
                                                      return kRows - 1;
                                                    }},
                                           MoveCase{"download", 0,
                                                    [](CommentDesktopTest& t) {
                                                      return static_cast<CommentMoveTest&>(t).Download();
                                                    }}),
                         NameFromLabel<&MoveCase::label>());

// ------------------------------------------------------------------------------------------------
// One click moves the row

TEST_F(CommentDesktopTest, OnADesktopTheFirstClickAfterTypingMovesTheRow) {
  ShownWindow();
  for (const int row : {3, 7, 2}) {
    Click(Memo());
    TypeKeys("x");
    ClickRow(row);
    EXPECT_EQ(Store().cdsVELK().RecNo(), row + 1) << "one click on row " << row;
    EXPECT_EQ(Grid()->currentIndex().row(), row);
    EXPECT_EQ(QApplication::focusWidget(), Grid());
  }
}

// ------------------------------------------------------------------------------------------------
// The box's own undo (Ctrl+Z) stays with its row

TEST_F(CommentDesktopTest, OnADesktopUndoInTheBoxNeverBringsTextOfOneRowIntoAnother) {
  ShownWindow();
  ClickRow(0);
  Click(Memo());
  TypeKeys("abc");
  for (int i = 0; i < 3; ++i) QTest::keyClick(Window().windowHandle(), Qt::Key_Backspace);
  Settle();
  // Row 1 has no comment either: the box shows the same (empty) text for it.
  Click(Find<QToolButton>("NavNextButton"));
  ASSERT_EQ(Store().cdsVELK().RecNo(), 2);
  ASSERT_EQ(QApplication::focusWidget(), Memo());
  QTest::keyClick(Window().windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Memo()->toPlainText(), QString());
  EXPECT_EQ(Comments(), Expected(kRows, {}));
}

// ------------------------------------------------------------------------------------------------
// The mark

// How the user leaves the comment box of `row`, ending the edit.
struct LeaveCase {
  const char* label;
  std::function<void(CommentDesktopTest& test, int row)> leave;
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.label;
}

class CommentMarkTest : public CommentDesktopTest, public ::testing::WithParamInterface<LeaveCase> {
 public:
  void ClickRowFor(int row) { ClickRow(row); }
  void ClickButton(const char* name) { Click(Find<QToolButton>(name)); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(Window().windowHandle(), key, modifiers);
    Settle();
  }
  // To the description and back, as the tabs' keys or clicks do.
  void VisitDescription() {
    auto* pages = Find<QTabWidget>("PageControl");
    pages->setCurrentIndex(0);
    Settle();
    pages->setCurrentIndex(1);
  }
};

TEST_P(CommentMarkTest, OnADesktopANewCommentShowsItsMarkWithoutThePointer) {
  ShownWindow();
  // Near the top, and far down the grid, where the rows in view are not the first ones.
  for (const int row : {1, kRows - 4}) {
    ClickRow(row);
    ASSERT_FALSE(ScreenShowsMark(row)) << row;
    Click(Memo());
    TypeKeys("mark");
    GetParam().leave(*this, row);
    QCursor::setPos(Window().geometry().bottomRight() + QPoint(40, 40));
    Settle();
    ASSERT_EQ(Store().cdsVELK().State(), TDataSetState::Browse) << "the edit is finished";
    EXPECT_TRUE(ScreenShowsMark(row)) << "row " << row;
    EXPECT_FALSE(ScreenShowsMark(row + 1)) << "row " << row + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, CommentMarkTest,
    ::testing::Values(
        LeaveCase{"click on the next row",
                  [](CommentDesktopTest& t, int row) { static_cast<CommentMarkTest&>(t).ClickRowFor(row + 1); }},
        LeaveCase{"click on the same row",
                  [](CommentDesktopTest& t, int row) { static_cast<CommentMarkTest&>(t).ClickRowFor(row); }},
        LeaveCase{"navigator next",
                  [](CommentDesktopTest& t, int) { static_cast<CommentMarkTest&>(t).ClickButton("NavNextButton"); }},
        LeaveCase{
            "save with Ctrl+S",
            [](CommentDesktopTest& t, int) { static_cast<CommentMarkTest&>(t).Key(Qt::Key_S, Qt::ControlModifier); }},
        LeaveCase{"the description tab",
                  [](CommentDesktopTest& t, int) { static_cast<CommentMarkTest&>(t).VisitDescription(); }}),
    NameFromLabel<&LeaveCase::label>());

}  // namespace
}  // namespace velk::testing
