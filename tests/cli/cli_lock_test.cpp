// velk-r7-cli and the project's locks and values: two names of one project, something that is no
// lock file at the lock's name, a folder that takes no new files, a protected file, thickness values
// that are no thickness.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "cli_device_support.h"
#include "common/CaseNames.h"
#include "common/WriteFaults.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

namespace velk::testing {
namespace {

// Used as both the user id and the group id for every run as nobody, for the forked holder, and
// for the chown of the state folder and the project file.
constexpr uid_t kNobody = 65534;

// Returns the whole file, or an empty array when it cannot be opened. A missing file therefore
// compares equal to an empty one in the EXPECT_EQ checks below.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points this process's run-time folder where the command's runs find theirs, so that a lock held
// here is the user's own lock they meet.
class ScopedRuntimeDir {
 public:
  // Reads the previous value before overwriting it so the destructor can put it back; a variable
  // that was not set at all reads back as empty.
  explicit ScopedRuntimeDir(const QString& dir) : old_(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
  }
  // An empty saved value is handled as "was unset", so a variable that held the empty string comes
  // back unset rather than empty.
  ~ScopedRuntimeDir() {
    if (old_.isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", old_);
  }

 private:
  // Previous value of XDG_RUNTIME_DIR, captured once in the constructor and never changed
  // afterwards.
  QByteArray old_;
};

// Tests of how the command behaves with locks and thickness values. Each test starts with a
// scenario of four generated records, and projects are made through the command's own `new`.
class CliLockTest : public CliDeviceFixture {
 protected:
  void SetUp() override {
    CliDeviceFixture::SetUp();
    // Every run reads the scenario, so it must be in place before any test calls NewProject.
    UseScenario(R"({"timing":"instant","generate":{"count":4}})");
  }
  QString NewProject(const QString& name) {
    const QString path = Path(name);
    // Parent folders are made first, because names such as "a/p.cdsm" put the project in a
    // subfolder that must already exist when the `new` run starts.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const CliResult result = Run({QStringLiteral("new"), path});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return path;
  }
  // Opens the project inside this process and copies its limits. If the project fails to open, the
  // result is value-initialised limits, so the tests' checks of nominal and minimum see no stored
  // value.
  static ThicknessLimits LimitsIn(const QString& path) {
    TMainDataModule store;
    if (!store.OpenProject(path)) return {};
    ThicknessLimits limits = store.Details().Limits();
    store.DiscardProject();
    return limits;
  }
  // A run as the user nobody, for folders that root could write anyway.
  CliResult RunAsNobody(const QStringList& args) const {
    QProcess process;
    QProcessEnvironment env = Environment();
    // The simulator path is set here by hand because this run builds its own QProcess and does not
    // go through Run.
    env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
    // nobody's own state folder: an in-place save keeps its copy of the old content there.
    const QString state = Path(QStringLiteral("nobody-state"));
    QDir().mkpath(state);
    // If the chown fails, the function returns an untouched result, so the caller's exit-code
    // assertions fail instead of starting a run whose state folder nobody cannot write.
    if (::chown(QFile::encodeName(state).constData(), kNobody, kNobody) != 0) return {};
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    process.setProcessEnvironment(env);
    // The filesystem root is used as the working directory, so the child's current directory does
    // not depend on the test folder's mode.
    process.setWorkingDirectory(QDir::rootPath());
    // The modifier runs in the child between fork and exec. Supplementary groups are dropped
    // first, and the gid is set before the uid, because after setuid the process can no longer
    // change its gid. Exit code 100 marks a failed switch, which the tests separate from command
    // failures.
    process.setChildProcessModifier([] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    });
    process.start(QStringLiteral(VELK_CLI_PATH), args);
    CliResult result;
    // On a 60-second time-out the child is killed and reaped, and the result keeps its default
    // fields.
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      return result;
    }
    // A crash is recorded as -1, so it can never match an expected exit code of 0, 1 or 2.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }
};

// A hard link gives one file a second name. A lock held through the first name must still refuse
// both a limits change and a download through the second name, and the refusal must name the
// holder string passed to Acquire.
TEST_F(CliLockTest, TwoNamesOfOneProjectExcludeEachOther) {
  const QString first = NewProject(QStringLiteral("a/p.cdsm"));
  const QString second = Path(QStringLiteral("b/q.cdsm"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("b"))));
  ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
  const QByteArray before = ReadAll(first);
  {
    // The runtime folder and the lock share this block. Both are released before the final run
    // below, which therefore expects success.
    const ScopedRuntimeDir runtime(Path(QString()));
    ProjectLock window;
    ASSERT_EQ(window.Acquire(first, QStringLiteral("VELK-R7")), ProjectLock::Outcome::Held);
    for (const QStringList& args :
         {QStringList{QStringLiteral("limits"), second, QStringLiteral("--nominal"), QStringLiteral("12")},
          QStringList{QStringLiteral("download"), second}}) {
      const CliResult result = Run(args);
      EXPECT_EQ(result.exitCode, 1) << args.join(' ').toStdString();
      EXPECT_TRUE(result.err.contains(QStringLiteral("уже открыт"))) << result.err.toStdString();
      EXPECT_TRUE(result.err.contains(QStringLiteral("VELK-R7"))) << result.err.toStdString();
    }
    // Compares the second name's content with the first name's earlier content. Both names are one
    // file, so equality shows that neither refused run wrote to it.
    EXPECT_EQ(ReadAll(second), before);
  }
  // Once the block has ended, the same limits command through the second name succeeds with exit
  // 0. This shows the lock lasted only as long as the ProjectLock object.
  const CliResult later = Run({QStringLiteral("limits"), second, QStringLiteral("--nominal"), QStringLiteral("12")});
  EXPECT_EQ(later.exitCode, 0) << later.err.toStdString();
}

// A symbolic link sits at the lock file's name and points at an unrelated file. Every writer —
// limits, download and new --force — must refuse with exit 1 and a message about the symbolic
// link, and both the project and the link's target must stay byte for byte the same.
TEST_F(CliLockTest, SomethingThatIsNoLockFileAtTheLocksNameStopsEveryWriter) {
  const QString project = NewProject(QStringLiteral("p.cdsm"));
  const QString victim = Path(QStringLiteral("victim.txt"));
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("someone's file");
  }
  // QFile::link makes a symbolic link, so the lock path exists but is not a regular lock file.
  ASSERT_TRUE(QFile::link(victim, ProjectLock::LockFilePath(project)));
  const QByteArray before = ReadAll(project);
  for (const QStringList& args :
       {QStringList{QStringLiteral("limits"), project, QStringLiteral("--nominal"), QStringLiteral("12")},
        QStringList{QStringLiteral("download"), project},
        QStringList{QStringLiteral("new"), project, QStringLiteral("--force")}}) {
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 1) << args.join(' ').toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("символьная ссылка"))) << result.err.toStdString();
  }
  // Project content is checked after all three refusals, so a write by any one of them would show
  // here.
  EXPECT_EQ(ReadAll(project), before);
  EXPECT_EQ(ReadAll(victim), QByteArray("someone's file"));
}

