// The grid's filter: which rows its terms pass, and the filtered rows following the store's changes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "common/CaseNames.h"
#include "common/FilterProject.h"
#include "common/ProjectSupport.h"
#include "project/FilteredRowsModel.h"
#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"
#include "project/ProjectUndo.h"
#include "project/RowFilter.h"

using namespace velk;
using velk::testing::CreateAndOpenProject;
using velk::testing::FilterCase;
using velk::testing::FilterCases;

namespace {

class FilterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(CreateAndOpenProject(store_, dir_.filePath(QStringLiteral("p.cdsm"))));
    velk::testing::FillFilterProject(store_);
  }

  // The gauge numbers of rows at store positions (0 for the row without a number).
  std::vector<int> NumbersAt(const std::vector<int>& positions) const {
    std::vector<int> numbers;
    for (int position : positions) {
      const TFieldValue value = store_.cdsVELK().ValueAt(position, cdsVELKNumber);
      numbers.push_back(std::holds_alternative<int32_t>(value) ? std::get<int32_t>(value) : 0);
    }
    return numbers;
  }

  QTemporaryDir dir_;
  TMainDataModule store_;
};

class RowMatcherTest : public FilterStoreTest, public ::testing::WithParamInterface<FilterCase> {};

}  // namespace

// The rows are read column by column for a whole pass and one by one for a row that changed: both
// readings pass the same rows.
TEST_P(RowMatcherTest, PassesExactlyTheRowsOfTheCase) {
  const FilterCase& c = GetParam();
  RowMatcher matcher(store_, c.Terms());
  const std::vector<int> all = matcher.MatchingRows();
  EXPECT_EQ(NumbersAt(all), c.numbers) << "a pass over every row";
  std::vector<int> oneByOne;
  for (int position = 0; position < store_.MeasurementCount(); ++position)
    if (matcher.Matches(position)) oneByOne.push_back(position);
  EXPECT_EQ(oneByOne, all) << "row by row";
  EXPECT_FALSE(matcher.Matches(-1));
  EXPECT_FALSE(matcher.Matches(store_.MeasurementCount()));
}

INSTANTIATE_TEST_SUITE_P(Cases, RowMatcherTest, ::testing::ValuesIn(FilterCases()),
                         velk::testing::NameFromLabel<&FilterCase::label>());

TEST_F(FilterStoreTest, TypingOnLooksOnlyThroughTheRowsTheShorterTextLeft) {
  RowFilterTerms shorter;
  shorter.text = QStringLiteral("у");
  RowFilterTerms longer = shorter;
  longer.text = QStringLiteral("У-1");
  ASSERT_TRUE(longer.Narrows(shorter));
  const std::vector<int> wide = RowMatcher(store_, shorter).MatchingRows();
  EXPECT_EQ(RowMatcher(store_, longer).MatchingRows(&wide), RowMatcher(store_, longer).MatchingRows());
  EXPECT_EQ(NumbersAt(RowMatcher(store_, longer).MatchingRows()), (std::vector<int>{1, 4, 8}));

  RowFilterTerms other = longer;
  other.choice = RowChoice::Commented;
  EXPECT_FALSE(other.Narrows(shorter)) << "another choice may pass rows the first one hid";
  RowFilterTerms edited = shorter;
  edited.text = QStringLiteral("т");
  EXPECT_FALSE(edited.Narrows(shorter)) << "a text changed, not grown";
  EXPECT_TRUE(RowFilterTerms{}.IsEmpty());
  EXPECT_TRUE(RowFilterTerms{QStringLiteral("   ")}.IsEmpty()) << "blanks find nothing in particular";
}

// --- The filtered rows follow the store ------------------------------------------------------------

