// "Наладка прибора": reports of the monitor on the window, the signal chart, the info grid and every way of
// closing, against the simulated gauge.
#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChartView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QTableWidget>
#include <QToolButton>
#include <QValueAxis>
#include <cmath>
#include <vector>

#include "DeviceUiSupport.h"
#include "service/Device.h"
#include "service/Signal.h"
#include "service/ui/DeviceDebugForm.h"
#include "service/ui/ServiceCommands.h"
#include "sim/Backend.h"

namespace velk {
namespace {

using testing::WaitUntil;

// Builds the gauge's raw words: (i * 97) % 16000 stays below 16000, and every seventh index also
// gets 0x8000 added. For i = 7 that is 679 + 32768 = 33447, which reads as -32089 once taken as
// int16_t.
std::vector<uint16_t> RawSamples() {
  std::vector<uint16_t> raw(kSignalLength);
  for (int i = 0; i < kSignalLength; ++i) raw[i] = static_cast<uint16_t>((i * 97) % 16000 + (i % 7 == 0 ? 0x8000 : 0));
  return raw;
}

// Packs the raw words into the scenario low byte first and hex-encodes them. It also fixes ku =
// 12.5 and un = 1234.6, which the value-column expectations below depend on. `faults` is pasted
// between the brackets as it is, so it must be empty or already comma-separated JSON objects.
QByteArray ScenarioJson(int initialState, const QByteArray& faults = {}, int digitisePolls = 1) {
  QByteArray samples;
  for (uint16_t word : RawSamples()) {
    samples.append(static_cast<char>(word & 0xFF));
    samples.append(static_cast<char>(word >> 8));
  }
  return R"({"timing":"instant","sampling":{"initial_state":)" + QByteArray::number(initialState) +
         R"(,"digitise_polls":)" + QByteArray::number(digitisePolls) + R"(,"ku":12.5,"un":1234.6,"samples":")" +
         samples.toHex() + R"("},"faults":[)" + faults + "]}";
}

// Reinterprets each word as a signed 16-bit sample and runs the program's own NormalizeSignal on
// it, so a mismatch points at the chart rather than at the normalisation.
SignalSamples ExpectedSignal() {
  SignalSamples signal;
  const std::vector<uint16_t> raw = RawSamples();
  for (int i = 0; i < kSignalLength; ++i) signal[i] = static_cast<int16_t>(raw[i]);
  NormalizeSignal(signal);
  return signal;
}

// The system locale's group separator, so the grouped-number expectations pass under any of the
// user locales the machine runs.
QString Sep() {
  return QLocale::system().groupSeparator();
}

// Members are destroyed in reverse order, so the form goes before the gauge pointer and the
// temporary program folder.
class DeviceDebugTest : public ::testing::Test {
 protected:
  // The window is destroyed before the simulator is uninstalled, so whatever link it still holds
  // is closed while the simulated gauge exists.
  void TearDown() override {
    form_.reset();
    sim::UninstallSimulator();
  }
  void Install(const QByteArray& json) {
    QString error;
    gauge_ = sim::InstallSimulator(json, &error);
    ASSERT_TRUE(gauge_) << error.toStdString();
  }
  // The window has its monitor as soon as it is shown; later tests rely on Device() being non-null
  // here.
  void Show() {
    form_ = std::make_unique<TDeviceDebugForm>();
    form_->show();
    ASSERT_NE(form_->Device(), nullptr);
  }
  // The task label is the last thing updated by a report, so waiting on its text is how every test
  // knows a poll has come through.
  bool WaitForTaskLabel(const QString& text) {
    return WaitUntil([&] { return form_->SamplingStateLabel->text() == text; });
  }

  testing::TemporaryProgramDir programDir_;
  std::shared_ptr<sim::SimulatedGauge> gauge_;
  std::unique_ptr<TDeviceDebugForm> form_;
};

