// The filter bar of "Данные": what it shows, and that whatever is done through the filtered grid does to the
// project exactly what the same done through the whole grid does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "ShellFixture.h"
#include "app/ui/GridPage.h"
#include "common/CaseNames.h"
#include "common/FilterProject.h"
#include "project/FilteredRowsModel.h"
#include "project/MeasurementTableModel.h"

namespace velk::testing {
namespace {

constexpr int kNumberColumn = 1;

class FilterWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    path_ = Path(QStringLiteral("filter.cdsm"));
    {
      TMainDataModule store;
      ASSERT_TRUE(CreateAndOpenProject(store, path_));
      FillFilterProject(store);
      store.SaveProject();
      store.DiscardProject();
    }
    WindowWithProject(path_);
    Window().show();
    Idle();
    ASSERT_EQ(Store().MeasurementCount(), kFilterProjectRows);
  }

  GridPage* Page() { return Find<GridPage>("DataTabSheet"); }
  QTableView* Grid() { return Find<QTableView>("MainDBGrid"); }
  QPlainTextEdit* Memo() { return Find<QPlainTextEdit>("CommentDBMemo"); }
  // An action chosen once the enabling rules have run, as a user finds it.
  void Trigger(const char* name) {
    Idle();
    Find(name)->trigger();
  }

  void Filter(const FilterCase& c) {
    Find("FilterAction")->trigger();
    Find<QLineEdit>("FilterSearchEdit")->setText(QString::fromUtf8(c.text));
    Find<QComboBox>("FilterChoiceBox")->setCurrentIndex(static_cast<int>(c.choice));
    auto* materials = Find<QComboBox>("FilterMaterialBox");
    materials->setCurrentIndex(c.material ? materials->findText(QString::fromUtf8(c.material)) : 0);
    Idle();
  }

  // The numbers the grid shows in its "№" column, row by row (0 for a row without one).
  std::vector<int> ShownNumbers() {
    std::vector<int> numbers;
    for (int row = 0; row < Grid()->model()->rowCount(); ++row)
      numbers.push_back(Grid()->model()->index(row, kNumberColumn).data().toInt());
    return numbers;
  }
  int ShownNumberAt(int row) { return Grid()->model()->index(row, kNumberColumn).data().toInt(); }
  int GridRowShowing(int number) {
    const std::vector<int> numbers = ShownNumbers();
    const auto found = std::find(numbers.begin(), numbers.end(), number);
    return found == numbers.end() ? -1 : static_cast<int>(found - numbers.begin());
  }
  int CurrentNumber() { return ShownNumberAt(Grid()->currentIndex().row()); }

  // A row clicked in the grid.
  void SelectGridRow(int row) {
    Grid()->setCurrentIndex(Grid()->model()->index(row, kNumberColumn));
    Idle();
  }
  void DeleteWithNavigator() {
    Find<QToolButton>("NavDeleteButton")->click();
    Idle();
  }
  void TypeComment(const QString& text) {
    Memo()->setFocus();
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Memo(), &press);
    }
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Memo(), &leave);
    Idle();
  }

  // Every row of the project as its file keeps it: the fields' texts, the comment and the label.
  QStringList ProjectRows() {
    QStringList rows;
    const TDataSet& ds = Store().cdsVELK();
    for (int position = 0; position < ds.RecordCount(); ++position) {
      QStringList fields;
      for (int field = 0; field < kVelkFieldCount; ++field) fields << Store().FieldText(position, field);
      fields << Store().Details().PointLabel(position);
      rows << fields.join(QLatin1Char('|'));
    }
    return rows;
  }

  QString path_;
};

class FilterCaseTest : public FilterWindowTest, public ::testing::WithParamInterface<FilterCase> {};

}  // namespace

