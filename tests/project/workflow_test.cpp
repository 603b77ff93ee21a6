// The project's life cycle as the window and velk-r7-cli run it, with the questions answered by a script.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <deque>
#include <optional>

#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/ProjectLock.h"
#include "project/ProjectSnapshot.h"
#include "project/ProjectWorkflow.h"

namespace velk::testing {
namespace {

// Stands in for the dialogs. Each question takes the next scripted answer from the front of the
// queue and records its text. Each reported failure is kept with its message at the same index, so
// a test can check both what was asked and what was told.
class ScriptedQuestions final : public ProjectQuestions {
 public:
  std::deque<QuestionAnswer> answers;  // none left: Cancel
  // Holds the text of every question, in the order asked, for both kinds of question alike.
  QStringList asked;
  std::vector<ProjectFailure> failures;
  QStringList messages;

  // Both kinds of question draw from one queue, so a test expecting two questions scripts the
  // answers in the order the workflow asks them. The first string argument is never looked at.
  QuestionAnswer AskSaveChanges(const QString&, const QString& question) override { return Answer(question); }
  QuestionAnswer AskOverwriteReplaced(const QString&, const QString& question) override { return Answer(question); }
  // Only the failure kind and the message are recorded, so failures[i] and messages[i] always come
  // from the same report.
  void ReportFailure(ProjectFailure failure, const QString& message, const QString&) override {
    failures.push_back(failure);
    messages << message;
  }