TEST_F(DeviceDebugTest, StartsWithQuestionMarksAndPusk) {
  Install(ScenarioJson(1));
  Show();
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Наладка прибора"));
  EXPECT_EQ(form_->DeviceStateLabel->text(), QStringLiteral("?"));
  EXPECT_EQ(form_->SamplingStateLabel->text(), QStringLiteral("?"));
  EXPECT_EQ(form_->MainButton->text(), QStringLiteral("Пуск"));
  // Neither button takes focus, so clicking them leaves the keyboard where it was.
  EXPECT_EQ(form_->MainButton->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form_->CloseButton->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(form_->Device()->NotificationsEnabled());
  // The info grid: names in the fixed column, nothing in the values, the third column hidden.
  ASSERT_EQ(form_->InfoGrid->rowCount(), 3);
  ASSERT_EQ(form_->InfoGrid->columnCount(), 3);
  EXPECT_EQ(form_->InfoGrid->item(0, 0)->text(), QStringLiteral("Ку,дБ"));
  EXPECT_EQ(form_->InfoGrid->item(1, 0)->text(), QStringLiteral("Uн,В"));
  EXPECT_EQ(form_->InfoGrid->item(2, 0)->text(), QStringLiteral("Uакб,В"));
  // Checks the first letter by code rather than by look, since a Cyrillic letter can render the
  // same.
  EXPECT_EQ(form_->InfoGrid->item(1, 0)->text().at(0), QLatin1Char('U'));  // a Latin U
  EXPECT_TRUE(form_->InfoGrid->isColumnHidden(2));
  EXPECT_EQ(form_->InfoGrid->height(), 76);
  EXPECT_EQ(form_->Series1->count(), 0);
}

TEST_F(DeviceDebugTest, ConnectAsksForAStartAndDrawsTheSignalWithItsValues) {
  Install(ScenarioJson(1));
  Show();
  form_->MainButton->click();
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("оцифровка закончена")));

  EXPECT_EQ(form_->DeviceStateLabel->text(), QStringLiteral("Связь установлена,"));
  EXPECT_EQ(form_->MainButton->text(), QStringLiteral("Стоп"));
  EXPECT_EQ(form_->MainButtonTag, 1);
  // ku 12.5 shows as 13. un 1234.6 rounds to 1235 and is grouped by three, giving 1, separator,
  // 235. Nothing is sent for the third row.
  EXPECT_EQ(form_->InfoGrid->item(0, 1)->text(), QStringLiteral("13"));  // 12.5 rounds away from zero
  EXPECT_EQ(form_->InfoGrid->item(1, 1)->text(), QStringLiteral("1") + Sep() + QStringLiteral("235"));
  EXPECT_TRUE(form_->InfoGrid->item(2, 1)->text().isEmpty());
  const SignalSamples expected = ExpectedSignal();
  // Every sample becomes one point whose x is its index, so the series length equals
  // kSignalLength.
  ASSERT_EQ(form_->Series1->count(), kSignalLength);
  const QList<QPointF> points = form_->Series1->points();
  for (int i = 0; i < kSignalLength; ++i) {
    ASSERT_EQ(points[i], QPointF(i, expected[i])) << i;
  }
  EXPECT_EQ(form_->BottomAxis->min(), 0);
  EXPECT_EQ(form_->BottomAxis->max(), kSignalLength - 1);
  EXPECT_EQ(form_->LeftAxis->min(), -8500);
  EXPECT_EQ(form_->LeftAxis->max(), 8500);

  // Signals keep coming for as long as the link is up: each start is asked for again.
  const int transactions = gauge_->Transactions(5);
  // More than twenty further transactions while the link stays up shows that each finished
  // digitisation is followed by a new start.
  ASSERT_TRUE(WaitUntil([&] { return gauge_->Transactions(5) > transactions + 20; }));
  EXPECT_EQ(form_->DeviceStateLabel->text(), QStringLiteral("Связь установлена,"));
}

