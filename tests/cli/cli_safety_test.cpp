// velk-r7-cli and the project file: outputs that lead to the project, a second writer, short writes,
// scenario paths that are no file, reasons on standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "base/KeptCopy.h"
#include "cli_device_support.h"
#include "common/WriteFaults.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

namespace velk::testing {
namespace {

// Fixture for the CLI's protections of the project file. Each test starts with a gauge scenario
// that holds no records, so a command that reaches the gauge adds nothing unless the test calls
// UseRows first.
class CliSafetyTest : public CliDeviceFixture {
 protected:
  void SetUp() override {
    CliDeviceFixture::SetUp();
    UseRows(0);
  }
  // Rewrites the scenario the simulated gauge reads on the next run, with instant timing and a
  // generated archive of the given size. For example, UseRows(12) yields
  // {"timing":"instant","generate":{"count":12}}.
  void UseRows(int rows) {
    UseScenario(R"({"timing":"instant","generate":{"count":)" + QByteArray::number(rows) + "}}");
  }
  // Makes a project with exactly `rows` readings by running "new" and then "download" against a
  // gauge with that many records. Afterwards the gauge is emptied again, so a later download
  // changes the project only when the test asks. Failures are reported with EXPECT, so the path is
  // still returned.
  QString ProjectWith(int rows, const QString& name = QStringLiteral("p.cdsm")) {
    const QString project = Path(name);
    UseRows(rows);
    EXPECT_EQ(Run({QStringLiteral("new"), project}).exitCode, 0);
    const CliResult download = Run({QStringLiteral("download"), project});
    EXPECT_EQ(download.exitCode, 0) << download.err.toStdString();
    UseRows(0);
    return project;
  }
  // Counts readings through the data module rather than the CLI. A result of -1 means the file did
  // not open, which keeps a damaged project apart from an empty one.
  static int RowsIn(const QString& path) {
    TMainDataModule store;
    return store.OpenProject(path) ? store.MeasurementCount() : -1;
  }
};

// A hard link is a second name for the project's own inode, so a check by path alone would let
// "export" or "report" write over the project. Each command must refuse with exit 1 and leave
// every byte and all 12 readings.
TEST_F(CliSafetyTest, OutputsNeverWriteOverTheProjectThroughAHardLink) {
  const QString project = ProjectWith(12);
  const QByteArray before = ReadWholeFile(project);
  for (const char* command : {"export", "report"}) {
    const QString link = Path(QStringLiteral("hard-%1.out").arg(QLatin1String(command)));
    // ::link fails if the new name already exists, so each command gets its own link name built
    // from the command.
    ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(link).constData()), 0);
    const CliResult result = Run({QLatin1String(command), project, link});
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_TRUE(result.err.contains(QStringLiteral("— это сам проект"))) << result.err.toStdString();
    // Compared after each command, so a write by "export" is caught before "report" runs.
    EXPECT_EQ(ReadWholeFile(project), before) << command;
  }
  EXPECT_EQ(RowsIn(project), 12);
}

// The in-process ProjectLock stands for the window holding the project under the name VELK-R7.
// Writing commands must refuse with exit 1 and name that holder; once the lock is released, the
// same download goes through.
TEST_F(CliSafetyTest, ASecondWriterIsRefusedWithTheHolder) {
  const QString project = ProjectWith(3);
  ProjectLock window;
  ASSERT_EQ(window.Acquire(project, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
  // The gauge now holds 5 records, so any command that got past the lock would change the count of
  // 3 checked below.
  UseRows(5);
  // "new" is told to replace the file: the lock refuses it all the same.
  for (const QStringList& args : {QStringList{QStringLiteral("new"), project, QStringLiteral("--force")},
                                  QStringList{QStringLiteral("download"), project}}) {
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 1) << args.join(' ').toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("уже открыт"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("VELK-R7"))) << result.err.toStdString();
  }
  // Still 3 readings: neither "new --force" nor "download" touched the file.
  EXPECT_EQ(RowsIn(project), 3);
  // Readers take no lock.
  EXPECT_EQ(Run({QStringLiteral("list"), project}).exitCode, 0);
  window.Release();
  // With the lock released, the download of the gauge's 5 records succeeds.
  EXPECT_EQ(Run({QStringLiteral("download"), project}).exitCode, 0);
}

