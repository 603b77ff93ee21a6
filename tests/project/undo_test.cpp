// Undo and redo of the user's changes to the open project: what the store records as edits and what
// taking them back and making them again does to the rows, the description, the limits and the counter.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QtPrinters.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectUndo.h"

namespace velk::testing {
namespace {

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("p.cdsm"));
    ASSERT_TRUE(CreateAndOpenProject(store_, path_));
    for (int i = 0; i < 3; ++i) {
      TMeasurement m;
      m.DateTime = 41333 + i;
      m.Number = i + 1;
      m.Accuracy = 2;
      m.StuffName = QStringLiteral("Сталь");
      m.H = 0.01 * (i + 1);
      ASSERT_TRUE(store_.AddMeasurement(m));
    }
    store_.cdsVELK().First();
    store_.SaveProject();
  }

  QString Numbers() const {
    QStringList numbers;
    for (int row = 0; row < store_.cdsVELK().RecordCount(); ++row)
      numbers << QString::number(std::get<int32_t>(store_.cdsVELK().ValueAt(row, cdsVELKNumber)));
    return numbers.join(QLatin1Char(','));
  }
  QString CommentOfRow(int row) const { return store_.FieldText(row, cdsVELKComment); }
  void TypeComment(const QString& text) {
    store_.cdsVELK().Edit();
    for (int i = 1; i <= text.size(); ++i) store_.cdsVELK().SetValue(cdsVELKComment, text.left(i));  // keystrokes
    store_.PostPendingEdits();
  }
  // The counter after the step must differ from before and mark the project modified.
  void ExpectCounted(uint32_t before) const {
    EXPECT_NE(store_.ChangeCount(), before);
    EXPECT_TRUE(store_.IsModified());
  }

  QTemporaryDir dir_;
  QString path_;
  TMainDataModule store_;
  ProjectUndo undo_{store_};
};

TEST_F(UndoTest, ADeletedRowComesBackWithItsCommentAndGoesAgainOnRedo) {
  store_.cdsVELK().MoveBy(1);
  TypeComment(QStringLiteral("коррозия"));
  store_.SaveProject();
  store_.cdsVELK().Delete();
  EXPECT_EQ(Numbers(), QStringLiteral("1,3"));
  ASSERT_TRUE(undo_.CanUndo());
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Удаление записи"));

  store_.SaveProject();
  const uint32_t before = store_.ChangeCount();
  undo_.Undo();
  EXPECT_EQ(Numbers(), QStringLiteral("1,2,3"));
  EXPECT_EQ(CommentOfRow(1), QStringLiteral("коррозия"));
  EXPECT_EQ(store_.cdsVELK().RecNo(), 2) << "the row that came back is the current one";
  ExpectCounted(before);

  undo_.Redo();
  EXPECT_EQ(Numbers(), QStringLiteral("1,3"));
}

TEST_F(UndoTest, DeleteAllComesBackWholeAndTheDescriptionStays) {
  store_.cdsDesc().Edit();
  store_.cdsDesc().SetValue(cdsDescComment, QStringLiteral("Трубопровод 4"));
  store_.PostPendingEdits();
  store_.DeleteAllMeasurements();
  EXPECT_TRUE(store_.IsEmpty());
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Удаление всех записей"));
  undo_.Undo();
  EXPECT_EQ(Numbers(), QStringLiteral("1,2,3"));
  EXPECT_EQ(store_.cdsDesc().AsString(cdsDescComment), QStringLiteral("Трубопровод 4"));
  undo_.Redo();
  EXPECT_TRUE(store_.IsEmpty());
}

TEST_F(UndoTest, AFinishedCommentEditIsOneStep) {
  TypeComment(QStringLiteral("трещина"));
  ASSERT_EQ(undo_.Stack().count(), 1) << "every keystroke of one edit is one step";
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Изменение комментария"));
  store_.cdsVELK().Last();  // the cursor moved on meanwhile
  undo_.Undo();
  EXPECT_EQ(CommentOfRow(0), QString());
  EXPECT_EQ(store_.cdsVELK().RecNo(), 1) << "the row the step concerns becomes current";
  undo_.Redo();
  EXPECT_EQ(CommentOfRow(0), QStringLiteral("трещина"));
}

TEST_F(UndoTest, AnEditUnderWayIsFinishedBeforeItIsUndone) {
  store_.cdsVELK().Edit();
  store_.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("набираю"));
  undo_.Undo();  // as Ctrl+Z pressed before leaving the comment box
  EXPECT_EQ(store_.cdsVELK().State(), TDataSetState::Browse);
  EXPECT_EQ(CommentOfRow(0), QString());
  EXPECT_TRUE(undo_.CanRedo());
}

TEST_F(UndoTest, DescriptionAndLimitsAreUndoneStepByStep) {
  store_.cdsDesc().Edit();
  store_.cdsDesc().SetValue(cdsDescComment, QStringLiteral("Котёл"));
  store_.PostPendingEdits();
  ThicknessLimits limits;
  limits.project.nominal = 12.0;
  limits.project.minimum = 10.5;
  store_.Details().SetLimits(limits);
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Изменение допусков"));

  undo_.Undo();
  EXPECT_TRUE(store_.Details().Limits().IsEmpty());
  EXPECT_EQ(store_.cdsDesc().AsString(cdsDescComment), QStringLiteral("Котёл"));
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Изменение описания"));
  undo_.Undo();
  EXPECT_EQ(store_.cdsDesc().AsString(cdsDescComment), QString());
  undo_.Redo();
  undo_.Redo();
  EXPECT_EQ(store_.Details().Limits(), limits);
  EXPECT_EQ(store_.cdsDesc().AsString(cdsDescComment), QStringLiteral("Котёл"));
}

TEST_F(UndoTest, ReportDetailsAreOneStepEach) {
  const ReportDetailValues first{QStringLiteral("ООО «Контроль»"), {}, {}, {}};
  ReportDetailValues second = first;
  second.inspector = QStringLiteral("Петров П. П.");
  store_.Details().SetReportDetails(first);
  store_.Details().SetReportDetails(second);
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Изменение реквизитов отчёта"));
  const uint32_t before = store_.ChangeCount();
  undo_.Undo();
  EXPECT_EQ(store_.Details().ReportDetails(), first);
  EXPECT_NE(store_.ChangeCount(), before);  // an undo is a change like any other
  undo_.Undo();
  EXPECT_TRUE(store_.Details().ReportDetails().IsEmpty());
  undo_.Redo();
  undo_.Redo();
  EXPECT_EQ(store_.Details().ReportDetails(), second);
  EXPECT_FALSE(undo_.CanRedo());
}

TEST_F(UndoTest, ANewStepAfterAnUndoDropsWhatCouldBeRedone) {
  TypeComment(QStringLiteral("a"));
  undo_.Undo();
  ASSERT_TRUE(undo_.CanRedo());
  store_.cdsVELK().Last();
  store_.cdsVELK().Delete();
  EXPECT_FALSE(undo_.CanRedo());
  EXPECT_EQ(undo_.Stack().count(), 1);
}

TEST_F(UndoTest, RowsAddedByADownloadAreNoSteps) {
  TMeasurement m;
  m.DateTime = 42000;
  m.Number = 99;
  ASSERT_TRUE(store_.AddMeasurement(m));
  EXPECT_FALSE(undo_.CanUndo());
}

}  // namespace
}  // namespace velk::testing
