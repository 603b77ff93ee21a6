// The limits editor, the statistics tab and the chart tab, headless.
#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>

#include "inspect/ReadingsCache.h"
#include "inspect/ui/ChartTab.h"
#include "inspect/ui/LimitsDialog.h"
#include "inspect/ui/LimitsEditor.h"
#include "inspect/ui/StatisticsTab.h"

using namespace velk;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

void Spin() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class InspectUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("ui.cdsm"));
    ASSERT_TRUE(store.CreateProject(path));
    ASSERT_TRUE(store.OpenProject(path));
  }
  // n readings one minute apart; thickness (8 + (i % 50) / 10) mm, material by i % 3.
  void Fill(int n) {
    const QString materials[] = {QStringLiteral("Сталь 20"), QStringLiteral("Медь"), QStringLiteral("Ёмкость")};
    store.BeginBulkUpdate();
    for (int i = 0; i < n; ++i) {
      TMeasurement m;
      m.DateTime = 41000 + i / 1440.0;
      m.Number = i;
      m.Accuracy = 1;
      m.StuffName = materials[i % 3];
      m.H = (80 + i % 50) / 10000.0;
      ASSERT_TRUE(store.AddMeasurement(m));
    }
    store.EndBulkUpdate();
  }
  static QChar Decimal() { return RegionalSeparators::System().decimal; }

  QTemporaryDir dir;
  QString path;
  TMainDataModule store;
};

void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->editingFinished();
}

}  // namespace

TEST_F(InspectUiTest, LimitsEditorChecksAndSetsTheLimits) {
  LimitsEditor editor(store);
  Type(editor.NominalEdit, QStringLiteral("12"));
  Type(editor.MinimumEdit, QStringLiteral("10") + Decimal() + QStringLiteral("3"));
  EXPECT_EQ(store.Details().Limits().project, (LimitPair{12.0, 10.3}));
  EXPECT_TRUE(store.IsModified());
  EXPECT_TRUE(editor.Message().isEmpty());

  struct Case {
    QString minimum;
    const char* message;
  };
  for (const Case& c :
       {Case{QStringLiteral("13"), "Минимально допустимая толщина больше номинальной"},
        Case{QStringLiteral("-1"), "Минимально допустимая толщина должна быть больше нуля"},
        Case{QStringLiteral("десять"), "Минимально допустимая толщина указывается числом в миллиметрах"}}) {
    Type(editor.MinimumEdit, c.minimum);
    EXPECT_EQ(editor.Message(), QString::fromUtf8(c.message));
    EXPECT_EQ(store.Details().Limits().project, (LimitPair{12.0, 10.3})) << c.message;  // the store keeps its limits
  }
  Type(editor.MinimumEdit, QString());
  EXPECT_TRUE(editor.Message().isEmpty());
  EXPECT_EQ(store.Details().Limits().project, (LimitPair{12.0, std::nullopt}));

  // A material row counts once it has a value.
  editor.AddMaterialButton->click();
  ASSERT_EQ(editor.MaterialGrid->rowCount(), 1);
  editor.MaterialGrid->item(0, 0)->setText(QStringLiteral("Медь"));
  EXPECT_TRUE(store.Details().Limits().materials.empty());
  editor.MaterialGrid->item(0, 2)->setText(QStringLiteral("3"));
  ASSERT_EQ(store.Details().Limits().materials.size(), 1u);
  EXPECT_EQ(store.Details().Limits().materials[0], (MaterialLimits{QStringLiteral("Медь"), {std::nullopt, 3.0}}));

  // A revert shows the file's limits again.
  store.SaveProject();
  Type(editor.NominalEdit, QStringLiteral("20"));
  store.DiscardProject();
  ASSERT_TRUE(store.OpenProject(path));
  EXPECT_EQ(editor.NominalEdit->text(), QStringLiteral("12"));
  EXPECT_EQ(editor.MaterialGrid->rowCount(), 1);
  editor.MaterialGrid->setCurrentCell(0, 0);
  editor.DeleteMaterialButton->click();
  EXPECT_TRUE(store.Details().Limits().materials.empty());
}

// The fields of the limits dialog the editor marks as wrong: "NominalEdit", "MinimumEdit" or "row,column" of
// the materials' table.
QStringList MarkedFields(const LimitsEditor& editor) {
  QStringList marked;
  if (!editor.NominalEdit->styleSheet().isEmpty()) marked << QStringLiteral("NominalEdit");
  if (!editor.MinimumEdit->styleSheet().isEmpty()) marked << QStringLiteral("MinimumEdit");
  for (int row = 0; row < editor.MaterialGrid->rowCount(); ++row)
    for (int column = 0; column < editor.MaterialGrid->columnCount(); ++column)
      if (editor.MaterialGrid->item(row, column)->background().style() != Qt::NoBrush)
        marked << QStringLiteral("%1,%2").arg(row).arg(column);
  return marked;
}

