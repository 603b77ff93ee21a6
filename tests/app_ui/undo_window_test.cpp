// Undo and redo in the main window: "Отменить действие" and "Повторить действие" after the program's own items
// in "Правка", what they take back, and when the steps are dropped.
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app_ui/ShellFixture.h"
#include "download/ui/DownloadSummaryForm.h"
#include "project/ProjectUndo.h"
#include "sim/Backend.h"
#include "sim/Simulator.h"

namespace velk::testing {
namespace {

// Opens the file in a fresh data module, apart from the window's store, so it counts the rows on
// disk and not those in memory; a failed open gives -1, which no row count can equal.
int RowsIn(const QString& path) {
  TMainDataModule store;
  return store.OpenProject(path) ? store.MeasurementCount() : -1;
}

// Each test starts from a window holding a freshly made three-row project at path_, before any
// undo step.
class UndoWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    path_ = MakeProject(QStringLiteral("p.cdsm"), 3);
    WindowWithProject(path_);
    // Lets the events queued by the open settle before a test reads the actions' states.
    Idle();
  }
  // Triggers the named action and runs the event loop, so the changes it queued are done before
  // the next check.
  void Trigger(const char* action) {
    Find(action)->trigger();
    Idle();
  }
  // A key pressed in the grid, as the user presses it: the window's shortcuts take it.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // A key clicked on a widget reaches the window's shortcuts only while that window is active;
    // it is shown and activated once, and the test stops if it never becomes active.
    if (!Window().isActiveWindow()) {
      Window().show();
      QApplication::setActiveWindow(&Window());
      ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    }
    QTest::keyClick(Find<QTableView>("MainDBGrid"), key, modifiers);
    Idle();
  }
  QString path_;
};

TEST_F(UndoWindowTest, TheActionsCarryTheirTextsAndKeys) {
  QAction* undo = Find("UndoAction");
  QAction* redo = Find("RedoAction");
  EXPECT_EQ(undo->text(), QStringLiteral("Отменить действие"));
  EXPECT_EQ(redo->text(), QStringLiteral("Повторить действие"));
  EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  EXPECT_FALSE(undo->isEnabled()) << "nothing to undo after an open";
  EXPECT_FALSE(redo->isEnabled());
}

// The navigator removes one of three rows without a prompt. Saving between the delete and the undo
// shows the undo survives a save. The undone state counts as modified, so the second save writes
// three rows, which RowsIn reads back from disk.
TEST_F(UndoWindowTest, ARowDeletedWithTheNavigatorComesBackAndIsSaved) {
  Find<QToolButton>("NavDeleteButton")->click();
  EXPECT_TRUE(prompts_.Messages().empty()) << "the navigator still deletes at once";
  Idle();
  ASSERT_EQ(Store().MeasurementCount(), 2);
  ASSERT_TRUE(Find("UndoAction")->isEnabled());
  Trigger("SaveProjectAction");
  Trigger("UndoAction");
  EXPECT_EQ(Store().MeasurementCount(), 3);
  EXPECT_TRUE(Store().IsModified()) << "an undo is a change like any other";
  EXPECT_TRUE(Find("RedoAction")->isEnabled());
  Trigger("SaveProjectAction");
  EXPECT_EQ(RowsIn(path_), 3);
}

// The single Yes answers the delete-all question; a prompt count of 1 afterwards shows that
// neither undo nor redo asked again.
TEST_F(UndoWindowTest, DeleteAllIsUndoneWholeAndRedone) {
  prompts_.answers = {QMessageBox::Yes};
  Trigger("DeleteAllRecordsAction");
  ASSERT_EQ(Store().MeasurementCount(), 0);
  Trigger("UndoAction");
  EXPECT_EQ(Store().MeasurementCount(), 3);
  Trigger("RedoAction");
  EXPECT_EQ(Store().MeasurementCount(), 0);
  EXPECT_EQ(prompts_.Messages().size(), 1u) << "redo asks nothing";
}

// Eight letters are sent as key events, then a focus-out; a stack count of 1 shows that typing and
// leaving make one step, not one per letter. Undo clears both the stored comment and the memo.
TEST_F(UndoWindowTest, ACommentTypedAndLeftIsOneStep) {
  auto* memo = Find<QPlainTextEdit>("CommentDBMemo");
  for (const QChar c : QStringLiteral("ржавчина")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(memo, &press);
  }
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(memo, &leave);
  Idle();
  EXPECT_EQ(Window().Undo().Stack().count(), 1);
  Trigger("UndoAction");
  EXPECT_EQ(Store().cdsVELK().AsString(cdsVELKComment), QString());
  EXPECT_EQ(memo->toPlainText(), QString());
  Trigger("RedoAction");
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("ржавчина"));
}

// The deleted row makes the project modified, so close asks about saving and No is answered; after
// both the close and a fresh open there is nothing to undo.
TEST_F(UndoWindowTest, OpenAndCloseDropTheSteps) {
  Find<QToolButton>("NavDeleteButton")->click();
  prompts_.answers = {QMessageBox::No};
  Trigger("CloseProjectAction");
  EXPECT_FALSE(Window().Undo().CanUndo()) << "close";

  ASSERT_TRUE(Window().ProjectOpenSequence(path_));
  Idle();
  EXPECT_FALSE(Find("UndoAction")->isEnabled()) << "open";
}

