// An object's template for its next survey: made from a survey, kept on both engines, given to a new project, its
// labels handed out in order, and a download checked against it.
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "common/CaseNames.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "history/ObjectTemplate.h"

namespace velk {
namespace {

using testing::At;
using testing::EngineCase;
using testing::kEngines;
using testing::NameFromLabel;
using testing::TestDatabase;

// Every test of this file uses this object name, and the store tests need the object to exist
// under it.
const QString kDrum = QStringLiteral("Барабан котла БКЗ-75");

// Only the label, the material and the time differ between readings. The thickness, accuracy and
// number are fixed.
HistoryReading Reading(const QString& label, const QString& material, TDateTime when = At(2025, 6, 2)) {
  HistoryReading r;
  r.label = label;
  r.material = material;
  r.DateTime = when;
  r.H = 0.012;
  r.Accuracy = 2;
  r.Number = 1;
  return r;
}

// Five readings in the order Б2, А1, Б2, no label, штуцер, with a project limit and one material
// limit of Сталь 22К.
NewSurvey DrumSurvey() {
  NewSurvey s;
  s.object = kDrum;
  s.projectFile = QStringLiteral("/data/drum-2025.cdsm");
  s.limits.project = {20.0, 16.0};
  s.limits.materials = {{QStringLiteral("Сталь 22К"), {std::nullopt, 17.5}}};
  // A point measured twice is one point of the template; a reading without a label is none.
  for (const QString& label :
       {QStringLiteral("Б2"), QStringLiteral("А1"), QStringLiteral("Б2"), QString(), QStringLiteral("штуцер")})
    s.readings.push_back(Reading(label, QStringLiteral("Сталь 22К")));
  return s;
}

TEST(ObjectTemplateOfSurvey, EachLabelOnceInTheOrderOfItsFirstReadingWithItsGridPlace) {
  // Б2 comes first because its first reading comes first. It appears once though it was measured
  // twice, the unlabelled reading is skipped, and a label splits into a grid place: Б2 gives Б and
  // 2, while штуцер has no number, so its place is empty.
  const ObjectTemplate t = TemplateOfSurvey(DrumSurvey(), {{QStringLiteral("ReportObject"), kDrum}});
  const std::vector<TemplatePoint> expected = {
      {QStringLiteral("Б2"), QStringLiteral("Сталь 22К"), QStringLiteral("Б"), 2},
      {QStringLiteral("А1"), QStringLiteral("Сталь 22К"), QStringLiteral("А"), 1},
      {QStringLiteral("штуцер"), QStringLiteral("Сталь 22К"), QString(), std::nullopt},
  };
  EXPECT_EQ(t.points, expected);
  // The template carries the survey's limits unchanged.
  EXPECT_EQ(t.limits, DrumSurvey().limits);
  // 3 points, 2 limits (the project's and the one material's set in DrumSurvey), and 1 detail, the
  // one passed in.
  EXPECT_EQ(TemplateSummary(t), QStringLiteral("точек: 3, допусков: 2, реквизитов: 1"));
}

// The details an object keeps are the project's detail fields by name, whichever they are, but for those of each
// survey (who measured, the gauge, the qualifications).
TEST(ObjectTemplateDetails, EveryDetailButTheSurveysOwnIsKeptByItsFieldName) {
  // Fills both the object's details and those belonging to one survey: the inspector, the gauge
  // serial and the inspector level.
  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Теплоконтроль»");
  details.object = kDrum;
  details.inspector = QStringLiteral("Петров И. С.");
  details.gaugeSerial = QStringLiteral("R7-0042");
  details.standard = QStringLiteral("ГОСТ Р 55614-2013");
  details.inspectorLevel = QStringLiteral("II");
  // Only the organisation, the object and the standard come out, in that order, each under its
  // field name.
  const std::vector<NamedDetail> named = ObjectDetailsOf(details);
  const std::vector<NamedDetail> expected = {{QStringLiteral("ReportOrganisation"), details.organisation},
                                             {QStringLiteral("ReportObject"), kDrum},
                                             {QStringLiteral("ReportStandard"), details.standard}};
  EXPECT_EQ(named, expected);

  // Put into another survey's details: its own inspector stays; an unknown name is left out.
  ReportDetailValues next;
  next.inspector = QStringLiteral("Иванова А. В.");
  std::vector<NamedDetail> withUnknown = named;
  withUnknown.emplace_back(QStringLiteral("NoSuchField"), QStringLiteral("x"));
  withUnknown.emplace_back(QStringLiteral("ReportInspector"), QStringLiteral("Петров И. С."));
  // Merging fills in the object's details but keeps next's own inspector, though the list also
  // carries ReportInspector. The unknown name changes nothing, and the inspector level stays
  // empty.
  const ReportDetailValues merged = WithObjectDetails(next, withUnknown);
  EXPECT_EQ(merged.organisation, details.organisation);
  EXPECT_EQ(merged.object, kDrum);
  EXPECT_EQ(merged.standard, details.standard);
  EXPECT_EQ(merged.inspector, QStringLiteral("Иванова А. В."));
  EXPECT_TRUE(merged.inspectorLevel.isEmpty());
}

// given lists the expected (row index, label) pairs. rowsLeft is the number of rows still without
// a label and labelsLeft the number of template labels unused.
struct LabellingCase {
  const char* Label;
  std::vector<QString> rows;       // the rows' labels before
  std::vector<QString> template_;  // the template's labels in order
  std::vector<std::pair<int, QString>> given;
  int rowsLeft;
  int labelsLeft;
};
// Lets gtest print a case by its label.
void PrintTo(const LabellingCase& c, std::ostream* os) {
  *os << c.Label;
}

class TemplateLabellingCases : public ::testing::TestWithParam<LabellingCase> {};

// The template gets one point per label, all of the same material, and only the labels matter
// here.
TEST_P(TemplateLabellingCases, RowsWithoutALabelTakeTheUnusedLabelsInOrder) {
  const LabellingCase& c = GetParam();
  ObjectTemplate t;
  for (const QString& label : c.template_) t.points.push_back({label, QStringLiteral("Сталь"), {}, {}});
  const TemplateLabelling labelling = LabelsFromTemplate(c.rows, t);
  EXPECT_EQ(labelling.labels, c.given);
  EXPECT_EQ(labelling.rowsLeft, c.rowsLeft);
  EXPECT_EQ(labelling.labelsLeft, c.labelsLeft);
}

// In "labels typed already are skipped", row 0 already holds A2, so rows 1 and 2 take A1 and A3 in
// template order. In "nothing to label", A2 stays unused, so labelsLeft is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateLabellingCases,
    ::testing::Values(
        LabellingCase{
            "as many readings as points", {"", "", ""}, {"A1", "A2", "A3"}, {{0, "A1"}, {1, "A2"}, {2, "A3"}}, 0, 0},
        LabellingCase{"more readings than points", {"", "", ""}, {"A1", "A2"}, {{0, "A1"}, {1, "A2"}}, 1, 0},
        LabellingCase{"fewer readings than points", {""}, {"A1", "A2"}, {{0, "A1"}}, 0, 1},
        LabellingCase{
            "labels typed already are skipped", {"A2", "", ""}, {"A1", "A2", "A3"}, {{1, "A1"}, {2, "A3"}}, 0, 0},
        LabellingCase{"nothing to label", {"A1"}, {"A1", "A2"}, {}, 0, 1}),
    NameFromLabel<&LabellingCase::Label>());

TEST(TemplateMisfitsTest, SaysWhatDoesNotFitAndNothingWhenItFits) {
  ObjectTemplate t;
  for (int i = 1; i <= 3; ++i) t.points.push_back({QStringLiteral("A%1").arg(i), QStringLiteral("Сталь 20"), {}, {}});
  const std::vector<QString> steel(3, QStringLiteral("Сталь 20"));
  // The dates span 2 June 9:00 to 3 June 11:00, well inside 31 days.
  const std::vector<TDateTime> oneDay = {At(2025, 6, 2, 9), At(2025, 6, 2, 10), At(2025, 6, 3, 11)};
  EXPECT_TRUE(TemplateMisfits(t, 3, steel, oneDay, 31).isEmpty());
  // 28 February to 1 June 2013 is 1 + 31 + 30 + 31 = 93 days, more than 31. 249 readings do not
  // match 3 points, and Медь is not a material of the template.
  const QStringList all = TemplateMisfits(t, 249, {QStringLiteral("Медь"), QStringLiteral("Сталь 20")},
                                          {At(2013, 2, 28), At(2013, 6, 1)}, 31);
  ASSERT_EQ(all.size(), 3) << all.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(all[0], QStringLiteral("измерений в проекте 249, а точек у объекта 3"));
  EXPECT_EQ(all[1], QStringLiteral("материалов нет в шаблоне объекта: «Медь»"));
  EXPECT_EQ(all[2], QStringLiteral("даты измерений расходятся на 93 дн. (больше 31)"));
  // A template without points or materials says nothing about them.
  EXPECT_TRUE(TemplateMisfits(ObjectTemplate{}, 249, {QStringLiteral("Медь")}, {}, 31).isEmpty());
}

// Each test gets a database of the engine in its parameter.
class ObjectTemplateStoreTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  TestDatabase db_{GetParam().Engine};
};

