// The history window: every object with its surveys and its nearest inspection, headless, over a SQLite history
// of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>

#include "history/HistoryDatabase.h"
#include "history/HistoryDsn.h"
#include "history/HistoryStore.h"
#include "history/HistoryTimes.h"
#include "history/ui/HistoryWindow.h"
#include "project/MainDataModule.h"

namespace velk {
namespace {

const QString kBoiler = QStringLiteral("Котёл");
const QString kTank = QStringLiteral("Резервуар");
// Functions, not constants: the date-time conversion has statics of its own that need not be ready before ours.
TDateTime Earlier() {
  return ToDateTime(QDate(2024, 3, 2), QTime(10, 0));
}
TDateTime Later() {
  return Earlier() + 730.5;  // two years on
}

NewSurvey SurveyOf(const QString& object, TDateTime when, double a, double b, const QString& inspector) {
  NewSurvey survey;
  survey.object = object;
  survey.projectFile = QStringLiteral("/data/%1.cdsm").arg(TMainDataModule::DateText(when));
  survey.inspector = inspector;
  survey.gaugeSerial = QStringLiteral("R7-0042");
  survey.limits.project.minimum = 6.0;
  int number = 0;
  for (const auto& [label, mm] : {std::pair{QStringLiteral("A"), a}, std::pair{QStringLiteral("B"), b}}) {
    HistoryReading r;
    r.label = label;
    r.material = QStringLiteral("Сталь");
    r.DateTime = when;
    r.Number = ++number;
    r.H = mm / 1000;
    r.Accuracy = 2;
    survey.readings.push_back(r);
  }
  return survey;
}

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    database_ = std::make_unique<HistoryDatabase>(
        ParseHistoryDsn(QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("history.sqlite"))));
    store_ = std::make_unique<HistoryStore>(*database_);
    earlierId_ = store_->AddSurvey(SurveyOf(kBoiler, Earlier(), 10.0, 8.0, QStringLiteral("Петров И. С.")));
    laterId_ = store_->AddSurvey(SurveyOf(kBoiler, Later(), 9.0, 6.6, QString()));
    store_->AddSurvey(SurveyOf(kTank, Earlier(), 12.0, 12.0, QStringLiteral("Иванов")));
  }
  QTemporaryDir dir_;
  std::unique_ptr<HistoryDatabase> database_;
  std::unique_ptr<HistoryStore> store_;
  int64_t earlierId_ = 0, laterId_ = 0;
};

// B loses 1.4 mm in two years: 0.7 mm a year, 0.6 mm above the minimum, so 6/7 of a year of life and the next
// inspection half of it after the later survey.
QDate BoilerDue() {
  return DateOfDayCount(static_cast<qint64>(std::floor(Later() + 0.5 * (0.6 / 0.7) * 365.25)));
}

TEST_F(HistoryWindowTest, EveryObjectWithItsSurveysAndItsNearestInspection) {
  CorrosionSettings settings;
  const QDate today(2026, 5, 1);
  const std::vector<HistoryOverviewObject> overview = ReadHistoryOverview(*store_, settings, today);
  ASSERT_EQ(overview.size(), 2u);
  EXPECT_EQ(overview[0].object.name, kBoiler);
  ASSERT_EQ(overview[0].surveys.size(), 2u);
  EXPECT_EQ(overview[0].surveys[0].id, earlierId_);
  ASSERT_TRUE(overview[0].nearestDue);
  EXPECT_EQ(*overview[0].nearestDue, BoilerDue());
  EXPECT_FALSE(overview[0].overdue);
  // One survey of the tank: nothing to compute a rate from.
  EXPECT_EQ(overview[1].object.name, kTank);
  EXPECT_FALSE(overview[1].nearestDue);
  // A day after it, the inspection is overdue.
  EXPECT_TRUE(ReadHistoryOverview(*store_, settings, BoilerDue().addDays(1))[0].overdue);
}

