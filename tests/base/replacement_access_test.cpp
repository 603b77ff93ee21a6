// A replaced file keeps who may do what with it: its ACL, its extended attributes, and no group
// gaining rights it did not have. Tried with setfacl/setfattr on the real file system.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "base/AtomicFile.h"
#include "common/CaseNames.h"

namespace velk {
namespace {

constexpr uid_t kNobody = 65534;

struct ToolResult {
  int exitCode = -1;
  QString out;
};

ToolResult RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(20000)) return {};
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// What the tools show of a file's access, without the header that names the file.
QString AclOf(const QString& path) {
  return RunTool(QStringLiteral("getfacl"), {QStringLiteral("-c"), QStringLiteral("-p"), path}).out;
}
QString AttributesOf(const QString& path) {
  const ToolResult result =
      RunTool(QStringLiteral("getfattr"),
              {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("^user\\."), QStringLiteral("-e"),
               QStringLiteral("hex"), QStringLiteral("--absolute-names"), path});
  // The first line names the file.
  return result.out.section(QLatin1Char('\n'), 1);
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

gid_t GroupOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_gid;
}

void WriteRaw(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

struct AccessCase {
  const char* label;
  mode_t mode;
  std::vector<QStringList> commands;  // setfacl/setfattr calls on the file (its path appended)
  mode_t groupBits;                   // the mode's group bits afterwards (the mask with an ACL)
};

void PrintTo(const AccessCase& c, std::ostream* os) {
  *os << c.label;
}

class ReplacementAccessTest : public ::testing::TestWithParam<AccessCase> {
 protected:
  QTemporaryDir dir_;
};

TEST_P(ReplacementAccessTest, TheReplacementCarriesTheSameAccess) {
  const AccessCase& c = GetParam();
  const QString path = dir_.filePath(QStringLiteral("shared.cdsm"));
  WriteRaw(path, "old");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
  for (QStringList command : c.commands) {
    const QString program = command.takeFirst();
    const ToolResult result = RunTool(program, command << path);
    ASSERT_EQ(result.exitCode, 0) << program.toStdString() << ": " << result.out.toStdString();
  }
  const QString acl = AclOf(path);
  const QString attributes = AttributesOf(path);
  ASSERT_FALSE(acl.isEmpty());

  WriteFileAtomically(path, QByteArray("new content"));

  EXPECT_EQ(AclOf(path), acl);
  EXPECT_EQ(AttributesOf(path), attributes);
  EXPECT_EQ(ModeOf(path) & 070, c.groupBits);
  EXPECT_EQ(QFile(path).size(), 11) << "the content is the new one";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReplacementAccessTest,
    ::testing::Values(
        AccessCase{"plain_mode", 0640, {}, 040},
        AccessCase{"named_user_and_narrow_group",
                   0640,
                   {{QStringLiteral("setfacl"), QStringLiteral("-m"), QStringLiteral("u:daemon:rw,g::r")}},
                   060},
        AccessCase{"named_group_limited_by_mask",
                   0660,
                   {{QStringLiteral("setfacl"), QStringLiteral("-m"), QStringLiteral("g:daemon:rwx,m::r")}},
                   040},
        AccessCase{"user_attributes",
                   0644,
                   {{QStringLiteral("setfattr"), QStringLiteral("-n"), QStringLiteral("user.note"),
                     QStringLiteral("-v"), QStringLiteral("участок 4")},
                    {QStringLiteral("setfattr"), QStringLiteral("-n"), QStringLiteral("user.empty")}},
                   040},
        AccessCase{"acl_and_attribute",
                   0600,
                   {{QStringLiteral("setfacl"), QStringLiteral("-m"), QStringLiteral("u:daemon:r")},
                    {QStringLiteral("setfattr"), QStringLiteral("-n"), QStringLiteral("user.origin"),
                     QStringLiteral("-v"), QStringLiteral("gauge")}},
                   040}),
    testing::NameFromLabel<&AccessCase::label>());

// A file of another group replaced by a user outside that group: the new file gets the user's group,
// whose members had only the others' rights on the old file, and get no more on the new one.
struct ForeignGroupCase {
  const char* label;
  mode_t mode;
  const char* acl;  // empty: none
};

void PrintTo(const ForeignGroupCase& c, std::ostream* os) {
  *os << c.label;
}

class ForeignGroupTest : public ::testing::TestWithParam<ForeignGroupCase> {
 protected:
  QTemporaryDir dir_;
};

TEST_P(ForeignGroupTest, TheUsersGroupGetsNoMoreThanTheOthersHad) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away and to be another user";
  const ForeignGroupCase& c = GetParam();
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0777);
  const QString path = dir_.filePath(QStringLiteral("root.cdsm"));
  WriteRaw(path, "old");
  ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
  if (*c.acl) {
    const ToolResult result = RunTool(QStringLiteral("setfacl"), {QStringLiteral("-m"), QLatin1String(c.acl), path});
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    try {
      WriteFileAtomically(path, QByteArray("written by nobody"));
    } catch (...) {
      ::_exit(4);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no other user, 4: the write failed";
  ASSERT_EQ(GroupOf(path), gid_t(kNobody)) << "the old group cannot be kept by a user outside it";
  const mode_t others = c.mode & 07;
  if (!*c.acl) {
    EXPECT_EQ((ModeOf(path) >> 3) & 07 & ~others, 0u) << "group bits " << std::oct << ModeOf(path);
  } else {
    // With an ACL the mode's group bits are the mask, which limits the named entries as before; the
    // owning group has its own entry.
    const QString acl = AclOf(path);
    EXPECT_TRUE(acl.contains(QStringLiteral("\ngroup::rw-"))) << acl.toStdString();
    EXPECT_TRUE(acl.contains(QStringLiteral("user:daemon:rw-"))) << acl.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignGroupTest,
                         ::testing::Values(ForeignGroupCase{"plain_mode", 0676, ""},
                                           ForeignGroupCase{"with_acl", 0676, "u:daemon:rw,g::rwx"}),
                         testing::NameFromLabel<&ForeignGroupCase::label>());

// A file system without ACLs or extended attributes (ramfs) still takes the save.
TEST(ReplacementAccessUnsupported, TheSaveSucceedsWithTheModeAlone) {
  QTemporaryDir dir;
  if (::mount("ramfs", QFile::encodeName(dir.path()).constData(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a ramfs here; needs root";
  }
  const QString path = dir.filePath(QStringLiteral("p.cdsm"));
  WriteRaw(path, "old");
  ::chmod(QFile::encodeName(path).constData(), 0640);
  EXPECT_NE(RunTool(QStringLiteral("setfattr"), {QStringLiteral("-n"), QStringLiteral("user.x"), path}).exitCode, 0)
      << "ramfs took an extended attribute: the case is not tried";
  EXPECT_NO_THROW(WriteFileAtomically(path, QByteArray("new")));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("new"));
  EXPECT_EQ(ModeOf(path), mode_t(0640));
  file.close();
  ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}

}  // namespace
}  // namespace velk
