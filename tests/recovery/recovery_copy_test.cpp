/*
 * Tests recovery copies and backups kept in the user's state folder, which the fixture places
 * inside its temporary folder. ProjectSnapshot must yield exactly the bytes a save writes, even
 * when it is built mid-edit or in the memory of an earlier snapshot. FindKeptProjectCopies finds
 * the copies of one origin, or of all origins, and marks each as damaged, as a backup and as worth
 * offering, while RecoveryQuestion words the question. Damaged or impossibly large copies are set
 * aside without reading their bodies. OfferKeptCopies asks and tells through callbacks, and keeps
 * or deletes a declined copy depending on whether the project file still opens.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "base/InPlaceBackup.h"
#include "base/KeptCopy.h"
#include "common/CaseNames.h"
#include "project/ProjectSnapshot.h"
#include "project/RecoveryCopy.h"
#include "recovery/RecoveryFixture.h"

namespace velk {
namespace {

using testing::ContentOf;
using testing::CreateAndOpenProject;
using testing::FillProject;
using testing::ReadBytes;

// Member order matters: state_ takes its path from dir_, and it resets XDG_STATE_HOME when
// destroyed, before dir_ removes the folder.
class RecoveryCopyTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Writes a recovery copy of the store's content, made `secondsFromNow` from now.
  QString KeepCopy(const TMainDataModule& store, int secondsFromNow = 0) {
    // Only origin and written are set, so the kind and the origin stamp keep their defaults.
    KeptCopyInfo info;
    info.origin = KeptCopyOrigin(store.FileName());
    info.written = QDateTime::currentDateTimeUtc().addSecs(secondsFromNow);
    // The path comes from the project's file name, so a second copy of the same project overwrites
    // the first.
    const QString path = RecoveryCopyPath(store.FileName());
    WriteKeptCopy(path, info, ProjectSnapshot::Of(store).FileImage());
    return path;
  }

  static void SetModified(const QString& path, const QDateTime& when) {
    // Sets both the access and modification times, in whole seconds.
    const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
  }

  QTemporaryDir dir_;
  testing::ScopedStateHome state_{dir_.filePath(QStringLiteral("state"))};
};

TEST_F(RecoveryCopyTest, TheSnapshotHoldsTheBytesASaveWrites) {
  // Runs once without and once with thickness limits, so the snapshot must carry the details as
  // well as the rows.
  for (const bool withLimits : {false, true}) {
    TMainDataModule store;
    const QString project = Path(QStringLiteral("p%1.cdsm").arg(withLimits));
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 40);
    if (withLimits) {
      ThicknessLimits limits;
      limits.project.nominal = 12.0;
      limits.project.minimum = 9.5;
      store.Details().SetLimits(limits);
    }
    const QByteArray image = ProjectSnapshot::Of(store).FileImage();
    store.SaveProject();
    // The snapshot taken before the save must match the saved file byte for byte.
    EXPECT_EQ(image, ReadBytes(project)) << "limits: " << withLimits;
  }
}

TEST_F(RecoveryCopyTest, TheSnapshotHoldsACommentBeingTypedAndStaysAsItWas) {
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, Path(QStringLiteral("p.cdsm"))));
  FillProject(store, 3);
  // Notes the revision before a comment is typed into the last of the three rows without being
  // posted.
  const uint64_t before = ContentRevision(store);
  store.cdsVELK().Last();
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("пишется"));
  EXPECT_GT(ContentRevision(store), before) << "typing must count as a change of the content";
  // Taken while the edit is unposted. The later edit, the post and the deletion of every row must
  // not reach it.
  const ProjectSnapshot snapshot = ProjectSnapshot::Of(store);
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("дописано позже"));
  store.cdsVELK().Post();
  store.DeleteAllMeasurements();

  TMainDataModule reader;
  ReadProjectImage(reader, snapshot.FileImage());
  ASSERT_EQ(reader.cdsVELK().RecordCount(), 3);
  EXPECT_EQ(testing::TextOf(reader.cdsVELK().ValueAt(2, cdsVELKComment)), QStringLiteral("пишется"));
  // Row 2 has the comment being typed, and row 0 still has the default comment FillProject writes.
  EXPECT_EQ(testing::TextOf(reader.cdsVELK().ValueAt(0, cdsVELKComment)), QStringLiteral("трещина"));
}

// A snapshot made in the memory of an earlier one holds exactly what a fresh one does, whether the rows grew
// or shrank since, and never changes an earlier snapshot somebody still holds.
TEST_F(RecoveryCopyTest, ASnapshotInRecycledMemoryHoldsTheBytesASaveWrites) {
  // When heldElsewhere is true, a second handle shares the earlier snapshot, so building into its
  // memory must leave that holder's bytes alone.
  for (const bool heldElsewhere : {false, true}) {
    TMainDataModule store;
    const QString project = Path(QStringLiteral("p%1.cdsm").arg(heldElsewhere));
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 40);
    ProjectSnapshot earlier = ProjectSnapshot::Of(store);
    const QByteArray earlierImage = earlier.FileImage();
    const ProjectSnapshot holder = heldElsewhere ? earlier : ProjectSnapshot();
    // The rows go from 40 to 45 at step 0, then down to 35 after the deletion at step 1, then up
    // to 100 at step 2. Each step also leaves an unposted comment on the current row.
    for (int step = 0; step < 3; ++step) {
      if (step == 1) store.DeleteAllMeasurements();
      FillProject(store, 5 + 30 * step, QStringLiteral("шаг %1").arg(step));
      store.cdsVELK().Edit();
      store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("пишется %1").arg(step));
      // Hands the earlier snapshot's memory to the new one; the result must equal a snapshot built
      // from nothing.
      earlier = ProjectSnapshot::Of(store, std::move(earlier));
      EXPECT_EQ(earlier.FileImage(), ProjectSnapshot::Of(store).FileImage())
          << "step " << step << ", held " << heldElsewhere;
    }
    store.cdsVELK().Post();
    store.SaveProject();
    EXPECT_EQ(earlier.FileImage(), ReadBytes(project)) << "held " << heldElsewhere;
    // The holder still has the image taken before any step.
    if (heldElsewhere) EXPECT_EQ(holder.FileImage(), earlierImage);
  }
}

TEST_F(RecoveryCopyTest, ANewerCopyIsOfferedAndOpensAsTheModifiedProject) {
  const QString project = Path(QStringLiteral("линия 4.cdsm"));
  QStringList expected;
  {
    TMainDataModule store;
    // The store lives in a scope of its own, so only the file and the copy remain when the search
    // runs.
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 12, QStringLiteral("не сохранено"));
    expected = ContentOf(store);
    // The copy is dated five seconds ahead, so it is newer than the file.
    KeepCopy(store, 5);
  }
  const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].damage.isEmpty());
  EXPECT_FALSE(found[0].IsBackup());
  EXPECT_TRUE(IsWorthOffering(found[0]));
  // The question begins with a fixed phrase naming the origin with native separators, followed by
  // the copy's time.
  EXPECT_TRUE(
      RecoveryQuestion(found[0]).startsWith(QStringLiteral("Восстановить несохранённые изменения проекта «%1» от ")
                                                .arg(QDir::toNativeSeparators(KeptCopyOrigin(project)))))
      << RecoveryQuestion(found[0]).toStdString();

  TMainDataModule restored;
  // Opening with the copy's image keeps the project's own file name and marks the project
  // modified. Saving then puts the copied content into the file.
  ASSERT_TRUE(restored.OpenProject(project, ProjectContent{ReadKeptProjectImage(found[0].path)}));
  EXPECT_TRUE(restored.IsModified());
  EXPECT_EQ(restored.FileName(), project);
  EXPECT_EQ(ContentOf(restored), expected);
  restored.SaveProject();
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(project));
  EXPECT_EQ(ContentOf(reopened), expected);
}

// Another program (velk-r7-cli, say) changed the file after the work was copied: the work is still nowhere
// else, so the copy is offered, and the question says that the file changed since.
TEST_F(RecoveryCopyTest, ACopyOlderThanTheFileIsOfferedSayingTheFileChangedSince) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 2);
  // The copy is dated a minute back, so the file is newer and the question must add the note that
  // the file changed since.
  KeepCopy(store, -60);
  const QString changedNote = QStringLiteral("Файл проекта изменён после того, как была сделана копия.");
  std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(IsWorthOffering(found[0]));
  EXPECT_TRUE(RecoveryQuestion(found[0]).contains(changedNote)) << RecoveryQuestion(found[0]).toStdString();
  // A file older than the copy is the one the changes started from.
  SetModified(project, QDateTime::currentDateTimeUtc().addSecs(-3600));
  found = FindKeptProjectCopies(project);
  EXPECT_TRUE(IsWorthOffering(found.at(0)));
  EXPECT_FALSE(RecoveryQuestion(found.at(0)).contains(changedNote)) << RecoveryQuestion(found.at(0)).toStdString();
  QFile::remove(project);
  found = FindKeptProjectCopies(project);
  EXPECT_TRUE(IsWorthOffering(found.at(0)));
  // With the file removed, the copy is still offered, and the question says the file is gone.
  EXPECT_TRUE(RecoveryQuestion(found.at(0)).contains(QStringLiteral("Файла проекта больше нет.")));
}

// The copy names the version of the file its changes started from; a file changed since is told by that,
// whatever its time says.
TEST_F(RecoveryCopyTest, AFileChangedSinceTheCopyIsToldByItsStampNotItsTime) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 2);
  KeptCopyInfo info;
  info.origin = KeptCopyOrigin(project);
  info.written = QDateTime::currentDateTimeUtc().addSecs(60);
  // Records the file's stamp at copy time.
  info.originStamp = FileStampOf(project);
  const QString copy = RecoveryCopyPath(project);
  WriteKeptCopy(copy, info, ProjectSnapshot::Of(store).FileImage());
  // Nothing has rewritten the file yet, so changedSinceCopy is false.
  EXPECT_FALSE(LookAtOrigin(FindKeptProjectCopies(project).at(0)).changedSinceCopy);
  // Rewritten by another program with a time older than the copy's.
  TMainDataModule other;
  ASSERT_TRUE(other.OpenProject(project));
  other.AddMeasurement(testing::Reading(50));
  other.SaveProject();
  // The file was rewritten by another store, yet its time is moved an hour back, before the
  // copy's. changedSinceCopy must still turn true, from the stamp alone.
  SetModified(project, QDateTime::currentDateTimeUtc().addSecs(-3600));
  EXPECT_TRUE(LookAtOrigin(FindKeptProjectCopies(project).at(0)).changedSinceCopy);
}

TEST_F(RecoveryCopyTest, ProjectsNeverShareOrSeeEachOthersCopies) {
  QDir().mkpath(Path(QStringLiteral("a")));
  QDir().mkpath(Path(QStringLiteral("b")));
  TMainDataModule a, b;
  ASSERT_TRUE(CreateAndOpenProject(a, Path(QStringLiteral("a/line.cdsm"))));
  ASSERT_TRUE(CreateAndOpenProject(b, Path(QStringLiteral("b/line.cdsm"))));
  FillProject(a, 2, QStringLiteral("A"));
  FillProject(b, 3, QStringLiteral("B"));
  // Two projects named line.cdsm in two folders must get two copy paths.
  EXPECT_NE(KeepCopy(a, 5), KeepCopy(b, 5));
  const std::vector<KeptProjectCopy> ofA = FindKeptProjectCopies(a.FileName());
  ASSERT_EQ(ofA.size(), 1u);
  TMainDataModule restored;
  ASSERT_TRUE(restored.OpenProject(a.FileName(), ProjectContent{ReadKeptProjectImage(ofA[0].path)}));
  EXPECT_EQ(ContentOf(restored), ContentOf(a));
  // With no argument, the search lists every copy in the state folder, here both.
  EXPECT_EQ(FindKeptProjectCopies().size(), 2u);
}

TEST_F(RecoveryCopyTest, UsersNeverShareCopies) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 2);
  KeepCopy(store, 5);
  // Another user has another state folder.
  const testing::ScopedStateHome other(Path(QStringLiteral("other-user-state")));
  EXPECT_TRUE(FindKeptProjectCopies(project).empty());
}

TEST_F(RecoveryCopyTest, ADamagedCopyIsReportedAndSetAsideNeverOffered) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 30);
  const QString copy = KeepCopy(store, 5);
  QByteArray bytes = ReadBytes(copy);
  // XOR with 0x55 changes one byte in the middle of the copy, so the file no longer passes its
  // check.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  {
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].damage.isEmpty());
  EXPECT_FALSE(IsWorthOffering(found[0]));
  // The search itself moved the copy away. found[0].path now names the set-aside file, which keeps
  // the damaged bytes.
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_EQ(ReadBytes(found[0].path), bytes) << "the damaged copy is kept as it was";
  EXPECT_TRUE(DamagedCopyMessage(found[0]).contains(QDir::toNativeSeparators(found[0].path)));
  // Once set aside, the copy is not found again.
  EXPECT_TRUE(FindKeptProjectCopies(project).empty()) << "set aside once, never found again";
}

TEST_F(RecoveryCopyTest, ACopyWhoseBodyIsNoProjectIsDamaged) {
  KeptCopyInfo info;
  info.origin = KeptCopyOrigin(Path(QStringLiteral("p.cdsm")));
  info.written = QDateTime::currentDateTimeUtc();
  const QString copy = RecoveryCopyPath(Path(QStringLiteral("p.cdsm")));
  // The explicit length of 14 keeps the zero bytes. The copy's trailer is sound, but its body is
  // no project, so reading it as a project image must throw.
  WriteKeptCopy(copy, info,
                QByteArray("\x03\x00\x00\x00"
                           "abc"
                           "\x03\x00\x00\x00"
                           "xyz",
                           14));
  EXPECT_THROW(ReadKeptProjectImage(copy), KeptCopyDamaged);
}

// A copy whose size no project's copy can have, or whose packet counts do not fit its size, is told as
// damaged before its body is read: a sparse file of gigabytes must not be read into memory first. The
// search runs in a child whose address space is far smaller than such a file.
struct OversizeCase {
  // Names the instance.
  const char* label;
  // The size the copy claims for its body, written as a sparse run of zeros.
  qint64 bodySize;
  const char* damage;  // part of the reason given
};

void PrintTo(const OversizeCase& c, std::ostream* os) {
  *os << c.label;
}

class OversizedCopyTest : public RecoveryCopyTest, public ::testing::WithParamInterface<OversizeCase> {};

// Detects AddressSanitizer or ThreadSanitizer from compiler macros, GCC's first, then Clang's
// __has_feature.
bool UnderASanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
  return __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
  return false;
#endif
}

// Runs `step` in a child process with at most `addressSpace` bytes of memory (not under a sanitizer, whose
// own reservations need more); its exit code, or -1 when it did not end normally.
int RunWithLittleMemory(qint64 addressSpace, const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const rlimit limit{static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
    // RLIMIT_AS caps the child's whole address space. Exit code 97 means the cap could not be set.
    if (!UnderASanitizer() && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(97);
    int code = 98;  // the step threw: the copy was read after all
    try {
      code = step();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by the limit, or by a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(OversizedCopyTest, IsDamagedBeforeItsBodyIsRead) {
  const OversizeCase& c = GetParam();
  const QString project = Path(QStringLiteral("p.cdsm"));
  {
    TMainDataModule store;
    ASSERT_TRUE(CreateAndOpenProject(store, project));
  }
  KeptCopyInfo info;
  info.origin = KeptCopyOrigin(project);
  info.written = QDateTime::currentDateTimeUtc().addSecs(5);
  const QString copy = RecoveryCopyPath(project);
  {
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Zeros that take no room on the disk, then a trailer that fits them.
    if (!file.resize(c.bodySize)) GTEST_SKIP() << "the file system takes no sparse file of this size";
    ASSERT_TRUE(file.seek(c.bodySize));
    // The trailer claims exactly the body size and carries a 32-byte all-zero hash, so only the
    // sizes can give the damage away.
    const QByteArray trailer = KeptCopyTrailer(info, QByteArray(32, '\0'), c.bodySize);
    ASSERT_EQ(file.write(trailer), trailer.size());
  }
  // The child has 2 GiB (1 << 31 bytes), less than either body of 3 GiB or 6 GiB, so reading the
  // body into memory would fail there.
  const int code = RunWithLittleMemory(qint64{1} << 31, [&] {
    const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
    if (found.size() != 1) return 2;
    if (!found[0].damage.contains(QString::fromUtf8(c.damage))) return 3;
    return QFileInfo::exists(copy) ? 4 : 0;
  });
  EXPECT_EQ(code, 0) << "2: not found once, 3: another reason, 4: not set aside, 98: the body was read";
}

// The 6 GiB body is refused for its size alone. The 3 GiB of zeros passes that bound but fails
// because the packet lengths do not fit.
INSTANTIATE_TEST_SUITE_P(Sizes, OversizedCopyTest,
                         ::testing::Values(OversizeCase{"SixGigabytes", qint64{6} << 30, "больше, чем может быть"},
                                           OversizeCase{"ThreeGigabytesOfZeros", qint64{3} << 30,
                                                        "длины пакетов проекта в копии не сходятся"}),
                         testing::NameFromLabel<&OversizeCase::label>());

TEST(KeptCopyRead, AFileLargerThanItsKindCanBeIsDamagedWithItsSize) {
  QTemporaryDir dir;
  KeptCopyInfo info;
  info.origin = dir.filePath(QStringLiteral("p.cdsm"));
  info.written = QDateTime::currentDateTimeUtc();
  const QString copy = dir.filePath(QStringLiteral("copy"));
  const QByteArray body(5000, 'b');
  WriteKeptCopy(copy, info, body);
  EXPECT_EQ(ReadKeptCopy(copy).body, body);
  try {
    // Asking for at most 4096 bytes makes a copy with a 5000-byte body damaged, with a reason that
    // names its size; without a bound the same copy reads.
    ReadKeptCopy(copy, 4096);
    ADD_FAILURE() << "read although larger than allowed";
  } catch (const KeptCopyDamaged& damage) {
    EXPECT_TRUE(damage.Reason().contains(QStringLiteral("больше, чем может быть"))) << damage.Reason().toStdString();
  }
}

TEST_F(RecoveryCopyTest, RemovingTheCopyLeavesOtherProjectsCopies) {
  TMainDataModule a, b;
  ASSERT_TRUE(CreateAndOpenProject(a, Path(QStringLiteral("a.cdsm"))));
  ASSERT_TRUE(CreateAndOpenProject(b, Path(QStringLiteral("b.cdsm"))));
  const QString copyA = KeepCopy(a, 5);
  const QString copyB = KeepCopy(b, 5);
  // Removes only the copy of a's path.
  RemoveRecoveryCopy(a.FileName());
  EXPECT_FALSE(QFileInfo::exists(copyA));
  EXPECT_TRUE(QFileInfo::exists(copyB));
}

TEST_F(RecoveryCopyTest, ABackupIsOfferedWhateverItsAgeWithItsOwnQuestion) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 4);
  store.SaveProject();
  KeptCopyInfo info;
  info.kind = KeptCopyInfo::CopyKind::Backup;
  info.origin = KeptCopyOrigin(project);
  // The backup is dated ten minutes back, yet it is offered. Its question starts with its own
  // phrase, not the one recovery copies use.
  info.written = QDateTime::currentDateTimeUtc().addSecs(-600);
  WriteKeptCopy(BackupFolder() + KeptCopyName(info.origin), info, ReadBytes(project));
  const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].IsBackup());
  EXPECT_TRUE(IsWorthOffering(found[0]));
  EXPECT_TRUE(RecoveryQuestion(found[0]).startsWith(QStringLiteral("Запись проекта «")))
      << RecoveryQuestion(found[0]).toStdString();
  // Once removed, the backup is no longer found.
  EXPECT_TRUE(RemoveKeptCopy(found[0]));
  EXPECT_TRUE(FindKeptProjectCopies(project).empty());
}

// The answers a user gives, in order, and what was asked and told.
struct Conversation {
  // Answers are taken from the front. When they run out, Ask returns false, which is the same as
  // No.
  QList<bool> answers;
  QStringList asked, told;
  // The returned functions refer to this object, so asked and told fill here and the Conversation
  // must outlive them.
  std::function<bool(const QString&)> Ask() {
    return [this](const QString& question) {
      asked << question;
      return !answers.isEmpty() && answers.takeFirst();
    };
  }
  std::function<void(const QString&)> Tell() {
    return [this](const QString& message) { told << message; };
  }
};

TEST_F(RecoveryCopyTest, YesBringsTheContentBackAndKeepsTheCopyUntilTheSave) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 7, QStringLiteral("вернуть"));
  const QString copy = KeepCopy(store, 5);
  // The user answers Yes once.
  Conversation user{{true}};
  const std::optional<RestoredProject> restored = OfferKeptCopies(project, user.Ask(), user.Tell());
  ASSERT_TRUE(restored);
  EXPECT_EQ(user.asked.size(), 1);
  EXPECT_EQ(restored->ProjectPath, project);
  TMainDataModule reopened;
  // The restored image reopens under the project's own path with the copy's content.
  ASSERT_TRUE(reopened.OpenProject(restored->ProjectPath, ProjectContent{restored->image}));
  EXPECT_EQ(ContentOf(reopened), ContentOf(store));
  // The copy survives the answer and goes only when RemoveKeptCopiesOf is called after the save.
  EXPECT_TRUE(QFileInfo::exists(copy));
  reopened.SaveProject();
  RemoveKeptCopiesOf(project);
  EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(RecoveryCopyTest, NoDeletesTheCopy) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 2);
  const QString copy = KeepCopy(store, 5);
  Conversation user{{false}};
  // No deletes the copy, so a second offer finds nothing and asks nothing.
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  EXPECT_EQ(user.asked.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  EXPECT_EQ(user.asked.size(), 1) << "a declined copy is never asked about again";
}

// What "Нет" does with a copy depends on the project file: a copy of a file that does not open is the way
// back to the project and stays; the question says which it is before it is answered.
enum class FileNow { Opens, Broken, Gone };

// One kind of copy, the state of the project file when asked, and whether No must delete the copy.
struct DeclineCase {
  const char* label;
  KeptCopyInfo::CopyKind kind;
  FileNow file;
  bool deleted;
};

void PrintTo(const DeclineCase& c, std::ostream* os) {
  *os << c.label;
}

class RecoveryDeclineTest : public RecoveryCopyTest, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(RecoveryDeclineTest, NoDeletesTheCopyOnlyWhileTheFileOpensAndSaysSo) {
  const DeclineCase& c = GetParam();
  const QString project = Path(QStringLiteral("p.cdsm"));
  QByteArray image;
  {
    TMainDataModule store;
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 6, QStringLiteral("все показания"));
    store.SaveProject();
    image = ReadBytes(project);
  }
  KeptCopyInfo info;
  info.kind = c.kind;
  info.origin = KeptCopyOrigin(project);
  info.written = QDateTime::currentDateTimeUtc().addSecs(5);
  info.originStamp = FileStampOf(project);
  // Backups and recovery copies live in different folders, under the same name derived from the
  // origin.
  const QString copy =
      (c.kind == KeptCopyInfo::CopyKind::Backup ? BackupFolder() : RecoveryFolder()) + KeptCopyName(info.origin);
  WriteKeptCopy(copy, info, image);
  // Cutting the file to 7 bytes leaves it unopenable, as a write in place that died would.
  if (c.file == FileNow::Broken) ASSERT_TRUE(QFile::resize(project, 7));  // a write in place that died
  if (c.file == FileNow::Gone) ASSERT_TRUE(QFile::remove(project));

  Conversation user{{false}};
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  ASSERT_EQ(user.asked.size(), 1);
  EXPECT_EQ(QFileInfo::exists(copy), !c.deleted);
  const QString deletes = QStringLiteral("«Нет» удалит копию безвозвратно.");
  const QString keeps = QStringLiteral("При ответе «Нет» копия не удаляется");
  // The question states beforehand which of the two No will do: it contains exactly one of the two
  // phrases.
  EXPECT_EQ(user.asked[0].contains(deletes), c.deleted) << user.asked[0].toStdString();
  EXPECT_EQ(user.asked[0].contains(keeps), !c.deleted) << user.asked[0].toStdString();
  if (c.deleted) return;
  // A kept copy is unchanged, and a Yes at the next offer brings back its exact image.
  EXPECT_EQ(ReadKeptCopy(copy).body, image);
  // Kept for the next open, where it is asked about again and brings the readings back.
  Conversation next{{true}};
  const std::optional<RestoredProject> restored = OfferKeptCopies(project, next.Ask(), next.Tell());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->image, image);
}

// A backup goes on No only while the file opens. A recovery copy goes when the file opens or is
// gone, and stays only when the file is broken.
INSTANTIATE_TEST_SUITE_P(
    Files, RecoveryDeclineTest,
    ::testing::Values(DeclineCase{"BackupFileOpens", KeptCopyInfo::CopyKind::Backup, FileNow::Opens, true},
                      DeclineCase{"BackupFileBroken", KeptCopyInfo::CopyKind::Backup, FileNow::Broken, false},
                      DeclineCase{"BackupFileGone", KeptCopyInfo::CopyKind::Backup, FileNow::Gone, false},
                      DeclineCase{"RecoveryFileOpens", KeptCopyInfo::CopyKind::Recovery, FileNow::Opens, true},
                      DeclineCase{"RecoveryFileBroken", KeptCopyInfo::CopyKind::Recovery, FileNow::Broken, false},
                      DeclineCase{"RecoveryFileGone", KeptCopyInfo::CopyKind::Recovery, FileNow::Gone, true}),
    testing::NameFromLabel<&DeclineCase::label>());

// A program that cannot open the project names what was kept of it, without touching the copies.
TEST_F(RecoveryCopyTest, TheNoteOfAFileThatDoesNotOpenNamesItsBackup) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  {
    TMainDataModule store;
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 3);
    store.SaveProject();
  }
  // With no kept copies, the note is empty.
  EXPECT_TRUE(KeptCopiesNote(project).isEmpty());
  KeptCopyInfo info;
  info.kind = KeptCopyInfo::CopyKind::Backup;
  info.origin = KeptCopyOrigin(project);
  info.written = QDateTime::currentDateTimeUtc();
  const QString backup = BackupFolder() + KeptCopyName(info.origin);
  WriteKeptCopy(backup, info, ReadBytes(project));
  // Cutting the file to 7 bytes stops it from opening. The note must then name the backup by its
  // native path and leave the file in place.
  ASSERT_TRUE(QFile::resize(project, 7));
  const QString note = KeptCopiesNote(project);
  EXPECT_TRUE(note.contains(QStringLiteral("снятая перед прерванной записью"))) << note.toStdString();
  EXPECT_TRUE(note.contains(QDir::toNativeSeparators(backup))) << note.toStdString();
  EXPECT_TRUE(QFileInfo::exists(backup));
}

TEST_F(RecoveryCopyTest, AtStartUpCopiesOfOtherProjectsAreOfferedWithTheirPath) {
  TMainDataModule open, other;
  ASSERT_TRUE(CreateAndOpenProject(open, Path(QStringLiteral("open.cdsm"))));
  ASSERT_TRUE(CreateAndOpenProject(other, Path(QStringLiteral("other.cdsm"))));
  FillProject(open, 1);
  FillProject(other, 3, QStringLiteral("другой"));
  KeepCopy(open, 5);
  KeepCopy(other, 5);
  Conversation user{{true}};
  // An empty project path offers copies of every origin. The fourth argument names the project
  // already open, so only the other project's copy is asked about.
  const std::optional<RestoredProject> restored = OfferKeptCopies(QString(), user.Ask(), user.Tell(), open.FileName());
  ASSERT_TRUE(restored);
  ASSERT_EQ(user.asked.size(), 1);
  EXPECT_TRUE(user.asked[0].contains(QStringLiteral("other.cdsm"))) << user.asked[0].toStdString();
  // Yes restores the other project, under its resolved origin.
  EXPECT_EQ(restored->ProjectPath, KeptCopyOrigin(other.FileName()));
}

TEST_F(RecoveryCopyTest, ADamagedCopyIsToldAndNotAsked) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  const QString copy = KeepCopy(store, 5);
  // Cutting three bytes off the end damages the copy.
  QFile::resize(copy, QFileInfo(copy).size() - 3);
  Conversation user{{true}};
  // A damaged copy is told once through Tell, with the word for damaged, and never asked about, so
  // even a scripted Yes restores nothing.
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  EXPECT_TRUE(user.asked.isEmpty());
  ASSERT_EQ(user.told.size(), 1);
  EXPECT_TRUE(user.told[0].contains(QStringLiteral("повреждена"))) << user.told[0].toStdString();
}

}  // namespace
}  // namespace velk