// A lock file's text is whatever its writer put there: an ESC sequence in it (clearing the screen, painting a
// fake alert) reaches the terminal as nothing but its visible characters.
TEST_F(CliSafetyTest, ALockHoldersTextReachesTheTerminalWithoutControlSequences) {
  // The lock file is made by hand and held with an exclusive, non-blocking flock for the whole
  // run. The CLI therefore finds the project taken and prints the holder text it reads from that
  // file.
  const QString project = ProjectWith(3);
  const QByteArray lockName = QFile::encodeName(ProjectLock::LockFilePath(project));
  const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The lock belongs to this open file description, so the CLI's own attempt on the same file
  // fails while this descriptor stays open.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const QByteArray text = "program=VELK-R7\x1b[2J\x1b[1;31m\nuser=\x1b]0;pwned\x07Иванов\xc2\x9b\n";
  // The whole text must be written at once, so the CLI reads exactly these bytes.
  ASSERT_EQ(::write(fd, text.constData(), static_cast<size_t>(text.size())), text.size());
  const CliResult result = Run({QStringLiteral("download"), project});
  ::close(fd);
  // The descriptor was closed only after the run, so the refusal seen here comes from the held
  // lock.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains(QStringLiteral("Иванов"))) << result.err.toStdString();
  // Every character of standard error is checked. C0 controls other than newline and tab, DEL, and
  // the C1 range up to 0x9F must all be gone, while the readable holder name must remain.
  for (const QChar c : result.err) {
    ASSERT_FALSE(c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) << result.err.toStdString();
    ASSERT_FALSE(c.unicode() >= 0x7F && c.unicode() <= 0x9F) << result.err.toStdString();
  }
  EXPECT_EQ(RowsIn(project), 3);
}

// The size limit is in force only inside the braces, where the download runs. 250 records must not
// fit in 4096 bytes, so saving fails with the EFBIG reason, while the old bytes and the 10
// readings remain.
TEST_F(CliSafetyTest, ADownloadThatCannotBeSavedFailsAndKeepsTheProject) {
  const QString project = ProjectWith(10);
  const QByteArray before = ReadWholeFile(project);
  UseRows(250);
  CliResult result;
  {
    const ScopedFileSizeLimit limit(4096);
    // Ok() is false when the limit could not be set; the test then stops rather than pass by
    // accident.
    ASSERT_TRUE(limit.Ok());
    result = Run({QStringLiteral("download"), project});
  }
  EXPECT_EQ(result.exitCode, 1);
  // The reason is compared with strerror text in the local encoding, the form the CLI must print.
  EXPECT_TRUE(result.err.contains(QString::fromLocal8Bit(strerror(EFBIG)))) << result.err.toStdString();
  EXPECT_EQ(ReadWholeFile(project), before);
  EXPECT_EQ(RowsIn(project), 10);
}

// A folder and a three-byte file both carry the project extension but do not open. For both "list"
// and "download", standard error must start with the fixed heading line and name the path on the
// next line.
TEST_F(CliSafetyTest, OpenFailuresGiveTheReasonOnASecondLine) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.cdsm"))));
  QFile damaged(Path(QStringLiteral("damaged.cdsm")));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("abc");
  damaged.close();
  for (const QString& name : {QStringLiteral("folder.cdsm"), QStringLiteral("damaged.cdsm")}) {
    for (const char* command : {"list", "download"}) {
      const CliResult result = Run({QLatin1String(command), Path(name)});
      EXPECT_EQ(result.exitCode, 1) << command;
      // SkipEmptyParts drops blank lines, so lines[1] is the first non-empty line after the
      // heading.
      const QStringList lines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      ASSERT_GE(lines.size(), 2) << result.err.toStdString();
      EXPECT_EQ(lines[0], QStringLiteral("Не удалось открыть проект!"));
      EXPECT_TRUE(lines[1].contains(name)) << lines[1].toStdString();
    }
  }
}

