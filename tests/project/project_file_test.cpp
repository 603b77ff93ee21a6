// The project file and the project's life cycle: create, open, save, close, discard.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>
#include <stdexcept>

#include "QtPrinters.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CreateAndOpenProject;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERTs inside this void helper end only the helper when they fail, not the calling test.
// The test then goes on with whatever reached the file.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Puts a 4-byte little-endian count in front of a packet, the framing each of the file's two
// packets has. The count may differ from the real size so that damaged files can be built:
// Counted("hello", 9) gives 09 00 00 00 followed by five bytes, four short of the claim.
QByteArray Counted(const QByteArray& packet, qint32 count) {
  char raw[4];
  qToLittleEndian<qint32>(count, raw);
  return QByteArray(raw, 4) + packet;
}
// Uses the true size, so a 10-byte packet gets 0A 00 00 00 in front and 14 bytes in all.
QByteArray Counted(const QByteArray& packet) {
  return Counted(packet, static_cast<qint32>(packet.size()));
}

// All fields but date-time, number and material name are fixed. Callers vary the date-time and
// number so that rows differ.
TMeasurement Measurement(double when, int32_t number, const QString& name = QStringLiteral("Сталь")) {
  TMeasurement m;
  m.DateTime = when;
  m.Number = number;
  m.PECType = 1;
  m.Accuracy = 3;
  m.StuffName = name;
  m.StuffVelocity = 5920;
  m.H = 0.004567;
  return m;
}

// Each test gets its own temporary folder, a path project.cdsm inside it, and one store that is
// not open yet.
class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("project.cdsm"));
  }
  // Date-times cycle through seven values, 41000 to 41006, while numbers count up. So rows 0 and 7
  // share 41000 but carry numbers 0 and 7, and no two rows match in both fields.
  void CreateWithRows(int rows) {
    ASSERT_TRUE(CreateAndOpenProject(store, path));
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(store.AddMeasurement(Measurement(41000 + i % 7, i)));
  }
  // The two packets of a valid project file, for building damaged ones.
  std::pair<QByteArray, QByteArray> Packets() {
    // A second store creates the project at the same path and so overwrites that file. Callers
    // take the packets before writing their own file. EXPECT is used because fatal assertions need
    // a function that returns void.
    TMainDataModule other;
    EXPECT_TRUE(CreateAndOpenProject(other, path));
    EXPECT_TRUE(other.AddMeasurement(Measurement(41000, 1)));
    // The description packet comes first and the one-row measurement packet second, the order the
    // file holds them.
    return {other.cdsDesc().SaveToPacket(), other.cdsVELK().SaveToPacket()};
  }
  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
};

}  // namespace

TEST_F(ProjectFileTest, FileIsTwoCountedPacketsAndRoundTrips) {
  CreateWithRows(20);
  store.cdsDesc().Edit();
  store.cdsDesc().SetValue(cdsDescComment, QStringLiteral("Линия 4\r\nтрубы"));
  store.cdsVELK().First();
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("коррозия"));
  store.SaveProject();
  EXPECT_FALSE(store.IsModified());

  const QByteArray file = ReadAll(path);
  // With d bytes of description, the second count starts at offset 4 + d. The whole file is then 4
  // + d + 4 + m bytes, that is 8 + d + m, and nothing else follows.
  const qint32 d = qFromLittleEndian<qint32>(file.constData());
  ASSERT_GT(d, 0);
  const qint32 m = qFromLittleEndian<qint32>(file.constData() + 4 + d);
  EXPECT_EQ(file.size(), 8 + d + m);
  EXPECT_EQ(file.mid(4, d), store.cdsDesc().SaveToPacket());

  // A fresh store reads the file. Its rows are compared field by field with the saving store's,
  // including the line break and Cyrillic text of the comments.
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(path));
  ASSERT_EQ(reopened.MeasurementCount(), 20);
  EXPECT_FALSE(reopened.IsModified());
  EXPECT_EQ(reopened.cdsDesc().AsString(cdsDescComment), QStringLiteral("Линия 4\r\nтрубы"));
  for (int p = 0; p < 20; ++p)
    for (int f = 0; f < kVelkFieldCount; ++f)
      ASSERT_EQ(reopened.cdsVELK().ValueAt(p, f), store.cdsVELK().ValueAt(p, f)) << p << "," << f;
  EXPECT_EQ(reopened.cdsVELK().RecNo(), 1);
}

