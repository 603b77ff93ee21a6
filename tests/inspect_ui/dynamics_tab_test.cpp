// The "Динамика" tab and the window's comparison with earlier surveys, headless.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCategoryAxis>
#include <QChartView>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QValueAxis>
#include <cmath>

#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "common/FakeMainContext.h"
#include "common/ProjectSupport.h"
#include "inspect/CorrosionTable.h"
#include "inspect/PointChart.h"
#include "inspect/ui/DynamicsTab.h"
#include "inspect/ui/SurveyComparison.h"

using namespace velk;

namespace {

void Spin() {
  // Several passes of the event loop let events posted by handlers of earlier events run before
  // the checks look at the widgets.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Every row of the sample surveys uses this one material.
const QString kSteel = QStringLiteral("Сталь");

SurveyRow Row(const QString& label, double when, double mm) {
  return SurveyRow{label, kSteel, when, mm, 2};
}

// Three points two years apart against a minimum of 8 mm: lives of 1, 3 and 30 years, and one row
// of the first survey without a partner.
std::vector<Survey> Surveys() {
  // The earlier survey, with all rows on day 44713; D has no partner in the later survey and is
  // therefore unmatched.
  Survey earlier{QStringLiteral("2022.cdsm"),
                 {Row(QStringLiteral("A"), 44713, 12.0), Row(QStringLiteral("B"), 44713, 10.0),
                  Row(QStringLiteral("C"), 44713, 11.0), Row(QStringLiteral("D"), 44713, 11.0)},
                 {}};
  // 730.5 days later, two years of 365.25 days: A goes from 12.0 to 11.8 at 0.1 mm a year, B from
  // 10.0 to 8.5 and C from 11.0 to 9.5 at 0.75 mm a year, so against 8 mm they have 38, 0.67 and 2
  // years left.
  Survey current{QStringLiteral("2024.cdsm"),
                 {Row(QStringLiteral("A"), 44713 + 730.5, 11.8), Row(QStringLiteral("B"), 44713 + 730.5, 8.5),
                  Row(QStringLiteral("C"), 44713 + 730.5, 9.5)},
                 {}};
  // Only the current survey carries the minimum.
  current.limits.project.minimum = 8.0;
  return {earlier, current};
}

// Installs itself as the prompts for its whole lifetime and removes itself in the destructor;
// multi-file open dialogs get the list in next and are logged in dialogs, and messages are logged
// in errors.
class ScriptedFiles final : public IPrompts {
 public:
  ScriptedFiles() { SetPrompts(this); }
  ~ScriptedFiles() override { SetPrompts(nullptr); }
  QStringList next;
  std::vector<FileDialogRequest> dialogs;
  QStringList errors;
  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString& text,
                                      QMessageBox::StandardButtons) override {
    // Each message is kept for the test to read and is answered with Ok, so no modal box ever
    // opens.
    errors << text;
    return QMessageBox::Ok;
  }
  QString SaveFileName(QWidget*, const FileDialogRequest&) override { return {}; }
  QString OpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }
  // The request is kept so its title and starting folder can be checked.
  QStringList OpenFileNames(QWidget*, const FileDialogRequest& request) override {
    dialogs.push_back(request);
    return next;
  }
};

}  // namespace

