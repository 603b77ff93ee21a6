// Details of the summary report in the project file: written only when set, found by name, after the
// fields written before them, and a change like any other.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "ProjectFileBytes.h"
#include "QtPrinters.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

using namespace velk;

using velk::testing::Counted;
using velk::testing::DescPacketOf;
using velk::testing::ReadAll;
using velk::testing::WriteAll;

namespace {

// Loads a description packet into a data set and returns its field names in file order; the tests
// compare this order exactly.
std::vector<QString> FieldNamesOf(const QByteArray& descPacket) {
  TDataSet packet;
  packet.LoadFromPacket(descPacket);
  std::vector<QString> names;
  for (const TFieldDef& def : packet.FieldDefs()) names.push_back(def.Name);
  return names;
}

// Values in the order organisation, object, inspector, gauge serial, as the brace-initialised
// values elsewhere in this file use them.
ReportDetailValues SampleDetails() {
  return {QStringLiteral("ООО «Контроль»"), QStringLiteral("Резервуар РВС-5000 №3"), QStringLiteral("Петров П. П."),
          QStringLiteral("R7-01234")};
}

// One pair of limits for the whole project and one for the material used by the fixture's rows.
ThicknessLimits SampleLimits() {
  ThicknessLimits limits;
  limits.project = {12.0, 10.3};
  limits.materials = {{QStringLiteral("Чугун"), {20.0, 15.0}}};
  return limits;
}

// An open project with a few rows, a description and comments, saved once.
class ReportDetailsFileTest : public ::testing::Test {
 protected:
  // Three rows numbered 1 to 3 with thicknesses 0.012, 0.013 and 0.014, plus comments in both data
  // sets, saved once so the file matches the store.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("details.cdsm"));
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, path));
    for (int i = 0; i < 3; ++i) {
      TMeasurement m;
      m.DateTime = velk::testing::At(2013, 2, 28, 14, i);
      m.Number = i + 1;
      m.Accuracy = 2;
      m.StuffName = QStringLiteral("Чугун");
      m.StuffVelocity = 4600;
      m.H = 0.012 + i * 0.001;
      ASSERT_TRUE(store.AddMeasurement(m));
    }
    // Both edits are left unposted before the save; the description comment is still read back
    // later from the saved file.
    store.cdsVELK().Edit();
    store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("у шва"));
    store.cdsDesc().Edit();
    store.cdsDesc().SetValue(cdsDescComment, QStringLiteral("Обследование 2013 г."));
    store.SaveProject();
  }
  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
};

}  // namespace

// Blanks around a value are dropped, an inner line break becomes one space, and a value of blanks
// alone becomes empty.
TEST(ReportDetailsValues, AreKeptOnOneLineWithoutSurroundingBlanks) {
  const ReportDetailValues typed{QStringLiteral("  ООО «Контроль»\r\n"), QStringLiteral("Линия 1\nучасток 2"),
                                 QStringLiteral("\t"), QStringLiteral(" R7-1 ")};
  const ReportDetailValues kept = NormalisedReportDetails(typed);
  EXPECT_EQ(kept.organisation, QStringLiteral("ООО «Контроль»"));
  EXPECT_EQ(kept.object, QStringLiteral("Линия 1 участок 2"));
  EXPECT_EQ(kept.inspector, QString());
  EXPECT_EQ(kept.gaugeSerial, QStringLiteral("R7-1"));
  // A set whose every value normalises to nothing counts as empty.
  EXPECT_TRUE(NormalisedReportDetails({QStringLiteral(" "), {}, QStringLiteral("\n"), {}}).IsEmpty());
}