// In the dialog a wrong value is named in the message and its field marked; the message and the mark go as soon
// as the value typed is right, before the field is left.
TEST_F(InspectUiTest, LimitsDialogNamesTheWrongFieldAndClearsTheMessageOnceItIsRight) {
  Fill(6);  // materials "Сталь 20", "Медь", "Ёмкость"
  store.SaveProject();
  struct Case {
    const char* label;
    const char* nominal;
    const char* minimum;
    const char* copperNominal;  // nullptr: no row for copper
    const char* message;
    const char* marked;
    const char* field;  // the field corrected: "nominal", "minimum" or "copper"
    const char* right;
  };
  const Case cases[] = {
      {"the nominal not a number", "десять", "", nullptr, "Номинальная толщина указывается числом в миллиметрах",
       "NominalEdit", "nominal", "10"},
      {"the minimum not a number", "10", "шесть", nullptr,
       "Минимально допустимая толщина указывается числом в миллиметрах", "MinimumEdit", "minimum", "6"},
      {"the nominal not above zero", "-1", "", nullptr, "Номинальная толщина должна быть больше нуля", "NominalEdit",
       "nominal", "12"},
      {"the minimum above the nominal", "12", "13", nullptr, "Минимально допустимая толщина больше номинальной",
       "MinimumEdit", "minimum", "11"},
      {"a material's nominal not a number", "10", "6", "семь",
       "Медь: Номинальная толщина указывается числом в миллиметрах", "0,1", "copper", "7"},
      {"a material's nominal below the project's minimum", "10", "6", "5",
       "Медь: Минимально допустимая толщина больше номинальной", "0,1", "copper", "7"},
  };
  for (const Case& c : cases) {
    LimitsDialog dialog(store);
    LimitsEditor& editor = *dialog.Editor();
    dialog.show();
    Type(editor.NominalEdit, QString::fromUtf8(c.nominal));
    Type(editor.MinimumEdit, QString::fromUtf8(c.minimum));
    if (c.copperNominal) {
      editor.AddMaterialButton->click();
      editor.MaterialGrid->item(0, 0)->setText(QStringLiteral("Медь"));
      editor.MaterialGrid->item(0, 1)->setText(QString::fromUtf8(c.copperNominal));
    }
    EXPECT_EQ(editor.Message(), QString::fromUtf8(c.message)) << c.label;
    EXPECT_EQ(MarkedFields(editor), QStringList{QString::fromUtf8(c.marked)}) << c.label;
    EXPECT_TRUE(editor.MessageLabel->isVisible()) << c.label;

    // Corrected: typed, not yet left.
    const QString right = QString::fromUtf8(c.right);
    if (qstrcmp(c.field, "nominal") == 0)
      editor.NominalEdit->setText(right);
    else if (qstrcmp(c.field, "minimum") == 0)
      editor.MinimumEdit->setText(right);
    else
      editor.MaterialGrid->item(0, 1)->setText(right);
    EXPECT_EQ(editor.Message(), QString()) << c.label;
    EXPECT_EQ(MarkedFields(editor), QStringList()) << c.label;
    dialog.reject();
  }
  EXPECT_FALSE(store.IsModified()) << "nothing reaches the project before OK";
}