TEST_F(HistoryWindowTest, TheWindowListsTheSurveysInLocalTimeAndOffersWhatTheChosenLineAllows) {
  HistoryWindow window(QStringLiteral("База истории: тест."));
  window.resize(700, 500);
  window.show();
  window.Show(ReadHistoryOverview(*store_, CorrosionSettings{}, QDate(2026, 5, 1)));
  QTreeWidget* tree = window.SurveyTree;
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* boiler = tree->topLevelItem(0);
  EXPECT_EQ(boiler->text(0), QStringLiteral("Котёл — обследований: 2\nближайший контроль %1")
                                 .arg(TMainDataModule::DateText(ToDateTime(BoilerDue(), QTime(0, 0)))));
  EXPECT_TRUE(tree->topLevelItem(1)->text(0).contains(QStringLiteral("не определён")));
  ASSERT_EQ(boiler->childCount(), 2);
  const HistorySurveyInfo first = store_->Surveys(kBoiler).front();
  QTreeWidgetItem* earlier = boiler->child(0);
  const QStringList expected = {QStringLiteral("№ %1").arg(earlierId_),
                                TMainDataModule::DateText(Earlier()),
                                QStringLiteral("Петров И. С."),
                                QStringLiteral("R7-0042"),
                                QStringLiteral("2"),
                                first.addedBy,
                                LocalAddedText(first.addedAt)};
  for (int column = 0; column < expected.size(); ++column)
    EXPECT_EQ(earlier->text(column), expected[column]) << "column " << column;
  EXPECT_FALSE(first.addedBy.isEmpty());

  // An object's line: compare when it has two surveys, nothing to remove.
  tree->setCurrentItem(boiler);
  EXPECT_TRUE(window.CompareButton->isEnabled());
  EXPECT_FALSE(window.RemoveButton->isEnabled());
  QSignalSpy compare(&window, &HistoryWindow::compareRequested);
  window.CompareButton->click();
  ASSERT_EQ(compare.count(), 1);
  EXPECT_EQ(compare.at(0).at(0).toString(), kBoiler);
  tree->setCurrentItem(tree->topLevelItem(1));
  EXPECT_FALSE(window.CompareButton->isEnabled()) << "one survey alone";

  // A survey's line: it can be removed; the window asks for that survey.
  tree->setCurrentItem(boiler->child(1));
  EXPECT_TRUE(window.RemoveButton->isEnabled());
  std::vector<int64_t> removed;
  QObject::connect(&window, &HistoryWindow::removeRequested,
                   [&](const HistorySurveyInfo& survey) { removed.push_back(survey.id); });
  window.RemoveButton->click();
  EXPECT_EQ(removed, std::vector<int64_t>{laterId_});

  // Read again, the chosen survey stays chosen.
  window.Show(ReadHistoryOverview(*store_, CorrosionSettings{}, QDate(2026, 5, 1)));
  ASSERT_TRUE(window.ChosenSurvey());
  EXPECT_EQ(window.ChosenSurvey()->id, laterId_);
}

// An object's line shows its name and its due date whole at the window's first size, however long the name; its
// tooltip tells the object, its description, its last survey and its due date.
TEST_F(HistoryWindowTest, AnObjectsLineShowsWholeAtTheFirstSizeAndItsTooltipTellsTheRest) {
  const QString longName = QStringLiteral("Трубопровод острого пара котла ТП-87 ст. № 3, участок от ГПЗ до РОУ-140/13");
  NewSurvey first = SurveyOf(longName, Earlier(), 10.0, 8.0, QStringLiteral("Петров И. С."));
  first.objectDescription = QStringLiteral("Ду 273×20, сталь 12Х1МФ");
  store_->AddSurvey(first);
  store_->AddSurvey(SurveyOf(longName, Later(), 9.0, 6.6, QString()));
  HistoryWindow window(QStringLiteral("База истории: тест."));
  window.Show(ReadHistoryOverview(*store_, CorrosionSettings{}, QDate(2026, 5, 1)));
  window.resize(window.FirstSize(QSize(4000, 3000)));
  window.show();
  QCoreApplication::processEvents();
  QTreeWidget* tree = window.SurveyTree;
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    const QRect rect = tree->visualItemRect(item);
    const QFontMetrics metrics(item->font(0));
    const QStringList lines = item->text(0).split(QLatin1Char('\n'));
    EXPECT_GE(rect.height(), lines.size() * metrics.height()) << item->text(0).toStdString();
    EXPECT_LE(rect.left() + metrics.horizontalAdvance(lines.front()), tree->viewport()->width())
        << lines.front().toStdString();
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), rect.width()) << line.toStdString();
  }
  QTreeWidgetItem* pipeline = nullptr;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->text(0).startsWith(longName)) pipeline = tree->topLevelItem(i);
  ASSERT_NE(pipeline, nullptr);
  EXPECT_TRUE(pipeline->text(0).contains(QStringLiteral("ближайший контроль")));
  EXPECT_EQ(pipeline->toolTip(0),
            QStringLiteral("Объект: %1\nОписание: Ду 273×20, сталь 12Х1МФ\nПоследнее обследование: %2\n"
                           "Ближайший контроль %3")
                .arg(longName, TMainDataModule::DateText(Later()),
                     TMainDataModule::DateText(ToDateTime(BoilerDue(), QTime(0, 0)))));
}

TEST(HistoryWindowTexts, ASurveyIsNamedByNumberDateInspectorAndRows) {
  HistorySurveyInfo survey;
  survey.id = 7;
  survey.firstReading = Earlier();
  survey.readingCount = 120;
  survey.inspector = QStringLiteral("Петров И. С.");
  EXPECT_EQ(SurveyTitle(survey), QStringLiteral("№ 7 от 2.03.2024 (Петров И. С., измерений 120)"));
  survey.inspector.clear();
  EXPECT_EQ(SurveyTitle(survey), QStringLiteral("№ 7 от 2.03.2024 (измерений 120)"));
}

}  // namespace
}  // namespace velk
