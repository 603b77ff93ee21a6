/*
 * The tuning window shows the gauge's digitised signal as a chart, with a side panel for the link
 * state, the sampling-task state, Ku and Un, and the start/stop and close buttons. On the first
 * show it creates the device monitor, assigns its two callbacks and enables reports. Reports then
 * arrive on the UI thread: they update the labels, request a start whenever the task waits for
 * one, and plot the signal when it is ready. Every way of closing goes through CloseButtonClick
 * and then StopDevice, which requests a disconnect, switches reports off while processing events,
 * and destroys the monitor. Axis labels are rebuilt whenever the plot area or the signal length
 * changes.
 */
#include "service/ui/DeviceDebugForm.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>

#include "base/ui/FormLayout.h"
#include "service/Device.h"

namespace velk {

namespace {

// A fixed range for the signal axis; it is not rescaled to the signal shown.
constexpr double kLeftAxisMin = -8500;
constexpr double kLeftAxisMax = 8500;
// Rows hold Ku, Un and Uакб; the third column exists but is hidden.
constexpr int kInfoRows = 3;
constexpr int kInfoColumns = 3;
// Each row is one pixel taller than this, for its grid line.
constexpr int kInfoRowHeight = 24;

QString GroupSeparator() {
  return QLocale::system().groupSeparator();
}

// The smallest step of 1, 2 or 5 times a power of ten that keeps labels at least minSpacing pixels apart.
double LabelStep(double range, double pixels, double minSpacing) {
  // A non-positive range or size gives a single step covering the whole range (or 1), which keeps
  // log10 away from zero and negatives.
  if (range <= 0 || pixels <= 0) return range > 0 ? range : 1;
  // With a floor of 1 the labels stay whole numbers. Example: range 17000 over 340 px at 32 px
  // spacing gives rawStep 1600 and power 1000; factor 1 gives 1000 < 1600, so factor 2 gives the
  // step 2000.
  const double rawStep = std::max(1.0, range * minSpacing / pixels);
  const double power = std::pow(10.0, std::floor(std::log10(rawStep)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rawStep) return factor * power;
  }
  return 10 * power;
}

// Puts a label on every multiple of step inside (min, max]; zeroAsDigit decides whether 0 is labelled "0".
void SetAxisLabels(QCategoryAxis* axis, double min, double max, double step, bool zeroAsDigit) {
  // The old categories go first, so the labels of a new step replace those of the previous one.
  for (const QString& label : axis->categoriesLabels()) axis->remove(label);
  axis->setStartValue(min);
  // Starts at the first multiple at or above min. With min -8500 and step 2000 it runs -8000,
  // -6000 … 8000. On the bottom axis 0 equals min and is skipped.
  for (double value = std::ceil(min / step) * step; value <= max; value += step) {
    if (value <= min) continue;
    const QString label = FormatWholeNumber(value, GroupSeparator(), zeroAsDigit);
    // Empty only for a zero with zeroAsDigit off; that value gets no label.
    if (!label.isEmpty()) axis->append(label, value);
  }
  axis->setRange(min, max);
}

QCategoryAxis* MakeAxis() {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setLinePen(QPen(Qt::black, 1));
  axis->setGridLinePen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
  axis->setLabelsColor(Qt::black);
  return axis;
}

}  // namespace

// Example: 12345.5 rounds to 12346, giving "12346", and the separator is inserted at position 2,
// so a space separator gives "12 346". A negative value is grouped from its absolute value and
// then prefixed, so -1234 gives "-1 234".
QString FormatWholeNumber(double value, const QString& groupSeparator, bool zeroAsDigit) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  const double rounded = std::round(value);  // halves away from zero
  // -0.4 rounds to -0, which compares equal to 0 here.
  if (rounded == 0) return zeroAsDigit ? QStringLiteral("0") : QString();
  QString digits = QString::number(std::fabs(rounded), 'f', 0);
  for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, groupSeparator);
  return rounded < 0 ? QLatin1Char('-') + digits : digits;
}

// With CustomizeWindowHint only the listed title-bar hint applies to the frame.
TDeviceDebugForm::TDeviceDebugForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Наладка прибора"));
  // The client area of a 640 x 480 window with its frame.
  setMinimumSize(624, 442);
  resize(624, 442);
  UseLayoutFont(this);
  CenterOnDesktop(this);
  // Chart and panel must exist before LayoutControls positions them.
  BuildChart();
  BuildPanel();
  LayoutControls();
}

