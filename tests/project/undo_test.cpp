// Undo and redo of the user's changes to the open project: what the store records as edits and what
// taking them back and making them again does to the rows, the description, the limits and the counter.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "QtPrinters.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/ProjectSnapshot.h"
#include "project/ProjectUndo.h"
#include "project/ProjectWorkflow.h"

namespace velk::testing {
namespace {

// Tests ProjectUndo: each user change to the open project becomes one named step on the undo
// stack, and undoing or redoing it must put back the rows, comments, description, report details,
// point labels, limits and current row. Undo and redo advance the change counter and set the
// modified flag like any other change. A fixture opens a project with three saved rows.
// Parameterised cases check that a revert, a download or an import is one step restoring the exact
// file image. The last tests check the modified flag after saves or opens made between undo and
// redo.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("p.cdsm"));
    ASSERT_TRUE(CreateAndOpenProject(store_, path_));
    // Three rows with numbers 1 to 3 and date-times 41333 to 41335, so the row order and the
    // Numbers() text start as 1,2,3.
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
    // Saving after the adds gives each test an unmodified project to start from.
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
    // Growing prefixes of the text are set one after another inside a single edit, as typing would
    // set them; only the post at the end is meant to make a step.
    for (int i = 1; i <= text.size(); ++i) store_.cdsVELK().SetValue(cdsVELKComment, text.left(i));  // keystrokes
    store_.PostPendingEdits();
  }
  // The counter after the step must differ from before and mark the project modified.
  void ExpectCounted(uint32_t before) const {
    // The counter must differ, not merely rise, because it wraps.
    EXPECT_NE(store_.ChangeCount(), before);
    EXPECT_TRUE(store_.IsModified());
  }

  QTemporaryDir dir_;
  QString path_;
  TMainDataModule store_;
  // Declared after store_, so it is built after the store and destroyed before it, holding its
  // reference only while the store lives.
  ProjectUndo undo_{store_};
};

TEST_F(UndoTest, ADeletedRowComesBackWithItsCommentAndGoesAgainOnRedo) {
  // The cursor moves from row 1 to row 2, the row commented and then deleted.
  store_.cdsVELK().MoveBy(1);
  TypeComment(QStringLiteral("коррозия"));
  store_.SaveProject();
  store_.cdsVELK().Delete();
  EXPECT_EQ(Numbers(), QStringLiteral("1,3"));
  ASSERT_TRUE(undo_.CanUndo());
  EXPECT_EQ(undo_.Stack().undoText(), QStringLiteral("Удаление записи"));

  // Saving again means the undo itself must be what marks the project modified.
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
  // The description is changed before the delete-all, and it must be neither lost by the undo nor
  // touched by the redo.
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
  // The undo must move the cursor back to row 1 itself, not rely on where it was left.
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
  // Undo posts the edit in progress as a step first and then takes that step back, which is why
  // redo is available afterwards.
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
  // Each of the two changes is its own step, undone newest first: limits, then description.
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
  // Two calls give two steps, even though both change report details.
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
  // Any new step drops the undone comment step, leaving the delete as the only step.
  store_.cdsVELK().Delete();
  EXPECT_FALSE(undo_.CanRedo());
  EXPECT_EQ(undo_.Stack().count(), 1);
}

// "Отменить изменения", a download and an import each lose or bring much at one click: each is one step that
// brings back exactly what was there before (rows, comments, description, details, labels, limits, the modified
// state), and redo makes it again.
struct OneClickCase {
  const char* label;
  // What the user did before the click (the project is saved and has a commented, labelled row then).
  std::function<void(TMainDataModule&)> before;
  // The one action whose step is checked; it gets the workflow for Revert.
  std::function<void(TMainDataModule&, ProjectWorkflow&)> click;
  const char* stepText;
};

void PrintTo(const OneClickCase& c, std::ostream* os) {
  *os << c.label;
}