TEST_F(DeviceDebugTest, StopShowsNoLinkAndKeepsTheLastSignal) {
  Install(ScenarioJson(1));
  Show();
  form_->MainButton->click();
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("оцифровка закончена")));
  form_->MainButton->click();
  // Stopping first drops the link label to "Нет связи," and only then resets the task label, so
  // both are awaited in that order.
  ASSERT_TRUE(WaitUntil([&] { return form_->DeviceStateLabel->text() == QStringLiteral("Нет связи,"); }));
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("не в режиме измерения")));
  EXPECT_EQ(form_->MainButton->text(), QStringLiteral("Пуск"));
  EXPECT_EQ(form_->MainButtonTag, 0);
  // The chart and the value column keep the last signal after the stop, and the gauge's port is
  // closed by the host.
  EXPECT_EQ(form_->Series1->count(), kSignalLength);
  EXPECT_FALSE(form_->InfoGrid->item(0, 1)->text().isEmpty());
  EXPECT_FALSE(gauge_->IsOpenByHost());
}

TEST_F(DeviceDebugTest, GaugeNotMeasuringAsksForNoStart) {
  // Five polls per digitisation keep the gauge in the digitising state long enough for the test to
  // see that label and change the state under it.
  Install(ScenarioJson(1, {}, 5));
  Show();
  form_->MainButton->click();
  // While it digitises the start has been sent and no other is pending; then the gauge leaves measurement mode.
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("в процессе оцифровки")));
  gauge_->SetSamplingState(0);
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("не в режиме измерения")));
  // Gives a late start request time to reach the gauge before the test checks that none was asked
  // for.
  testing::Pump(200);
  EXPECT_EQ(form_->SamplingStateLabel->text(), QStringLiteral("не в режиме измерения"));
  EXPECT_FALSE(form_->Device()->StartRequested());
  EXPECT_EQ(gauge_->SamplingState(), 0);
  EXPECT_EQ(form_->Series1->count(), 0);
}

TEST_F(DeviceDebugTest, UnknownTaskStatesShowTheUnknownText) {
  Install(ScenarioJson(1, {}, 5));
  Show();
  form_->MainButton->click();
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("в процессе оцифровки")));
  // A state value the window has no text of its own for, so it falls to the catch-all label.
  gauge_->SetSamplingState(7);
  EXPECT_TRUE(WaitForTaskLabel(QStringLiteral("неизвестное стотояние задания")));
}

TEST_F(DeviceDebugTest, TaskErrorKeepsChartValuesAndButton) {
  Install(ScenarioJson(1));
  Show();
  form_->MainButton->click();
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("оцифровка закончена")));
  const QList<QPointF> before = form_->Series1->points();
  const QString kuBefore = form_->InfoGrid->item(0, 1)->text();
  // A silent fault makes the gauge stop answering. The resulting task error must leave the drawn
  // points, the values and the Стоп button as they were.
  gauge_->AddFault(sim::Fault{sim::FaultKind::Silent, 5, std::nullopt, 1000, 0});
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("ошибка задания")));
  EXPECT_EQ(form_->Series1->points(), before);
  EXPECT_EQ(form_->InfoGrid->item(0, 1)->text(), kuBefore);
  EXPECT_EQ(form_->MainButton->text(), QStringLiteral("Стоп"));
}

// Every way of closing runs the same stop: reports off, monitor freed, link closed, window hidden with OK.
enum class ClosePath { Button, WindowManager, ButtonTwice };

const char* NameOf(ClosePath path) {
  switch (path) {
    case ClosePath::Button:
      return "Button";
    case ClosePath::WindowManager:
      return "WindowManager";
    case ClosePath::ButtonTwice:
      return "ButtonTwice";
  }
  return "?";
}

void PrintTo(ClosePath path, std::ostream* os) {
  *os << NameOf(path);
}

class DeviceDebugClose : public DeviceDebugTest, public ::testing::WithParamInterface<ClosePath> {};