 private:
  QuestionAnswer Answer(const QString& question) {
    asked << question;
    if (answers.empty()) return QuestionAnswer::Cancel;
    const QuestionAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Members are built in declaration order, so store_ and questions_ exist before workflow_ takes
// them, and workflow_ is destroyed first. Moving workflow_ above them would hand it objects not
// yet built.
class WorkflowTest : public ::testing::Test {
 protected:
  // Every path comes from dir_, so a folder that could not be made stops the test before anything
  // else runs.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // A project file holding `rows` measurements.
  QString MakeProject(const QString& name, int rows) {
    const QString path = Path(name);
    // Uses a store of its own, so neither store_ nor the workflow ever sees this project. After
    // the save and the discard, only the file on disk remains.
    TMainDataModule store;
    EXPECT_TRUE(CreateAndOpenProject(store, path));
    for (int i = 0; i < rows; ++i) {
      TMeasurement m;
      // DateTime and Number step by one per row, so rows differ; MakeProject(name, 3) gives
      // numbers 1, 2 and 3.
      m.DateTime = 41333 + i;
      m.Number = i + 1;
      m.H = 0.01;
      EXPECT_TRUE(store.AddMeasurement(m));
    }
    store.SaveProject();
    store.DiscardProject();
    return path;
  }
  static int RowsIn(const QString& path) {
    TMainDataModule store;
    // Returns -1 for a file that does not open, which keeps it apart from an empty project, which
    // gives 0.
    return store.OpenProject(path) ? store.MeasurementCount() : -1;
  }

  QTemporaryDir dir_;
  TMainDataModule store_;
  ScriptedQuestions questions_;
  ProjectWorkflow workflow_{store_, questions_, QStringLiteral("VELK-R7")};
};

// One answer to the save question asked by Close, and what must follow from it. rowsInFile counts
// the rows of the file read afresh after Close.
struct CloseCase {
  const char* label;
  QuestionAnswer answer;
  bool closed;     // Close() let the caller go on
  int rowsInFile;  // after it
  // Whether the store still holds the project, which also decides whether a second lock is
  // refused.
  bool stillOpen;
};
// Lets gtest print a case by its label instead of its raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.label;
}

class WorkflowCloseTest : public WorkflowTest, public ::testing::WithParamInterface<CloseCase> {};

// Three rows are saved and then all deleted in the store, so the project is modified and Close has
// to ask; the single scripted answer decides the rest.
TEST_P(WorkflowCloseTest, AModifiedProjectIsClosedAsTheAnswerSays) {
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 3);
  ASSERT_TRUE(workflow_.Open(path));
  store_.DeleteAllMeasurements();
  QSignalSpy closing(&workflow_, &ProjectWorkflow::projectClosing);
  QSignalSpy closed(&workflow_, &ProjectWorkflow::projectClosed);
  questions_.answers = {GetParam().answer};
  EXPECT_EQ(workflow_.Close(), GetParam().closed);
  // Close asks exactly once, whatever the answer.
  ASSERT_EQ(questions_.asked.size(), 1);
  // The question names the project by its file name alone, without its folder.
  EXPECT_EQ(questions_.asked[0], QStringLiteral("Сохранить изменеия в проекте\rline 4.cdsm ?"));
  EXPECT_EQ(store_.IsProjectOpen(), GetParam().stillOpen);
  EXPECT_EQ(RowsIn(path), GetParam().rowsInFile);
  // Both signals come only when Close lets the caller go on; a cancelled close sends neither.
  EXPECT_EQ(closing.size(), GetParam().closed ? 1 : 0);
  EXPECT_EQ(closed.size(), GetParam().closed ? 1 : 0);
  // The lock goes with the project, and stays while it is open.
  ProjectLock other;
  // A second taker is refused while the project is still open, and gets the lock once Close has
  // released it.
  EXPECT_EQ(other.Acquire(path, QStringLiteral("velk-r7-cli")),
            GetParam().stillOpen ? ProjectLock::Outcome::InUse : ProjectLock::Outcome::Held);
}

// Yes saves the emptied store, so the file has 0 rows. No drops the changes and leaves 3. Cancel
// keeps the project open and leaves the file untouched.
INSTANTIATE_TEST_SUITE_P(Answers, WorkflowCloseTest,
                         ::testing::Values(CloseCase{"Yes", QuestionAnswer::Yes, true, 0, false},
                                           CloseCase{"No", QuestionAnswer::No, true, 3, false},
                                           CloseCase{"Cancel", QuestionAnswer::Cancel, false, 3, true}),
                         NameFromLabel<&CloseCase::label>());

TEST_F(WorkflowTest, AnUnmodifiedProjectClosesWithoutAQuestionAndIsWrittenBack) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  ASSERT_TRUE(workflow_.Open(path));
  // The file is deleted while open. Close recreating it with its one row shows that even an
  // unmodified project is written back, and without a question.
  QFile::remove(path);
  EXPECT_TRUE(workflow_.Close());
  EXPECT_TRUE(questions_.asked.isEmpty());
  EXPECT_EQ(RowsIn(path), 1);
  EXPECT_TRUE(workflow_.OpenPath().isEmpty());
}

TEST_F(WorkflowTest, AFailedWriteKeepsTheProjectOpenAndSaysSoBeforeTheErrorGoesOn) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  ASSERT_TRUE(workflow_.Open(path));
  // A folder in the file's place: the write of the close cannot replace it.
  ASSERT_TRUE(QFile::remove(path));
  // A folder with the project's name stands where the file was, so the write done on close cannot
  // put the file there.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("p.cdsm")));
  QSignalSpy failed(&workflow_, &ProjectWorkflow::projectCloseFailed);
  // Close lets the write error out as std::runtime_error. Yet the spy below holds one signal, so
  // projectCloseFailed goes out before the exception leaves, and the store stays open.
  EXPECT_THROW(workflow_.Close(), std::runtime_error);
  EXPECT_TRUE(store_.IsProjectOpen());
  ASSERT_EQ(failed.size(), 1);
  // The signal's first argument is the project path.
  EXPECT_EQ(failed[0][0].toString(), path);
}

TEST_F(WorkflowTest, OpeningAProjectAnotherProgramWritesIsRefusedAndSaysWhoHoldsIt) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  ProjectLock cli;
  // A lock taken under the name velk-r7-cli plays the other program holding the project.
  ASSERT_EQ(cli.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held);
  QSignalSpy opened(&workflow_, &ProjectWorkflow::projectOpened);
  EXPECT_FALSE(workflow_.Open(path));
  EXPECT_FALSE(store_.IsProjectOpen());
  // Exactly one failure is reported, of kind InUse, and its message names the holder.
  ASSERT_EQ(questions_.failures.size(), 1u);
  EXPECT_EQ(questions_.failures[0], ProjectFailure::InUse);
  EXPECT_TRUE(questions_.messages[0].contains(QStringLiteral("velk-r7-cli")));
  EXPECT_TRUE(opened.isEmpty());
  // Only reading takes no lock.
  EXPECT_TRUE(workflow_.Open(path, ProjectWorkflow::Access::Read));
}

