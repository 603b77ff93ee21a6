#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/InPlaceBackup.h"
#include "base/KeptCopy.h"
#include "project/RecoveryCopy.h"
#include "recovery/RecoveryFixture.h"

namespace velk {
namespace {

using testing::ContentOf;
using testing::CreateAndOpenProject;
using testing::FillProject;
using testing::ReadBytes;

class RecoveryCopyTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Writes a recovery copy of the store's content, made `secondsFromNow` from now.
  QString KeepCopy(const TMainDataModule& store, int secondsFromNow = 0) {
    KeptCopyInfo info;
    info.origin = KeptCopyOrigin(store.FileName());
    info.written = QDateTime::currentDateTimeUtc().addSecs(secondsFromNow);
    const QString path = RecoveryCopyPath(store.FileName());
    WriteKeptCopy(path, info, store.Snapshot().FileImage());
    return path;
  }

  static void SetModified(const QString& path, const QDateTime& when) {
    const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
  }

  QTemporaryDir dir_;
  testing::ScopedStateHome state_{dir_.filePath(QStringLiteral("state"))};
};

TEST_F(RecoveryCopyTest, TheSnapshotHoldsTheBytesASaveWrites) {
  for (const bool withLimits : {false, true}) {
    TMainDataModule store;
    const QString project = Path(QStringLiteral("p%1.cdsm").arg(withLimits));
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 40);
    if (withLimits) {
      ThicknessLimits limits;
      limits.project.nominal = 12.0;
      limits.project.minimum = 9.5;
      store.SetLimits(limits);
    }
    const QByteArray image = store.Snapshot().FileImage();
    store.SaveProject();
    EXPECT_EQ(image, ReadBytes(project)) << "limits: " << withLimits;
  }
}

TEST_F(RecoveryCopyTest, TheSnapshotHoldsACommentBeingTypedAndStaysAsItWas) {
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, Path(QStringLiteral("p.cdsm"))));
  FillProject(store, 3);
  const uint64_t before = store.Revision();
  store.cdsVELK().Last();
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("пишется"));
  EXPECT_GT(store.Revision(), before) << "typing must count as a change of the content";
  const ProjectSnapshot snapshot = store.Snapshot();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("дописано позже"));
  store.cdsVELK().Post();
  store.DeleteAllMeasurements();

  TMainDataModule reader;
  reader.ReadProjectImage(snapshot.FileImage());
  ASSERT_EQ(reader.cdsVELK().RecordCount(), 3);
  EXPECT_EQ(testing::TextOf(reader.cdsVELK().ValueAt(2, cdsVELKComment)), QStringLiteral("пишется"));
  EXPECT_EQ(testing::TextOf(reader.cdsVELK().ValueAt(0, cdsVELKComment)), QStringLiteral("трещина"));
}

// A snapshot made in the memory of an earlier one holds exactly what a fresh one does, whether the rows grew
// or shrank since, and never changes an earlier snapshot somebody still holds.
TEST_F(RecoveryCopyTest, ASnapshotInRecycledMemoryHoldsTheBytesASaveWrites) {
  for (const bool heldElsewhere : {false, true}) {
    TMainDataModule store;
    const QString project = Path(QStringLiteral("p%1.cdsm").arg(heldElsewhere));
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 40);
    ProjectSnapshot earlier = store.Snapshot();
    const QByteArray earlierImage = earlier.FileImage();
    const ProjectSnapshot holder = heldElsewhere ? earlier : ProjectSnapshot();
    for (int step = 0; step < 3; ++step) {
      if (step == 1) store.DeleteAllMeasurements();
      FillProject(store, 5 + 30 * step, QStringLiteral("шаг %1").arg(step));
      store.cdsVELK().Edit();
      store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("пишется %1").arg(step));
      earlier = store.Snapshot(std::move(earlier));
      EXPECT_EQ(earlier.FileImage(), store.Snapshot().FileImage()) << "step " << step << ", held " << heldElsewhere;
    }
    store.cdsVELK().Post();
    store.SaveProject();
    EXPECT_EQ(earlier.FileImage(), ReadBytes(project)) << "held " << heldElsewhere;
    if (heldElsewhere) EXPECT_EQ(holder.FileImage(), earlierImage);
  }
}

TEST_F(RecoveryCopyTest, ANewerCopyIsOfferedAndOpensAsTheModifiedProject) {
  const QString project = Path(QStringLiteral("линия 4.cdsm"));
  QStringList expected;
  {
    TMainDataModule store;
    ASSERT_TRUE(CreateAndOpenProject(store, project));
    FillProject(store, 12, QStringLiteral("не сохранено"));
    expected = ContentOf(store);
    KeepCopy(store, 5);
  }
  const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].damage.isEmpty());
  EXPECT_FALSE(found[0].IsBackup());
  EXPECT_TRUE(IsWorthOffering(found[0]));
  EXPECT_TRUE(
      RecoveryQuestion(found[0]).startsWith(QStringLiteral("Восстановить несохранённые изменения проекта «%1» от ")
                                                .arg(QDir::toNativeSeparators(KeptCopyOrigin(project)))))
      << RecoveryQuestion(found[0]).toStdString();

  TMainDataModule restored;
  ASSERT_TRUE(restored.OpenProjectImage(project, ReadKeptProjectImage(found[0].path)));
  EXPECT_TRUE(restored.IsModified());
  EXPECT_EQ(restored.FileName(), project);
  EXPECT_EQ(ContentOf(restored), expected);
  restored.SaveProject();
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(project));
  EXPECT_EQ(ContentOf(reopened), expected);
}