// Creating at the path of an existing three-row project must give an empty project with the
// default description name.
TEST_F(ProjectFileTest, CreateReplacesAnExistingFile) {
  CreateWithRows(3);
  store.CloseProject();
  TMainDataModule second;
  ASSERT_TRUE(CreateAndOpenProject(second, path));
  EXPECT_EQ(second.MeasurementCount(), 0);
  EXPECT_EQ(second.cdsDesc().AsString(cdsDescName), QStringLiteral("VELK-R7"));
}

TEST_F(ProjectFileTest, CreateInAMissingFolderFails) {
  // The parent folder does not exist, so creation fails and the store stays closed.
  EXPECT_FALSE(store.CreateProject(dir.filePath(QStringLiteral("missing/p.cdsm"))));
  EXPECT_FALSE(store.IsProjectOpen());
}

TEST_F(ProjectFileTest, MalformedFilesDoNotOpen) {
  const auto [desc, velk] = Packets();
  // Both damaged packets keep their length. One changes a single kind byte and the other
  // overwrites one character of a field name, so only the field definitions stop matching.
  QByteArray otherKind = velk;
  // "Number" stored as a float: the same packet with one kind code changed (2 -> 3).
  const QByteArray numberDef = QByteArray("fNumber") + char(0x02);
  // Guards the edit: if the byte sequence is absent, indexOf gives -1 and the write would land on
  // an unrelated byte.
  ASSERT_GE(otherKind.indexOf(numberDef), 0);
  otherKind[otherKind.indexOf(numberDef) + numberDef.size() - 1] = char(0x03);
  QByteArray lacking = velk;
  lacking.replace(QByteArray("hAccuracy"), QByteArray("hAccurac_"));

  // The cases cover counts that overrun, are zero or are negative, a missing or cut second packet,
  // bytes that are no packet, packets in swapped order, and field definitions of the wrong kind or
  // set.
  const std::vector<std::pair<const char*, QByteArray>> cases{
      {"three bytes", QByteArray("\x01\x02\x03", 3)},
      {"empty", QByteArray()},
      {"first count beyond the end", Counted(desc, desc.size() + 1)},
      {"huge first count", Counted(desc, 0x7fffffff)},
      {"zero count", Counted(QByteArray(), 0) + Counted(velk)},
      {"negative count", Counted(desc, -5) + Counted(velk)},
      {"second packet missing", Counted(desc)},
      {"second count cut", Counted(desc) + QByteArray("\x10\x00", 2)},
      {"second packet short", Counted(desc) + Counted(velk, velk.size() + 10)},
      {"not a packet", Counted(QByteArray("hello")) + Counted(velk)},
      {"packets swapped", Counted(velk) + Counted(desc)},
      {"field of another kind", Counted(desc) + Counted(otherKind)},
      {"field missing", Counted(desc) + Counted(lacking)},
  };
  // Each case overwrites the same path and uses a fresh store, so nothing carries over from the
  // case before.
  for (const auto& [name, bytes] : cases) {
    WriteAll(path, bytes);
    TMainDataModule reader;
    EXPECT_FALSE(reader.OpenProject(path)) << name;
    EXPECT_FALSE(reader.IsProjectOpen()) << name;
    EXPECT_TRUE(reader.FileName().isEmpty()) << name;
    EXPECT_FALSE(reader.cdsDesc().Active() || reader.cdsVELK().Active()) << name;
    // The throwing reader must fail on the same bytes for which OpenProject only returned false.
    EXPECT_THROW(reader.ReadProjectFile(path), std::runtime_error) << name;
  }
}

TEST_F(ProjectFileTest, MissingFileDoesNotOpenAndReportsThePath) {
  const QString missing = dir.filePath(QStringLiteral("nothing.cdsm"));
  // OpenProject reports the failure by its result. ReadProjectFile must throw, and its message
  // must carry the path with native separators.
  EXPECT_FALSE(store.OpenProject(missing));
  try {
    store.ReadProjectFile(missing);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(missing)));
  }
}

TEST_F(ProjectFileTest, BytesAfterTheSecondPacketAreIgnored) {
  const auto [desc, velk] = Packets();
  // The reader stops after two counted packets; the trailing bytes neither fail the open nor add
  // rows.
  WriteAll(path, Counted(desc) + Counted(velk) + QByteArray("trailing garbage"));
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(store.MeasurementCount(), 1);
}

