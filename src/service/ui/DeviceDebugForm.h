#pragma once
// "Наладка прибора": connects to the gauge through a TDevice, lets it digitise one echo signal after another and
// draws each as a line chart of 5120 samples with the two values sent with it. The window only shows what the
// monitor reports and passes the user's start/stop on; whatever closes it first stops the monitor, exactly once.
#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>

class QCategoryAxis;
class QChart;
class QChartView;
class QFrame;
class QLabel;
class QLineSeries;
class QTableWidget;
class QToolButton;
class QValueAxis;

namespace velk {

class TDevice;

// A number as a whole, grouped by three with `groupSeparator`: rounded half away from zero, "-" for negatives.
// A value whose magnitude rounds to 0 gives "0" when zeroAsDigit is set, else an empty text (without a sign).
QString FormatWholeNumber(double value, const QString& groupSeparator, bool zeroAsDigit);

class TDeviceDebugForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDeviceDebugForm(QWidget* owner = nullptr);
  ~TDeviceDebugForm() override;

  // The monitor, from the first showing until the window closes.
  TDevice* Device() const { return device_.get(); }

  void MainButtonClick();
  void CloseButtonClick();
  void OnDeviceStateChanged(TDevice& device);
  void OnSamplingTaskStateChanged(TDevice& device);
  void ShowInfo(float ku, float un);
  void ShowSignal(std::span<const int16_t> signal);

  QChartView* TimeChart = nullptr;
  QLineSeries* Series1 = nullptr;
  QCategoryAxis* LeftAxis = nullptr;
  QCategoryAxis* BottomAxis = nullptr;
  // The dotted grid, on the labelled values only.
  QValueAxis* LeftGrid = nullptr;
  QValueAxis* BottomGrid = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* DeviceStateLabel = nullptr;
  QLabel* SamplingStateLabel = nullptr;
  QTableWidget* InfoGrid = nullptr;
  QToolButton* MainButton = nullptr;
  QToolButton* CloseButton = nullptr;
  int MainButtonTag = 0;  // 0: a click connects ("Пуск"), 1: it disconnects ("Стоп")

 public slots:
  // Any close from code runs the same stop as "Закрыть".
  void reject() override;

 protected:
  // The window closes by "Закрыть" alone: Esc does nothing here.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildChart();
  void BuildPanel();
  void FormShow();
  void PrepareInfoGrid();
  void StopDevice();
  void LayoutControls();
  void UpdateAxisLabels();

  std::unique_ptr<TDevice> device_;
  QList<QPointF> points_;  // the chart's points, allocated once
  bool shown_ = false;
  bool closing_ = false;
};

}  // namespace velk