TEST_F(InspectUiTest, StatisticsTabShowsTheGroupsAndFollowsChanges) {
  Fill(30);
  ThicknessLimits limits;
  limits.project.minimum = 9.0;
  store.Details().SetLimits(limits);
  ReadingsCache cache(store);
  StatisticsTab tab(cache);
  tab.resize(900, 300);
  tab.show();
  Spin();
  QTableWidget* grid = tab.StatisticsGrid;
  ASSERT_EQ(grid->rowCount(), 4);
  const std::vector<GroupStatistics> expected = ComputeStatistics(ReadReadings(store));
  for (int row = 0; row < 4; ++row) {
    const GroupStatisticsTexts t = GroupTexts(expected[static_cast<size_t>(row)]);
    EXPECT_EQ(grid->item(row, StatisticsTab::cCount)->text(), t.count);
    EXPECT_EQ(grid->item(row, StatisticsTab::cMinimum)->text(), t.minimum);
    EXPECT_EQ(grid->item(row, StatisticsTab::cMean)->text(), t.mean);
    EXPECT_EQ(grid->item(row, StatisticsTab::cBelowMinimum)->text(), t.belowMinimum);
  }
  EXPECT_EQ(grid->item(0, StatisticsTab::cGroup)->text(), QStringLiteral("Весь проект"));
  EXPECT_EQ(grid->item(2, StatisticsTab::cGroup)->text(), QStringLiteral("Медь"));

  int requested = -1;
  QObject::connect(&tab, &StatisticsTab::rowRequested, [&](int position) { requested = position; });
  emit grid->cellDoubleClicked(2, StatisticsTab::cMinimum);
  EXPECT_EQ(requested, expected[2].minimum->position);
  requested = -1;
  emit grid->cellDoubleClicked(2, StatisticsTab::cMaximum);  // only the minimum jumps
  EXPECT_EQ(requested, -1);

  // A new thinnest reading shows after the event loop turns.
  TMeasurement thin;
  thin.DateTime = 42000;
  thin.Number = 999;
  thin.Accuracy = 2;
  thin.StuffName = QStringLiteral("Медь");
  thin.H = 0.0012;
  ASSERT_TRUE(store.AddMeasurement(thin));
  Spin();
  EXPECT_EQ(grid->item(0, StatisticsTab::cCount)->text(), QStringLiteral("31"));
  EXPECT_EQ(grid->item(0, StatisticsTab::cMinimum)->text(), QStringLiteral("1") + Decimal() + QStringLiteral("20"));
  EXPECT_EQ(grid->item(0, StatisticsTab::cMinimumNumber)->text(), QStringLiteral("999"));
}