// Each closing path must end in the same state: no monitor, the window hidden with Accepted, and
// the port closed.
TEST_P(DeviceDebugClose, StopsTheMonitorOnce) {
  Install(ScenarioJson(1));
  Show();
  form_->MainButton->click();
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("оцифровка закончена")));
  ASSERT_TRUE(gauge_->IsOpenByHost());

  switch (GetParam()) {
    case ClosePath::Button:
      form_->CloseButton->click();
      break;
    case ClosePath::WindowManager:
      form_->close();
      break;
    case ClosePath::ButtonTwice:
      // A second press that arrives while the first one still processes events.
      QTimer::singleShot(0, form_.get(), [this] { form_->CloseButton->click(); });
      form_->CloseButton->click();
      break;
  }
  // Read straight after closing. After the pump it must still read the same, proving no report
  // reaches the window once it is closed.
  const QString labelAfterClose = form_->SamplingStateLabel->text();

  EXPECT_EQ(form_->Device(), nullptr);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(form_->result(), QDialog::Accepted);
  EXPECT_FALSE(gauge_->IsOpenByHost());
  testing::Pump(150);
  EXPECT_EQ(form_->SamplingStateLabel->text(), labelAfterClose);
  // Closing again later finds nothing left to stop.
  form_->CloseButton->click();
  EXPECT_EQ(form_->Device(), nullptr);
}

// The generator turns each path into its name, so the instantiated tests read
// Paths/DeviceDebugClose.StopsTheMonitorOnce/Button and so on.
INSTANTIATE_TEST_SUITE_P(Paths, DeviceDebugClose,
                         ::testing::Values(ClosePath::Button, ClosePath::WindowManager, ClosePath::ButtonTwice),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// "Закрыть" is the only way out: Esc leaves the window open and the monitor running.
TEST_F(DeviceDebugTest, EscapeDoesNothing) {
  Install(ScenarioJson(1));
  Show();
  form_->MainButton->click();
  ASSERT_TRUE(WaitForTaskLabel(QStringLiteral("оцифровка закончена")));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &escape);

  // The key is consumed (accepted) yet nothing closes: the window stays visible, and the monitor
  // keeps its reports and the open port.
  EXPECT_TRUE(escape.isAccepted());
  EXPECT_TRUE(form_->isVisible());
  ASSERT_NE(form_->Device(), nullptr);
  EXPECT_TRUE(form_->Device()->NotificationsEnabled());
  EXPECT_TRUE(gauge_->IsOpenByHost());
  EXPECT_EQ(form_->DeviceStateLabel->text(), QStringLiteral("Связь установлена,"));
}

TEST_F(DeviceDebugTest, ActionRunsTheWindowModallyAndFreesTheMonitor) {
  Install(ScenarioJson(1));
  testing::FakeMainContext context;
  testing::ShowWatcher watcher;
  bool sawSignal = false;
  // The handler posts its clicks, so they run inside the modal loop that DeviceDebugActionExecute
  // starts. That call only returns once Закрыть has closed the window.
  watcher.On<TDeviceDebugForm>([&](TDeviceDebugForm& form) {
    QTimer::singleShot(0, &form, [&] {
      form.MainButton->click();
      sawSignal = WaitUntil([&] { return form.Series1->count() == kSignalLength; });
      form.CloseButton->click();
    });
  });
  DeviceDebugActionExecute(context);
  EXPECT_TRUE(sawSignal);
  EXPECT_FALSE(gauge_->IsOpenByHost());
}