TEST_F(CliLockTest, AFolderThatTakesNoNewFilesWarnsOnceAndKeepsASecondRunOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "root creates files in any folder; needs root to run as another user";
  ::chmod(QFile::encodeName(Path(QString())).constData(), 0755);
  // The test folder is first opened to 0755 so nobody can walk through it, and the project folder
  // is then closed to 0555 so nobody cannot create a lock file beside the project.
  const QString folder = Path(QStringLiteral("closed"));
  const QString project = NewProject(QStringLiteral("closed/p.cdsm"));
  const QString other = folder + QStringLiteral("/q.cdsm");
  // The second name has to be linked before the folder is closed, because a 0555 folder accepts no
  // new names.
  ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(other).constData()), 0);
  // The project file itself belongs to nobody, so nobody can still rewrite it in place even though
  // the folder refuses new files. The scenario is then made readable for nobody as well.
  ASSERT_EQ(::chown(QFile::encodeName(project).constData(), kNobody, kNobody), 0);
  ::chmod(QFile::encodeName(Path(QStringLiteral("scenario.json"))).constData(), 0644);
  ::chmod(QFile::encodeName(folder).constData(), 0555);

  const CliResult alone =
      RunAsNobody({QStringLiteral("limits"), project, QStringLiteral("--nominal"), QStringLiteral("12")});
  // Exit code 100 comes only from the child process modifier, so this separates a failed user
  // switch from a failed command.
  ASSERT_NE(alone.exitCode, 100) << "could not run as nobody";
  EXPECT_EQ(alone.exitCode, 0) << alone.err.toStdString();
  const QStringList lines = alone.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // SkipEmptyParts drops the trailing newline, so exactly one line means the warning is the whole
  // of standard error.
  ASSERT_EQ(lines.size(), 1) << alone.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("velk-r7-cli: предупреждение: "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QDir::toNativeSeparators(ProjectLock::LockFilePath(project))))
      << lines[0].toStdString();
  // The stored nominal value of 12 shows that the in-place save went through despite the warning
  // about the lock file.
  EXPECT_EQ(LimitsIn(project).project.nominal, std::optional<double>(12.0));

  // A second writer of the same user, under the other name, while the first holds the project.
  int ready[2];
  // The pipe lets the parent wait until the forked holder has tried for its lock, so the second
  // run never starts before the lock is held.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Uses the same drop order as RunAsNobody. If the child exits here without writing, the
    // parent's read returns 0 and its assertion fails.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    qunsetenv("XDG_RUNTIME_DIR");  // nobody's own, as the runs find it
    ProjectLock lock;
    // Unavailable is the outcome under which the holder has the user's own lock, as the failure
    // message at the check below says; it is sent as '1'. After that, pause keeps the lock held
    // until SIGKILL.
    const char state =
        lock.Acquire(other, QStringLiteral("velk-r7-cli download")) == ProjectLock::Outcome::Unavailable ? '1' : '0';
    (void)::write(ready[1], &state, 1);
    ::pause();
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  // The second run goes through the project's first name while the holder took the hard-linked
  // other name, so the exclusion must cover both names of one file.
  const CliResult second =
      RunAsNobody({QStringLiteral("limits"), project, QStringLiteral("--min"), QStringLiteral("10")});
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  // The holder's answer is checked only after the kill, the pipe closes and the folder reopening,
  // so a failed assertion cannot leave the child running or the folder closed.
  ASSERT_EQ(state, '1') << "the holder did not get the user's own lock";
  EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
  // The refusal names the holder string the child passed to Acquire.
  EXPECT_TRUE(second.err.contains(QStringLiteral("velk-r7-cli download"))) << second.err.toStdString();
  // No minimum is stored, so the refused run wrote nothing.
  EXPECT_FALSE(LimitsIn(project).project.minimum.has_value());
}

