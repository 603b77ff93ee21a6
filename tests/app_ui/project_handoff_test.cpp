// A project named on the command line, and a project handed over by a second copy of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLocalServer>
#include <csignal>
#include <future>
#include <optional>

#include "ShellFixture.h"
#include "app/ui/ProjectHandoff.h"
#include "app/ui/TerminationSignal.h"
#include "common/SpinUntil.h"

namespace velk::testing {
namespace {

// The exact text of the open-failure message, shared by the start and hand-over tests so both
// compare against the same string.
const QString kOpenFailed = QStringLiteral("Не удалось открыть проект!");

// Adds a way to build the window with a project path given to its constructor, the way a path
// named on the command line reaches it.
class StartProjectTest : public ShellTest {
 protected:
  TMainForm& WindowWithStartProject(const QString& path) {
    // The window is kept in the fixture's window_, so it lives until the fixture tears down and
    // the returned reference stays valid for the whole test.
    window_ = std::make_unique<TMainForm>(nullptr, path);
    return *window_;
  }
};

// The last project in the settings holds 1 measurement and the given one holds 3, so a count of 3
// shows the given project was loaded, not the remembered one.
TEST_F(StartProjectTest, ProjectGivenAtStartIsOpenedInsteadOfTheLastOne) {
  const QString last = MakeProject(QStringLiteral("last.cdsm"), 1);
  const QString given = MakeProject(QStringLiteral("given.cdsm"), 3);
  WriteSettings(QStringLiteral("[General]\nLastProject=%1\n").arg(last));
  TMainForm& window = WindowWithStartProject(given);
  EXPECT_EQ(window.GetProjectName(), given);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7 - [%1]").arg(given));
  EXPECT_EQ(Store().MeasurementCount(), 3);
  EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(StartProjectTest, DamagedProjectGivenAtStartGetsTheOpenMessage) {
  const QString last = MakeProject(QStringLiteral("last.cdsm"), 1);
  WriteSettings(QStringLiteral("[General]\nLastProject=%1\n").arg(last));
  const QString damaged = Path(QStringLiteral("damaged.cdsm"));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Three arbitrary bytes make a file that exists but cannot be read as a project.
  file.write("\x03\x00\x00");
  file.close();
  TMainForm& window = WindowWithStartProject(damaged);
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].text, kOpenFailed);
  EXPECT_EQ(prompts_.Messages()[0].icon, QMessageBox::Critical);
  // After the failure no project stays open, not even the one named in LastProject, and the title
  // carries no project name.
  EXPECT_FALSE(Store().IsProjectOpen());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("VELK-R7"));
}

// One row per case: whether the open project has unsaved changes, the answer queued for the save
// question, and whether the handed-over project should end up open.
struct OutsideCase {
  const char* name;
  bool modified;
  std::optional<QMessageBox::StandardButton> answer;  // to the save question, when one comes
  bool opensGiven;
};

class OutsideProjectTest : public ShellTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideProjectTest, HandedOverProjectRunsTheCloseThenTheOpenSequence) {
  const OutsideCase& c = GetParam();
  const QString current = MakeProject(QStringLiteral("current.cdsm"), 2);
  const QString given = MakeProject(QStringLiteral("given.cdsm"), 5);
  TMainForm& window = WindowWithProject(current);
  window.show();
  // Deleting all measurements marks the store modified, so closing asks the save question; it also
  // leaves the current project with 0 measurements.
  if (c.modified) Store().DeleteAllMeasurements();
  // An answer is queued only in the cases where a question is expected.
  if (c.answer) prompts_.answers = {*c.answer};

  window.OpenProjectFromOutside(given);
  // The wait ends either when the given project opens or when a prompt appears; Idle then lets the
  // rest of the queued work finish before the checks.
  ASSERT_TRUE(SpinUntil([&] { return window.GetProjectName() == given || !prompts_.Messages().empty(); }));
  Idle();

  const auto messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), c.modified ? 1u : 0u);
  if (c.modified) {
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Сохранить изменеия в проекте") + QChar(13) + QStringLiteral("current.cdsm ?"));
  }
  EXPECT_EQ(window.GetProjectName(), c.opensGiven ? given : current);
  // On Cancel the current project stays open with its unsaved deletion, so the count is 0 rather
  // than its saved 2.
  EXPECT_EQ(Store().MeasurementCount(), c.opensGiven ? 5 : 0);
}