// Covers destruction without a close through the button; StopDevice returns at once when the
// monitor is already gone.
TDeviceDebugForm::~TDeviceDebugForm() {
  StopDevice();
}

void TDeviceDebugForm::BuildChart() {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setBackgroundRoundness(0);
  chart->setBackgroundBrush(palette().window());
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);
  chart->setMargins(QMargins(4, 4, 8, 4));

  Series1 = new QLineSeries;
  Series1->setPen(QPen(Qt::red, 1));
  Series1->setPointsVisible(false);
  chart->addSeries(Series1);

  LeftAxis = MakeAxis();
  BottomAxis = MakeAxis();
  chart->addAxis(LeftAxis, Qt::AlignLeft);
  chart->addAxis(BottomAxis, Qt::AlignBottom);
  Series1->attachAxis(LeftAxis);
  Series1->attachAxis(BottomAxis);
  LeftAxis->setRange(kLeftAxisMin, kLeftAxisMax);
  BottomAxis->setRange(0, kSignalLength - 1);

  // Points x = 0..5119 are filled in advance, so ShowSignal only rewrites y while the length stays
  // the same.
  points_.reserve(kSignalLength);
  for (int i = 0; i < kSignalLength; ++i) points_.append(QPointF(i, 0));

  TimeChart = new QChartView(chart, this);
  TimeChart->setFrameShape(QFrame::NoFrame);
  TimeChart->setFocusPolicy(Qt::NoFocus);
  // Labels follow the plot's size: as many as fit without crowding.
  connect(chart, &QChart::plotAreaChanged, this, [this] { UpdateAxisLabels(); });
}

void TDeviceDebugForm::BuildPanel() {
  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

  // Both labels stay "?" until the first state change after reports are enabled. The monitor
  // settles its states before reports are on, and with no link and no request its polls change
  // nothing.
  DeviceStateLabel = new QLabel(QStringLiteral("?"), Panel1);
  DeviceStateLabel->setGeometry(9, 4, 134, 16);
  SamplingStateLabel = new QLabel(QStringLiteral("?"), Panel1);
  SamplingStateLabel->setGeometry(9, 20, 134, 16);

  InfoGrid = new QTableWidget(Panel1);
  // The fixed height of 76 equals the one PrepareInfoGrid derives: 3 × 25 + 1.
  InfoGrid->setGeometry(8, 40, 128, 76);
  InfoGrid->setFocusPolicy(Qt::NoFocus);
  InfoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  InfoGrid->setSelectionMode(QAbstractItemView::NoSelection);
  InfoGrid->horizontalHeader()->hide();
  InfoGrid->verticalHeader()->hide();
  InfoGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoGrid->setFrameShape(QFrame::Box);
  InfoGrid->setFrameShadow(QFrame::Plain);

  MainButton = new QToolButton(Panel1);
  MainButton->setText(QStringLiteral("Пуск"));
  MainButton->setFocusPolicy(Qt::NoFocus);
  connect(MainButton, &QToolButton::clicked, this, [this] { MainButtonClick(); });

  CloseButton = new QToolButton(Panel1);
  CloseButton->setText(QStringLiteral("Закрыть"));
  CloseButton->setFocusPolicy(Qt::NoFocus);
  connect(CloseButton, &QToolButton::clicked, this, [this] { CloseButtonClick(); });
}

void TDeviceDebugForm::LayoutControls() {
  // The chart takes what the panel on the right leaves; the buttons keep to the panel's bottom.
  const int w = width();
  const int h = height();
  // At 624 × 442 the chart spans x 8..465 and is 425 px high, and the panel spans x 472..617. The
  // buttons sit 81 and 41 px above the panel's bottom.
  TimeChart->setGeometry(8, 8, w - 167, h - 17);
  Panel1->setGeometry(w - 152, 8, 145, h - 17);
  MainButton->setGeometry(32, Panel1->height() - 81, 81, 25);
  CloseButton->setGeometry(32, Panel1->height() - 41, 81, 25);
}

void TDeviceDebugForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutControls();
}

