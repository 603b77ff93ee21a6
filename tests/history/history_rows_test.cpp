// A survey added to the history keeps what the project row holds, nulls included, and a comparison of the
// history shows a reading with the decimals the grid showed it with.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/ProjectSupport.h"
#include "history/HistoryComparison.h"
#include "history/HistoryStore.h"
#include "project/MainDataModule.h"

using namespace velk;

namespace {

TEST(HistoryRows, NullsStayNullAndMissingAccuracyIsShownAsInTheGrid) {
  QTemporaryDir dir;
  TMainDataModule store;
  ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, dir.filePath(QStringLiteral("p.cdsm"))));
  TDataSet& ds = store.cdsVELK();
  ds.Append();
  ds.SetValue(cdsVELKDateTime, velk::testing::At(2024, 3, 1));
  ds.SetValue(cdsVELKH, 0.0125);
  ds.SetValue(cdsVELKComment, QStringLiteral("у шва"));
  ds.Post();

  HistorySurvey history;
  history.readings = NewSurveyFromStore(store).readings;
  ASSERT_EQ(history.readings.size(), 1u);
  const HistoryReading& reading = history.readings[0];
  EXPECT_EQ(reading.Number, std::nullopt);
  EXPECT_EQ(reading.Accuracy, std::nullopt);
  EXPECT_EQ(reading.velocity, std::nullopt);
  EXPECT_EQ(reading.transducer, std::nullopt);
  EXPECT_EQ(reading.comment, QStringLiteral("у шва"));

  const std::vector<Survey> compared = ComparisonSurveys({history});
  ASSERT_EQ(compared.at(0).rows.size(), 1u);
  const SurveyRow& row = compared[0].rows[0];
  const RegionalSeparators comma;
  EXPECT_EQ(TMainDataModule::ThicknessText(row.Accuracy, row.millimetres / 1000.0, comma),
            store.FieldText(0, cdsVELKH, comma));
}

TEST(HistoryRows, UnreadableProjectIsTheProjectReadError) {
  QTemporaryDir dir;
  EXPECT_THROW(NewSurveyFromFile(dir.filePath(QStringLiteral("none.cdsm"))), ProjectReadError);
}

}  // namespace