TEST_F(RecoveryCopyTest, ACopyOlderThanTheFileIsNotOffered) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  FillProject(store, 2);
  KeepCopy(store, -60);
  const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(IsWorthOffering(found[0]));
  // The file saved later by another program is what counts; with the file gone the copy is all there is.
  SetModified(project, QDateTime::currentDateTimeUtc().addSecs(-3600));
  EXPECT_TRUE(IsWorthOffering(FindKeptProjectCopies(project).at(0)));
  QFile::remove(project);
  EXPECT_TRUE(IsWorthOffering(FindKeptProjectCopies(project).at(0)));
}

TEST_F(RecoveryCopyTest, ProjectsNeverShareOrSeeEachOthersCopies) {
  QDir().mkpath(Path(QStringLiteral("a")));
  QDir().mkpath(Path(QStringLiteral("b")));
  TMainDataModule a, b;
  ASSERT_TRUE(CreateAndOpenProject(a, Path(QStringLiteral("a/line.cdsm"))));
  ASSERT_TRUE(CreateAndOpenProject(b, Path(QStringLiteral("b/line.cdsm"))));
  FillProject(a, 2, QStringLiteral("A"));
  FillProject(b, 3, QStringLiteral("B"));
  EXPECT_NE(KeepCopy(a, 5), KeepCopy(b, 5));
  const std::vector<KeptProjectCopy> ofA = FindKeptProjectCopies(a.FileName());
  ASSERT_EQ(ofA.size(), 1u);
  TMainDataModule restored;
  ASSERT_TRUE(restored.OpenProjectImage(a.FileName(), ReadKeptProjectImage(ofA[0].path)));
  EXPECT_EQ(ContentOf(restored), ContentOf(a));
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
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_EQ(ReadBytes(found[0].path), bytes) << "the damaged copy is kept as it was";
  EXPECT_TRUE(DamagedCopyMessage(found[0]).contains(QDir::toNativeSeparators(found[0].path)));
  EXPECT_TRUE(FindKeptProjectCopies(project).empty()) << "set aside once, never found again";
}

TEST_F(RecoveryCopyTest, ACopyWhoseBodyIsNoProjectIsDamaged) {
  KeptCopyInfo info;
  info.origin = KeptCopyOrigin(Path(QStringLiteral("p.cdsm")));
  info.written = QDateTime::currentDateTimeUtc();
  const QString copy = RecoveryCopyPath(Path(QStringLiteral("p.cdsm")));
  WriteKeptCopy(copy, info,
                QByteArray("\x03\x00\x00\x00"
                           "abc"
                           "\x03\x00\x00\x00"
                           "xyz",
                           14));
  EXPECT_THROW(ReadKeptProjectImage(copy), KeptCopyDamaged);
}

TEST_F(RecoveryCopyTest, RemovingTheCopyLeavesOtherProjectsCopies) {
  TMainDataModule a, b;
  ASSERT_TRUE(CreateAndOpenProject(a, Path(QStringLiteral("a.cdsm"))));
  ASSERT_TRUE(CreateAndOpenProject(b, Path(QStringLiteral("b.cdsm"))));
  const QString copyA = KeepCopy(a, 5);
  const QString copyB = KeepCopy(b, 5);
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
  info.written = QDateTime::currentDateTimeUtc().addSecs(-600);
  WriteKeptCopy(BackupFolder() + KeptCopyName(info.origin), info, ReadBytes(project));
  const std::vector<KeptProjectCopy> found = FindKeptProjectCopies(project);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].IsBackup());
  EXPECT_TRUE(IsWorthOffering(found[0]));
  EXPECT_TRUE(RecoveryQuestion(found[0]).startsWith(QStringLiteral("Запись проекта «")))
      << RecoveryQuestion(found[0]).toStdString();
  EXPECT_TRUE(RemoveKeptCopy(found[0]));
  EXPECT_TRUE(FindKeptProjectCopies(project).empty());
}

// The answers a user gives, in order, and what was asked and told.
struct Conversation {
  QList<bool> answers;
  QStringList asked, told;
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
  Conversation user{{true}};
  const std::optional<RestoredProject> restored = OfferKeptCopies(project, user.Ask(), user.Tell());
  ASSERT_TRUE(restored);
  EXPECT_EQ(user.asked.size(), 1);
  EXPECT_EQ(restored->ProjectPath, project);
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProjectImage(restored->ProjectPath, restored->image));
  EXPECT_EQ(ContentOf(reopened), ContentOf(store));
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
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  EXPECT_EQ(user.asked.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  EXPECT_EQ(user.asked.size(), 1) << "a declined copy is never asked about again";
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
  const std::optional<RestoredProject> restored = OfferKeptCopies(QString(), user.Ask(), user.Tell(), open.FileName());
  ASSERT_TRUE(restored);
  ASSERT_EQ(user.asked.size(), 1);
  EXPECT_TRUE(user.asked[0].contains(QStringLiteral("other.cdsm"))) << user.asked[0].toStdString();
  EXPECT_EQ(restored->ProjectPath, KeptCopyOrigin(other.FileName()));
}

TEST_F(RecoveryCopyTest, ADamagedCopyIsToldAndNotAsked) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  TMainDataModule store;
  ASSERT_TRUE(CreateAndOpenProject(store, project));
  const QString copy = KeepCopy(store, 5);
  QFile::resize(copy, QFileInfo(copy).size() - 3);
  Conversation user{{true}};
  EXPECT_FALSE(OfferKeptCopies(project, user.Ask(), user.Tell()));
  EXPECT_TRUE(user.asked.isEmpty());
  ASSERT_EQ(user.told.size(), 1);
  EXPECT_TRUE(user.told[0].contains(QStringLiteral("повреждена"))) << user.told[0].toStdString();
}

}  // namespace
}  // namespace velk