TEST_F(ProjectFileTest, DuplicateKeysInAFileDoNotOpen) {
  // Two rows with equal date-time and number and every other field null, written next to a valid
  // description. The file must not open.
  TDataSet velk;
  velk.SetFieldDefs(VelkFieldDefs());
  velk.CreateDataSet();
  for (int i = 0; i < 2; ++i) {
    velk.Append();
    velk.SetValue(cdsVELKDateTime, 41000.5);
    velk.SetValue(cdsVELKNumber, 7);
    velk.Post();
  }
  // Packets() rewrites the path, so it runs before WriteAll puts the test's own file there.
  const auto [desc, unused] = Packets();
  WriteAll(path, Counted(desc) + Counted(velk.SaveToPacket()));
  EXPECT_FALSE(store.OpenProject(path));
}

// The measurement packet with the material field's declared size 40 rewritten as 16 (the field
// description is the array [name, kind, size]; 40 takes two bytes, 16 one).
QByteArray DeclareSize16(QByteArray packet) {
  // The name is searched together with the one byte before it. One more byte past the name skips
  // the kind. The EXPECT checks that the two bytes found are the encoding of 40 before they become
  // the one-byte 16, which makes the packet one byte shorter.
  const QByteArray name = QByteArray("\x69") + "StuffName";
  const qsizetype at = packet.indexOf(name) + name.size() + 1;  // after the kind
  EXPECT_EQ(packet.mid(at, 2), QByteArray("\x18\x28"));
  return packet.replace(at, 2, QByteArray("\x10"));
}

// A material name longer than its field (another program's file, an edited one) is cut to the
// field's 16 characters on load, whatever size the file declares for the field.
TEST_F(ProjectFileTest, LongMaterialNamesAreCutToTheFieldOnLoad) {
  // Expected values are the first 16 characters of each name. "Алюминий АМг6 16" is exactly 16
  // long and "Медь" is shorter, so both come back unchanged.
  const QString names[] = {QStringLiteral("Нержавеющая сталь 12Х18Н10Т"), QStringLiteral("Сталь 09Г2С, лист"),
                           QStringLiteral("Алюминий АМг6 16"), QStringLiteral("Медь")};
  const QString expected[] = {QStringLiteral("Нержавеющая стал"), QStringLiteral("Сталь 09Г2С, лис"),
                              QStringLiteral("Алюминий АМг6 16"), QStringLiteral("Медь")};
  // Runs once with the file declaring the true size 16 and once declaring 40. The cut on load must
  // be the same either way.
  for (const int declaredSize : {16, 40}) {
    std::vector<TFieldDef> defs = VelkFieldDefs();
    ASSERT_EQ(defs[cdsVELKStuffName].Size, 16);
    defs[cdsVELKStuffName].Size = 40;  // room for the long names while the file is built
    TDataSet velk;
    velk.SetFieldDefs(defs);
    velk.CreateDataSet();
    for (int i = 0; i < 4; ++i) {
      velk.Append();
      velk.SetValue(cdsVELKDateTime, 41000.5 + i);
      velk.SetValue(cdsVELKNumber, i);
      velk.SetValue(cdsVELKStuffName, names[i]);
      velk.Post();
    }
    QByteArray packet = velk.SaveToPacket();
    if (declaredSize == 16) packet = DeclareSize16(packet);
    const auto [desc, unused] = Packets();
    WriteAll(path, Counted(desc) + Counted(packet));
    // The fixture's store opens again in the second pass because the first pass ended with
    // DiscardProject.
    ASSERT_TRUE(store.OpenProject(path)) << declaredSize;
    TDataSet& rows = store.cdsVELK();
    ASSERT_EQ(rows.RecordCount(), 4);
    rows.First();
    for (int i = 0; i < 4; ++i, rows.Next()) {
      EXPECT_EQ(rows.AsString(cdsVELKStuffName), expected[i]) << declaredSize << " row " << i;
    }
    // What was cut stays cut: the saved file holds the short names.
    store.SaveProject();
    TMainDataModule reopened;
    ASSERT_TRUE(reopened.OpenProject(path));
    reopened.cdsVELK().First();
    EXPECT_EQ(reopened.cdsVELK().AsString(cdsVELKStuffName), expected[0]);
    // Discarding closes without writing, so the next pass can put its own file at the path and
    // open it.
    store.DiscardProject();
  }
}