TEST(DynamicsTab, OneLinePerPointShortestLifeFirstColouredByLife) {
  DynamicsTab tab;
  tab.resize(1366, 700);
  tab.show();
  tab.SetSurveys(Surveys());
  QAbstractItemModel* model = tab.PointsView->model();
  // Three rows: D has no partner and therefore no point.
  ASSERT_EQ(model->rowCount(), 3);
  ASSERT_EQ(model->columnCount(), kCorrosionColumnCount);
  const RegionalSeparators sep = RegionalSeparators::System();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < kCorrosionColumnCount; ++column) {
      // Each cell must show exactly what CorrosionCell formats for that point and column with the
      // system's separators.
      EXPECT_EQ(model->index(row, column).data().toString(),
                CorrosionCell(tab.Comparison().points[size_t(row)], column, sep));
    }
  }
  // B: (8.5 − 8) / 0.75 = 0.67 years (red); C: (9.5 − 8) / 0.75 = 2 years (yellow); A: 38 years.
  EXPECT_EQ(model->index(0, ccPoint).data().toString(), QStringLiteral("B"));
  // Rows run shortest life first: B with 0.67 years, C with 2, A with 38.
  EXPECT_EQ(model->index(1, ccPoint).data().toString(), QStringLiteral("C"));
  EXPECT_EQ(model->index(2, ccPoint).data().toString(), QStringLiteral("A"));
  // B's life is under a year, so its row is red; C's is yellow; A has no colour.
  EXPECT_EQ(model->index(0, ccRemainingLife).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 150, 150));
  EXPECT_EQ(model->index(1, ccNextInspection).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 244, 180));
  EXPECT_FALSE(model->index(2, ccPoint).data(Qt::BackgroundRole).isValid());
  // Other limits from the settings.
  tab.SetLifeLimits(1, 40);
  // With limits of 1 and 40 years, C at 2 years is no longer red and A at 38 years becomes yellow,
  // so both rows are yellow.
  EXPECT_EQ(model->index(1, ccPoint).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 244, 180));
  EXPECT_EQ(model->index(2, ccPoint).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 244, 180));

  // The unmatched row in its own list.
  QAbstractItemModel* unmatched = tab.UnmatchedView->model();
  // Column 0 holds the survey's file name and column 2 the label; the caption above the list gives
  // the count.
  ASSERT_EQ(unmatched->rowCount(), 1);
  EXPECT_EQ(unmatched->index(0, 0).data().toString(), QStringLiteral("2022.cdsm"));
  EXPECT_EQ(unmatched->index(0, 2).data().toString(), QStringLiteral("D"));
  EXPECT_TRUE(tab.UnmatchedLabel->text().contains(QStringLiteral("1")));
}

TEST(DynamicsTab, TheChartFollowsTheSelectedPointWithItsMinimum) {
  DynamicsTab tab;
  tab.resize(1366, 700);
  tab.show();
  tab.SetSurveys(Surveys());
  Spin();
  // Looks up a chart series by exact name; it gives nullptr when there is none.
  const auto series = [&](const QString& name) -> QLineSeries* {
    for (QAbstractSeries* s : tab.PointChartView->chart()->series())
      if (s->name() == name) return qobject_cast<QLineSeries*>(s);
    return nullptr;
  };
  QLineSeries* thickness = series(QStringLiteral("Толщина"));
  QLineSeries* minimum = series(QStringLiteral("Минимум"));
  ASSERT_TRUE(thickness && minimum);
  // The first row, B, starts out selected: 10.0 mm, then 8.5 mm.
  ASSERT_EQ(thickness->count(), 2);  // point B, selected first
  EXPECT_DOUBLE_EQ(thickness->at(0).y(), 10.0);
  EXPECT_DOUBLE_EQ(thickness->at(1).y(), 8.5);
  ASSERT_EQ(minimum->count(), 2);
  EXPECT_DOUBLE_EQ(minimum->at(0).y(), 8.0);
  EXPECT_TRUE(minimum->isVisible());

  // Choosing A refills the same series objects, so the pointers taken above still see the new
  // points.
  tab.PointsView->setCurrentIndex(tab.PointsView->model()->index(2, 0));
  EXPECT_DOUBLE_EQ(thickness->at(1).y(), 11.8);

  QSignalSpy requested(&tab, &DynamicsTab::readingRequested);
  // The view's signal is emitted directly, with no mouse events, and the spy records the two
  // arguments it carries.
  emit tab.PointsView->doubleClicked(tab.PointsView->model()->index(2, 0));
  ASSERT_EQ(requested.count(), 1);
  EXPECT_EQ(requested.at(0).at(0).toInt(), 1);  // the current survey
  EXPECT_EQ(requested.at(0).at(1).toInt(), 1);  // its row of A

  // Clear empties both the table and the chart's series.
  tab.Clear();
  EXPECT_EQ(tab.PointsView->model()->rowCount(), 0);
  EXPECT_EQ(thickness->count(), 0);
}

// Matches by prefix, so a series whose name carries a suffix is still found.
QLineSeries* SeriesNamed(DynamicsTab& tab, const QString& prefix) {
  for (QAbstractSeries* s : tab.PointChartView->chart()->series())
    if (s->name().startsWith(prefix)) return qobject_cast<QLineSeries*>(s);
  return nullptr;
}