// The window kept the old content of a project whose write in place died: every command that cannot open
// the project names that backup, whether it reads the project alone or through the project's lock.
TEST_F(CliSafetyTest, AProjectThatDoesNotOpenHasItsBackupNamed) {
  // The backup is placed under XDG_STATE_HOME/velk-r7/backup, with the name KeptCopyName derives
  // from the project's origin. The project itself is then cut short so that it no longer opens.
  const QString project = ProjectWith(5);
  const QString state = Path(QStringLiteral("state"));
  const QString backups = state + QStringLiteral("/velk-r7/backup/");
  ASSERT_TRUE(QDir().mkpath(backups));
  KeptCopyInfo info;
  info.kind = KeptCopyInfo::CopyKind::Backup;
  info.origin = KeptCopyOrigin(project);
  info.written = QDateTime::currentDateTimeUtc();
  const QString backup = backups + KeptCopyName(info.origin);
  // The backup holds the project's full bytes as they were before the cut.
  WriteKeptCopy(backup, info, ReadWholeFile(project));
  ASSERT_TRUE(QFile::resize(project, 7));  // cut short by the write that died
  QProcessEnvironment env = Environment();
  // Pointing XDG_STATE_HOME into the test folder makes the CLI search this backup folder.
  env.insert(QStringLiteral("XDG_STATE_HOME"), state);
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
  for (const char* command : {"list", "limits", "download"}) {
    // RunCli takes this environment, with the test folder as the working directory. "limits" and
    // "download" take the project's lock and "list" does not; each must name the backup in «»
    // quotes.
    const CliResult result = RunCli({QLatin1String(command), project}, env, Path(QString()));
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("Не удалось открыть проект!\n"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("«%1»").arg(backup))) << command << ": " << result.err.toStdString();
  }
  // After all three runs the backup file still exists.
  EXPECT_TRUE(QFileInfo::exists(backup)) << "only named, never touched";
}

// Each scenario path exists but is no regular file: /dev/zero reads without end, opening a FIFO
// for reading waits for a writer, and "." is a directory. "list" needs no gauge, so it must still
// exit 0 and only warn on standard error.
TEST_F(CliSafetyTest, AScenarioThatIsNoRegularFileIsRefusedAtOnce) {
  const QString fifo = Path(QStringLiteral("fifo.json"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // The project is made with the fixture's own scenario, so only the runs below see the odd paths.
  const QString project = ProjectWith(1);
  for (const QString& scenario : {QStringLiteral("/dev/zero"), fifo, Path(QStringLiteral("."))}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELK_R7_SIMULATOR"), scenario);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELK_CLI_PATH), {QStringLiteral("list"), project});
    // 20 s bounds a run that would hang on reading the scenario; the child is then killed and the
    // next path is tried.
    if (!process.waitForFinished(20000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "hangs on " << scenario.toStdString();
      continue;
    }
    EXPECT_EQ(process.exitCode(), 0) << "commands without the gauge still work";
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("это не обычный файл")))
        << scenario.toStdString();
  }
}

// Runs in the test folder with a relative project name that does not exist yet and the built-in
// "demo" scenario. The download must create my.cdsm there and report 250 records in the gauge and
// 250 added.
TEST_F(CliSafetyTest, TheReadmeExampleCreatesTheProjectItDownloadsInto) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), QStringLiteral("demo"));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(Path(QString()));
  process.start(QStringLiteral(VELK_CLI_PATH), {QStringLiteral("download"), QStringLiteral("my.cdsm")});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
            QStringLiteral("В памяти прибора: 250\nДобавлено в проект: 250\n"));
  EXPECT_EQ(RowsIn(Path(QStringLiteral("my.cdsm"))), 250);
}

// Watches the folder for files closed after writing (IN_CLOSE_WRITE) and files renamed into it
// (IN_MOVED_TO). One download must cause exactly one such event naming p.cdsm.
TEST_F(CliSafetyTest, ADownloadWritesTheProjectOnce) {
  const QString project = ProjectWith(2);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(Path(QString())).constData(), IN_MOVED_TO | IN_CLOSE_WRITE),
            0);
  // The watch exists before the scenario is rewritten, so those events are queued and drained
  // before the run.
  UseRows(40);
  // The scenario was just written: its events come before the run's.
  char buffer[64 * 1024];
  // IN_NONBLOCK makes read return -1 once the queue is empty, which ends this loop.
  while (::read(watch, buffer, sizeof buffer) > 0) {
  }
  const CliResult result = Run({QStringLiteral("download"), project});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  int writes = 0;
  // The run has ended before this loop, so all its events are already queued; each read returns
  // whole events.
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      // Each event is an inotify_event header followed by len bytes of NUL-padded name, so the
      // next event starts sizeof(inotify_event) + len further on.
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Only the exact name counts, so events for the lock file or other entries are skipped. A
      // len of 0 means the event concerns the folder itself.
      if (event->len > 0 && QByteArray(event->name) == "p.cdsm") ++writes;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(RowsIn(project), 40);
}