TEST_F(InspectUiTest, ChartDrawsAReducedSeriesWithTheLimitsAndPicksReadings) {
  Fill(200000);
  ThicknessLimits limits;
  limits.project = {12.0, 8.5};
  store.Details().SetLimits(limits);
  ReadingsCache cache(store);
  ChartTab tab(cache);
  tab.resize(1000, 700);
  tab.show();
  Spin();
  // At most two readings per pixel column of the plot (narrower than the tab), and a neighbour each side.
  EXPECT_LE(tab.ReadingsSeries->count(), 2 * tab.width() + 2);
  EXPECT_GT(tab.BelowMinimumSeries->count(), 0);
  // One material's limits over the whole range.
  ASSERT_EQ(tab.LimitSegmentsShown().size(), 1u);
  EXPECT_EQ(tab.LimitSegmentsShown()[0].limits, limits.project);
  EXPECT_EQ(tab.OrderAxis()->min(), 1);  // the first row's number
  EXPECT_EQ(tab.OrderAxis()->max(), 200000);

  // Zoomed to 40 readings: every one of them is drawn, and a click on one asks for its row.
  tab.SetVisibleRange(1001, 1040);
  Spin();
  EXPECT_EQ(tab.ReadingsSeries->count(), 42);  // and one neighbour on each side
  int clicked = -1;
  QObject::connect(&tab, &ChartTab::rowClicked, [&](int position) { clicked = position; });
  const QPoint at = tab.PixelOf(1017);
  EXPECT_EQ(tab.ReadingAt(at), 1017);
  QWidget* viewport = tab.ThicknessChartView->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &press);
  QCoreApplication::sendEvent(viewport, &release);
  EXPECT_EQ(clicked, 1017);
  EXPECT_EQ(tab.VisibleRange().first, 1001);  // a click is no zoom
  EXPECT_EQ(tab.ReadingAt(at + QPoint(0, 60)), -1);
  const QString text = tab.ReadingText(1017);
  EXPECT_TRUE(text.contains(QStringLiteral("Строка 1018"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("№ 1017"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Сталь 20"))) << text.toStdString();

  // The pointer resting on a reading keeps its tooltip: the view answers the rest itself.
  QHelpEvent rest(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QCoreApplication::sendEvent(viewport, &rest);
  EXPECT_EQ(QToolTip::text(), text);
  QToolTip::hideText();

  tab.ResetZoom();
  EXPECT_EQ(tab.VisibleRange(), (std::pair<double, double>(1, 200000)));

  // The date-time axis spans the readings' date-times.
  tab.SetAxis(ChartAxis::DateTime);
  const auto [from, to] = tab.VisibleRange();
  EXPECT_NEAR(from, 41000, 1e-6);
  EXPECT_NEAR(to, 41000 + 199999 / 1440.0, 1e-6);
  EXPECT_GT(tab.ReadingsSeries->count(), 100);
}

// Cast iron with a minimum above the project's: each red mark on the screen lies under a minimum
// line of its own material, for all materials and for cast iron alone.
TEST_F(InspectUiTest, ChartRedMarksLieUnderTheirMaterialsMinimumLine) {
  Fill(600);
  ThicknessLimits limits;
  limits.project = {12.0, 8.5};
  limits.materials = {{QStringLiteral("Медь"), {13.0, 12.0}}};
  store.Details().SetLimits(limits);
  ReadingsCache cache(store);
  ChartTab tab(cache);
  tab.resize(1000, 700);
  tab.show();
  Spin();
  ASSERT_EQ(tab.MaterialComboBox->count(), 4);
  EXPECT_EQ(tab.MaterialComboBox->itemText(0), QStringLiteral("Все материалы"));
  EXPECT_EQ(tab.MaterialComboBox->itemText(2), QStringLiteral("Медь"));
  for (const int choice : {0, 2}) {
    tab.MaterialComboBox->setCurrentIndex(choice);
    for (const std::pair<double, double>& range : {std::pair(1.0, 600.0), std::pair(101.0, 130.0)}) {
      tab.SetVisibleRange(range.first, range.second);
      tab.Redraw();
      ASSERT_GT(tab.BelowMinimumSeries->count(), 0);
      for (const QPointF& mark : tab.BelowMinimumSeries->points()) {
        const int position = static_cast<int>(mark.x()) - 1;
        if (choice == 2) EXPECT_EQ(position % 3, 1) << "only copper is drawn";
        const int y = tab.PixelOf(position).y();
        const std::vector<int> lines = tab.MinimumLineRowsAt(position);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](int line) { return line < y; }))
            << "row " << position + 1 << " at " << mark.y() << " mm";
      }
      // The thickness axis takes in every reading of the range, on round ticks.
      QValueAxis* axis = tab.ThicknessAxis();
      for (const QPointF& p : tab.ReadingsSeries->points()) {
        if (p.x() < range.first || p.x() > range.second) continue;
        EXPECT_GT(p.y(), axis->min());
        EXPECT_LT(p.y(), axis->max());
      }
      EXPECT_NEAR(std::remainder(axis->min(), axis->tickInterval()), 0, 1e-9);
    }
  }
}

TEST_F(InspectUiTest, HistogramCountsEveryReadingAndTakesAWidth) {
  Fill(1000);
  ReadingsCache cache(store);
  ChartTab tab(cache);
  tab.show();
  Spin();
  const auto counted = [&] {
    // The stepped outline holds each bin's count twice, between a zero at each end.
    const QList<QPointF> points = tab.HistogramSeries->upperSeries()->points();
    double sum = 0;
    for (qsizetype i = 1; i + 1 < points.size(); i += 2) sum += points[i].y();
    return sum;
  };
  EXPECT_DOUBLE_EQ(counted(), 1000);
  EXPECT_DOUBLE_EQ(tab.HistogramWidth(), AutoBinWidth(cache.Current()));
  tab.BinWidthSpinBox->setValue(0.25);
  EXPECT_DOUBLE_EQ(tab.HistogramWidth(), 0.25);
  EXPECT_DOUBLE_EQ(counted(), 1000);
  // The axis starts at 0 or a round value below the thinnest reading, with round ticks, also
  // after a zoom.
  QValueAxis* axis = tab.HistogramAxis();
  EXPECT_LE(axis->min(), 8.0);
  EXPECT_NEAR(std::remainder(axis->min(), axis->tickInterval()), 0, 1e-9);
  axis->setRange(8.23, 10.17);
  Spin();
  EXPECT_LE(axis->min(), 8.25);  // whole bins of 0,25 mm
  const double step = axis->tickInterval();
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  EXPECT_TRUE(std::fabs(step / power - 1) < 1e-9 || std::fabs(step / power - 2) < 1e-9 ||
              std::fabs(step / power - 5) < 1e-9)
      << step;
}

namespace {

// At the main window's first size (720 wide) every control above the charts shows its whole text:
// none is squeezed below the width its text needs ("Порядок замер…").
TEST_F(InspectUiTest, ChartControlsShowTheirWholeTextsAtTheWindowsFirstWidth) {
  Fill(30);
  ReadingsCache cache(store);
  QTabWidget tabs;
  auto* tab = new ChartTab(cache);
  tabs.addTab(tab, QStringLiteral("График"));
  tabs.resize(720, 540);
  tabs.show();
  Spin();
  const QList<QWidget*> controls = {tab->AxisComboBox, tab->MaterialComboBox, tab->ResetZoomButton,
                                    tab->BinWidthSpinBox};
  for (QWidget* control : controls) {
    EXPECT_GE(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
    EXPECT_LE(control->mapTo(tab, QPoint(control->width(), 0)).x(), tab->width())
        << control->objectName().toStdString();
  }
  for (QLabel* label : tab->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  }
}

}  // namespace