// Every text the two state labels can show is shown whole in the label's fixed place at the window's
// font: measured word by word against the label's width and line by line against its height, and the
// labels stay clear of the info grid below them.
TEST_F(DeviceDebugTest, EveryStateTextFitsItsLabel) {
  Install(ScenarioJson(1));
  Show();
  const QStringList deviceTexts = {QStringLiteral("?"), QStringLiteral("Нет связи,"),
                                   QStringLiteral("Связь установлена,")};
  const QStringList taskTexts = {QStringLiteral("?"),
                                 QStringLiteral("не в режиме измерения"),
                                 QStringLiteral("ожидание начала"),
                                 QStringLiteral("в процессе оцифровки"),
                                 QStringLiteral("оцифровка закончена"),
                                 QStringLiteral("ошибка задания"),
                                 QStringLiteral("неизвестное стотояние задания")};
  // Sets each text in turn and checks three things: no single word is wider than the label, the
  // wrapped text fits its contents rect, and the label ends inside its parent.
  const auto expectWhole = [](QLabel* label, const QString& text) {
    label->setText(text);
    const QRect room = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString& word : text.split(QLatin1Char(' ')))
      EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();
    // Measures with the label's own alignment and wrapping, so a wrapping label is checked over
    // several lines and a plain one on one line.
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine);
    const QRect needed = metrics.boundingRect(room, flags, text);
    EXPECT_LE(needed.width(), room.width()) << text.toStdString();
    EXPECT_LE(needed.height(), room.height()) << text.toStdString();
    EXPECT_LE(label->geometry().right(), label->parentWidget()->contentsRect().right()) << text.toStdString();
  };
  for (const QString& text : deviceTexts) expectWhole(form_->DeviceStateLabel, text);
  for (const QString& text : taskTexts) expectWhole(form_->SamplingStateLabel, text);
  // The device label may touch the task label, but the task label must end strictly above the info
  // grid.
  EXPECT_LE(form_->DeviceStateLabel->geometry().bottom(), form_->SamplingStateLabel->geometry().top());
  EXPECT_LT(form_->SamplingStateLabel->geometry().bottom(), form_->InfoGrid->geometry().top());
}

// The dotted grid rules the labelled values only: no line runs along the plot's edges (the first category's
// start, the range's end), where the labelled axes would put theirs.
TEST_F(DeviceDebugTest, GridRulesOnlyTheLabelledValues) {
  Install(ScenarioJson(1));
  Show();
  // Draws the signal directly, without a poll, so the axes are laid out for known data.
  form_->ShowSignal(ExpectedSignal());
  testing::Pump(50);
  EXPECT_FALSE(form_->LeftAxis->isGridLineVisible());
  EXPECT_FALSE(form_->BottomAxis->isGridLineVisible());
  // Each labelled category axis is paired with its grid axis; the grid axis must span the same
  // range and carry the dotted lines.
  for (auto [labels, grid] :
       {std::pair{form_->LeftAxis, form_->LeftGrid}, std::pair{form_->BottomAxis, form_->BottomGrid}}) {
    EXPECT_EQ(grid->min(), labels->min());
    EXPECT_EQ(grid->max(), labels->max());
    for (const QString& label : labels->categoriesLabels()) {
      const double value = labels->endValue(label);
      // Every label's end value must fall exactly on a tick of the grid axis. For example, with
      // anchor 0 and interval 1000, a label at 8500 would leave 500 and fail.
      EXPECT_EQ(std::fmod(value - grid->tickAnchor(), grid->tickInterval()), 0.0) << label.toStdString();
    }
  }

  const QImage picture = form_->TimeChart->grab().toImage();
  const QRect plot = form_->TimeChart->chart()->plotArea().toRect();
  // The grey the grid dots are expected to be drawn in. Pixels of any other colour, such as the
  // signal's, are not counted.
  const QColor dot(128, 128, 128);
  const auto dotsInRow = [&](int y) {
    int count = 0;
    // Scans two pixels inside each end, so the perpendicular edge rules are left out of the count.
    for (int x = plot.left() + 2; x < plot.right() - 2; ++x) count += picture.pixelColor(x, y) == dot;
    return count;
  };
  const auto dotsInColumn = [&](int x) {
    int count = 0;
    for (int y = plot.top() + 2; y < plot.bottom() - 2; ++y) count += picture.pixelColor(x, y) == dot;
    return count;
  };
  // A dotted line along an edge colours every other pixel; crossing lines colour one pixel each.
  for (int y : {plot.top(), plot.top() + 1, plot.bottom() - 1, plot.bottom()})
    EXPECT_LT(dotsInRow(y), plot.width() / 10) << "row " << y;
  for (int x : {plot.left(), plot.left() + 1, plot.right() - 1, plot.right()})
    EXPECT_LT(dotsInColumn(x), plot.height() / 10) << "column " << x;
  // The labelled lines are there.
  const int zeroRow = qRound(form_->TimeChart->chart()->mapToPosition(QPointF(1000, 0), form_->Series1).y());
  // The row above and the row below are added in case of rounding, so the zero rule must colour
  // over a quarter of the plot's width.
  EXPECT_GT(dotsInRow(zeroRow) + dotsInRow(zeroRow - 1) + dotsInRow(zeroRow + 1), plot.width() / 4);
}

