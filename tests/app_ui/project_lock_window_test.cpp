// The window and the project's lock file: something that is no lock file at its name keeps the project
// from opening, with the reason; a folder that takes no new files is said once, and the work goes on.
#include <QDir>
#include <QProcess>

#include "ShellFixture.h"
#include "project/ProjectLock.h"

namespace velk::testing {
namespace {

// A folder nobody, root included, may add files to (the immutable flag), for the life of the object.
class ClosedFolder {
 public:
  explicit ClosedFolder(QString path) : path_(std::move(path)) {
    closed_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
  }
  ~ClosedFolder() {
    if (closed_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
  }
  bool Closed() const { return closed_; }

 private:
  QString path_;
  bool closed_ = false;
};

TEST_F(ShellTest, SomethingThatIsNoLockFileKeepsTheProjectClosedAndSaysWhy) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  ASSERT_TRUE(QDir().mkdir(ProjectLock::LockFilePath(path)));
  TMainForm& window = WindowWithProject(path);
  Idle();
  EXPECT_FALSE(Store().IsProjectOpen());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(prompts_.Messages()[0].text.contains(QStringLiteral("папка")))
      << prompts_.Messages()[0].text.toStdString();
}

TEST_F(ShellTest, AFolderThatTakesNoNewFilesIsSaidOnceAndTheProjectStillSaves) {
  const QString folder = Path(QStringLiteral("closed"));
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString path = MakeProject(QStringLiteral("closed/p.cdsm"), 2);
  const ClosedFolder closed(folder);
  if (!closed.Closed()) GTEST_SKIP() << "chattr +i is not possible here (needs root and ext4 or the like)";
  WindowWithProject(path);
  Idle();
  ASSERT_TRUE(Store().IsProjectOpen());
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  const PromptCall warning = prompts_.Messages()[0];
  EXPECT_EQ(warning.icon, QMessageBox::Warning);
  EXPECT_TRUE(warning.text.contains(QDir::toNativeSeparators(ProjectLock::LockFilePath(path))))
      << warning.text.toStdString();
  Store().DeleteAllMeasurements();
  Idle();  // the save is enabled once the window sees the change
  Find<QAction>("SaveProjectAction")->trigger();
  Idle();
  EXPECT_EQ(prompts_.Messages().size(), 1u) << "said again: " << prompts_.Messages().back().text.toStdString();
  EXPECT_FALSE(Store().IsModified());
  // The user's other programs are still kept out.
  ProjectLock cli;
  EXPECT_EQ(cli.Acquire(path, QStringLiteral("velk-r7-cli")), ProjectLock::Outcome::InUse);
}

}  // namespace
}  // namespace velk::testing