// `new --force` must refuse a write-protected project. It must also keep the old project when the
// new one cannot be written in full.
TEST_F(CliLockTest, NewNeverDestroysAProtectedOrAnExistingProject) {
  const QString project = NewProject(QStringLiteral("p.cdsm"));
  // The download adds the scenario's records, so `before` differs from a freshly created project
  // and any overwrite would show.
  ASSERT_EQ(Run({QStringLiteral("download"), project}).exitCode, 0);
  const QByteArray before = ReadAll(project);
  // Replacing is asked for (--force): a write-protected file is refused all the same.
  ASSERT_EQ(::chmod(QFile::encodeName(project).constData(), 0444), 0);
  CliResult result = Run({QStringLiteral("new"), project, QStringLiteral("--force")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains(QStringLiteral("защищён от записи"))) << result.err.toStdString();
  EXPECT_EQ(ReadAll(project), before);

  // A new project that cannot be written whole leaves the old one as it was.
  ASSERT_EQ(::chmod(QFile::encodeName(project).constData(), 0644), 0);
  {
    // The limit lives only for this one run. Ok() is asserted so the test cannot pass merely
    // because no limit was set.
    const ScopedFileSizeLimit limit(16);
    ASSERT_TRUE(limit.Ok());
    result = Run({QStringLiteral("new"), project, QStringLiteral("--force")});
  }
  EXPECT_EQ(result.exitCode, 1);
  // Exit 1 with the content unchanged shows that the old file was not replaced by a partly written
  // one.
  EXPECT_EQ(ReadAll(project), before);
}

// Values that are no thickness in millimetres: each refusal names its reason; the file is untouched.
struct ValueCase {
  // Names the test instance through NameFromLabel and is the only thing PrintTo prints.
  const char* label;
  // Text passed as-is to --nominal.
  const char* value;
  // Expected exit code: 2 where the text is not taken as a number, 1 where a parsed value is out
  // of range.
  int exitCode;
  // Text expected somewhere on standard error.
  const char* reason;
};

// Printing only the label keeps gtest's failure output readable instead of dumping the raw
// structure.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.label;
}

// Reuses the lock fixture's SetUp and NewProject, so each case starts from a fresh project under
// the four-record scenario.
class CliLimitValueTest : public CliLockTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CliLimitValueTest, IsRefusedWithItsReason) {
  const ValueCase& c = GetParam();
  const QString project = NewProject(QStringLiteral("p.cdsm"));
  const QByteArray before = ReadAll(project);
  const CliResult result =
      Run({QStringLiteral("limits"), project, QStringLiteral("--nominal"), QString::fromLatin1(c.value)});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.reason))) << result.err.toStdString();
  // A refused value leaves the project byte for byte as `new` wrote it.
  EXPECT_EQ(ReadAll(project), before);
}

// "1e309" is beyond a double yet gets the same too-large reason as 10001, with exit 1. "4.9e-324",
// the smallest positive subnormal double, gets the below-zero reason. Zero is refused as not
// greater than zero. "inf", "nan" and "3mm" count as non-numbers with exit 2.
INSTANTIATE_TEST_SUITE_P(
    Values, CliLimitValueTest,
    ::testing::Values(ValueCase{"letters", "abc", 2, "--nominal: «abc» не является числом"},
                      ValueCase{"unit", "3mm", 2, "--nominal: «3mm» не является числом"},
                      ValueCase{"infinity", "inf", 2, "--nominal: «inf» не является числом"},
                      ValueCase{"not_a_number", "nan", 2, "--nominal: «nan» не является числом"},
                      ValueCase{"beyond_a_double", "1e309", 1, "Номинальная толщина не может быть больше 10000 мм"},
                      ValueCase{"too_large", "10001", 1, "Номинальная толщина не может быть больше 10000 мм"},
                      ValueCase{"smallest_double", "4.9e-324", 1, "Номинальная толщина не может быть меньше 0"},
                      ValueCase{"zero", "0", 1, "Номинальная толщина должна быть больше нуля"}),
    testing::NameFromLabel<&ValueCase::label>());

}  // namespace
}  // namespace velk::testing