namespace {

class FilteredRowsTest : public FilterStoreTest {
 protected:
  void SetUp() override {
    FilterStoreTest::SetUp();
    model_ = std::make_unique<MeasurementTableModel>(store_);
    model_->setPointColumnRequested(true);
    shown_ = std::make_unique<FilteredRowsModel>(store_, *model_);
    // Checks every signal and answer of the filtered model as a view would rely on them.
    tester_ =
        std::make_unique<QAbstractItemModelTester>(shown_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }

  // What the filtered model shows must be what a fresh pass over the store passes, row for row, cell for cell.
  void ExpectShowsWhatTheTermsPass() {
    const std::vector<int> expected = RowMatcher(store_, shown_->Terms()).MatchingRows();
    ASSERT_EQ(shown_->rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < shown_->rowCount(); ++row) {
      ASSERT_EQ(shown_->StorePosition(row), expected[row]) << "row " << row;
      EXPECT_EQ(shown_->ShownRow(expected[row]), row);
      for (int column = 0; column < shown_->columnCount(); ++column)
        EXPECT_EQ(shown_->index(row, column).data(), model_->index(expected[row], column).data());
    }
  }

  std::unique_ptr<MeasurementTableModel> model_;
  std::unique_ptr<FilteredRowsModel> shown_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

}  // namespace

TEST_F(FilteredRowsTest, WithoutTermsEveryRowIsShownAsTheStoreHasIt) {
  EXPECT_FALSE(shown_->IsFiltering());
  EXPECT_EQ(shown_->rowCount(), velk::testing::kFilterProjectRows);
  EXPECT_EQ(shown_->StorePosition(4), 4);
  RowFilterTerms terms;
  terms.choice = RowChoice::Commented;
  shown_->SetTerms(terms);
  EXPECT_TRUE(shown_->IsFiltering());
  EXPECT_EQ(shown_->TotalCount(), velk::testing::kFilterProjectRows);
  ExpectShowsWhatTheTermsPass();
  shown_->SetTerms({});
  EXPECT_EQ(shown_->rowCount(), velk::testing::kFilterProjectRows);
  EXPECT_EQ(shown_->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата, время"));
}

// Rows deleted, added, changed and put back by undo, shown and hidden, before and after the rows shown.
TEST_F(FilteredRowsTest, RowsDeletedAddedEditedAndUndoneAreShownOrHiddenAtOnce) {
  ProjectUndo undo(store_);
  RowFilterTerms terms;
  terms.text = QStringLiteral("у-");
  shown_->SetTerms(terms);
  ExpectShowsWhatTheTermsPass();
  TDataSet& ds = store_.cdsVELK();

  const auto deleteAt = [&](int position) {
    ds.First();
    ds.MoveBy(position);
    ds.Delete();
  };
  deleteAt(0);  // shown: label "У-1"
  ExpectShowsWhatTheTermsPass();
  deleteAt(1);  // hidden, between shown rows
  ExpectShowsWhatTheTermsPass();
  undo.Undo();
  ExpectShowsWhatTheTermsPass();
  undo.Undo();
  ExpectShowsWhatTheTermsPass();

  // A comment typed that holds the text shows its row; cleared, it hides it again.
  ds.First();
  ds.MoveBy(6);  // number 7
  ds.Edit();
  ds.SetValue(cdsVELKComment, QStringLiteral("у-7 осмотреть"));
  ds.Post();
  ExpectShowsWhatTheTermsPass();
  EXPECT_GE(shown_->ShownRow(6), 0);
  ds.Edit();
  ds.SetValue(cdsVELKComment, QString());
  ds.Post();
  ExpectShowsWhatTheTermsPass();
  EXPECT_EQ(shown_->ShownRow(6), -1);

  // One row added on its own, and many at once (an import), before and after the rows shown.
  TMeasurement early;
  early.DateTime = 40000;
  early.Number = 1;
  early.StuffName = QStringLiteral("у-сплав");
  early.Accuracy = 2;
  early.H = 0.005;
  ASSERT_TRUE(store_.AddMeasurement(early));
  ExpectShowsWhatTheTermsPass();
  EXPECT_EQ(shown_->StorePosition(0), 0) << "the new first row passes";
  NewRow late;
  late.measurement = early;
  late.measurement.DateTime = 46000;
  late.measurement.StuffName = QStringLiteral("Сталь");
  late.label = QStringLiteral("У-40");
  NewRow hidden = late;
  hidden.measurement.Number = 2;
  hidden.label.clear();
  ASSERT_EQ(store_.AddRows({late, hidden}, QStringLiteral("Импорт")).added, 2);
  ExpectShowsWhatTheTermsPass();

  // A label set or removed counts once the event loop turns.
  store_.Details().SetPointLabels({{8, QStringLiteral("У-8")}, {2, QString()}});
  QCoreApplication::processEvents();
  ExpectShowsWhatTheTermsPass();

  // Limits changed under a choice by limits.
  terms = {};
  terms.choice = RowChoice::BelowMinimum;
  shown_->SetTerms(terms);
  ThicknessLimits limits = store_.Details().Limits();
  limits.project.minimum = 9.5;
  store_.Details().SetLimits(limits);
  QCoreApplication::processEvents();
  ExpectShowsWhatTheTermsPass();

  store_.DeleteAllMeasurements();
  ExpectShowsWhatTheTermsPass();
  EXPECT_EQ(shown_->rowCount(), 0);
}

// A label on a row without a number is found through the labels like any other.
TEST_F(FilterStoreTest, ALabelOfARowWithoutANumberIsFound) {
  store_.Details().SetPointLabels({{velk::testing::kFilterProjectRows - 1, QStringLiteral("Ш-0")}});
  RowFilterTerms terms;
  terms.text = QStringLiteral("ш-0");
  RowMatcher matcher(store_, terms);
  EXPECT_EQ(matcher.MatchingRows(), (std::vector<int>{velk::testing::kFilterProjectRows - 1}));
  const RowKeyFinder finder(store_.cdsVELK());
  std::vector<int> found;
  for (const RowKey& key : store_.Details().PointLabelKeysContaining(QStringLiteral("у-1")))
    found.push_back(finder.PositionOf(key));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int>{0, 3}));
  EXPECT_EQ(finder.PositionOf(RowKey{1.0, 1}), -1) << "a key no row has";
}

// A label typed in one keyboard layout is found by a search typed in the other, row by row and through the labels.
TEST_F(FilterStoreTest, ALabelIsFoundBySearchTextInEitherKeyboardLayout) {
  store_.Details().SetPointLabels({{2, QStringLiteral("С2")}, {5, QStringLiteral("C2")}, {6, QStringLiteral("Д2")}});
  for (const QString& text : {QStringLiteral("c2"), QStringLiteral("С2"), QStringLiteral("с2")}) {
    RowFilterTerms terms;
    terms.text = text;
    RowMatcher matcher(store_, terms);
    const std::vector<int> rows = matcher.MatchingRows();
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), 2) != rows.end()) << text.toStdString();
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), 5) != rows.end()) << text.toStdString();
    EXPECT_FALSE(std::find(rows.begin(), rows.end(), 6) != rows.end()) << text.toStdString();
    EXPECT_TRUE(matcher.Matches(2) && matcher.Matches(5)) << "row by row: " << text.toStdString();
    EXPECT_EQ(store_.Details().PointLabelKeysContaining(text).size(), 2u) << text.toStdString();
  }
}

