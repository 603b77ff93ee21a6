// Files of an installed program: settings looked up per user, then next to the program, then system-wide;
// shipped data files next to the program or in the data folder; run-time files in a folder of this user alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/SingleInstance.h"
#include "common/CaseNames.h"

namespace velk {
namespace {

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<QString>& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qEnvironmentVariable(name);
    if (value)
      qputenv(name, QFile::encodeName(*value));
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      qputenv(name_, QFile::encodeName(*old_));
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<QString> old_;
};

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A program folder, a per-user configuration folder and a system configuration folder, all temporary.
class InstalledLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(QDir().mkpath(ProgramFolder()));
  }
  void TearDown() override { SetProgramDirForTesting(QString()); }

  QString ProgramFolder() const { return root_.filePath(QStringLiteral("usr/bin")); }
  QString IniName() const { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini"; }
  QString App() const { return QCoreApplication::applicationName(); }
  QString UserFile() const { return root_.filePath(QStringLiteral("home/.config/")) + App() + '/' + IniName(); }
  QString BesideFile() const { return ProgramFolder() + '/' + IniName(); }
  QString SystemFile() const { return root_.filePath(QStringLiteral("etc/xdg/")) + App() + '/' + IniName(); }

  QTemporaryDir root_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", root_.filePath(QStringLiteral("home/.config"))};
  ScopedEnv configDirs_{"XDG_CONFIG_DIRS", root_.filePath(QStringLiteral("etc/xdg"))};
};

struct ReadOrderCase {
  const char* name;
  bool readOnly;  // the program's folder as an ordinary user finds an installed one
  bool user, beside, system;
  enum { User, Beside, System } expected;
};

class SettingsReadOrderTest : public InstalledLayoutTest, public ::testing::WithParamInterface<ReadOrderCase> {};