TEST_F(WorkflowTest, ADamagedFileIsNotOpenedAndReleasesItsLock) {
  const QString path = Path(QStringLiteral("bad.cdsm"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Three bytes that no project reader can take.
  file.write("abc");
  file.close();
  EXPECT_FALSE(workflow_.Open(path));
  ASSERT_EQ(questions_.failures.size(), 1u);
  EXPECT_EQ(questions_.failures[0], ProjectFailure::OpenFailed);
  EXPECT_EQ(questions_.messages[0], QStringLiteral("Не удалось открыть проект!"));
  ProjectLock other;
  // Taking the lock afterwards succeeds, so the failed open gave back the lock it had taken.
  EXPECT_EQ(other.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held);
}

TEST_F(WorkflowTest, CreateReplacesAnExistingFileAndOpensTheEmptyProject) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 4);
  QSignalSpy opened(&workflow_, &ProjectWorkflow::projectOpened);
  // Create over a four-row file leaves an empty, unmodified project both in the store and on disk,
  // and sends projectOpened once.
  EXPECT_TRUE(workflow_.Create(path));
  EXPECT_TRUE(store_.IsProjectOpen());
  EXPECT_FALSE(store_.IsModified());
  EXPECT_EQ(store_.MeasurementCount(), 0);
  EXPECT_EQ(RowsIn(path), 0);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(workflow_.OpenPath(), path);
}

TEST_F(WorkflowTest, RevertGoesBackToTheFileAndAGoneFileClosesTheProject) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  ASSERT_TRUE(workflow_.Open(path));
  store_.DeleteAllMeasurements();
  QSignalSpy reverted(&workflow_, &ProjectWorkflow::projectReverted);
  QSignalSpy closed(&workflow_, &ProjectWorkflow::projectClosed);
  // Revert reloads the two saved rows and clears the modified flag.
  EXPECT_TRUE(workflow_.Revert());
  EXPECT_EQ(store_.MeasurementCount(), 2);
  EXPECT_FALSE(store_.IsModified());
  EXPECT_EQ(reverted.size(), 1);

  // With the file gone, Revert fails and closes the project with projectClosed, but reports
  // nothing through questions_.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_FALSE(workflow_.Revert());
  EXPECT_FALSE(store_.IsProjectOpen());
  EXPECT_EQ(closed.size(), 1);
  EXPECT_TRUE(questions_.failures.empty()) << "a revert whose file is gone says nothing";
}

// rowsInFile is what the file holds after Save for the given answer to the changed-file question.
struct SaveCase {
  const char* label;
  QuestionAnswer answer;
  bool saved;
  int rowsInFile;
};
void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.label;
}

class WorkflowSaveTest : public WorkflowTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(WorkflowSaveTest, ASaveAsksBeforeWritingOverAFileAnotherProgramChanged) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  // The file is opened for reading and then rewritten with five rows behind the workflow's back,
  // so Save finds it changed and asks.
  ASSERT_TRUE(workflow_.Open(path, ProjectWorkflow::Access::Read));
  store_.DeleteAllMeasurements();
  // MakeProject over the same path replaces the file, as the five-row count after No shows.
  MakeProject(QStringLiteral("p.cdsm"), 5);  // another program writes the file meanwhile
  questions_.answers = {GetParam().answer};
  EXPECT_EQ(workflow_.Save(), GetParam().saved);
  ASSERT_EQ(questions_.asked.size(), 1);
  EXPECT_TRUE(questions_.asked[0].contains(QStringLiteral("изменён другой программой")));
  EXPECT_EQ(RowsIn(path), GetParam().rowsInFile);
  // The store stays modified unless Save actually wrote.
  EXPECT_EQ(store_.IsModified(), !GetParam().saved);
}

