// Undo and redo in the main window: "Отменить действие" and "Повторить действие" after the program's own items
// in "Правка", what they take back, and when the steps are dropped.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app_ui/ShellFixture.h"
#include "project/ProjectUndo.h"

namespace velk::testing {
namespace {

int RowsIn(const QString& path) {
  TMainDataModule store;
  return store.OpenProject(path) ? store.MeasurementCount() : -1;
}

class UndoWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    path_ = MakeProject(QStringLiteral("p.cdsm"), 3);
    WindowWithProject(path_);
    Idle();
  }
  void Trigger(const char* action) {
    Find(action)->trigger();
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

TEST_F(UndoWindowTest, RevertOpenAndCloseDropTheSteps) {
  Find<QToolButton>("NavDeleteButton")->click();
  Idle();
  Trigger("CancelChangesAction");
  EXPECT_FALSE(Find("UndoAction")->isEnabled()) << "revert";
  EXPECT_EQ(Store().MeasurementCount(), 3);

  Find<QToolButton>("NavDeleteButton")->click();
  prompts_.answers = {QMessageBox::No};
  Trigger("CloseProjectAction");
  EXPECT_FALSE(Window().Undo().CanUndo()) << "close";

  ASSERT_TRUE(Window().ProjectOpenSequence(path_));
  Idle();
  EXPECT_FALSE(Find("UndoAction")->isEnabled()) << "open";
}

TEST_F(UndoWindowTest, RevertHasAPictureOfItsOwnNotTheUndoArrow) {
  const auto picture = [this](const char* action) { return Find(action)->icon().pixmap(16, 16).toImage(); };
  EXPECT_NE(picture("CancelChangesAction"), picture("UndoAction"));
  EXPECT_NE(picture("SummaryReportAction"), picture("PrintReportAction"));
}

}  // namespace
}  // namespace velk::testing