TEST_P(ObjectTemplateStoreTest, ATemplateComesBackAsItWasSavedAndReplacesTheOldOne) {
  if (!db_.Ready()) return;
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  // The object must exist before it can have a template. Loading or saving one for an unknown
  // object throws below.
  HistoryStore(database).AddSurvey(DrumSurvey());
  ObjectTemplates templates(database);
  // A fresh object has an empty template and no interval.
  EXPECT_TRUE(templates.Load(kDrum).IsEmpty()) << "an object starts without one";
  EXPECT_FALSE(templates.Interval(kDrum));
  ObjectTemplate t = TemplateOfSurvey(DrumSurvey(), {{QStringLiteral("ReportObject"), kDrum},
                                                     {QStringLiteral("ReportCustomer"), QStringLiteral("ТЭЦ-2")}});
  templates.Save(kDrum, t);
  EXPECT_EQ(templates.Load(kDrum), t);
  // Saving a shorter template replaces the old one entirely; nothing of the old points, limits or
  // details is kept.
  t.points.pop_back();
  t.limits.materials.clear();
  t.details.pop_back();
  templates.Save(kDrum, t);
  EXPECT_EQ(templates.Load(kDrum), t);
  // The interval is kept apart from the template, so saving a template does not touch it and
  // setting it leaves the template as it was.
  templates.SetInterval(kDrum, 4);
  EXPECT_EQ(templates.Interval(kDrum), 4.0);
  EXPECT_EQ(templates.Load(kDrum), t) << "the interval is no part of what a survey replaces";
  EXPECT_THROW(templates.Load(QStringLiteral("Нет такого")), HistoryError);
  EXPECT_THROW(templates.Save(QStringLiteral("Нет такого"), t), HistoryError);
}