struct FormatCase {
  double value;
  bool zeroAsDigit;
  // A Latin '.' in the table is swapped for the separator passed to the function, here a space.
  const char* expected;  // '.' stands for the group separator
};

TEST(FormatWholeNumber, RoundsHalfAwayFromZeroAndGroupsByThree) {
  // Worked cases: without zeroAsDigit anything rounding to 0 (0, ±0.4) gives an empty text, while
  // with it -0.3 gives "0". Also 999.5 rounds up to 1 000, and -2.5 rounds away from zero to -3.
  const FormatCase cases[] = {
      {0, false, ""},          {0.4, false, ""},          {-0.4, false, ""},
      {0.5, false, "1"},       {-2.5, false, "-3"},       {1234.6, false, "1.235"},
      {999.4, false, "999"},   {999.5, false, "1.000"},   {-1234567, false, "-1.234.567"},
      {0, true, "0"},          {-0.3, true, "0"},         {8500, true, "8.500"},
      {-8000, true, "-8.000"}, {100000, true, "100.000"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatWholeNumber(c.value, QStringLiteral(" "), c.zeroAsDigit),
              QString::fromLatin1(c.expected).replace(QLatin1Char('.'), QLatin1Char(' ')))
        << c.value;
  }
}

TEST_F(DeviceDebugTest, ShowInfoUsesTheRegionalSeparatorAndLeavesZeroEmpty) {
  Install(ScenarioJson(1));
  Show();
  struct InfoCase {
    float ku, un;
    QString kuText, unText;
  };
  // Zero and values that round to zero leave the cell empty; 0.5 already shows as "1".
  for (const InfoCase& c : {InfoCase{0.0f, 0.0f, "", ""}, InfoCase{0.4f, 0.5f, "", "1"},
                            InfoCase{-2.5f, 1234.6f, "-3", "1" + Sep() + "235"}}) {
    form_->ShowInfo(c.ku, c.un);
    EXPECT_EQ(form_->InfoGrid->item(0, 1)->text(), c.kuText) << c.ku;
    EXPECT_EQ(form_->InfoGrid->item(1, 1)->text(), c.unText) << c.un;
    EXPECT_TRUE(form_->InfoGrid->item(2, 1)->text().isEmpty());
  }
}

TEST_F(DeviceDebugTest, AxisLabelsAreGroupedWholeNumbers) {
  Install(ScenarioJson(1));
  Show();
  form_->ShowSignal(ExpectedSignal());
  testing::Pump(50);
  // The left axis is formatted with zeroAsDigit set and the bottom one without it, which is why
  // only the left labels include "0".
  for (QCategoryAxis* axis : {form_->LeftAxis, form_->BottomAxis}) {
    const QStringList labels = axis->categoriesLabels();
    ASSERT_GE(labels.size(), 3);
    for (const QString& label : labels) {
      EXPECT_EQ(label, FormatWholeNumber(axis->endValue(label), Sep(), axis == form_->LeftAxis)) << label.toStdString();
    }
  }
  EXPECT_TRUE(form_->LeftAxis->categoriesLabels().contains(QStringLiteral("0")));
  EXPECT_FALSE(form_->BottomAxis->categoriesLabels().contains(QStringLiteral("0")));
}

}  // namespace
}  // namespace velk
