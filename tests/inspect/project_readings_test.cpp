// The inspector's readings and the survey of a comparison are built from the same read of the project: they
// agree with the grid on every row, the rows without an "Accuracy" or a thickness included.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "common/ProjectSupport.h"
#include "inspect/Corrosion.h"
#include "inspect/Readings.h"
#include "project/MainDataModule.h"

using namespace velk;

namespace {

// Writes four rows to a fresh project, then reads them twice, once as inspector readings and once
// as a survey. Each row's thickness is formatted from both results and compared with the grid's
// own text, so the two reads can't drift apart.
TEST(ProjectReadings, ReadingsSurveyAndGridAgreeOnEveryRow) {
  QTemporaryDir dir;
  TMainDataModule store;
  ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, dir.filePath(QStringLiteral("p.cdsm"))));
  TDataSet& ds = store.cdsVELK();
  // Row dates are 1 March 2024 plus the row number, so the rows sort in number order. Accuracy and
  // thickness are set only when given; otherwise those fields stay empty.
  const auto add = [&ds](int32_t number, std::optional<int32_t> accuracy, std::optional<double> h) {
    ds.Append();
    ds.SetValue(cdsVELKDateTime, velk::testing::At(2024, 3, 1) + number);
    ds.SetValue(cdsVELKNumber, number);
    ds.SetValue(cdsVELKStuffName, QStringLiteral("Сталь"));
    if (accuracy) ds.SetValue(cdsVELKAccuracy, *accuracy);
    if (h) ds.SetValue(cdsVELKH, *h);
    ds.Post();
  };
  add(1, std::nullopt, 0.0125);  // no accuracy
  add(2, 3, 0.0125);
  add(3, 25, 0.01234);  // out of range: shown with 2 decimals
  add(4, 1, std::nullopt);
  store.Details().SetPointLabels({{1, QStringLiteral("А")}});

  const Readings readings = ReadReadings(store);
  const Survey survey = SurveyFromStore(store, QStringLiteral("p"));
  const RegionalSeparators comma;
  ASSERT_EQ(readings.size(), 4);
  ASSERT_EQ(survey.rows.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const SurveyRow& row = survey.rows[static_cast<size_t>(i)];
    EXPECT_EQ(readings.Accuracy[static_cast<size_t>(i)], row.Accuracy);
    // An empty grid text marks a row with no thickness. Readings must then report none, and the
    // survey must hold NaN millimetres.
    const QString grid = store.FieldText(i, cdsVELKH, comma);
    if (grid.isEmpty()) {
      EXPECT_FALSE(readings.HasThickness(i));
      EXPECT_TRUE(std::isnan(row.millimetres));
      continue;
    }
    // Survey rows are in millimetres, while the grid and the readings' H hold a thousandth of
    // that: 12.5 mm is stored as 0.0125.
    EXPECT_EQ(TMainDataModule::ThicknessText(row.Accuracy, row.millimetres / 1000.0, comma), grid);
    EXPECT_EQ(TMainDataModule::ThicknessText(readings.Accuracy[static_cast<size_t>(i)],
                                             readings.H[static_cast<size_t>(i)], comma),
              grid);
  }
  // A row with no accuracy appears in the survey as accuracy 0.
  EXPECT_EQ(survey.rows[0].Accuracy, 0);
  EXPECT_EQ(survey.rows[1].label, QStringLiteral("А"));
  EXPECT_EQ(readings.materials, std::vector<QString>{QStringLiteral("Сталь")});
}

// A file that does not exist must fail with the same error type as a failed project read.
TEST(ProjectReadings, SurveyFileErrorIsTheProjectReadError) {
  QTemporaryDir dir;
  EXPECT_THROW(ReadSurveyFile(dir.filePath(QStringLiteral("none.cdsm"))), ProjectReadError);
}

}  // namespace