// The rows the filter shows, then a delete, a comment, another delete and an undo through the filtered grid,
// each on the row the grid shows; the same done through the whole grid on the rows with the same numbers
// leaves the project exactly alike.
TEST_P(FilterCaseTest, ShowsItsRowsAndActsOnTheProjectAsTheWholeGridDoes) {
  const FilterCase& c = GetParam();
  Filter(c);
  ASSERT_EQ(ShownNumbers(), c.numbers);
  auto* count = Find<QLabel>("FilterCountLabel");
  EXPECT_TRUE(count->isVisible());
  EXPECT_EQ(count->text(), QStringLiteral("Показано %1 из %2").arg(c.numbers.size()).arg(kFilterProjectRows));

  // The numbers of the rows acted on, as the filtered grid showed them.
  std::vector<int> deleted;
  int commented = -1;
  if (c.numbers.empty()) {
    EXPECT_FALSE(Find<QToolButton>("NavDeleteButton")->isEnabled()) << "no row shown, none to delete";
    EXPECT_FALSE(Memo()->isEnabled());
  }
  if (c.numbers.size() >= 2) {
    SelectGridRow(1);
    deleted.push_back(CurrentNumber());
    DeleteWithNavigator();
    EXPECT_EQ(GridRowShowing(deleted.back()), -1);
  }
  if (!c.numbers.empty()) {
    SelectGridRow(0);
    commented = CurrentNumber();
    TypeComment(QStringLiteral("осмотр "));
    SelectGridRow(Grid()->model()->rowCount() - 1);
    deleted.push_back(CurrentNumber());
    DeleteWithNavigator();
    Trigger("UndoAction");
    Idle();
    EXPECT_GE(GridRowShowing(deleted.back()), 0) << "the row undone is shown again at once";
  }
  const QStringList filtered = ProjectRows();

  Trigger("CancelChangesAction");
  Find<QToolButton>("FilterCloseButton")->click();
  Idle();
  ASSERT_EQ(ShownNumbers().size(), static_cast<size_t>(kFilterProjectRows));
  if (deleted.size() == 2) {
    SelectGridRow(GridRowShowing(deleted.front()));
    DeleteWithNavigator();
  }
  if (commented >= 0) {
    SelectGridRow(GridRowShowing(commented));
    TypeComment(QStringLiteral("осмотр "));
    SelectGridRow(GridRowShowing(deleted.back()));
    DeleteWithNavigator();
    Trigger("UndoAction");
    Idle();
  }
  EXPECT_EQ(filtered, ProjectRows());
  EXPECT_NE(filtered.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterCaseTest, ::testing::ValuesIn(FilterCases()),
                         NameFromLabel<&FilterCase::label>());

TEST_F(FilterWindowTest, CtrlFShowsTheBarAndEscapeHidesItWithItsFilter) {
  auto* bar = Page()->FilterBar();
  auto* grid = Grid();
  ASSERT_TRUE(bar->isHidden());
  EXPECT_EQ(Find("FilterAction")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_EQ(Find("FilterAction")->text(), QStringLiteral("Найти и отобрать…"));
  EXPECT_NE(qobject_cast<MeasurementTableModel*>(grid->model()), nullptr) << "without the bar, the grid as ever";

  Find("FilterAction")->trigger();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(Find<QLineEdit>("FilterSearchEdit")->hasFocus());
  EXPECT_FALSE(Find<QLabel>("FilterCountLabel")->isVisible()) << "no count while nothing is filtered";
  QStringList choices;
  auto* choice = Find<QComboBox>("FilterChoiceBox");
  for (int i = 0; i < choice->count(); ++i) choices << choice->itemText(i);
  EXPECT_EQ(choices, (QStringList{QStringLiteral("Все строки"), QStringLiteral("Ниже минимума"),
                                  QStringLiteral("Ниже номинала"), QStringLiteral("С комментарием")}));
  auto* materials = Find<QComboBox>("FilterMaterialBox");
  QStringList names;
  for (int i = 0; i < materials->count(); ++i) names << materials->itemText(i);
  EXPECT_EQ(names, (QStringList{QStringLiteral("Все материалы"), QStringLiteral("Медь"), QStringLiteral("Сталь"),
                                QStringLiteral("Сталь 20")}));

  QTest::keyClicks(Find<QLineEdit>("FilterSearchEdit"), QStringLiteral("12"));
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{4, 8, 12}));
  const QString status = Find<QLabel>("StatusPanel1")->text() + Find<QLabel>("StatusPanel2")->text();
  QTest::keyClick(Find<QLineEdit>("FilterSearchEdit"), Qt::Key_Escape);
  Idle();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(ShownNumbers().size(), static_cast<size_t>(kFilterProjectRows)) << "hiding the bar clears the filter";
  EXPECT_NE(qobject_cast<MeasurementTableModel*>(grid->model()), nullptr);
  EXPECT_TRUE(status.isEmpty()) << "the status bar keeps its own panels";

  Find("FilterAction")->trigger();
  EXPECT_TRUE(Find<QLineEdit>("FilterSearchEdit")->text().isEmpty()) << "opened again, it starts afresh";
}