// Every question is answered Cancel and failures are ignored, so no case waits on a user.
class NoQuestions final : public ProjectQuestions {
 public:
  QuestionAnswer AskSaveChanges(const QString&, const QString&) override { return QuestionAnswer::Cancel; }
  QuestionAnswer AskOverwriteReplaced(const QString&, const QString&) override { return QuestionAnswer::Cancel; }
  void ReportFailure(ProjectFailure, const QString&, const QString&) override {}
};

class OneClickUndoTest : public UndoTest, public ::testing::WithParamInterface<OneClickCase> {
 protected:
  // The project's file image, compared byte for byte to prove a state came back exactly.
  QByteArray Image() const { return ProjectSnapshot::Of(store_).FileImage(); }
};

// Each change here is a separate step, so one click after it has many steps before it to leave in
// place.
void ChangeEverything(TMainDataModule& store) {
  store.cdsVELK().First();
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("утонение у шва"));
  store.PostPendingEdits();
  store.cdsDesc().Edit();
  store.cdsDesc().SetValue(cdsDescComment, QStringLiteral("Барабан котла ДКВР-10"));
  store.PostPendingEdits();
  store.Details().SetReportDetails({QStringLiteral("ООО «Контроль»"), QStringLiteral("Барабан"), {}, {}});
  store.Details().SetPointLabels({{0, QStringLiteral("А1")}, {2, QStringLiteral("C2")}});
  ThicknessLimits limits;
  limits.project.nominal = 12.0;
  limits.project.minimum = 9.5;
  store.Details().SetLimits(limits);
  // Deleting the last row removes the row numbered 3, which Download then adds back.
  store.cdsVELK().Last();
  store.cdsVELK().Delete();
}

// Records from the gauge as the download hands them over: one already in the project, two new ones.
void Download(TMainDataModule& store) {
  // The adds are wrapped in a bulk update for their whole scope; the cases expect them to show as
  // one step named for reading from the gauge.
  const BulkUpdate bulk(store);
  for (int i = 1; i <= 3; ++i) {
    TMeasurement m;
    m.DateTime = 41333 + i;
    m.Number = i + 1;
    m.Accuracy = 1;
    m.StuffName = QStringLiteral("Ст3");
    m.H = 0.02;
    // With SetUp's rows, (41334, 2) is already present and is skipped; (41335, 3) and (41336, 4)
    // are new.
    if (!store.FindMeasurement(m.DateTime, m.Number)) store.AddMeasurement(m);
  }
  store.cdsVELK().Last();
}

void Import(TMainDataModule& store) {
  std::vector<NewRow> rows(2);
  rows[0].measurement.DateTime = 42000;
  rows[0].measurement.Number = 7;
  rows[0].comment = QStringLiteral("из таблицы");
  rows[0].label = QStringLiteral("Д5");
  // The second row's key matches SetUp's first row.
  rows[1].measurement.DateTime = 41333;  // already in the project
  rows[1].measurement.Number = 1;
  store.AddRows(rows, QStringLiteral("Импорт измерений"));
}