TEST(DynamicsTab, TheChartCarriesThePointOnToItsMinimumWithTheSurveyDatesOnItsAxis) {
  DynamicsTab tab;
  tab.resize(1366, 700);
  tab.show();
  tab.SetSurveys(Surveys());
  Spin();
  // Point B: 10 → 8.5 in two years, 0.75 mm/year, reaches 8 mm two thirds of a year later.
  const TDateTime reached = 44713 + 730.5 + 0.5 / 0.75 * 365.25;
  // B: 10 − 8.5 = 1.5 mm in two years is 0.75 mm a year; the 0.5 mm left takes 0.667 years, 243.5
  // days, so the minimum is reached on day 45443.5 + 243.5 = 45687.
  QLineSeries* projection = SeriesNamed(tab, QStringLiteral("Прогноз"));
  ASSERT_TRUE(projection);
  // The projection runs from the last reading to the point where the minimum is reached.
  ASSERT_EQ(projection->count(), 2);
  EXPECT_DOUBLE_EQ(projection->at(0).y(), 8.5);
  EXPECT_DOUBLE_EQ(projection->at(1).y(), 8.0);
  EXPECT_NEAR(projection->at(1).x(), reached, 1e-6);
  EXPECT_TRUE(projection->isVisible());
  EXPECT_EQ(tab.PointChartView->chart()->title(),
            QStringLiteral("B, Сталь — минимум %1").arg(TMainDataModule::DateText(reached)));

  QCategoryAxis* time = nullptr;
  QValueAxis* thickness = nullptr;
  // The two axes are told apart by type: the category axis carries time, the value axis thickness.
  for (QAbstractAxis* axis : tab.PointChartView->chart()->axes()) {
    if (auto* category = qobject_cast<QCategoryAxis*>(axis))
      time = category;
    else if (auto* value = qobject_cast<QValueAxis*>(axis))
      thickness = value;
  }
  ASSERT_TRUE(time && thickness);
  // Category labels sit at the two survey dates and at the date the minimum is reached, and
  // nowhere else.
  EXPECT_EQ(time->categoriesLabels(),
            (QStringList{TMainDataModule::DateText(44713), TMainDataModule::DateText(44713 + 730.5),
                         TMainDataModule::DateText(reached)}));
  // The span from the first survey to the reach date is 974 days, so the axis may run at most 48.7
  // days past that date.
  EXPECT_LT(time->max() - reached, 0.05 * (reached - 44713)) << "the axis ends where the minimum is reached";
  // Round ticks: an interval of 1, 2 or 5 × 10ⁿ from a multiple of it, not at the readings.
  EXPECT_EQ(thickness->tickType(), QValueAxis::TicksDynamic);
  // For example, a step of 0.5 has floor(log10 0.5) = −1 and a mantissa of 0.5 / 0.1 = 5.
  const double step = thickness->tickInterval();
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
  EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9) << step;
  EXPECT_NEAR(thickness->min() / step, std::round(thickness->min() / step), 1e-9);

  // Point A (11.8 mm, 38 years of life) ends at its next inspection; the line goes there at its rate.
  tab.PointsView->setCurrentIndex(tab.PointsView->model()->index(2, 0));
  // A's projection ends at the next inspection stored with the point, not at its far-off minimum.
  const CorrosionPoint& a = tab.Comparison().points[2];
  ASSERT_TRUE(a.nextInspection);
  EXPECT_EQ(time->categoriesLabels().back(), TMainDataModule::DateText(*a.nextInspection));
  EXPECT_NEAR(projection->at(1).x(), *a.nextInspection, 1e-6);
}

TEST(DynamicsTab, RussianCaptionsWithTheirHintsAndEveryColumnInTheWindowAtItsFirstSize) {
  DynamicsTab tab;
  tab.resize(712, 480);  // the main window's first size less its frame
  // The header captions may wrap: simplified() below turns their line breaks into single spaces
  // before they are compared.
  tab.show();
  tab.SetSurveys(Surveys());
  Spin();
  QAbstractItemModel* model = tab.PointsView->model();
  int width = 0;
  for (int column = 0; column < model->columnCount(); ++column) {
    const QString caption = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_FALSE(caption.contains(QStringLiteral("LT")) || caption.contains(QStringLiteral("ST")))
        << caption.toStdString();
    width += tab.PointsView->columnWidth(column);
  }
  EXPECT_EQ(model->headerData(ccLongTermRate, Qt::Horizontal, Qt::DisplayRole).toString().simplified(),
            QStringLiteral("Скорость, мм/год (долгоср.)"));
  EXPECT_EQ(model->headerData(ccShortTermRate, Qt::Horizontal, Qt::DisplayRole).toString().simplified(),
            QStringLiteral("Скорость, мм/год (краткоср.)"));
  EXPECT_TRUE(model->headerData(ccLongTermRate, Qt::Horizontal, Qt::ToolTipRole)
                  .toString()
                  .startsWith(QStringLiteral("Долгосрочная скорость")));
  EXPECT_TRUE(model->headerData(ccRemainingLife, Qt::Horizontal, Qt::ToolTipRole).isValid());
  // The sum of all column widths must fit the viewport, so no column needs a scroll to be seen.
  EXPECT_LE(width, tab.PointsView->viewport()->width()) << "a column is off the window";
}