// The current row stays current while it is shown; a row hidden gives way to a row shown.
TEST_F(FilterWindowTest, TheCurrentRowStaysWhileShownAndOtherViewsSelectThroughThePage) {
  SelectGridRow(7);  // number 8, commented
  Filter({"", "", RowChoice::Commented, nullptr, {}});
  EXPECT_EQ(CurrentNumber(), 8);
  EXPECT_EQ(Store().cdsVELK().AsInteger(cdsVELKNumber), 8);

  // The comment cleared: the row leaves the grid at once, the next row shown becomes current.
  Memo()->setFocus();
  Memo()->selectAll();
  QTest::keyClick(Memo(), Qt::Key_Delete);
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(Memo(), &leave);
  Idle();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{2, 5, 12}));
  EXPECT_EQ(Store().cdsVELK().AsInteger(cdsVELKNumber), 12);
  EXPECT_EQ(CurrentNumber(), 12);

  // Another view asks for a row the filter hides: the filter gives way, the row is shown and current.
  Page()->SelectMeasurement(2);  // number 3
  Idle();
  EXPECT_EQ(ShownNumbers().size(), static_cast<size_t>(kFilterProjectRows));
  EXPECT_EQ(CurrentNumber(), 3);
  EXPECT_TRUE(Page()->FilterBar()->isVisible());
  EXPECT_EQ(Find<QComboBox>("FilterChoiceBox")->currentIndex(), 0);

  // A shown row asked for keeps the filter.
  Filter({"", "", RowChoice::BelowMinimum, nullptr, {}});
  Page()->SelectMeasurement(8);  // number 9
  Idle();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{2, 5, 9}));
  EXPECT_EQ(CurrentNumber(), 9);
  EXPECT_EQ(Page()->GridRow(8), 2);
  EXPECT_EQ(Page()->StorePosition(2), 8);
}

// Rows an import or a download brings are shown at once when they pass, and counted.
TEST_F(FilterWindowTest, RowsAddedWhileFilteredAreShownWhenTheyPass) {
  Filter({"", "у-", RowChoice::All, nullptr, {}});
  SelectGridRow(1);  // number 2
  ASSERT_EQ(ShownNumbers(), (std::vector<int>{1, 2, 4, 8, 9}));
  std::vector<NewRow> rows(3);
  for (int i = 0; i < 3; ++i) {
    rows[i].measurement.DateTime = 44000 + i;  // before every row there
    rows[i].measurement.Number = 100 + i;
    rows[i].measurement.Accuracy = 2;
    rows[i].measurement.H = 0.008;
    rows[i].measurement.StuffName = i == 2 ? QStringLiteral("Латунь") : QStringLiteral("Сталь");
  }
  rows[0].label = QStringLiteral("У-100");
  rows[1].comment = QStringLiteral("без метки");
  ASSERT_EQ(Store().AddRows(rows, QStringLiteral("Импорт")).added, 3);
  Idle();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{100, 1, 2, 4, 8, 9}));
  // An import ends on the project's last row, as without the filter; that row is hidden, so the last row shown
  // takes its place.
  EXPECT_EQ(CurrentNumber(), 9);
  EXPECT_EQ(Store().cdsVELK().AsInteger(cdsVELKNumber), 9);
  EXPECT_EQ(Find<QLabel>("FilterCountLabel")->text(), QStringLiteral("Показано 6 из 16"));
  EXPECT_GE(Find<QComboBox>("FilterMaterialBox")->findText(QStringLiteral("Латунь")), 0) << "a new material";
}

// Enter in "Точка" stores the label and moves to the same column of the next row shown.
TEST_F(FilterWindowTest, EnterInThePointColumnStoresTheLabelAndMovesToTheNextRowShown) {
  Filter({"", "", RowChoice::All, "Медь", {}});
  ASSERT_EQ(ShownNumbers(), (std::vector<int>{3, 5, 8, 11}));
  const int point = Grid()->model()->columnCount() - 1;
  ASSERT_EQ(Grid()->model()->headerData(point, Qt::Horizontal).toString(), QStringLiteral("Точка"));
  Grid()->setFocus();
  Grid()->setCurrentIndex(Grid()->model()->index(0, point));
  Idle();
  for (const QString& label : {QStringLiteral("М-1"), QStringLiteral("М-2"), QStringLiteral("М-3")}) {
    QTest::keyClick(Grid(), Qt::Key_F2);
    auto* editor = Grid()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    editor->insert(label);
    QTest::keyClick(editor, Qt::Key_Return);
    Idle();
    EXPECT_EQ(Grid()->currentIndex().column(), point);
  }
  EXPECT_EQ(CurrentNumber(), 11);
  const auto labelOf = [this](int number) {
    for (int position = 0; position < Store().MeasurementCount(); ++position)
      if (Store().cdsVELK().ValueAt(position, cdsVELKNumber) == TFieldValue(int32_t(number)))
        return Store().Details().PointLabel(position);
    return QStringLiteral("?");
  };
  EXPECT_EQ(labelOf(3), QStringLiteral("М-1"));
  EXPECT_EQ(labelOf(5), QStringLiteral("М-2"));
  EXPECT_EQ(labelOf(8), QStringLiteral("М-3"));
  EXPECT_EQ(labelOf(4), QStringLiteral("У-12")) << "the hidden rows between keep theirs";
  EXPECT_EQ(labelOf(6), QString());
  EXPECT_EQ(labelOf(11), QString());
  EXPECT_EQ(Store().cdsVELK().AsInteger(cdsVELKNumber), 11);
}

}  // namespace velk::testing