// Files of this process may not grow beyond a limit while it lives: writes past it fail as on a
// full disk, for root too.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that passing the limit makes the write fail instead of killing the
  // process. Only the soft limit changes, which keeps raising it back possible in the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse order: the limit first, then the signal handler.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(ProjectFileTest, FailedSaveKeepsThePreviousFileAndTheCounter) {
  CreateWithRows(2);
  store.SaveProject();
  const QByteArray before = ReadAll(path);
  // Two thousand more rows make the new file far larger than the old size plus 64 bytes, so the
  // write runs into the limit.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(store.AddMeasurement(Measurement(42000, i)));
  const uint32_t counter = store.ChangeCount();
  {
    FileSizeLimit limit(static_cast<rlim_t>(before.size()) + 64);
    EXPECT_THROW(store.SaveProject(), std::runtime_error);
    // Closing tries to save as well and fails the same way.
    EXPECT_THROW(store.CloseProject(), std::runtime_error);
  }
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(store.ChangeCount(), counter);
  EXPECT_TRUE(store.IsModified());
  EXPECT_TRUE(store.IsProjectOpen());  // the failed close left it open
  // The failed writes leave no temporary file next to the project.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("project.cdsm")});  // no leftovers
  // With the limit lifted, the close succeeds and writes all 2002 rows.
  store.CloseProject();
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(path));
  EXPECT_EQ(reopened.MeasurementCount(), 2002);
}

TEST_F(ProjectFileTest, WriteProtectedFileIsNotReplaced) {
  CreateWithRows(1);
  store.SaveProject();
  const QByteArray before = ReadAll(path);
  ASSERT_TRUE(store.AddMeasurement(Measurement(42000, 99)));
  // No write bit for anyone: refused for every user, root included.
  QFile::setPermissions(path, QFileDevice::ReadOwner);
  try {
    // The close must fail with the path in its message and leave the read-only file untouched.
    store.CloseProject();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(path)));
  }
  // The close went no further: still open and modified, the file as it was.
  EXPECT_TRUE(store.IsProjectOpen());
  EXPECT_TRUE(store.IsModified());
  EXPECT_EQ(ReadAll(path), before);
  // Discarding writes nothing, so it succeeds where the close failed.
  store.DiscardProject();
  EXPECT_FALSE(store.IsProjectOpen());
}

TEST_F(ProjectFileTest, CloseWritesEvenWhenUnchangedAndDiscardDoesNot) {
  // Zero rows only creates and opens. Removing the file then shows that the close writes even with
  // no change made.
  CreateWithRows(0);
  QFile::remove(path);
  store.CloseProject();
  EXPECT_TRUE(QFileInfo::exists(path));  // written back although nothing changed
  EXPECT_FALSE(store.IsProjectOpen());
  EXPECT_EQ(store.ChangeCount(), 0u);
  EXPECT_EQ(store.FileName(), path);  // a close keeps it

  ASSERT_TRUE(store.OpenProject(path));
  ASSERT_TRUE(store.AddMeasurement(Measurement(42000, 1)));
  // The bytes hold the empty project written by the close. Discarding must not write the added
  // row.
  const QByteArray before = ReadAll(path);
  store.DiscardProject();
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_TRUE(store.FileName().isEmpty());
  EXPECT_FALSE(store.IsProjectOpen());
}

TEST_F(ProjectFileTest, RevertBringsBackTheFile) {
  CreateWithRows(4);
  store.SaveProject();
  // Deleting all rows is left unsaved; discarding and reopening must bring back the four saved
  // rows.
  store.DeleteAllMeasurements();
  ASSERT_TRUE(store.IsModified());
  store.DiscardProject();
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(store.MeasurementCount(), 4);
  EXPECT_FALSE(store.IsModified());
}

TEST_F(ProjectFileTest, SaveResetsTheCounterAndPostsPendingEdits) {
  CreateWithRows(1);
  // The edit is not posted. Saving must post it, or the comment would be missing from the file.
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("pending"));
  store.SaveProject();
  EXPECT_FALSE(store.IsModified());
  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(path));
  EXPECT_EQ(reopened.cdsVELK().AsString(cdsVELKComment), QStringLiteral("pending"));
}

TEST_F(ProjectFileTest, FailedOpenClosesTheOpenProject) {
  CreateWithRows(2);
  store.SaveProject();
  const QString bad = dir.filePath(QStringLiteral("bad.cdsm"));
  // Three bytes cannot even hold a count. The store's open project is closed and emptied all the
  // same.
  WriteAll(bad, QByteArray("\x01\x02\x03", 3));
  EXPECT_FALSE(store.OpenProject(bad));
  EXPECT_FALSE(store.IsProjectOpen());
  EXPECT_FALSE(store.IsModified());
  EXPECT_EQ(store.MeasurementCount(), 0);
}