TEST(DynamicsTab, TheSelectedRowKeepsItsRedOrYellow) {
  DynamicsTab tab;
  tab.resize(1366, 700);
  tab.show();
  tab.SetSurveys(Surveys());
  // The view gets the focus so the selection is drawn as active.
  tab.PointsView->setFocus();
  Spin();
  QAbstractItemModel* model = tab.PointsView->model();
  for (int row : {0, 1}) {  // B red, C yellow
    tab.PointsView->setCurrentIndex(model->index(row, 0));
    Spin();
    const QColor mark = model->index(row, ccMaterial).data(Qt::BackgroundRole).value<QColor>();
    const QRect cell = tab.PointsView->visualRect(model->index(row, ccMaterial));
    const QImage shot = tab.PointsView->viewport()->grab().toImage();
    // The middle of the cell's right half: past its text.
    const QColor seen = shot.pixelColor(cell.right() - 3, cell.center().y());
    // The pixel 3 px in from the cell's right edge, past the text, must still show the row's
    // colour and not the selection's.
    EXPECT_EQ(seen.rgb(), mark.rgb()) << "row " << row << " shows " << seen.name().toStdString();
  }
}

TEST(DynamicsTab, TheHeadingNamesTheObjectOrTheComparedFiles) {
  DynamicsTab tab;
  tab.SetSurveys(Surveys());
  // With no subject set, the heading names the compared files.
  EXPECT_TRUE(tab.SourcesLabel->text().contains(QStringLiteral("2022.cdsm, 2024.cdsm")))
      << tab.SourcesLabel->text().toStdString();
  EXPECT_TRUE(tab.SourcesLabel->text().contains(QStringLiteral("файлы")));
  tab.SetSubject(QStringLiteral("Котёл №2"));
  EXPECT_TRUE(tab.SourcesLabel->text().startsWith(QStringLiteral("Объект «Котёл №2»")))
      << tab.SourcesLabel->text().toStdString();
  EXPECT_TRUE(tab.SourcesLabel->text().contains(QStringLiteral("2022.cdsm, 2024.cdsm")));
  // An empty subject drops the object part again.
  tab.SetSubject(QString());
  EXPECT_FALSE(tab.SourcesLabel->text().contains(QStringLiteral("Объект")));
}

// SetUp writes the earlier survey with labels A and B and closes it, keeps its bytes, and then
// leaves the current project open with the same two numbers two years later and a minimum of 8 mm,
// but with no labels.
class SurveyComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The earlier survey: A and B two years before the open project.
    earlierPath = dir.filePath(QStringLiteral("2022.cdsm"));
    {
      // The earlier store is destroyed at the end of this block, after CloseProject, before its
      // file is read back.
      TMainDataModule earlier;
      ASSERT_TRUE(velk::testing::CreateAndOpenProject(earlier, earlierPath));
      // Thicknesses are in metres: 0.012 is 12 mm.
      Add(earlier, 44713, 1, 0.012);
      Add(earlier, 44713, 2, 0.010);
      earlier.Details().SetPointLabels({{0, QStringLiteral("A")}, {1, QStringLiteral("B")}});
      earlier.CloseProject();
    }
    QFile file(earlierPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    earlierBytes = file.readAll();
    path = dir.filePath(QStringLiteral("2024.cdsm"));
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, path));
    Add(store, 44713 + 730.5, 1, 0.0118);
    Add(store, 44713 + 730.5, 2, 0.0085);
    ThicknessLimits limits;
    limits.project.minimum = 8.0;
    store.Details().SetLimits(limits);
  }
  // The ASSERT in this helper only returns from Add; SetUp carries on after a failed add.
  static void Add(TMainDataModule& s, double when, int32_t number, double metres) {
    TMeasurement m;
    m.DateTime = when;
    m.Number = number;
    m.Accuracy = 2;
    m.StuffName = kSteel;
    m.H = metres;
    ASSERT_TRUE(s.AddMeasurement(m));
  }
  QTemporaryDir dir;
  QString earlierPath, path;
  QByteArray earlierBytes;
  TMainDataModule store;
};