// A history of the first version with a survey in it gains the templates and intervals, empty, and keeps the survey.
TEST_P(ObjectTemplateStoreTest, AHistoryOfTheFirstVersionKeepsItsSurveysAndGainsEmptyTemplates) {
  if (!db_.Ready()) return;
  {
    auto admin = db_.Admin();
    // Applies schema step 1 only and writes one object, survey and reading by raw SQL, as a
    // first-version program would have stored them.
    for (const QString& statement : SchemaStep(1, DialectFor(GetParam().Engine))) admin->Exec(statement);
    admin->Exec(QStringLiteral("UPDATE history_schema SET version = 1"));
    admin->Exec(
        QStringLiteral("INSERT INTO objects (name, description, created_at) VALUES ('%1', '', 'x')").arg(kDrum));
    admin->Exec(
        QStringLiteral("INSERT INTO surveys (object_id, reading_count, project_file, added_by, added_at, "
                       "content_key, minimum_mm) VALUES ((SELECT id FROM objects), 1, 'old.cdsm', 'i', 'x', "
                       "'k', 16)"));
    admin->Exec(
        QStringLiteral("INSERT INTO readings (survey_id, row_no, object_id, point_label, material, "
                       "measured_at, thickness_m, comment) VALUES ((SELECT id FROM surveys), 1, "
                       "(SELECT id FROM objects), 'А1', 'Сталь', 45000.5, 0.0125, '')"));
  }
  // Opening upgrades the database to the current version.
  HistoryDatabase database(ParseHistoryDsn(db_.Dsn()));
  EXPECT_EQ(database.SchemaVersion(), kHistorySchemaVersion);
  HistoryStore store(database);
  const std::vector<HistorySurvey> surveys = store.LoadSurveys(kDrum);
  ASSERT_EQ(surveys.size(), 1u);
  ASSERT_EQ(surveys[0].readings.size(), 1u);
  EXPECT_EQ(surveys[0].readings[0].label, QStringLiteral("А1"));
  // The survey's minimum_mm of 16 comes back as the project minimum 16.0.
  EXPECT_EQ(surveys[0].limits.project.minimum, 16.0);
  ObjectTemplates templates(database);
  EXPECT_TRUE(templates.Load(kDrum).IsEmpty());
  // The upgraded object has no interval until one is set, and the value set then shows up in
  // Objects().
  EXPECT_FALSE(store.Objects().front().intervalYears);
  templates.SetInterval(kDrum, 2.5);
  EXPECT_EQ(store.Objects().front().intervalYears, 2.5);
}

// Runs the template store tests on each engine in kEngines, named by its label.
INSTANTIATE_TEST_SUITE_P(Engines, ObjectTemplateStoreTest, ::testing::ValuesIn(kEngines),
                         NameFromLabel<&EngineCase::Label>());

}  // namespace
}  // namespace velk