// Left labels need two text lines of spacing. Bottom labels need the width of the largest value's
// label plus 24 px. An axis is rebuilt only when its step (or, for the bottom, its maximum)
// differs from the one stored as a dynamic property. A missing property reads as 0, which no step
// of at least 1 equals, so the first call builds both axes.
void TDeviceDebugForm::UpdateAxisLabels() {
  const QRectF plot = TimeChart->chart()->plotArea();
  const QFontMetrics metrics(LeftAxis->labelsFont());
  const double leftStep = LabelStep(kLeftAxisMax - kLeftAxisMin, plot.height(), 2.0 * metrics.height());
  const double bottomMax = BottomAxis->max();
  const double bottomSpacing = metrics.horizontalAdvance(FormatWholeNumber(bottomMax, GroupSeparator(), true)) + 24;
  const double bottomStep = LabelStep(bottomMax - BottomAxis->min(), plot.width(), bottomSpacing);
  const bool sameLeft = LeftAxis->property("labelStep").toDouble() == leftStep;
  const bool sameBottom = BottomAxis->property("labelStep").toDouble() == bottomStep &&
                          BottomAxis->property("labelMax").toDouble() == bottomMax;
  if (!sameLeft) {
    SetAxisLabels(LeftAxis, kLeftAxisMin, kLeftAxisMax, leftStep, true);
    LeftAxis->setProperty("labelStep", leftStep);
  }
  if (!sameBottom) {
    SetAxisLabels(BottomAxis, BottomAxis->min(), bottomMax, bottomStep, false);
    BottomAxis->setProperty("labelStep", bottomStep);
    BottomAxis->setProperty("labelMax", bottomMax);
  }
}

void TDeviceDebugForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent runs on every show; the monitor is created on the first one only.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TDeviceDebugForm::FormShow() {
  PrepareInfoGrid();
  device_ = std::make_unique<TDevice>();
  // Both callbacks are assigned before reports are enabled, as the monitor requires.
  device_->OnDeviceStateChanged = [this](TDevice& device) { OnDeviceStateChanged(device); };
  device_->OnSamplingTaskStateChanged = [this](TDevice& device) { OnSamplingTaskStateChanged(device); };
  // The polling thread may hold the monitor's lock while it waits for this thread: never block on it.
  while (!device_->TrySetNotifications(true)) QCoreApplication::processEvents();
}

void TDeviceDebugForm::PrepareInfoGrid() {
  InfoGrid->setColumnCount(kInfoColumns);
  InfoGrid->setRowCount(kInfoRows);
  // Gives 76 px for 3 rows of 25 plus one. Column 1 takes 128 − 64 − 3 = 61 px.
  InfoGrid->setFixedHeight(kInfoRows * (kInfoRowHeight + 1) + 1);
  for (int row = 0; row < kInfoRows; ++row) InfoGrid->setRowHeight(row, kInfoRowHeight + 1);
  InfoGrid->setColumnWidth(0, 64);
  InfoGrid->setColumnWidth(1, InfoGrid->width() - 64 - 3);
  InfoGrid->setColumnHidden(2, true);
  // The Uакб row's value cell is never filled by ShowInfo.
  const QStringList names = {QStringLiteral("Ку,дБ"), QStringLiteral("Uн,В"), QStringLiteral("Uакб,В")};
  for (int row = 0; row < kInfoRows; ++row) {
    auto* name = new QTableWidgetItem(names[row]);
    name->setBackground(palette().button());  // the fixed column
    name->setFlags(Qt::ItemIsEnabled);
    InfoGrid->setItem(row, 0, name);
    for (int column = 1; column < kInfoColumns; ++column) {
      auto* value = new QTableWidgetItem;
      value->setFlags(Qt::ItemIsEnabled);
      InfoGrid->setItem(row, column, value);
    }
  }
  // Keeps the current cell in the hidden column.
  InfoGrid->setCurrentCell(0, 2);  // the hidden cell: no visible cell shows as selected
}

