// Cost of the tuning window's signal refill (5120 points, once per digitised signal) and of a screen picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QPixmap>
#include <cmath>

#include "service/Device.h"
#include "service/ScreenShot.h"
#include "service/Signal.h"
#include "service/ui/DeviceDebugForm.h"
#include "sim/Backend.h"

namespace {

// An echo train: a decaying sine burst every 1000 samples.
velk::SignalSamples EchoSignal(double phase) {
  velk::SignalSamples signal{};
  for (int i = 0; i < velk::kSignalLength; ++i) {
    const double t = i % 1000;
    signal[i] = static_cast<int16_t>(7000 * std::exp(-t / 150) * std::sin(t / 6 + phase));
  }
  return signal;
}

// ShowSignal alone: the series takes the whole signal in one replace.
void BM_ShowSignal(benchmark::State& state) {
  velk::TDeviceDebugForm form;
  form.resize(624, 442);
  const velk::SignalSamples echoes[2] = {EchoSignal(0), EchoSignal(1)};
  int which = 0;
  for (auto _ : state) {
    form.ShowSignal(echoes[which]);
    which ^= 1;
  }
  state.SetItemsProcessed(state.iterations() * velk::kSignalLength);
}
BENCHMARK(BM_ShowSignal)->Unit(benchmark::kMillisecond);

// ShowSignal and the repaint of the chart that follows it on screen.
void BM_ShowSignalAndPaint(benchmark::State& state) {
  velk::TDeviceDebugForm form;
  form.resize(624, 442);
  const velk::SignalSamples echoes[2] = {EchoSignal(0), EchoSignal(1)};
  int which = 0;
  for (auto _ : state) {
    form.ShowSignal(echoes[which]);
    QApplication::processEvents();
    benchmark::DoNotOptimize(form.TimeChart->grab());
    which ^= 1;
  }
}
BENCHMARK(BM_ShowSignalAndPaint)->Unit(benchmark::kMillisecond);

// One screen picture: decode the 1024-byte reply and paint it in two colours.
void BM_ScreenPicture(benchmark::State& state) {
  velk::ScreenData data{};
  for (int i = 0; i < velk::kScreenDataSize; ++i) data[i] = static_cast<uint8_t>(i * 31);
  velk::ScreenPicture picture;
  for (auto _ : state) {
    picture.Decode(data);
    benchmark::DoNotOptimize(picture.ToImage(0x800000, 0x00FFFF));
  }
}
BENCHMARK(BM_ScreenPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

// Closing the tuning window while the gauge has gone silent: the monitor's destruction ends the command after the
// attempt under way (each waits for the 1000 ms read time-out) instead of sitting out all ten.
void BM_MonitorDestructionWithSilentGauge(benchmark::State& state) {
  auto gauge =
      velk::sim::InstallSimulator(R"({"timing":"wire","faults":[{"kind":"silent","command":5,"times":1000000000}]})");
  if (!gauge) state.SkipWithError("the simulated gauge cannot be installed");
  for (auto _ : state) {
    state.PauseTiming();
    auto device = std::make_unique<velk::TDevice>();
    device->RequestConnect();
    while (gauge && gauge->Transactions(5) < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.ResumeTiming();
    device.reset();
  }
  velk::sim::UninstallSimulator();
}
BENCHMARK(BM_MonitorDestructionWithSilentGauge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
