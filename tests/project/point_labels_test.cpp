// Measurement point labels: their checks, numbering, and their place in the project file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "ProjectFileBytes.h"
#include "QtPrinters.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/PointLabels.h"

using namespace velk;
using velk::testing::At;

using velk::testing::Counted;
using velk::testing::ReadAll;

namespace {

// Each test starts from a saved project of four unlabelled rows, whose file bytes are kept in
// unlabelled for byte-for-byte comparison.
class PointLabelsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("points.cdsm"));
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, path));
    // Date-times with long binary fractions: a label must find its row again after the round trip.
    const double times[] = {At(2024, 5, 1, 9, 0, 7), At(2024, 5, 1, 9, 0, 7), At(2023, 12, 31, 23, 59, 59),
                            At(2024, 5, 1, 9, 13, 1) + 1e-9};
    for (int i = 0; i < 4; ++i) {
      TMeasurement m;
      m.DateTime = times[i];
      m.Number = 10 + i;
      m.Accuracy = 2;
      // Row 1 has a different material, and the first two rows share a date-time, so labels must
      // tell those rows apart by more than the time.
      m.StuffName = i == 1 ? QStringLiteral("Медь") : QStringLiteral("Сталь");
      // Thicknesses of 10, 11, 12 and 13 mm keep every row distinct.
      m.H = 0.01 + i / 1000.0;
      ASSERT_TRUE(store.AddMeasurement(m));
    }
    store.SaveProject();
    unlabelled = ReadAll(path);
  }
  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
  QByteArray unlabelled;
};

}  // namespace

// Inspectors switch keyboard layouts mid-survey: labels that look the same are one, others stay apart.
TEST(PointLabelIdentities, LookAlikeLettersOfBothLayoutsAreOneLabel) {
  // Each pair states whether PointLabelIdentity folds both texts to the same key.
  const struct {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"A1", u"А1", true},       {u"C2", u"С2", true},     {u"ВЕКМНОРСТХУ", u"BEKMHOPCTXY", true},
      {u"а-3", u"a-3", true},     {u"сеть", u"ceть", true}, {u" Т5 ", u"T5", true},
      {u"D1", u"Д1", false},      {u"Б1", u"61", false},    {u"a1", u"A1", false},
      {u"Шов 3", u"Шов 3", true}, {u"У-12", u"Y-12", true}, {u"Р1", u"R1", false},
  };
  // Only letters that have a twin in the other alphabet fold; case, digits, and letters such as Д,
  // Б or Р against R stay different, and surrounding spaces are trimmed.
  for (const auto& c : cases) {
    const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
    EXPECT_EQ(PointLabelIdentity(a) == PointLabelIdentity(b), c.same) << a.toStdString() << " / " << b.toStdString();
  }
  // A label with no look-alike letters is returned unchanged.
  EXPECT_EQ(PointLabelIdentity(QStringLiteral("Б12")), QStringLiteral("Б12")) << "letters without a twin stay";
}

TEST(PointLabelChecks, LengthLineBreaksAndTheCommentMark) {
  // Labels of up to 32 characters pass after trimming; a longer label, a tab or line break, or a
  // leading '#' fails, while a '#' later in the label is allowed.
  EXPECT_TRUE(CheckPointLabel(QStringLiteral("У-12")).isEmpty());
  EXPECT_TRUE(CheckPointLabel(QString(32, QChar(u'Ж'))).isEmpty());
  EXPECT_TRUE(CheckPointLabel(QStringLiteral("  T5  ")).isEmpty());  // the spaces are dropped
  EXPECT_FALSE(CheckPointLabel(QString(33, QChar(u'Ж'))).isEmpty());
  EXPECT_FALSE(CheckPointLabel(QStringLiteral("a\tb")).isEmpty());
  EXPECT_FALSE(CheckPointLabel(QStringLiteral("a\nb")).isEmpty());
  EXPECT_FALSE(CheckPointLabel(QStringLiteral("#5")).isEmpty());
  EXPECT_TRUE(CheckPointLabel(QStringLiteral("5#")).isEmpty());
}

