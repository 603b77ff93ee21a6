// Comments typed through the filtered grid on a desktop (an X server with a window manager, see
// tests/run_with_window_manager.sh): the pointer and the keyboard are the X server's own (xdotool), so the
// press and the release of a click arrive as a user's do, with the program's work in between. A comment typed,
// then a click on another row shown: the clicked row becomes current at once, and every row keeps exactly the text
// typed on it.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <map>

#include "app/ui/GridPage.h"
#include "app_ui/ShellFixture.h"
#include "common/CaseNames.h"
#include "common/SpinUntil.h"
#include "project/MeasurementTableModel.h"

namespace velk::testing {
namespace {

constexpr int kNumberColumn = 1;
constexpr int kRowsClicked = 10;
constexpr int kSurveyRows = 100;

// A drum survey: points A1 … J10 on two materials, nominal 10 mm and minimum 8 mm, every third point below the
// minimum and every third below the nominal only; every fifth point has a comment already.
QString MakeDrumSurvey(const QString& path) {
  TMainDataModule store;
  EXPECT_TRUE(store.CreateProject(path));
  EXPECT_TRUE(store.OpenProject(path));
  std::vector<NewRow> rows;
  const QString letters = QStringLiteral("ABCDEFGHIJ");
  for (int i = 0; i < kSurveyRows; ++i) {
    NewRow row;
    row.measurement.DateTime = 46000.375 + i / 1440.0;
    row.measurement.Number = i + 1;
    row.measurement.Accuracy = 2;
    row.measurement.PECType = 0;
    row.measurement.StuffName = i % 2 ? QStringLiteral("09Г2С") : QStringLiteral("Сталь 20");
    row.measurement.StuffVelocity = 5920;
    row.measurement.H = (i % 3 == 0 ? 7.5 : i % 3 == 1 ? 9.0 : 11.0) / 1000.0;
    row.label = letters[i / 10] + QString::number(i % 10 + 1);
    if (i % 5 == 0) row.comment = QStringLiteral("было %1").arg(i + 1);
    rows.push_back(row);
  }
  EXPECT_EQ(store.AddRows(rows, QStringLiteral("Импорт")).added, kSurveyRows);
  ThicknessLimits limits;
  limits.project = {10.0, 8.0};
  store.Details().SetLimits(limits);
  store.SaveProject();
  store.DiscardProject();
  return path;
}

struct FilteredCase {
  const char* label;
  int choice;  // the index in "Все строки", "Ниже минимума", "Ниже номинала", "С комментарием"
  const char* text;
};
void PrintTo(const FilteredCase& c, std::ostream* os) {
  *os << c.label;
}

class FilteredGridDesktopTest : public ShellTest, public ::testing::WithParamInterface<FilteredCase> {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("VELK_WINDOW_MANAGER"))
      GTEST_SKIP() << "runs under tests/run_with_window_manager.sh";
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool_.isEmpty()) << "xdotool is missing (scripts/setup installs it)";
    QTest::qWait(500);  // the window of the test before gone for the window manager too
    ShellTest::SetUp();
    SetPrompts(nullptr);
  }

  // Runs xdotool while the program goes on with its events, as it does while a user works.
  void X(const QStringList& arguments) {
    QProcess process;
    process.start(xdotool_, arguments);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(SpinUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QTest::qWait(30);
  }

  QTableView* Grid() { return Find<QTableView>("MainDBGrid"); }
  QPlainTextEdit* Memo() { return Find<QPlainTextEdit>("CommentDBMemo"); }
  int NumberAt(int row) { return Grid()->model()->index(row, kNumberColumn).data().toInt(); }
  int StoreNumber() { return Store().cdsVELK().AsInteger(cdsVELKNumber); }

  // The grid's rows wholly in view.
  std::vector<int> RowsInView() {
    std::vector<int> rows;
    const QRect view = Grid()->viewport()->rect();
    for (int row = 0; row < Grid()->model()->rowCount(); ++row)
      if (view.contains(Grid()->visualRect(Grid()->model()->index(row, kNumberColumn)))) rows.push_back(row);
    return rows;
  }

  // A click of the left button on a cell of the row, pressed and released a moment apart, as a hand does.
  void ClickRow(int row) {
    const QRect cell = Grid()->visualRect(Grid()->model()->index(row, kNumberColumn));
    const QPoint at = Grid()->viewport()->mapToGlobal(cell.center());
    X({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    X({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(80);
    X({QStringLiteral("mouseup"), QStringLiteral("1")});
  }
  void ClickComment() {
    const QPoint at = Memo()->viewport()->mapToGlobal(Memo()->viewport()->rect().center());
    X({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    X({QStringLiteral("click"), QStringLiteral("1")});
  }
  void TypeText(const QString& text) {
    X({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
  }

  std::map<int, QString> Comments() {
    std::map<int, QString> comments;
    const TDataSet& ds = Store().cdsVELK();
    for (int position = 0; position < ds.RecordCount(); ++position) {
      const TFieldValue number = ds.ValueAt(position, cdsVELKNumber);
      const TFieldValue comment = ds.ValueAt(position, cdsVELKComment);
      const QString* text = std::get_if<QString>(&comment);
      comments[std::get<int32_t>(number)] = text ? *text : QString();
    }
    return comments;
  }

  QString xdotool_;
};

// For each way of filtering, over ten rows clicked above and below each other: type a comment, click another row
// shown, type again. The clicked row is current at once (grid and project alike), and at the end every row holds
// what it held plus exactly the text typed on it.
TEST_P(FilteredGridDesktopTest, OnADesktopEachClickedRowTakesItsOwnComment) {
  const FilteredCase& c = GetParam();
  TMainForm& window = WindowWithProject(MakeDrumSurvey(Path(QStringLiteral("drum.cdsm"))));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(SpinUntil([&] { return QApplication::activeWindow() == &window; }, 20000));
  Find("FilterAction")->trigger();
  Find<QLineEdit>("FilterSearchEdit")->setText(QString::fromUtf8(c.text));
  Find<QComboBox>("FilterChoiceBox")->setCurrentIndex(c.choice);
  QTest::qWait(100);
  // At the end of the rows shown, where the view lines its last row up with its bottom edge.
  Grid()->scrollToBottom();
  QTest::qWait(100);
  const std::vector<int> inView = RowsInView();
  ASSERT_GE(inView.size(), static_cast<size_t>(kRowsClicked)) << "rows shown in view";
  std::map<int, QString> expected = Comments();

  // Rows down and up in turn: 4, 1, 7, 0, 9, 2, 8, 3, 6, 5 of those in view.
  const int order[kRowsClicked] = {4, 1, 7, 0, 9, 2, 8, 3, 6, 5};
  ClickRow(inView[static_cast<size_t>(order[0])]);
  for (int step = 0; step < kRowsClicked; ++step) {
    const int row = inView[static_cast<size_t>(order[step])];
    const int number = NumberAt(row);
    if (step > 0) ClickRow(row);
    EXPECT_EQ(Grid()->currentIndex().row(), row) << "step " << step << ": the clicked row is current";
    EXPECT_EQ(StoreNumber(), number) << "step " << step << ": the project's current row is the clicked one";
    ClickComment();
    const QString typed = QStringLiteral(" n%1s%2").arg(number).arg(step);
    TypeText(typed);
    expected[number] += typed;
  }
  ClickRow(inView[static_cast<size_t>(order[0])]);  // the last comment left as a user leaves it
  QTest::qWait(50);
  EXPECT_EQ(Comments(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilteredGridDesktopTest,
    ::testing::Values(FilteredCase{"text only", 0, "09г2с"}, FilteredCase{"below the minimum", 1, ""},
                      FilteredCase{"below the minimum with text", 1, "сталь"}, FilteredCase{"below the nominal", 2, ""},
                      FilteredCase{"below the nominal with text", 2, "09г2с"}, FilteredCase{"with a comment", 3, ""},
                      FilteredCase{"with a comment with text", 3, "сталь"}),
    NameFromLabel<&FilteredCase::label>());

}  // namespace
}  // namespace velk::testing
