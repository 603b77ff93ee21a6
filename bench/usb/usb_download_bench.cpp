// The archive download through the whole USB chain (LibFtdiBackend -> libftdi1 -> emulated FT232R -> simulated
// gauge with wire timing): the time per record against the wire's own limit, which is the request (10 bytes) and
// the reply (44 bytes) at 115200 baud with 8 data bits and 2 stop bits, plus the bridge's latency timer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <memory>

#include "download/DownloadThread.h"
#include "link/CommEngine.h"
#include "link/D2xx.h"
#include "sim/Simulator.h"
#include "usb_emulation/EmulatedUsb.h"

namespace velk {
namespace {

constexpr int kRecords = 200;
constexpr double kBitsPerByte = 11;  // start bit, 8 data bits, 2 stop bits
constexpr double kLatencyS = 0.002;
using Clock = std::chrono::steady_clock;

double WireLimitPerRecordS() {
  return (10 + 44) * kBitsPerByte / 115200.0 + kLatencyS;
}

std::shared_ptr<sim::SimulatedGauge> PlugWireGauge() {
  const QByteArray json = R"({"timing":"wire","generate":{"count":)" + QByteArray::number(kRecords) + "}}";
  auto gauge = std::make_shared<sim::SimulatedGauge>(*sim::ParseScenario(json));
  usbemu::Reset();
  usbemu::Plug(usbemu::DeviceSetup{}, gauge);
  return gauge;
}

void BM_UsbChainDownloadWire(benchmark::State& state) {
  d2xx::SetBackend(d2xx::MakeLibFtdiBackend());
  PlugWireGauge();
  double seconds = 0;
  int handed = 0;
  for (auto _ : state) {
    auto engine = std::make_shared<TCommEngine>();
    if (engine->Open() != 0) {
      state.SkipWithError("the emulated gauge cannot be opened");
      break;
    }
    const auto start = Clock::now();
    QEventLoop loop;
    auto worker = std::make_shared<TDownloadThread>();
    worker->Engine = engine;
    worker->OnAddResult = [&handed](TDownloadThread&) { ++handed; };
    worker->NotifyWindow = NotifyTarget::Create([&loop](uint32_t, int32_t value) {
      if (value > 100) loop.quit();
    });
    worker->NotifyMessage = 0x0400;
    worker->Start();
    loop.exec();
    worker->StopAndWait(2500);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (worker->ErrorCode() != 0) state.SkipWithError("the download failed");
    engine->Close();
  }
  const double records = static_cast<double>(kRecords) * static_cast<double>(state.iterations());
  const double perRecord = seconds / records;
  state.counters["ms_per_record"] = perRecord * 1e3;
  state.counters["wire_limit_ms"] = WireLimitPerRecordS() * 1e3;
  state.counters["ratio_to_wire"] = perRecord / WireLimitPerRecordS();
  state.counters["records_handed"] = handed;
  d2xx::SetBackend(nullptr);
  usbemu::Reset();
}
BENCHMARK(BM_UsbChainDownloadWire)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