TEST(PointNumbering, UnlabelledRowsGetTheNextFreeNumberOfTheirMaterial) {
  const QString steel = QStringLiteral("Сталь"), copper = QStringLiteral("Медь");
  // Labels and materials are parallel by row, and an empty label marks a row to be numbered.
  const std::vector<QString> labels = {{}, QStringLiteral("2"), {}, {}, QStringLiteral("У-1"), {}};
  const std::vector<QString> materials = {steel, steel, copper, steel, steel, QString()};
  // Row 0 takes steel number 1 because 2 is used, and row 3 takes 3 after 1 and 2; the copper row
  // and the row with no material each start their own count at 1; labelled rows get no entry.
  const std::vector<std::pair<int, QString>> expected = {
      {0, QStringLiteral("1")}, {2, QStringLiteral("1")}, {3, QStringLiteral("3")}, {5, QStringLiteral("1")}};
  EXPECT_EQ(NumberedPoints(labels, materials), expected);
  // When every row is labelled there is nothing to number.
  EXPECT_TRUE(NumberedPoints({QStringLiteral("1")}, {steel}).empty());
}

TEST_F(PointLabelsFileTest, WithoutLabelsTheFileKeepsItsExactBytes) {
  // The description packet is the dataset's own.
  const qint32 d = qFromLittleEndian<qint32>(unlabelled.constData());
  EXPECT_EQ(unlabelled.mid(4, d), store.cdsDesc().SaveToPacket());
  // A label set and removed again leaves the file as it was, byte for byte.
  store.Details().SetPointLabels({{1, QStringLiteral("T1")}});
  store.SaveProject();
  // A label adds data to the file, and clearing it must restore the unlabelled bytes exactly.
  EXPECT_NE(ReadAll(path), unlabelled);
  store.Details().SetPointLabels({{1, QString()}});
  EXPECT_FALSE(store.Details().HasPointLabels());
  store.SaveProject();
  EXPECT_EQ(ReadAll(path), unlabelled);
  // So does a project whose labelled rows were all deleted.
  store.Details().SetPointLabels({{0, QStringLiteral("A")}});
  // With all rows deleted no row is left for the label to follow, so the reopened project has no
  // labels and its description packet matches that dataset's own.
  store.DeleteAllMeasurements();
  store.SaveProject();
  TMainDataModule empty;
  ASSERT_TRUE(empty.OpenProject(path));
  EXPECT_FALSE(empty.Details().HasPointLabels());
  EXPECT_EQ(ReadAll(path).mid(4, d), empty.cdsDesc().SaveToPacket());
  empty.DiscardProject();
}

TEST_F(PointLabelsFileTest, LabelsFollowTheirRowsThroughTheFile) {
  // Grid order: 2023-12-31 (row 12), the two rows of 9:00:07 (10, 11), then 9:13:01 (13).
  int heard = 0;
  // Counts listener calls: one for each SetPointLabels, and one more when closing clears the
  // labels.
  const ListenerRegistration registration = store.Details().AddPointLabelsListener([&] { ++heard; });
  // Labels are given by grid row, and " T5 " is stored trimmed.
  store.Details().SetPointLabels({{0, QStringLiteral("У-12")}, {2, QStringLiteral(" T5 ")}, {3, QStringLiteral("Ж")}});
  EXPECT_EQ(heard, 1);
  // Setting labels marks the project modified, while the reopened project reports itself
  // unmodified.
  EXPECT_TRUE(store.IsModified());
  const std::vector<QString> expected = {QStringLiteral("У-12"), {}, QStringLiteral("T5"), QStringLiteral("Ж")};
  EXPECT_EQ(store.Details().PointLabelColumn(), expected);
  store.SaveProject();
  store.CloseProject();
  EXPECT_EQ(heard, 2);
  EXPECT_FALSE(store.Details().HasPointLabels());

  TMainDataModule reopened;
  ASSERT_TRUE(reopened.OpenProject(path));
  // After reopening, the labels are back on the same grid rows, including the two rows that share
  // a date-time.
  EXPECT_EQ(reopened.Details().PointLabelColumn(), expected);
  EXPECT_EQ(reopened.Details().PointLabel(2), QStringLiteral("T5"));
  EXPECT_FALSE(reopened.IsModified());
  EXPECT_EQ(reopened.cdsDesc().AsString(cdsDescName), QStringLiteral("VELK-R7"));
  // Limits and labels live side by side.
  ThicknessLimits limits;
  limits.project.minimum = 5.0;
  // Limits and labels are both kept in the file, and a save that adds limits must keep the labels.
  reopened.Details().SetLimits(limits);
  reopened.SaveProject();
  reopened.DiscardProject();
  ASSERT_TRUE(reopened.OpenProject(path));
  EXPECT_EQ(reopened.Details().PointLabelColumn(), expected);
  EXPECT_EQ(reopened.Details().Limits(), limits);
  reopened.DiscardProject();
}