TEST_P(SettingsReadOrderTest, FirstExistingFileOfTheOrderIsRead) {
  const ReadOrderCase& c = GetParam();
  SetProgramDirForTesting(ProgramFolder(), c.readOnly);
  // Each file carries its own access code, so the value read shows which file it came from.
  if (c.user) {
    ASSERT_TRUE(WriteFile(UserFile(), "[General]\nPSW=1\n"));
  }
  if (c.beside) {
    ASSERT_TRUE(WriteFile(BesideFile(), "[General]\nPSW=2\n"));
  }
  if (c.system) {
    ASSERT_TRUE(WriteFile(SystemFile(), "[General]\nPSW=3\n"));
  }
  const QString expected = c.expected == ReadOrderCase::User     ? UserFile()
                           : c.expected == ReadOrderCase::Beside ? BesideFile()
                                                                 : SystemFile();
  EXPECT_EQ(QDir::cleanPath(SettingsReadPath()), QDir::cleanPath(expected));
  EXPECT_EQ(ReadAppSettings(SettingsReadPath()).PSW, 1 + int(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadOrderTest,
    ::testing::Values(ReadOrderCase{"installed_user_first", true, true, true, true, ReadOrderCase::User},
                      ReadOrderCase{"installed_beside_without_user", true, false, true, true, ReadOrderCase::Beside},
                      ReadOrderCase{"installed_system_only", true, false, false, true, ReadOrderCase::System},
                      // A writable folder never writes the per-user file, so a stale one is not read.
                      ReadOrderCase{"build_folder_beside_first", false, true, true, true, ReadOrderCase::Beside},
                      ReadOrderCase{"build_folder_system_without_beside", false, true, false, true,
                                    ReadOrderCase::System}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstalledLayoutTest, NoSettingsAnywhereReadsTheFileThatWillBeWritten) {
  SetProgramDirForTesting(ProgramFolder(), true);
  EXPECT_EQ(SettingsReadPath(), SettingsFilePath());
  EXPECT_EQ(ReadAppSettings(SettingsReadPath()).BackgroundColor, 0xFFFFFF);
}

TEST_F(InstalledLayoutTest, InstalledProgramWritesThePerUserFileAndNothingNextToItself) {
  SetProgramDirForTesting(ProgramFolder(), true);
  ASSERT_TRUE(WriteFile(SystemFile(), "[General]\nPSW=761\n[DeviceScreenShot]\nInkColor=255\n"));
  AppSettings s = ReadAppSettings(SettingsReadPath());
  EXPECT_EQ(s.PSW, 761);
  EXPECT_EQ(s.InkColor, 255);
  s.lastProject = QStringLiteral("/home/u/line 4.cdsm");
  EXPECT_EQ(QDir::cleanPath(SettingsFilePath()), QDir::cleanPath(UserFile()));
  WriteAppSettings(SettingsFilePath(), s);
  EXPECT_FALSE(QFileInfo::exists(BesideFile()));
  // From now on the user's own file is the one read, with the shipped values carried into it.
  EXPECT_EQ(QDir::cleanPath(SettingsReadPath()), QDir::cleanPath(UserFile()));
  const AppSettings again = ReadAppSettings(SettingsReadPath());
  EXPECT_EQ(again.PSW, 761);
  EXPECT_EQ(again.InkColor, 255);
  EXPECT_EQ(again.lastProject, s.lastProject);
}

TEST_F(InstalledLayoutTest, BuildFolderWritesNextToTheProgram) {
  SetProgramDirForTesting(ProgramFolder());
  EXPECT_EQ(QDir::cleanPath(SettingsFilePath()), QDir::cleanPath(BesideFile()));
}

struct DataFileCase {
  const char* name;
  bool beside, installed;
  enum { Beside, Installed } expected;
};

class DataFileTest : public InstalledLayoutTest, public ::testing::WithParamInterface<DataFileCase> {};

TEST_P(DataFileTest, ShippedFileIsFoundNextToTheProgramOrInTheDataFolder) {
  const DataFileCase& c = GetParam();
  SetProgramDirForTesting(ProgramFolder(), true);
  const QString beside = ProgramFolder() + QStringLiteral("/velk.pdf");
  const QString installed = root_.filePath(QStringLiteral("usr/share/velk-r7/velk.pdf"));
  if (c.beside) {
    ASSERT_TRUE(WriteFile(beside, "%PDF-1.4"));
  }
  if (c.installed) {
    ASSERT_TRUE(WriteFile(installed, "%PDF-1.4"));
  }
  EXPECT_EQ(QDir::cleanPath(DataFilePath(QStringLiteral("velk.pdf"))),
            QDir::cleanPath(c.expected == DataFileCase::Beside ? beside : installed));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DataFileTest,
                         ::testing::Values(DataFileCase{"build_folder", true, false, DataFileCase::Beside},
                                           DataFileCase{"installed", false, true, DataFileCase::Installed},
                                           DataFileCase{"beside_wins", true, true, DataFileCase::Beside},
                                           // A missing document stays missing where the program looks first.
                                           DataFileCase{"missing", false, false, DataFileCase::Beside}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a program keeps its settings and projects: beside itself in a folder of its own it may write, whatever
// lies there with it; per user under the system's prefix (even where it may write, as root) or in a folder it
// may not write.
struct PlaceCase {
  const char* label;
  const char* programDir;  // relative to the test's root
  const char* besideFile;  // a shipped file beside the program; empty: none
  bool writable;
  bool besideProgram;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.label;
}

// A folder nobody may write in: without write permission, or immutable for root, who ignores permissions.
bool MakeUnwritable(const QString& dir, bool unwritable) {
  if (::geteuid() != 0) {
    return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          (unwritable ? QFileDevice::Permissions() : QFileDevice::WriteOwner));
  }
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

class ProgramPlaceTest : public InstalledLayoutTest, public ::testing::WithParamInterface<PlaceCase> {
 protected:
  void TearDown() override {
    if (locked_) MakeUnwritable(locked_.value(), false);
    InstalledLayoutTest::TearDown();
  }
  QStringList Prefixes() const { return {root_.filePath(QStringLiteral("usr"))}; }
  std::optional<QString> locked_;
};

TEST_P(ProgramPlaceTest, SettingsAndProjectsLieBesideAPortableProgramInAFolderItMayWrite) {
  const PlaceCase& c = GetParam();
  const QString dir = root_.filePath(QLatin1String(c.programDir));
  ASSERT_TRUE(QDir().mkpath(dir));
  if (*c.besideFile) {
    ASSERT_TRUE(WriteFile(dir + '/' + QLatin1String(c.besideFile), "shipped"));
  }
  if (!c.writable) {
    if (!MakeUnwritable(dir, true)) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
    locked_ = dir;
  }
  EXPECT_EQ(WritesBesideProgramIn(dir + '/', Prefixes()), c.besideProgram);
  EXPECT_EQ(ProgramLayoutOf(dir, Prefixes()),
            c.writable && !c.besideProgram ? ProgramLayoutKind::Installed : ProgramLayoutKind::Portable);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ProgramPlaceTest,
    ::testing::Values(PlaceCase{"writable_own_folder", "opt/velk", "", true, true},
                      PlaceCase{"writable_own_folder_with_help", "opt/velk", "velk.pdf", true, true},
                      PlaceCase{"writable_own_folder_with_language_file", "home/velk", "FR_Rus.dll", true, true},
                      // A name that only begins like the prefix is no folder of it.
                      PlaceCase{"writable_folder_named_like_the_prefix", "usr-tools/bin", "", true, true},
                      PlaceCase{"unwritable_folder", "opt/velk", "velk.pdf", false, false},
                      PlaceCase{"under_the_system_prefix", "usr/bin", "", true, false},
                      PlaceCase{"under_the_system_prefix_with_help", "usr/bin", "velk.pdf", true, false},
                      PlaceCase{"the_system_prefix_itself", "usr", "", true, false}),
    testing::NameFromLabel<&PlaceCase::label>());

TEST(SystemPrefixTest, ThePackagesPrefixIsASystemPrefix) {
  EXPECT_TRUE(SystemPrefixes().contains(QStringLiteral("/usr")));
  EXPECT_EQ(ProgramLayoutOf(QStringLiteral("/usr/bin/")), ProgramLayoutKind::Installed);
}

// Root may write in /usr/bin: an installed program still keeps its files per user.
TEST_F(InstalledLayoutTest, AnInstalledProgramInAWritableFolderWritesNothingBesideItself) {
  SetProgramDirForTesting(ProgramFolder(), true);
  ASSERT_TRUE(ProgramDirIsWritable());
  EXPECT_FALSE(WritesBesideProgram());
  EXPECT_EQ(QDir::cleanPath(SettingsFilePath()), QDir::cleanPath(UserFile()));
  EXPECT_NE(QDir::cleanPath(WritableDirFor(QStandardPaths::AppConfigLocation)), QDir::cleanPath(ProgramFolder()));
}

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
  QString OwnFolder() const { return tmp_.path() + QStringLiteral("/velk-r7-%1").arg(::geteuid()); }
  QString CacheFolder() const { return home_.path() + QStringLiteral("/cache/velk-r7/run"); }
  QTemporaryDir tmp_;
  QTemporaryDir home_;
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path()};
  ScopedEnv cache_{"XDG_CACHE_HOME", home_.path() + QStringLiteral("/cache")};
};

TEST_F(RuntimeDirTest, SessionRuntimeFolderOfThisUserIsUsed) {
  QTemporaryDir session;
  ASSERT_TRUE(
      QFile::setPermissions(session.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  ScopedEnv runtime("XDG_RUNTIME_DIR", session.path());
  EXPECT_EQ(UserRuntimeDir(), session.path() + QLatin1Char('/'));
}

struct FallbackCase {
  const char* name;
  std::optional<QString> runtime;  // XDG_RUNTIME_DIR, relative to the temporary folder when set
};

class RuntimeFallbackTest : public RuntimeDirTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(RuntimeFallbackTest, PrivateFolderInTheTemporaryFolderOtherwise) {
  const QString shared = tmp_.path() + QStringLiteral("/shared");
  ASSERT_TRUE(QDir().mkpath(shared));
  ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
  std::optional<QString> runtime;
  if (GetParam().runtime) runtime = tmp_.path() + '/' + *GetParam().runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime);
  QString error;
  EXPECT_EQ(UserRuntimeDir(&error), OwnFolder() + QLatin1Char('/')) << error.toStdString();
  EXPECT_EQ(ModeOf(OwnFolder()), mode_t(0700));
}

INSTANTIATE_TEST_SUITE_P(Sessions, RuntimeFallbackTest,
                         ::testing::Values(FallbackCase{"unset", std::nullopt}, FallbackCase{"missing", "gone"},
                                           // Readable by others: not a folder of this user alone.
                                           FallbackCase{"shared", "shared"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimeDirTest, ExistingOwnFolderOpenToOthersIsClosed) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_EQ(::mkdir(QFile::encodeName(OwnFolder()).constData(), 0777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(OwnFolder()).constData(), 0777), 0);
  EXPECT_EQ(UserRuntimeDir(), OwnFolder() + QLatin1Char('/'));
  EXPECT_EQ(ModeOf(OwnFolder()), mode_t(0700));
}

// Another user (or a link) took the temporary folder's name first: a private folder in the user's
// home instead, where nobody else can, so the window still starts.
struct TakenNameCase {
  const char* label;
  enum Kind { Link, OtherUsersFolder, File } kind;
};

void PrintTo(const TakenNameCase& c, std::ostream* os) {
  *os << c.label;
}

class TakenRuntimeNameTest : public RuntimeDirTest, public ::testing::WithParamInterface<TakenNameCase> {};

TEST_P(TakenRuntimeNameTest, APrivateFolderInTheCacheIsUsedInstead) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  QTemporaryDir elsewhere;
  const QByteArray name = QFile::encodeName(OwnFolder());
  switch (GetParam().kind) {
    case TakenNameCase::Link:
      ASSERT_TRUE(QFile::link(elsewhere.path(), OwnFolder()));
      break;
    case TakenNameCase::OtherUsersFolder:
      if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
      ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
      ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
      break;
    case TakenNameCase::File:
      ASSERT_TRUE(WriteFile(OwnFolder(), "x"));
      break;
  }
  QString error;
  EXPECT_EQ(UserRuntimeDir(&error), CacheFolder() + QLatin1Char('/')) << error.toStdString();
  EXPECT_EQ(ModeOf(CacheFolder()), mode_t(0700));
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "something was made through the link";
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire()) << guard.Error().toStdString();
  EXPECT_EQ(guard.LockFilePath(), CacheFolder() + QStringLiteral("/VELK_CHECK_EVENT"));
}

INSTANTIATE_TEST_SUITE_P(Names, TakenRuntimeNameTest,
                         ::testing::Values(TakenNameCase{"link", TakenNameCase::Link},
                                           TakenNameCase{"other_users_folder", TakenNameCase::OtherUsersFolder},
                                           TakenNameCase{"file", TakenNameCase::File}),
                         testing::NameFromLabel<&TakenNameCase::label>());

TEST_F(RuntimeDirTest, ACacheFolderOpenToOthersIsClosedBeforeUse) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_TRUE(WriteFile(OwnFolder(), "taken"));
  ASSERT_TRUE(QDir().mkpath(CacheFolder()));
  ASSERT_EQ(::chmod(QFile::encodeName(CacheFolder()).constData(), 0777), 0);
  EXPECT_EQ(UserRuntimeDir(), CacheFolder() + QLatin1Char('/'));
  EXPECT_EQ(ModeOf(CacheFolder()), mode_t(0700));
}

TEST_F(RuntimeDirTest, WhenNeitherCanBeHadTheGuardSaysWhy) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_TRUE(WriteFile(OwnFolder(), "taken"));
  // The cache's place is a file: no folder can be made there.
  ASSERT_TRUE(WriteFile(home_.path() + QStringLiteral("/cache"), "not a folder"));
  QString error;
  EXPECT_TRUE(UserRuntimeDir(&error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
  SingleInstanceGuard guard;
  EXPECT_FALSE(guard.Acquire());
  EXPECT_FALSE(guard.Error().isEmpty());
}

TEST_F(RuntimeDirTest, GuardLockLivesInThePrivateFolderNotBesideOtherUsersLocks) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  // A lock file left in the shared temporary folder (by another user, or an older program) is not ours.
  const QString stale = tmp_.path() + QStringLiteral("/VELK_CHECK_EVENT");
  ASSERT_TRUE(WriteFile(stale, QByteArray()));
  ASSERT_TRUE(QFile::setPermissions(stale, QFileDevice::ReadOther));
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire()) << guard.Error().toStdString();
  EXPECT_EQ(guard.LockFilePath(), OwnFolder() + QStringLiteral("/VELK_CHECK_EVENT"));
  SingleInstanceGuard second;
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(second.Error().isEmpty());
}

}  // namespace
}  // namespace velk