// Yes writes the emptied store (0 rows). No and Cancel both leave the other program's five rows on
// disk.
INSTANTIATE_TEST_SUITE_P(Answers, WorkflowSaveTest,
                         ::testing::Values(SaveCase{"Yes", QuestionAnswer::Yes, true, 0},
                                           SaveCase{"No", QuestionAnswer::No, false, 5},
                                           SaveCase{"Cancel", QuestionAnswer::Cancel, false, 5}),
                         NameFromLabel<&SaveCase::label>());

// Kept content (a recovery copy) comes in through the offer, asked under the lock, and opens modified.
TEST_F(WorkflowTest, OfferedContentOpensInsteadOfTheFileAndIsAskedUnderTheLock) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  QByteArray content;
  {
    // The offered content is the image of a five-row project made in a scope of its own, so that
    // store is gone before the workflow opens anything.
    TMainDataModule other;
    ASSERT_TRUE(other.OpenProject(MakeProject(QStringLiteral("kept.cdsm"), 5)));
    content = ProjectSnapshot::Of(other).FileImage();
  }
  QStringList offeredFor;
  bool lockedWhenAsked = false;
  // The offer records the path it is called for and tries to take its lock; getting InUse shows
  // the workflow already holds the lock when it asks.
  workflow_.SetContentOffer([&](const QString& asked) -> std::optional<ProjectContent> {
    offeredFor << asked;
    ProjectLock other;
    lockedWhenAsked = other.Acquire(asked, QStringLiteral("other")) == ProjectLock::Outcome::InUse;
    return ProjectContent{content, std::nullopt};
  });

  ASSERT_TRUE(workflow_.Open(path));
  EXPECT_EQ(offeredFor, QStringList{path});
  EXPECT_TRUE(lockedWhenAsked);
  // The project opens with the five offered rows and is marked modified, while the file on disk
  // keeps its two.
  EXPECT_EQ(store_.MeasurementCount(), 5);
  EXPECT_TRUE(store_.IsModified());
  EXPECT_EQ(RowsIn(path), 2);

  // Neither a read-only open nor a create asks.
  workflow_.Discard();
  // After Discard, neither a read-only open nor a Create calls the offer, so offeredFor still
  // holds the one path.
  ASSERT_TRUE(workflow_.Open(path, ProjectWorkflow::Access::Read));
  workflow_.Discard();
  ASSERT_TRUE(workflow_.Create(Path(QStringLiteral("new.cdsm"))));
  EXPECT_EQ(offeredFor, QStringList{path});
  EXPECT_EQ(store_.MeasurementCount(), 0);
}

// projectWritten counts real writes of the file: one for Save, none for Revert, for a Close
// answered No or for a failed OpenContent, and one for a Close answered Yes.
TEST_F(WorkflowTest, EveryWriteOfTheFileIsToldAndNothingElse) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  QSignalSpy written(&workflow_, &ProjectWorkflow::projectWritten);
  ASSERT_TRUE(workflow_.Open(path));
  store_.DeleteAllMeasurements();
  ASSERT_TRUE(workflow_.Save());
  ASSERT_EQ(written.count(), 1);
  // takeFirst empties the spy, so the next count starts again from zero.
  EXPECT_EQ(written.takeFirst().at(0).toString(), path);
  store_.DeleteAllMeasurements();
  ASSERT_TRUE(workflow_.Revert());
  store_.DeleteAllMeasurements();
  questions_.answers = {QuestionAnswer::No};
  ASSERT_TRUE(workflow_.Close());
  EXPECT_EQ(written.count(), 0);
  // Bytes that are no project make OpenContent fail with OpenFailed, and nothing is written.
  EXPECT_FALSE(workflow_.OpenContent(path, QByteArray("no project")));
  EXPECT_EQ(questions_.failures.back(), ProjectFailure::OpenFailed);
  ASSERT_TRUE(workflow_.Open(path));
  store_.DeleteAllMeasurements();
  questions_.answers = {QuestionAnswer::Yes};
  ASSERT_TRUE(workflow_.Close());
  ASSERT_EQ(written.count(), 1);
  EXPECT_EQ(written.takeFirst().at(0).toString(), path);
}

}  // namespace
}  // namespace velk::testing
