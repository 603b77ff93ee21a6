// The "Карта толщин" tab, headless: the map of the open project's grid labels, its fills, tooltips and
// clicks, the labels beside it, the material choice, and the colouring by remaining life.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

#include "inspect/ReadingsCache.h"
#include "inspect/ui/ThicknessMapTab.h"

using namespace velk;

namespace {

void Spin() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class ThicknessMapTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.cdsm"));
    ASSERT_TRUE(store.CreateProject(path));
    ASSERT_TRUE(store.OpenProject(path));
    // Rows in grid order: A1 10.0, A3 8.0, Б2 9.0 (Медь), "Опора" 7.0, A1 again 10.4.
    const struct {
      double mm;
      const char* material;
    } rows[] = {{10.0, "Сталь"}, {8.0, "Сталь"}, {9.0, "Медь"}, {7.0, "Сталь"}, {10.4, "Сталь"}};
    int number = 1;
    for (const auto& row : rows) {
      TMeasurement m;
      m.DateTime = 44000 + number / 1440.0;
      m.Number = number++;
      m.Accuracy = 1;
      m.StuffName = QString::fromUtf8(row.material);
      m.H = row.mm / 1000.0;
      ASSERT_TRUE(store.AddMeasurement(m));
    }
    store.Details().SetPointLabels({{0, QStringLiteral("A1")},
                                    {1, QStringLiteral("A3")},
                                    {2, QStringLiteral("Б2")},
                                    {3, QStringLiteral("Опора")},
                                    {4, QStringLiteral("A1")}});
    ThicknessLimits limits;
    limits.project = {9.5, 8.5};
    store.Details().SetLimits(limits);
  }

  QTemporaryDir dir;
  TMainDataModule store;
  ReadingsCache cache{store};
};

TEST_F(ThicknessMapTabTest, ShowsEachPlacesLeastReadingWithTheGridsFillAndTheLabelsBesideIt) {
  ThicknessMapTab tab(cache, store);
  tab.resize(720, 480);
  tab.show();
  Spin();
  const ThicknessMapView& view = *tab.MapView;
  ASSERT_EQ(view.Map().rows, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("Б")}));
  ASSERT_EQ(view.Map().columns, (std::vector<int>{1, 2, 3}));
  const QChar decimal = RegionalSeparators::System().decimal;
  EXPECT_EQ(view.CellText(0, 0), QStringLiteral("10") + decimal + QStringLiteral("0"));
  EXPECT_EQ(view.CellText(0, 1), QString());  // A2: no point, blank rather than zero
  EXPECT_EQ(view.CellText(0, 2), QStringLiteral("8") + decimal + QStringLiteral("0"));
  EXPECT_EQ(view.CellFill(0, 0), tab.palette().color(QPalette::Base));  // 10.0 in the limits
  EXPECT_EQ(view.CellFill(0, 2), QColor(255, 150, 150));                // 8.0 below the minimum
  EXPECT_EQ(view.CellFill(1, 1), QColor(255, 244, 180));                // 9.0 below the nominal
  EXPECT_EQ(view.CellFill(0, 1), tab.palette().color(QPalette::Base));
  const QString tip = view.ToolTipOf(0, 0);
  EXPECT_TRUE(tip.contains(QStringLiteral("Точка A1"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("(2)"))) << tip.toStdString();  // two readings at A1
  EXPECT_TRUE(tip.contains(QStringLiteral("Материал: Сталь"))) << tip.toStdString();
  ASSERT_EQ(tab.OtherLabelsList->count(), 1);
  EXPECT_EQ(tab.OtherLabelsList->item(0)->text(), QStringLiteral("Опора"));

  // A click on A3 asks for its row; a click on a blank place or a heading asks for none.
  QSignalSpy clicked(&tab, &ThicknessMapTab::rowClicked);
  const auto click = [&](const QPoint& at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, tab.MapView->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, tab.MapView->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(tab.MapView, &press);
    QCoreApplication::sendEvent(tab.MapView, &release);
  };
  click(view.CellRect(0, 2).center());
  click(view.CellRect(0, 1).center());
  click(QPoint(2, 2));
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked.front().front().toInt(), 1);

  // One material: Медь has only Б2.
  tab.MaterialComboBox->setCurrentIndex(tab.MaterialComboBox->findData(QStringLiteral("Медь")));
  EXPECT_EQ(view.Map().rows, std::vector<QString>{QStringLiteral("Б")});
  EXPECT_EQ(tab.OtherLabelsList->count(), 0);
}

TEST_F(ThicknessMapTabTest, FollowsLabelChangesAndColoursByRemainingLifeWhileComparing) {
  ThicknessMapTab tab(cache, store);
  tab.show();
  Spin();
  store.Details().SetPointLabels({{3, QStringLiteral("A2")}});
  Spin();
  EXPECT_EQ(tab.MapView->CellText(0, 1),
            QStringLiteral("7") + RegionalSeparators::System().decimal + QStringLiteral("0"));
  EXPECT_EQ(tab.OtherLabelsList->count(), 0);

  // A1 with a short remaining life, A3 with a long one.
  ComparedSurveys compared;
  CorrosionPoint a1;
  a1.label = QStringLiteral("A1");
  a1.material = QStringLiteral("Сталь");
  a1.remainingLife = 1.0;
  CorrosionPoint a3 = a1;
  a3.label = QStringLiteral("A3");
  a3.remainingLife = 30.0;
  compared.comparison.points = {a1, a3};
  bool active = false;
  tab.SetComparisonSource([&]() -> const ComparedSurveys* { return active ? &compared : nullptr; }, 2, 5);
  EXPECT_FALSE(tab.ColouringComboBox->isEnabled());
  active = true;
  tab.ComparisonChanged(true);
  ASSERT_TRUE(tab.ColouringComboBox->isEnabled());
  tab.ColouringComboBox->setCurrentIndex(1);
  EXPECT_EQ(tab.MapView->CellFill(0, 0), QColor(255, 150, 150));                // 1 year < 2
  EXPECT_EQ(tab.MapView->CellFill(0, 2), tab.palette().color(QPalette::Base));  // 30 years, though below minimum
  EXPECT_TRUE(tab.MapView->ToolTipOf(0, 0).contains(QStringLiteral("Остаточный ресурс")));
  active = false;
  tab.ComparisonChanged(false);
  EXPECT_FALSE(tab.ColouringComboBox->isEnabled());
  EXPECT_EQ(tab.MapView->CellFill(0, 2), QColor(255, 150, 150));  // back to the limits
}

}  // namespace
