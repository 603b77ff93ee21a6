// The window and a second program on one project: the lock while it is open, and the question before
// writing over a file that the other program changed.
#include <QFileInfo>
#include <QTabWidget>

#include "ShellFixture.h"
#include "project/ProjectLock.h"

namespace velk::testing {
namespace {

// A fresh data module reads the file from disk. The result is -1 when the file does not open, so a
// failed open never equals an expected row count.
int RowsIn(const QString& path) {
  TMainDataModule store;
  return store.OpenProject(path) ? store.MeasurementCount() : -1;
}

// What velk-r7-cli download does to the file while the window has it open.
void AddRowsElsewhere(const QString& path, int rows) {
  // A second data module on the same path plays the other program: it adds rows, saves them under
  // the open window, then discards its own project.
  TMainDataModule other;
  ASSERT_TRUE(other.OpenProject(path));
  for (int i = 0; i < rows; ++i) {
    TMeasurement m;
    // Both fields are offset by i, so each of the added rows differs from the others.
    m.DateTime = 42000 + i;
    m.Number = 900 + i;
    ASSERT_TRUE(other.AddMeasurement(m));
  }
  other.SaveProject();
  other.DiscardProject();
}

// With a project made with 2 rows and 5 more added elsewhere: Yes writes the window's 2 rows back
// over the file; No and Cancel leave 2 + 5 = 7 on disk. Only Cancel keeps the project open.
struct ReplacedCase {
  QMessageBox::StandardButton answer;
  int rowsInFile;  // after the close
  bool stillOpen;  // the window kept the project
};

class ReplacedFileCloseTest : public ShellTest, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedFileCloseTest, ClosingAsksBeforeWritingOverAFileAnotherProgramChanged) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  WindowWithProject(path);
  Idle();
  ASSERT_TRUE(Store().IsProjectOpen());
  AddRowsElsewhere(path, 5);
  // The answer is queued before the action runs; the prompt fake hands it to the one question
  // asked.
  prompts_.answers.push_back(GetParam().answer);
  Find("CloseProjectAction")->trigger();
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  const PromptCall question = prompts_.Messages()[0];
  EXPECT_EQ(question.icon, QMessageBox::Warning);
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_TRUE(question.text.contains(QStringLiteral("p.cdsm"))) << question.text.toStdString();
  EXPECT_TRUE(question.text.contains(QStringLiteral("изменён другой программой"))) << question.text.toStdString();
  EXPECT_EQ(RowsIn(path), GetParam().rowsInFile);
  EXPECT_EQ(Store().IsProjectOpen(), GetParam().stillOpen);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReplacedFileCloseTest,
                         ::testing::Values(ReplacedCase{QMessageBox::Yes, 2, false},
                                           ReplacedCase{QMessageBox::No, 7, false},
                                           ReplacedCase{QMessageBox::Cancel, 7, true}));

TEST_F(ShellTest, SaveAsksBeforeWritingOverAFileAnotherProgramChanged) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  WindowWithProject(path);
  Idle();
  // Emptying the window's store makes its save write 0 rows, which differs from the 2 + 3 = 5 rows
  // the file holds after the outside write.
  Store().DeleteAllMeasurements();
  AddRowsElsewhere(path, 3);
  Idle();
  prompts_.answers.push_back(QMessageBox::No);
  Find("SaveProjectAction")->trigger();
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(RowsIn(path), 5) << "No keeps the file on disk";
  EXPECT_TRUE(Store().IsModified());
  // The second save still asks, because the file on disk is unchanged by the declined save, so a
  // Yes is queued again.
  prompts_.answers.push_back(QMessageBox::Yes);
  Find("SaveProjectAction")->trigger();
  EXPECT_EQ(RowsIn(path), 0);
  EXPECT_FALSE(Store().IsModified());
}

TEST_F(ShellTest, AnOpenProjectIsLockedUntilItIsClosed) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  WindowWithProject(path);
  Idle();
  ASSERT_TRUE(Store().IsProjectOpen());
  // This lock stands in for the command-line program. It is refused while the window holds the
  // project, and the holder it reports names the window's program.
  ProjectLock cli;
  EXPECT_EQ(cli.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
  EXPECT_TRUE(cli.Holder().contains(QStringLiteral("VELK-R7"))) << cli.Holder().toStdString();
  Find("CloseProjectAction")->trigger();
  EXPECT_EQ(cli.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held);
}

TEST_F(ShellTest, AProjectAnotherProgramWritesIsNotOpened) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  ProjectLock cli;
  // The lock is taken before the window opens the project. The window then stays on no project,
  // with a bare title and one critical message naming the holder.
  ASSERT_EQ(cli.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::Held);
  TMainForm& window = WindowWithProject(path);
  Idle();
  EXPECT_FALSE(Store().IsProjectOpen());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(prompts_.Messages()[0].text.contains(QStringLiteral("уже открыт")))
      << prompts_.Messages()[0].text.toStdString();
  EXPECT_TRUE(prompts_.Messages()[0].text.contains(QStringLiteral("velk-r7-cli")));
}

}  // namespace
}  // namespace velk::testing