// A project without details is written back byte for byte as it was read, with limits or without,
// also after details were set and cleared again.
TEST_F(ReportDetailsFileTest, AProjectWithoutDetailsKeepsItsBytes) {
  // Two passes, without and with limits; each pass ends by reopening the fixture's store, which
  // the next pass saves from.
  for (const bool withLimits : {false, true}) {
    SCOPED_TRACE(withLimits ? "with limits" : "without limits");
    // Empty limits mean no limit fields are written.
    store.Details().SetLimits(withLimits ? SampleLimits() : ThicknessLimits{});
    store.SaveProject();
    const QByteArray before = ReadAll(path);
    // Without details the description packet holds the description's fields and the limits' alone.
    std::vector<QString> expected = {QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Comment")};
    if (withLimits)
      for (const TFieldDef& def : LimitFieldDefs()) expected.push_back(def.Name);
    EXPECT_EQ(FieldNamesOf(DescPacketOf(before)), expected);

    TMainDataModule reader;
    ASSERT_TRUE(reader.OpenProject(path));
    EXPECT_TRUE(reader.Details().ReportDetails().IsEmpty());
    // Moving the cursor is no change, so the save must reproduce the same bytes.
    reader.cdsVELK().Last();  // moving about changes nothing
    reader.SaveProject();
    EXPECT_EQ(ReadAll(path), before);

    reader.Details().SetReportDetails(SampleDetails());
    reader.SaveProject();
    EXPECT_NE(ReadAll(path), before);
    // Clearing the details must bring back the exact earlier bytes, so no empty detail fields may
    // remain in the file.
    reader.Details().SetReportDetails({});
    reader.SaveProject();
    EXPECT_EQ(ReadAll(path), before);
    reader.CloseProject();
    // The reader has closed the file, so the fixture's store takes it up again for the next pass.
    ASSERT_TRUE(store.OpenProject(path));
  }
}

TEST_F(ReportDetailsFileTest, DetailsRoundTripAfterTheFieldsBeforeThem) {
  store.Details().SetLimits(SampleLimits());
  store.Details().SetReportDetails(SampleDetails());
  store.SaveProject();

  // Expected order: the description's own fields, then the limit fields, then the detail fields.
  std::vector<QString> expected = {QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Comment")};
  for (const TFieldDef& def : LimitFieldDefs()) expected.push_back(def.Name);
  for (const TFieldDef& def : ReportDetailFieldDefs()) expected.push_back(def.Name);
  EXPECT_EQ(FieldNamesOf(DescPacketOf(ReadAll(path))), expected);

  TMainDataModule reader;
  ASSERT_TRUE(reader.OpenProject(path));
  EXPECT_EQ(reader.Details().ReportDetails(), SampleDetails());
  EXPECT_EQ(reader.Details().Limits(), SampleLimits());
  EXPECT_EQ(reader.cdsDesc().AsString(cdsDescComment), QStringLiteral("Обследование 2013 г."));
  EXPECT_EQ(reader.MeasurementCount(), 3);

  // Details alone, without limits, come back as well; a detail left unset stays unset.
  ReportDetailValues some;
  some.inspector = QStringLiteral("Сидоров");
  // Limits are cleared while one detail stays set, so details are written without limits before
  // them.
  reader.Details().SetLimits({});
  reader.Details().SetReportDetails(some);
  reader.SaveProject();
  reader.CloseProject();
  // Closing the project clears the details held in memory.
  EXPECT_TRUE(reader.Details().ReportDetails().IsEmpty());
  ASSERT_TRUE(reader.OpenProject(path));
  // The three values left unset come back as empty strings, not as anything else.
  EXPECT_EQ(reader.Details().ReportDetails(), some);
  EXPECT_TRUE(reader.Details().Limits().IsEmpty());
}

// The standard and the qualifications are further fields, written only when one of them is set: a
// project with the first details alone keeps its fields; with both, all come back.
TEST_F(ReportDetailsFileTest, QualificationsAreFurtherFieldsWrittenWhenSet) {
  // Holds only the three qualification values; the first four details stay empty.
  ReportDetailValues qualified;
  qualified.standard = QStringLiteral("ГОСТ Р 55614-2013");
  qualified.checkerLevel = QStringLiteral("III");
  qualified.inspectorCertificate = QStringLiteral("0123-45");
  const std::vector<QString> base = {QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Comment")};
  // Takes the vector by value and returns the extended copy, so base is never changed and calls
  // can be nested.
  const auto names = [](std::vector<QString> names, const std::vector<TFieldDef>& defs) {
    for (const TFieldDef& def : defs) names.push_back(def.Name);
    return names;
  };
  ReportDetailValues both = SampleDetails();
  both.standard = qualified.standard;
  both.checkerLevel = qualified.checkerLevel;
  both.inspectorCertificate = qualified.inspectorCertificate;
  const struct {
    const char* label;
    ReportDetailValues details;
    std::vector<QString> fields;
  } cases[] = {
      {"first details only", SampleDetails(), names(base, ReportDetailFieldDefs())},
      {"qualifications only", qualified, names(base, ReportQualificationFieldDefs())},
      {"both", both, names(names(base, ReportDetailFieldDefs()), ReportQualificationFieldDefs())},
  };
  // Each case is saved over the previous one, so the field list also shows that fields from the
  // earlier case are dropped when unset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    store.Details().SetReportDetails(c.details);
    store.SaveProject();
    EXPECT_EQ(FieldNamesOf(DescPacketOf(ReadAll(path))), c.fields);
    store.CloseProject();
    ASSERT_TRUE(store.OpenProject(path));
    EXPECT_EQ(store.Details().ReportDetails(), c.details);
  }
}

// The fields are found by name: another program's fields before, between or after them, or the
// details in another order, change nothing.
TEST_F(ReportDetailsFileTest, FieldsAreFoundByName) {
  // Built layout: three description fields, then PointLabels at 3, details[3] at 4, Other at 5,
  // details[1] at 6 and details[0] at 7.
  std::vector<TFieldDef> defs = DescFieldDefs();
  const std::vector<TFieldDef> details = ReportDetailFieldDefs();
  defs.push_back({QStringLiteral("PointLabels"), TFieldKind::Memo, 0});
  defs.push_back(details[3]);
  defs.push_back({QStringLiteral("Other"), TFieldKind::Integer, 0});
  defs.push_back(details[1]);
  defs.push_back(details[0]);
  TDataSet desc;
  desc.SetFieldDefs(defs);
  desc.CreateDataSet();
  desc.Append();
  desc.SetValue(cdsDescName, QStringLiteral("VELK-R7"));
  desc.SetValue(cdsDescVersion, 65537);
  // The gauge serial goes to 4 and the object to 6; details[0], the organisation at 7, is left
  // unset and must read as empty.
  desc.SetValue(3, QStringLiteral("[]"));
  desc.SetValue(4, QStringLiteral("R7-9"));
  desc.SetValue(5, 7);
  desc.SetValue(6, QStringLiteral("Котёл"));
  desc.Post();
  TMainDataModule reader;
  // A project image is the counted description packet followed by the counted measurement packet.
  ReadProjectImage(reader, Counted(desc.SaveToPacket()) + Counted(store.cdsVELK().SaveToPacket()));
  EXPECT_EQ(reader.Details().ReportDetails(),
            (ReportDetailValues{QString(), QStringLiteral("Котёл"), QString(), QStringLiteral("R7-9")}));
}

TEST_F(ReportDetailsFileTest, ADetailFieldOfAnotherKindMakesTheFileUnreadable) {
  std::vector<TFieldDef> defs = DescFieldDefs();
  // The inspector's field name with an Integer kind instead of its own.
  defs.push_back({ReportDetailFieldDefs()[2].Name, TFieldKind::Integer, 0});
  TDataSet desc;
  desc.SetFieldDefs(defs);
  desc.CreateDataSet();
  desc.Append();
  desc.SetValue(cdsDescName, QStringLiteral("VELK-R7"));
  // Index 3 is that mistyped field.
  desc.SetValue(3, 5);
  desc.Post();
  WriteAll(path + QStringLiteral(".bad.cdsm"), Counted(desc.SaveToPacket()) + Counted(store.cdsVELK().SaveToPacket()));
  TMainDataModule reader;
  EXPECT_FALSE(reader.OpenProject(path + QStringLiteral(".bad.cdsm")));
  EXPECT_TRUE(reader.LastError().contains(QStringLiteral("реквизитов")));
  // A failed open leaves no details behind.
  EXPECT_TRUE(reader.Details().ReportDetails().IsEmpty());
}

TEST_F(ReportDetailsFileTest, ASetIsOneChangeAndARevertBringsTheFileBack) {
  const uint32_t before = store.ChangeCount();
  store.Details().SetReportDetails(SampleDetails());
  EXPECT_TRUE(store.IsModified());
  EXPECT_NE(store.ChangeCount(), before);
  const uint32_t after = store.ChangeCount();
  // The same details, also as typed with blanks, are no change.
  ReportDetailValues same = SampleDetails();
  // A leading blank and a trailing line break normalise away, so these details equal the ones
  // already set.
  same.inspector = QStringLiteral(" ") + same.inspector + QStringLiteral("\n");
  store.Details().SetReportDetails(same);
  EXPECT_EQ(store.ChangeCount(), after);

  // Discarding drops the unsaved details; the file from the fixture's save has none.
  store.DiscardProject();
  EXPECT_TRUE(store.Details().ReportDetails().IsEmpty());
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_TRUE(store.Details().ReportDetails().IsEmpty());
  EXPECT_FALSE(store.IsModified());

  TMainDataModule closed;
  // Setting details without an open project throws.
  EXPECT_THROW(closed.Details().SetReportDetails(SampleDetails()), std::runtime_error);
}

TEST_F(ReportDetailsFileTest, ADetailLongerThanALineIsRefusedWhenSetAndCutWhenAFileBringsIt) {
  ReportDetailValues details = SampleDetails();
  // Exactly the maximum length is accepted.
  details.object = QString(kReportDetailMaxLength, QLatin1Char('x'));
  store.Details().SetReportDetails(details);  // as long as it may be
  EXPECT_EQ(store.Details().ReportDetails().object.size(), kReportDetailMaxLength);
  details.object += QLatin1Char('x');
  try {
    // One character over throws a message naming the field and the limit, and leaves the earlier
    // value in place.
    store.Details().SetReportDetails(details);
    ADD_FAILURE() << "a detail one character too long was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()),
              QStringLiteral("Реквизит отчёта «Объект» длиннее %1 символов").arg(kReportDetailMaxLength));
  }
  EXPECT_EQ(store.Details().ReportDetails().object.size(), kReportDetailMaxLength)
      << "the refused details changed nothing";

  // A file written elsewhere with a detail of 20 MB: opened, the detail cut to one line's length.
  std::vector<TFieldDef> defs = DescFieldDefs();
  const std::vector<TFieldDef> extra = ReportDetailFieldDefs();
  defs.insert(defs.end(), extra.begin(), extra.end());
  TDataSet desc;
  desc.SetFieldDefs(defs);
  desc.CreateDataSet();
  desc.Append();
  desc.SetValue(cdsDescName, QStringLiteral("VELK-R7"));
  desc.SetValue(cdsDescVersion, 65537);
  // Index 3 is details[0], the organisation, here 20 Mi characters long; index 5 is the inspector.
  desc.SetValue(3, QString(20 * 1024 * 1024, QChar(u'Ж')));
  desc.SetValue(5, QStringLiteral("Петров П. П."));
  desc.Post();
  const QString huge = path + QStringLiteral(".huge.cdsm");
  WriteAll(huge, Counted(desc.SaveToPacket()) + Counted(store.cdsVELK().SaveToPacket()));
  TMainDataModule reader;
  ASSERT_TRUE(reader.OpenProject(huge)) << reader.LastError().toStdString();
  const QString organisation = reader.Details().ReportDetails().organisation;
  // The cut value, with its closing ellipsis, is exactly the maximum length.
  EXPECT_EQ(organisation.size(), kReportDetailMaxLength);
  EXPECT_TRUE(organisation.endsWith(QChar(0x2026))) << "the cut shows";
  EXPECT_EQ(reader.Details().ReportDetails().inspector, QStringLiteral("Петров П. П."));
  // Cutting a value while opening does not count as a change.
  EXPECT_FALSE(reader.IsModified());
}