// Over many rows a search text is looked for a slice at a time: the rows shown change only when it is done, and a
// row deleted meanwhile starts it again, so what is shown is what the terms pass in the rows as they are.
TEST_F(FilteredRowsTest, ASearchOverManyRowsEndsWithTheRowsItPasses) {
  std::vector<NewRow> rows(20000);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    rows[i].measurement.DateTime = 30000 + i / 1440.0;
    rows[i].measurement.Number = i;
    rows[i].measurement.Accuracy = 2;
    rows[i].measurement.H = 0.007;
    rows[i].measurement.StuffName = QStringLiteral("Сталь");
    if (i % 7 == 0) rows[i].comment = QStringLiteral("коррозия %1").arg(i);
  }
  ASSERT_EQ(store_.AddRows(rows, QStringLiteral("Импорт")).added, 20000);
  RowFilterTerms terms;
  terms.text = QStringLiteral("коррозия 1");
  shown_->SetTerms(terms);
  EXPECT_TRUE(shown_->IsWorking());
  EXPECT_FALSE(shown_->IsFiltering()) << "every row stays shown until the search is done";
  QCoreApplication::processEvents();
  store_.cdsVELK().First();
  store_.cdsVELK().Delete();  // a row deleted while it runs
  while (shown_->IsWorking()) QCoreApplication::processEvents();
  EXPECT_TRUE(shown_->IsFiltering());
  ExpectShowsWhatTheTermsPass();
  EXPECT_GT(shown_->rowCount(), 100);
}