// "Отменить изменения" reopens the file without a question; Ctrl+Z brings the day's work back, modified, and
// Ctrl+Shift+Z goes back to the file's state, unmodified.
TEST_F(UndoWindowTest, RevertIsOneStepThatUndoTakesBack) {
  // Three kinds of change come before the revert: a deleted row, project limits {12.0, 9.0} and a
  // label on point 0; the Ctrl+Z checks show all three come back in one step.
  Find<QToolButton>("NavDeleteButton")->click();
  ThicknessLimits limits;
  limits.project = {12.0, 9.0};
  Store().Details().SetLimits(limits);
  Store().Details().SetPointLabels({{0, QStringLiteral("А1")}});
  Idle();
  Trigger("CancelChangesAction");
  EXPECT_TRUE(prompts_.Messages().empty()) << "the revert asks nothing";
  EXPECT_EQ(Store().MeasurementCount(), 3);
  EXPECT_FALSE(Find("SaveProjectAction")->isEnabled());
  ASSERT_TRUE(Find("UndoAction")->isEnabled());

  // The shortcut is pressed through the grid, not by triggering the action, so it is tested the
  // way a user reaches it.
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Store().MeasurementCount(), 2);
  EXPECT_EQ(Store().Details().Limits(), limits);
  EXPECT_EQ(Store().Details().PointLabel(0), QStringLiteral("А1"));
  EXPECT_TRUE(Find("SaveProjectAction")->isEnabled()) << "modified, as it was";
  EXPECT_EQ(Find<QTableView>("MainDBGrid")->model()->rowCount(), 2) << "the grid shows what came back";

  // Redo returns to the file's content: three rows, no limits and Save disabled; RowsIn confirms
  // that the file on disk was never written.
  Press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Store().MeasurementCount(), 3);
  EXPECT_TRUE(Store().Details().Limits().IsEmpty());
  EXPECT_FALSE(Find("SaveProjectAction")->isEnabled()) << "the file's state again";
  EXPECT_EQ(RowsIn(path_), 3) << "undo and redo write nothing";
}

// A download into the open project is one step: undone, the project is as it was before it, unmodified when it
// was; redone, the rows are back.
TEST_F(UndoWindowTest, ADownloadIsOneStep) {
  // The archive is a JSON array of objects holding each record's raw bytes as hex. The first
  // record matches the project's first row, so reading ends with 3 + 3 = 6 rows, not 7.
  QByteArray archive = "[";
  for (int i = 0; i < 4; ++i) {
    sim::RawRecord raw{};
    // One record the project holds already (its first row), three new ones.
    const QDateTime when = i == 0 ? QDateTime(QDate(2013, 2, 28), QTime(9, 0)) : QDateTime(QDate(2030, 1, i), {});
    ASSERT_TRUE(sim::MakeRecord(when, i == 0 ? 1 : 900 + i, 1, 2, QStringLiteral("Сталь"), 5920, 0.005, &raw));
    if (i > 0) archive += ',';
    archive += "{\"hex\":\"" + QByteArray(reinterpret_cast<const char*>(raw.data()), raw.size()).toHex() + "\"}";
  }
  archive += "]";
  QString error;
  ASSERT_TRUE(sim::InstallSimulator(R"({"timing":"instant","archive":)" + archive + "}", &error))
      << error.toStdString();
  // The read ends in a modal summary window that would block Trigger; a 20 ms timer keeps looking
  // for it and clicks its close button, and it is stopped once the read returns.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* summary = qobject_cast<TDownloadSummaryForm*>(QApplication::activeModalWidget()))
      summary->CloseButton->click();
  });
  closer.start(20);
  Trigger("ReadFromDeviceAction");
  closer.stop();
  // The simulator is removed before the row count is asserted, so a failing check does not leave
  // it installed for later tests.
  sim::UninstallSimulator();
  ASSERT_EQ(Store().MeasurementCount(), 6);
  EXPECT_EQ(Window().Undo().Stack().undoText(), QStringLiteral("Чтение из прибора"));

  // Undo brings back three rows and the unmodified flag of a just-opened project; redo restores
  // six rows and marks the project modified.
  Trigger("UndoAction");
  EXPECT_EQ(Store().MeasurementCount(), 3);
  EXPECT_FALSE(Store().IsModified()) << "as just opened";
  Trigger("RedoAction");
  EXPECT_EQ(Store().MeasurementCount(), 6);
  EXPECT_TRUE(Store().IsModified());
}

TEST_F(UndoWindowTest, RevertHasAPictureOfItsOwnNotTheUndoArrow) {
  // Icons are compared as 16×16 images, so two actions differ only when their pictures do.
  const auto picture = [this](const char* action) { return Find(action)->icon().pixmap(16, 16).toImage(); };
  EXPECT_NE(picture("CancelChangesAction"), picture("UndoAction"));
  EXPECT_NE(picture("SummaryReportAction"), picture("PrintReportAction"));
}

}  // namespace
}  // namespace velk::testing