TEST_F(SurveyComparisonTest, TheCommandReadsTheFilesAndTheTabFollowsTheProject) {
  SurveyComparison comparison(store);
  DynamicsTab tab;
  comparison.AttachTab(&tab);
  // The folder is given with a trailing slash, and the dialog must start from exactly that string.
  velk::testing::FakeMainContext context(store, dir.path() + QLatin1Char('/'));
  ScriptedFiles files;
  files.next = {earlierPath};
  // The chosen files are set before the command runs, and the command opens the file dialog just
  // once.
  ASSERT_TRUE(CompareWithSurveysActionExecute(context, comparison));
  ASSERT_EQ(files.dialogs.size(), 1u);
  EXPECT_EQ(files.dialogs[0].title, QStringLiteral("Сравнить с обследованиями"));
  EXPECT_EQ(files.dialogs[0].initialFolder, dir.path() + QLatin1Char('/'));
  EXPECT_TRUE(comparison.IsActive());

  // The open project has no labels yet: its rows pair with the labelled ones nowhere.
  const ComparedSurveys* compared = comparison.Current();
  // Four rows are unmatched: the two labelled rows of the earlier file and the two unlabelled rows
  // of the open project.
  ASSERT_TRUE(compared);
  ASSERT_EQ(compared->surveys.size(), 2u);
  EXPECT_EQ(compared->surveys[1].name, QStringLiteral("2024.cdsm"));
  EXPECT_TRUE(compared->comparison.points.empty());
  EXPECT_EQ(compared->comparison.unmatched.size(), 4u);

  // Labelling the open project's rows makes the points, in the tab too once it is shown.
  QSignalSpy changed(&comparison, &SurveyComparison::changed);
  // The spy is attached first; the points come from labels set on the open store, with no new
  // command.
  store.Details().SetPointLabels({{0, QStringLiteral("A")}, {1, QStringLiteral("B")}});
  tab.show();
  Spin();
  EXPECT_GE(changed.count(), 1);
  compared = comparison.Current();
  ASSERT_EQ(compared->comparison.points.size(), 2u);
  EXPECT_EQ(PointText(compared->comparison.points[0]), QStringLiteral("B"));
  EXPECT_EQ(tab.PointsView->model()->rowCount(), 2);
  // B: 0.5 mm above the minimum at 0.75 mm a year leaves 0.67 years.
  EXPECT_NEAR(*tab.Comparison().points[0].remainingLife, 0.5 / 0.75, 1e-9);

  // A changed minimum is in the next look.
  ThicknessLimits limits;
  limits.project.minimum = 7.0;
  store.Details().SetLimits(limits);
  Spin();
  // With a minimum of 7 mm, B has 1.5 / 0.75 = 2 years left.
  EXPECT_NEAR(*tab.Comparison().points[0].remainingLife, 1.5 / 0.75, 1e-9);

  comparison.Stop();
  // Stop ends the comparison at once; the tab empties only once events have been processed.
  EXPECT_EQ(comparison.Current(), nullptr);
  Spin();
  EXPECT_EQ(tab.PointsView->model()->rowCount(), 0);

  // The earlier survey was only read.
  QFile file(earlierPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The earlier file's bytes are unchanged, and the open project keeps its file name.
  EXPECT_EQ(file.readAll(), earlierBytes);
  EXPECT_FALSE(store.FileName().isEmpty());
}

TEST_F(SurveyComparisonTest, TheCommandRefusesTheOpenProjectAndNamesAFileItCannotRead) {
  SurveyComparison comparison(store);
  velk::testing::FakeMainContext context(store, dir.path());
  ScriptedFiles files;
  files.next = {};
  // An empty choice counts as cancelling: the command returns false and shows no message.
  EXPECT_FALSE(CompareWithSurveysActionExecute(context, comparison));  // cancelled
  EXPECT_TRUE(files.errors.isEmpty());

  files.next = {earlierPath, path};
  // Choosing the open project's own file among the surveys is refused with one message.
  EXPECT_FALSE(CompareWithSurveysActionExecute(context, comparison));
  ASSERT_EQ(files.errors.size(), 1);
  EXPECT_TRUE(files.errors[0].contains(QStringLiteral("открытого проекта"))) << files.errors[0].toStdString();

  const QString damaged = dir.filePath(QStringLiteral("damaged.cdsm"));
  QFile bad(damaged);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // Three bytes that cannot be a project: the message must name the file.
  bad.write("abc");
  bad.close();
  files.next = {earlierPath, damaged};
  EXPECT_FALSE(CompareWithSurveysActionExecute(context, comparison));
  ASSERT_EQ(files.errors.size(), 2);
  EXPECT_TRUE(files.errors[1].contains(QStringLiteral("damaged.cdsm"))) << files.errors[1].toStdString();
  // After a failed read the comparison stays inactive.
  EXPECT_FALSE(comparison.IsActive());
}
