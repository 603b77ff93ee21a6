/*
 * Tests the kept-copy file, which is a body followed by a trailer built from a KeptCopyInfo, the
 * body's SHA-256 and the body's size. ParseKeptCopy must give the body and info back unchanged,
 * and throw KeptCopyDamaged for each kind of damage in the table. Further tests check that a kept
 * project image still opens as a project, that copy names and origins tell projects apart and
 * follow symbolic links, and that a damaged copy is moved aside. The user's state folder must
 * follow XDG_STATE_HOME, be made with mode 0700, and be refused when another user owns it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "base/KeptCopy.h"
#include "base/StateFolder.h"
#include "common/CaseNames.h"
#include "project/ProjectSnapshot.h"
#include "recovery/RecoveryFixture.h"

namespace velk {
namespace {

using testing::ScopedStateHome;

// Uses a path with Cyrillic letters and a time with milliseconds, so the round trip checks that
// both survive exactly.
KeptCopyInfo SomeInfo() {
  KeptCopyInfo info;
  info.kind = KeptCopyInfo::CopyKind::Backup;
  info.origin = QStringLiteral("/data/линия 4.cdsm");
  info.written = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
  info.originStamp = FileStamp{7, 42, 1234, 1700000000000000001};
  return info;
}

// Builds a copy by hand: the body, then the trailer made from info, the body's SHA-256 and its
// size.
QByteArray CopyOf(const QByteArray& body, const KeptCopyInfo& info = SomeInfo()) {
  return body + KeptCopyTrailer(info, QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size());
}

TEST(KeptCopy, SaysWhoseCopyItIsAndGivesTheBodyBack) {
  // The explicit length of 24, four leading bytes plus 20 of text, keeps the zero bytes; without
  // it the array would end after one byte.
  const QByteArray body("\x05\x00\x00\x00hello and more bytes", 24);
  const KeptCopy copy = ParseKeptCopy(CopyOf(body));
  EXPECT_EQ(copy.body, body);
  EXPECT_EQ(copy.info.kind, KeptCopyInfo::CopyKind::Backup);
  EXPECT_EQ(copy.info.origin, SomeInfo().origin);
  EXPECT_EQ(copy.info.written, SomeInfo().written);
  EXPECT_EQ(copy.info.originStamp, SomeInfo().originStamp);
}

struct DamageCase {
  std::string label;
  std::function<QByteArray(QByteArray)> damage;
};
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.label;
}

class KeptCopyDamage : public ::testing::TestWithParam<DamageCase> {};

// Every damage applied to a sound copy with a 300-byte body must make ParseKeptCopy throw
// KeptCopyDamaged.
TEST_P(KeptCopyDamage, IsToldFromASoundCopy) {
  const QByteArray sound = CopyOf(QByteArray(300, 'p'));
  EXPECT_THROW(ParseKeptCopy(GetParam().damage(sound)), KeptCopyDamaged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptCopyDamage,
    ::testing::Values(DamageCase{"empty file", [](QByteArray) { return QByteArray(); }},
                      DamageCase{"cut in the body", [](QByteArray b) { return b.mid(0, 100) + b.mid(150); }},
                      DamageCase{"cut at the end", [](QByteArray b) { return b.chopped(1); }},
                      DamageCase{"a byte of the body changed",
                                 [](QByteArray b) {
                                   // Index 10 lies inside the 300-byte body.
                                   b[10] = 'q';
                                   return b;
                                 }},
                      DamageCase{"bytes added before the trailer", [](QByteArray b) { return QByteArray("x") + b; }},
                      DamageCase{"trailer length too large",
                                 [](QByteArray b) {
                                   // Sets the two bytes 12 and 11 places from the end to 0xff.
                                   b[b.size() - 12] = '\xff';
                                   b[b.size() - 11] = '\xff';
                                   return b;
                                 }},
                      DamageCase{"trailer length zero",
                                 [](QByteArray b) {
                                   // i runs 12, 11, 10 and 9, so the four bytes from 12 to 9
                                   // places from the end become zero.
                                   for (int i = 12; i > 8; --i) b[b.size() - i] = 0;
                                   return b;
                                 }},
                      DamageCase{"trailer not CBOR",
                                 [](QByteArray b) {
                                   // Index 300 is the first byte after the 300-byte body, which is
                                   // where the trailer starts.
                                   b[300] = '\xff';
                                   return b;
                                 }},
                      DamageCase{"a project file without trailer", [](QByteArray b) { return b.left(300); }}),
    testing::NameFromLabel<&DamageCase::label>());

// A project image written as a kept copy opens with OpenProject as the project itself.
// ReadKeptCopyInfo and ReadKeptCopy still read its origin and its exact body.
TEST(KeptCopy, AProjectsCopyOpensAsTheProjectItself) {
  QTemporaryDir dir;
  TMainDataModule store;
  const QString project = dir.filePath(QStringLiteral("p.cdsm"));
  ASSERT_TRUE(testing::CreateAndOpenProject(store, project));
  testing::FillProject(store, 5);
  const QByteArray image = ProjectSnapshot::Of(store).FileImage();
  const QString copyPath = dir.filePath(QStringLiteral("copy.cdsm"));
  WriteKeptCopy(copyPath, SomeInfo(), image);
  TMainDataModule reader;
  ASSERT_TRUE(reader.OpenProject(copyPath)) << reader.LastError().toStdString();
  EXPECT_EQ(testing::ContentOf(reader), testing::ContentOf(store));
  EXPECT_EQ(ReadKeptCopyInfo(copyPath).origin, SomeInfo().origin);
  EXPECT_EQ(ReadKeptCopy(copyPath).body, image);
}

TEST(KeptCopy, NamesDifferForProjectsOfOneNameInTwoFolders) {
  // The same file name in two folders must give two copy names. Each keeps the base name before a
  // dash and keeps the suffix.
  const QString a = KeptCopyName(QStringLiteral("/home/ivan/a/line.cdsm"));
  const QString b = KeptCopyName(QStringLiteral("/home/ivan/b/line.cdsm"));
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.startsWith(QStringLiteral("line-"))) << a.toStdString();
  EXPECT_TRUE(a.endsWith(QStringLiteral(".cdsm"))) << a.toStdString();
}

TEST(KeptCopy, EveryWayToOneFileNamesOneOrigin) {
  QTemporaryDir dir;
  const QString real = dir.filePath(QStringLiteral("real"));
  ASSERT_TRUE(QDir().mkpath(real));
  // With a symbolic link to the folder, a path through the link and the real path give one origin,
  // also for a file not yet made.
  ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("link"))));
  QFile(real + QStringLiteral("/p.cdsm")).open(QIODevice::WriteOnly);
  EXPECT_EQ(KeptCopyOrigin(dir.filePath(QStringLiteral("link/p.cdsm"))),
            KeptCopyOrigin(real + QStringLiteral("/p.cdsm")));
  EXPECT_EQ(KeptCopyOrigin(dir.filePath(QStringLiteral("link/new.cdsm"))),
            KeptCopyOrigin(real + QStringLiteral("/new.cdsm")));
}

TEST(KeptCopy, ADamagedCopyIsSetAsideNotDeleted) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x-0011223344556677.cdsm"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("damaged");
  file.close();
  QString error;
  // Moves the file into a damaged subfolder beside it, with its bytes unchanged, and returns the
  // new path; the assertion treats an empty result as failure and prints error.
  const QString aside = SetKeptCopyAside(path, &error);
  ASSERT_FALSE(aside.isEmpty()) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(aside.startsWith(dir.filePath(QStringLiteral("damaged/")))) << aside.toStdString();
  EXPECT_EQ(testing::ReadBytes(aside), QByteArray("damaged"));
}

struct StateHomeCase {
  std::string label;
  QString xdg;       // "" unset; "<tmp>" replaced by the temporary folder
  QString expected;  // under the temporary folder, or "<home>"
};
void PrintTo(const StateHomeCase& c, std::ostream* os) {
  *os << c.label;
}

class StateFolderPlace : public ::testing::TestWithParam<StateHomeCase> {};

TEST_P(StateFolderPlace, FollowsTheXdgRule) {
  QTemporaryDir dir;
  QString xdg = GetParam().xdg;
  xdg.replace(QStringLiteral("<tmp>"), dir.path());
  QString folder, error;
  {
    const testing::ScopedEnv home("HOME", dir.filePath(QStringLiteral("home")));
    // ScopedEnv unsets only on a null QString, so the empty case is turned into a null one.
    const testing::ScopedEnv state("XDG_STATE_HOME", xdg.isEmpty() ? QString() : xdg);
    folder = UserStateFolder(QStringLiteral("recovery"), &error);
  }
  // With a temporary folder /t and xdg "<tmp>/state", the folder must be
  // /t/state/velk-r7/recovery/. An unset or relative value falls back to
  // /t/home/.local/state/velk-r7/recovery/.
  EXPECT_EQ(folder, dir.path() + GetParam().expected) << error.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  // The folder is made for its user alone, with mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateFolderPlace,
                         ::testing::Values(StateHomeCase{"unset", "", "/home/.local/state/velk-r7/recovery/"},
                                           StateHomeCase{"absolute", "<tmp>/state", "/state/velk-r7/recovery/"},
                                           StateHomeCase{"relative is ignored", "state",
                                                         "/home/.local/state/velk-r7/recovery/"}),
                         testing::NameFromLabel<&StateHomeCase::label>());

TEST(StateFolder, AFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  QTemporaryDir dir;
  const ScopedStateHome state(dir.path());
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("velk-r7"))));
  // Hands the velk-r7 folder to uid 65534; UserStateFolder must then refuse it, with an empty
  // result and an error text.
  ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(QStringLiteral("velk-r7"))).constData(), 65534, 65534), 0);
  QString error;
  EXPECT_TRUE(UserStateFolder(QStringLiteral("recovery"), &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace velk