// The naming lambda gives each instance the name field as its test name.
INSTANTIATE_TEST_SUITE_P(Answers, OutsideProjectTest,
                         ::testing::Values(OutsideCase{"unmodified_no_question", false, std::nullopt, true},
                                           OutsideCase{"modified_yes", true, QMessageBox::Yes, true},
                                           OutsideCase{"modified_no", true, QMessageBox::No, true},
                                           OutsideCase{"modified_cancel_keeps_the_open_project", true,
                                                       QMessageBox::Cancel, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, DamagedHandedOverProjectGetsTheOpenMessage) {
  TMainForm& window = Window();
  window.show();
  // The file does not exist, so the open fails and the failure message is expected.
  window.OpenProjectFromOutside(Path(QStringLiteral("missing.cdsm")));
  ASSERT_TRUE(SpinUntil([&] { return !prompts_.Messages().empty(); }));
  EXPECT_EQ(prompts_.Messages()[0].text, kOpenFailed);
  EXPECT_FALSE(Store().IsProjectOpen());
}

TEST_F(ShellTest, HandedOverProjectWaitsUntilTheOpenDialogIsAnswered) {
  const QString current = MakeProject(QStringLiteral("current.cdsm"), 2);
  const QString given = MakeProject(QStringLiteral("given.cdsm"), 5);
  TMainForm& window = WindowWithProject(current);
  window.show();
  QDialog dialog(&window);  // stands for a download in progress or any other modal window
  dialog.setModal(true);
  dialog.show();
  // The test waits until the dialog is really the active modal widget, so the hand-over arrives
  // while it is up.
  ASSERT_TRUE(SpinUntil([] { return QApplication::activeModalWidget() != nullptr; }));
  window.OpenProjectFromOutside(given);
  // For 700 ms the given project must not open while the modal dialog is showing; accepting the
  // dialog then lets the deferred open go through.
  EXPECT_FALSE(SpinUntil([&] { return window.GetProjectName() == given; }, 700));
  dialog.accept();
  EXPECT_TRUE(SpinUntil([&] { return window.GetProjectName() == given; }));
}

TEST(ProjectHandoffTest, RunningCopyReceivesThePathAndConfirmsIt) {
  QTemporaryDir dir;
  const QString socket = HandoffSocketPath(dir.path() + QLatin1Char('/'));
  ProjectHandoffServer server;
  ASSERT_TRUE(server.Listen(socket));
  QStringList requested;
  QObject::connect(&server, &ProjectHandoffServer::ProjectRequested,
                   [&requested](const QString& path) { requested.append(path); });
  // A path with non-ASCII letters and a space, so the comparison shows the text crosses the socket
  // unchanged.
  const QString project = QStringLiteral("/home/u/линия 4.cdsm");
  // The second copy blocks until the answer comes, so it runs beside this thread's event loop.
  auto sent = std::async(std::launch::async, [&] { return HandProjectToRunningCopy(socket, project, 10000); });
  // Polling through SpinUntil keeps this thread's event loop running, which the server needs to
  // accept and answer; calling get() at once would block that loop.
  ASSERT_TRUE(SpinUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(sent.get());
  ASSERT_TRUE(SpinUntil([&] { return !requested.isEmpty(); }));
  EXPECT_EQ(requested, QStringList{project});
}

TEST(ProjectHandoffTest, NoRunningCopyListeningIsNoHandover) {
  QTemporaryDir dir;
  // Nothing listens on the socket, so the hand-over reports false after its 300 ms limit.
  EXPECT_FALSE(
      HandProjectToRunningCopy(HandoffSocketPath(dir.path() + QLatin1Char('/')), QStringLiteral("/a.cdsm"), 300));
}

TEST(ProjectHandoffTest, SocketLeftByACopyThatDiedIsReplaced) {
  QTemporaryDir dir;
  const QString socket = HandoffSocketPath(dir.path() + QLatin1Char('/'));
  // A plain file left at the socket path; Listen must still succeed over it.
  QFile leftover(socket);
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.close();
  ProjectHandoffServer server;
  EXPECT_TRUE(server.Listen(socket));
}

TEST_F(ShellTest, TerminationSignalClosesTheWindowAsTheCloseBoxDoes) {
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 1);
  TMainForm& window = WindowWithProject(path);
  window.show();
  // The settings file is removed first, so a LastProject line found afterwards can only have been
  // written by the close the signal triggers.
  QFile::remove(SettingsFilePath());
  CloseOnTerminationSignal(&window);
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_TRUE(SpinUntil([&] { return !window.isVisible(); }));
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("LastProject=") + path + QLatin1Char('\n')));
  EXPECT_FALSE(Store().IsProjectOpen());
}

}  // namespace
}  // namespace velk::testing