TEST_P(OneClickUndoTest, UndoBringsBackExactlyWhatWasThereAndRedoMakesTheClickAgain) {
  NoQuestions questions;
  ProjectWorkflow workflow(store_, questions, QStringLiteral("test"));
  // A commented, labelled row with limits, saved: a step before the click that must survive it.
  store_.cdsVELK().First();
  TypeComment(QStringLiteral("вмятина"));
  store_.Details().SetPointLabels({{1, QStringLiteral("B7")}});
  store_.SaveProject();
  GetParam().before(store_);
  const QByteArray before = Image();
  const bool modifiedBefore = store_.IsModified();
  // The stack index before the click, so the click must add exactly one step.
  const int stepsBefore = undo_.Stack().index();

  GetParam().click(store_, workflow);
  const QByteArray after = Image();
  const bool modifiedAfter = store_.IsModified();
  ASSERT_NE(after, before) << "the click changed nothing to take back";
  ASSERT_TRUE(undo_.CanUndo());
  EXPECT_EQ(undo_.Stack().undoText(), QString::fromUtf8(GetParam().stepText));
  EXPECT_EQ(undo_.Stack().index(), stepsBefore + 1) << "one step, and the steps before it stay";

  undo_.Undo();
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(store_.IsModified(), modifiedBefore);
  // After an undo a non-empty dataset must still have a current row.
  EXPECT_TRUE(store_.cdsVELK().RecordCount() == 0 || store_.cdsVELK().RecNo() > 0);
  undo_.Redo();
  EXPECT_EQ(Image(), after);
  EXPECT_EQ(store_.IsModified(), modifiedAfter);
  undo_.Undo();
  EXPECT_EQ(Image(), before) << "undone again after the redo";
  ASSERT_TRUE(undo_.CanUndo()) << "the step before the click";
  // Undoing the step before the click must change the image again, showing that step survived the
  // click.
  undo_.Undo();
  EXPECT_NE(Image(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, OneClickUndoTest,
    ::testing::Values(
        OneClickCase{"revert after a day of changes", ChangeEverything,
                     [](TMainDataModule&, ProjectWorkflow& workflow) { ASSERT_TRUE(workflow.Revert()); },
                     "Отмена изменений"},
        OneClickCase{"download into the saved project", [](TMainDataModule&) {},
                     [](TMainDataModule& store, ProjectWorkflow&) { Download(store); }, "Чтение из прибора"},
        OneClickCase{"download after changes", ChangeEverything,
                     [](TMainDataModule& store, ProjectWorkflow&) { Download(store); }, "Чтение из прибора"},
        OneClickCase{"import into the saved project", [](TMainDataModule&) {},
                     [](TMainDataModule& store, ProjectWorkflow&) { Import(store); }, "Импорт измерений"}),
    NameFromLabel<&OneClickCase::label>());

TEST_F(UndoTest, ARevertUndoneAndSavedIsNoLongerTheFilesStateOnRedo) {
  NoQuestions questions;
  ProjectWorkflow workflow(store_, questions, QStringLiteral("test"));
  TypeComment(QStringLiteral("важно"));
  ASSERT_TRUE(workflow.Revert());
  // Revert brings back the saved file, so the project is unmodified until the revert is undone.
  EXPECT_FALSE(store_.IsModified());
  undo_.Undo();
  EXPECT_EQ(CommentOfRow(0), QStringLiteral("важно"));
  EXPECT_TRUE(store_.IsModified());
  // After this save the file holds the comment, so the redo's state is no longer the file's.
  store_.SaveProject();
  undo_.Redo();
  EXPECT_EQ(CommentOfRow(0), QString());
  EXPECT_TRUE(store_.IsModified()) << "the file now holds the comment the redo took away";
}

TEST_F(UndoTest, ARevertKeepsTheTextStillBeingTyped) {
  NoQuestions questions;
  ProjectWorkflow workflow(store_, questions, QStringLiteral("test"));
  store_.cdsVELK().Edit();
  // The comment is still being typed when Revert runs, and the undo must bring back even this
  // unposted text.
  store_.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("не дописано"));
  ASSERT_TRUE(workflow.Revert());
  EXPECT_EQ(CommentOfRow(0), QString());
  undo_.Undo();
  EXPECT_EQ(CommentOfRow(0), QStringLiteral("не дописано"));
}

TEST_F(UndoTest, AnOpenWithUnsavedWorkBroughtBackIsModifiedAfterItsStepsAreUndone) {
  TypeComment(QStringLiteral("из копии"));
  const QByteArray kept = ProjectSnapshot::Of(store_).FileImage();
  store_.DiscardProject();
  // The project is reopened from the kept image under the same path, so its rows differ from the
  // file on disk.
  ASSERT_TRUE(store_.OpenProject(path_, ProjectContent{kept, std::nullopt}));
  // Clearing leaves only the step typed next on the stack.
  undo_.Clear();
  TypeComment(QStringLiteral("дальше"));
  undo_.Undo();
  EXPECT_EQ(CommentOfRow(0), QStringLiteral("из копии"));
  // Undoing that step returns to the kept copy, which the file does not hold, so the project must
  // stay modified.
  EXPECT_TRUE(store_.IsModified()) << "the file does not hold the kept copy's comment";
}

}  // namespace
}  // namespace velk::testing