void TDeviceDebugForm::OnDeviceStateChanged(TDevice& device) {
  // MainButtonTag follows the link state, so a click asks for the opposite of the current state.
  // Any other value leaves label and button as they are.
  switch (device.DeviceState()) {
    case dsNoLink:
      DeviceStateLabel->setText(QStringLiteral("Нет связи,"));
      MainButtonTag = 0;
      MainButton->setText(QStringLiteral("Пуск"));
      break;
    case dsLinked:
      DeviceStateLabel->setText(QStringLiteral("Связь установлена,"));
      MainButtonTag = 1;
      MainButton->setText(QStringLiteral("Стоп"));
      break;
    default:
      break;
  }
}

void TDeviceDebugForm::OnSamplingTaskStateChanged(TDevice& device) {
  switch (device.SamplingTaskState()) {
    case stNotMeasuring:
      SamplingStateLabel->setText(QStringLiteral("не в режиме измерения"));
      break;
    case stWaitingForStart:
      SamplingStateLabel->setText(QStringLiteral("ожидание начала"));
      // The request's result is ignored. The monitor starts the task on its next poll if the gauge
      // still waits then.
      device.RequestStartSampling();
      break;
    case stDigitising:
      SamplingStateLabel->setText(QStringLiteral("в процессе оцифровки"));
      break;
    case stSignalReady:
      SamplingStateLabel->setText(QStringLiteral("оцифровка закончена"));
      // Ku, Un and the samples are read only inside this report; here they are copied into the
      // grid and the chart points.
      ShowInfo(device.Ku(), device.Un());
      ShowSignal(device.Signal());
      break;
    case stTaskError:
      SamplingStateLabel->setText(QStringLiteral("ошибка задания"));
      break;
    // Covers state 5 (unknown) and any code from 6 to 255.
    default:
      SamplingStateLabel->setText(QStringLiteral("неизвестное стотояние задания"));
      break;
  }
}

void TDeviceDebugForm::ShowInfo(float ku, float un) {
  // Rebuilds the grid when it has fewer rows, so that item() below finds its cells.
  if (InfoGrid->rowCount() < kInfoRows) PrepareInfoGrid();
  // Rounded to whole numbers; a value that rounds to 0 (Un 0.4, say) shows as an empty cell.
  InfoGrid->item(0, 1)->setText(FormatWholeNumber(ku, GroupSeparator(), false));
  InfoGrid->item(1, 1)->setText(FormatWholeNumber(un, GroupSeparator(), false));
}

void TDeviceDebugForm::ShowSignal(std::span<const int16_t> signal) {
  const auto count = static_cast<qsizetype>(signal.size());
  if (points_.size() != count) {
    points_.resize(count);
    for (qsizetype i = 0; i < count; ++i) points_[i].setX(static_cast<double>(i));
  }
  for (qsizetype i = 0; i < count; ++i) points_[i].setY(signal[i]);
  Series1->replace(points_);  // one change for the whole signal
  // A signal of 0 or 1 samples still gets the range 0..1.
  BottomAxis->setRange(0, count > 1 ? count - 1 : 1);
  UpdateAxisLabels();
}

void TDeviceDebugForm::MainButtonClick() {
  if (!device_) return;
  // The request codes are ignored: a pending request or a state that does not allow it makes a
  // click do nothing.
  if (MainButtonTag == 0)
    device_->RequestConnect();
  else if (MainButtonTag == 1)
    device_->RequestDisconnect();
}

void TDeviceDebugForm::StopDevice() {
  if (!device_) return;
  // The disconnect is asked for before reports are switched off and the monitor is destroyed.
  device_->RequestDisconnect();
  // A report under way is run to its end by the events processed here; none follows once this succeeds.
  while (!device_->TrySetNotifications(false)) QCoreApplication::processEvents();
  // The monitor's destruction waits up to about 2 s for its polling thread.
  device_.reset();
}

void TDeviceDebugForm::CloseButtonClick() {
  // A second press (or any other close) while the first one is still processing events does nothing.
  if (closing_) return;
  closing_ = true;
  StopDevice();
  // The dialog closes only after the monitor is gone.
  done(QDialog::Accepted);
}

void TDeviceDebugForm::reject() {
  // Escape, and any other rejection, take the same path as the close button.
  CloseButtonClick();
}

void TDeviceDebugForm::closeEvent(QCloseEvent* event) {
  event->ignore();  // the window closes through CloseButtonClick alone
  CloseButtonClick();
}

}  // namespace velk