TEST_F(PointLabelsFileTest, BadLabelsAndRowsChangeNothing) {
  store.Details().SetPointLabels({{0, QStringLiteral("A")}});
  store.SaveProject();
  // ChangeCount after the save, to show that refused calls and an identical label leave it
  // unchanged.
  const uint32_t before = store.ChangeCount();
  // Row 4 is past the four rows, a 33-character label fails the check, and -1 is no row; each call
  // throws and applies none of its entries, not even the valid entry for row 1.
  EXPECT_THROW(store.Details().SetPointLabels({{1, QStringLiteral("B")}, {4, QStringLiteral("C")}}),
               std::runtime_error);
  EXPECT_THROW(store.Details().SetPointLabels({{1, QStringLiteral("B")}, {2, QString(33, QLatin1Char('x'))}}),
               std::runtime_error);
  EXPECT_THROW(store.Details().SetPointLabels({{-1, QStringLiteral("B")}}), std::runtime_error);
  EXPECT_EQ(store.Details().PointLabelColumn(), (std::vector<QString>{QStringLiteral("A"), {}, {}, {}}));
  store.Details().SetPointLabels({{0, QStringLiteral("A")}});  // the same label is no change
  EXPECT_EQ(store.ChangeCount(), before);
  TMainDataModule closed;
  // A store with no open project throws as well.
  EXPECT_THROW(closed.Details().SetPointLabels({{0, QStringLiteral("A")}}), std::runtime_error);
}

TEST_F(PointLabelsFileTest, DamagedLabelTablesMakeTheFileUnreadable) {
  const TFieldDef field = PointLabelFieldDef();
  // Builds a project image from the description packet, with the label field appended at index
  // kDescFieldCount, followed by the measurement packet, each wrapped by Counted.
  const auto image = [&](const TFieldDef& def, const TFieldValue& value) {
    std::vector<TFieldDef> defs = DescFieldDefs();
    defs.push_back(def);
    TDataSet desc;
    desc.SetFieldDefs(defs);
    desc.CreateDataSet();
    desc.Append();
    desc.SetValue(cdsDescName, QStringLiteral("VELK-R7"));
    desc.SetValue(cdsDescVersion, 65537);
    desc.SetValue(kDescFieldCount, value);
    desc.Post();
    return Counted(desc.SaveToPacket()) + Counted(store.cdsVELK().SaveToPacket());
  };
  struct Case {
    const char* what;
    TFieldDef def;
    TFieldValue value;
  };
  // The label table is an array of entries, each a date-time, a number and a label; a wrong field
  // kind or shape, a fractional or out-of-range number, or a bad label must make the read throw.
  const Case cases[] = {
      {"field of another kind", {field.Name, TFieldKind::Integer, 0}, 3},
      {"no JSON", field, QStringLiteral("[[1, 2, ")},
      {"no array", field, QStringLiteral("{}")},
      {"entry of two", field, QStringLiteral("[[45000.5, 1]]")},
      {"number with a fraction", field, QStringLiteral("[[45000.5, 1.5, \"A\"]]")},
      {"number out of range", field, QStringLiteral("[[45000.5, 3000000000, \"A\"]]")},
      {"label too long", field, QStringLiteral("[[45000.5, 1, \"%1\"]]").arg(QString(33, QLatin1Char('x')))},
      {"empty label", field, QStringLiteral("[[45000.5, 1, \"\"]]")},
  };
  for (const Case& c : cases) {
    TMainDataModule reader;
    EXPECT_THROW(ReadProjectImage(reader, image(c.def, c.value)), std::runtime_error) << c.what;
  }
  TMainDataModule reader;
  // A null date-time and number with a valid label are accepted.
  ReadProjectImage(reader, image(field, QStringLiteral("[[null, null, \"A\"]]")));
}