// The interrupt test runs once for each signal number given to INSTANTIATE_TEST_SUITE_P below.
class CliInterruptTest : public CliSafetyTest, public ::testing::WithParamInterface<int> {};

// The project starts empty and the gauge holds 60000 records read at wire speed. After a signal
// mid-read, the CLI must save what it read, print the counts and exit 130 by itself.
TEST_P(CliInterruptTest, StopsTheReadingSavesWhatWasReadAndExits130) {
  const QString project = ProjectWith(0);
  // At the wire's pace this archive takes minutes.
  UseScenario(R"({"timing":"wire","generate":{"count":60000}})");
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(VELK_CLI_PATH), {QStringLiteral("download"), project});
  ASSERT_TRUE(process.waitForStarted());
  // The download has begun once the project is locked (a loaded machine may take seconds to get there); then
  // it reads for a while.
  const QString lock = Path(QStringLiteral(".p.cdsm.lock"));
  // Polls every 10 ms for up to 3000 rounds, about 30 s.
  for (int i = 0; i < 3000 && !QFileInfo::exists(lock); ++i) QThread::msleep(10);
  ASSERT_TRUE(QFileInfo::exists(lock));
  QThread::msleep(1500);
  ::kill(static_cast<pid_t>(process.processId()), GetParam());
  ASSERT_TRUE(process.waitForFinished(30000));
  // A process killed by the signal would show CrashExit. NormalExit with code 130 means the CLI
  // caught the signal and ended on its own.
  ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal";
  EXPECT_EQ(process.exitCode(), 130);
  // What the gauge holds, what of it was read, what was added; and on standard error that the reading was
  // interrupted, with the records read of those the gauge holds.
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  // ^ and $ pin standard output to exactly these three lines and capture the read and added
  // counts.
  const QRegularExpressionMatch counts =
      QRegularExpression(QStringLiteral("^В памяти прибора: 60000\nСчитано: (\\d+)\nДобавлено в проект: (\\d+)\n$"))
          .match(out);
  ASSERT_TRUE(counts.hasMatch()) << out.toStdString();
  const int read = counts.captured(1).toInt();
  const int added = counts.captured(2).toInt();
  EXPECT_GT(read, 0);
  // A count between 1 and 59999 means the signal came after reading began and before it ended.
  EXPECT_LT(read, 60000);
  EXPECT_EQ(added, read);
  // The project started empty, so its row count must equal the number added.
  EXPECT_EQ(RowsIn(project), added);
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
            QStringLiteral("velk-r7-cli: чтение архива прервано: считано %1 из 60000; считанное сохранено в проекте\n")
                .arg(read));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest, ::testing::Values(SIGINT, SIGTERM));

// The name reaches the CLI as raw bytes through sh, where the argument after the script becomes
// $0. printf turns \351 into the byte 0xE9, which opens a multi-byte UTF-8 sequence that "." does
// not continue. The CLI must refuse this name with exit 2 before creating anything.
TEST_F(CliSafetyTest, NamesThatAreNotUtf8AreRefused) {
  QProcess process;
  process.setWorkingDirectory(Path(QString()));
  // Two names that differ only in a byte that is no UTF-8 would otherwise both become one name.
  process.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" new \"$(printf 'p\\351.cdsm')\""),
                 QStringLiteral(VELK_CLI_PATH)});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("UTF-8")));
  // StrayFiles lists entries beyond the given names. Only the scenario may be there, so neither
  // the project nor a lock file was written.
  EXPECT_EQ(StrayFiles(Path(QString()), {QStringLiteral("scenario.json")}), QStringList());
}

}  // namespace
}  // namespace velk::testing
