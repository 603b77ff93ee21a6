// The simulated device list: further FTDI devices that never answer, then the simulated gauge while it is plugged.
#include "sim/Backend.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "link/D2xx.h"

namespace velk::sim {

namespace {

using namespace velk::d2xx;

// The state kept for each open handle: index is the listing position at open, gauge tells the
// simulated gauge from the silent devices, and generation is what HostOpen returned, used to ask
// the gauge whether this connection is still present. The line settings start at 9600 baud and
// stop-bit code 0, which do not match the gauge, so the host must set the baud rate and data
// characteristics before its writes reach the gauge.
struct OpenDevice {
  int index = 0;
  bool gauge = false;
  uint64_t generation = 0;
  uint32_t readTimeoutMs = 0;
  // The gauge understands only 115200 baud, 8 data bits, 2 stop bits, no parity; anything else garbles the line.
  uint32_t baud = 9600;
  uint8_t wordLength = 8;
  uint8_t stopBits = 0;
  uint8_t parity = 0;
  bool LineMatchesGauge() const {
    return baud == 115200 && wordLength == 8 && stopBits == FT_STOP_BITS_2 && parity == FT_PARITY_NONE;
  }
};

// Lists the silent devices first, then the gauge at index others_.size() while it is plugged: with
// two silent devices, a plugged gauge is index 2 of a count of 3, and when unplugged, index 2 is
// not found. mutex_ guards only devices_ and nextHandle_; calls into the gauge are made outside
// it.
class SimulatorBackend final : public ID2xxBackend {
 public:
  explicit SimulatorBackend(std::shared_ptr<SimulatedGauge> gauge)
      : gauge_(std::move(gauge)), others_(gauge_->OtherDevices()), description_(gauge_->Description().toLatin1()) {}

  FT_STATUS ListDeviceCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(others_.size()) + (gauge_->IsPlugged() ? 1 : 0);
    return FT_OK;
  }

  FT_STATUS ListDeviceDescription(uint32_t index, char* buffer) override {
    // Zeroing first ends every shorter text with zeros; a longer text is cut at kDescriptionSize
    // bytes.
    std::memset(buffer, 0, kDescriptionSize);
    QByteArray text;
    if (index < static_cast<uint32_t>(others_.size())) {
      text = others_[static_cast<qsizetype>(index)].toLatin1();
    } else if (index == static_cast<uint32_t>(others_.size()) && gauge_->IsPlugged()) {
      text = description_;
    } else {
      return FT_DEVICE_NOT_FOUND;
    }
    std::memcpy(buffer, text.constData(), static_cast<size_t>(qMin<qsizetype>(text.size(), kDescriptionSize)));
    return FT_OK;
  }

  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    OpenDevice device;
    device.index = index;
    // A silent device can be opened any number of times; the gauge opens only when HostOpen
    // agrees, and its generation is kept for every later call.
    if (index >= 0 && index < others_.size()) {
      device.gauge = false;
    } else if (index == others_.size() && gauge_->IsPlugged()) {
      device.gauge = true;
      if (!gauge_->HostOpen(&device.generation)) return FT_DEVICE_NOT_OPENED;
    } else {
      return FT_DEVICE_NOT_FOUND;
    }
    std::lock_guard lock(mutex_);
    // Handles count up from 1 and are never handed out twice by one backend.
    const FT_HANDLE id = nextHandle_++;
    devices_[id] = device;
    *handle = id;
    return FT_OK;
  }

  FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds) override {
    // Latency and flow control are checked but not stored: they only need a present handle.
    if (milliseconds < 1) return FT_INVALID_PARAMETER;
    return Change(handle, [](OpenDevice&) {});
  }

  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t, uint8_t, uint8_t) override {
    return Change(handle, [](OpenDevice&) {});
  }

  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t) override {
    // Only the read time-out is kept; Read waits on it.
    return Change(handle, [readMs](OpenDevice& device) { device.readTimeoutMs = readMs; });
  }

  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override {
    // Accepted rates run from 1 to 3000000; any stored rate other than 115200 makes writes miss
    // the gauge.
    if (baud == 0 || baud > 3000000) return FT_INVALID_BAUD_RATE;
    return Change(handle, [baud](OpenDevice& device) { device.baud = baud; });
  }

  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) override {
    if ((wordLength != 7 && wordLength != 8) || stopBits > 2 || parity > 4) return FT_INVALID_PARAMETER;
    return Change(handle, [=](OpenDevice& device) {
      device.wordLength = wordLength;
      device.stopBits = stopBits;
      device.parity = parity;
    });
  }

  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override {
    OpenDevice device;
    const FT_STATUS status = Present(handle, &device);
    if (status != FT_OK) return status;
    // Only the gauge has buffers to purge; the RX and TX bits of the mask are passed on
    // separately.
    if (device.gauge) gauge_->HostPurge(device.generation, mask & FT_PURGE_RX, mask & FT_PURGE_TX);
    return FT_OK;
  }

  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t wanted, uint32_t* received) override {
    *received = 0;
    OpenDevice device;
    const FT_STATUS status = Present(handle, &device);
    if (status != FT_OK) return status;
    const auto timeout = std::chrono::milliseconds(device.readTimeoutMs);
    if (!device.gauge) {
      // A device that never answers: the read waits out its time-out (no time at all with instant timing).
      if (gauge_->GetTiming() == Timing::Wire && wanted > 0) std::this_thread::sleep_for(timeout);
      return FT_OK;
    }
    return gauge_->HostRead(device.generation, static_cast<uint8_t*>(buffer), wanted, timeout, received) ? FT_OK
                                                                                                         : FT_IO_ERROR;
  }

  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override {
    *written = 0;
    OpenDevice device;
    const FT_STATUS status = Present(handle, &device);
    if (status != FT_OK) return status;
    // A write on a line set differently from the gauge is reported as fully written but never
    // reaches it, matching the garbled line described on OpenDevice.
    if (device.gauge && device.LineMatchesGauge() &&
        !gauge_->HostWrite(device.generation, static_cast<const uint8_t*>(buffer), count)) {
      return FT_IO_ERROR;
    }
    *written = count;
    return FT_OK;
  }

  FT_STATUS GetDriverVersion(FT_HANDLE handle, uint32_t* version) override {
    OpenDevice device;
    const FT_STATUS status = Present(handle, &device);
    if (status != FT_OK) return status;
    *version = 0x00010500;
    return FT_OK;
  }

  // The entry is removed under the lock and the gauge is closed afterwards, outside it; a second
  // Close of the same handle finds nothing and returns FT_INVALID_HANDLE.
  FT_STATUS Close(FT_HANDLE handle) override {
    OpenDevice device;
    {
      std::lock_guard lock(mutex_);
      auto it = devices_.find(handle);
      if (it == devices_.end()) return FT_INVALID_HANDLE;
      device = it->second;
      devices_.erase(it);
    }
    if (device.gauge) gauge_->HostClose(device.generation);
    return FT_OK;
  }

  // The simulated devices as the USB bridge's listing shows them: on a bus of their own, in listing order.
  FT_STATUS GetDeviceInfoList(std::vector<DeviceInfo>* devices) override {
    devices->clear();
    const int count = static_cast<int>(others_.size()) + (gauge_->IsPlugged() ? 1 : 0);
    for (int i = 0; i < count; ++i) devices->push_back(InfoAt(i));
    return FT_OK;
  }

  FT_STATUS GetDeviceInfo(FT_HANDLE handle, DeviceInfo* info) override {
    int index = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = devices_.find(handle);
      if (it == devices_.end()) return FT_INVALID_HANDLE;
      // InfoAt then runs with the index recorded at open, outside the lock.
      index = it->second.index;
    }
    *info = InfoAt(index);
    return FT_OK;
  }

 private:
  DeviceInfo InfoAt(int i) const {
    DeviceInfo info;
    // Index 0 gives location "sim-1" and serial "SIM100001"; only the gauge can show Busy, and
    // only while the host has it open, whereas silent devices always show Ok.
    const bool gauge = i == others_.size();
    info.description = (gauge ? description_ : others_[i].toLatin1()).toStdString();
    info.vendorId = kFtdiVendorId;
    info.productId = 0x6001;
    info.location = "sim-" + std::to_string(i + 1);
    info.serial = "SIM" + std::to_string(100001 + i);
    info.access = gauge && gauge_->IsOpenByHost() ? DeviceAccess::Busy : DeviceAccess::Ok;
    return info;
  }

  // A copy of the handle's state when it denotes a device that is still there.
  FT_STATUS Present(FT_HANDLE handle, OpenDevice* device) {
    {
      std::lock_guard lock(mutex_);
      auto it = devices_.find(handle);
      if (it == devices_.end()) return FT_INVALID_HANDLE;
      *device = it->second;
    }
    // Silent devices are always present; a gauge handle fails with FT_IO_ERROR once IsPresent
    // rejects its generation.
    if (device->gauge && !gauge_->IsPresent(device->generation)) return FT_IO_ERROR;
    return FT_OK;
  }

  template <typename Apply>
  FT_STATUS Change(FT_HANDLE handle, Apply apply) {
    OpenDevice device;
    const FT_STATUS status = Present(handle, &device);
    if (status != FT_OK) return status;
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    if (it == devices_.end()) return FT_INVALID_HANDLE;
    apply(it->second);
    return FT_OK;
  }

  const std::shared_ptr<SimulatedGauge> gauge_;
  const QStringList others_;
  const QByteArray description_;
  std::mutex mutex_;
  std::map<FT_HANDLE, OpenDevice> devices_;
  FT_HANDLE nextHandle_ = 1;
};

}  // namespace

std::shared_ptr<SimulatedGauge> InstallSimulator(const QByteArray& scenarioJson, QString* error) {
  std::optional<Scenario> scenario = ParseScenario(scenarioJson, error);
  if (!scenario) return nullptr;
  // The gauge is shared between the installed backend and the caller, so it lives as long as
  // either one holds it.
  auto gauge = std::make_shared<SimulatedGauge>(std::move(*scenario));
  SetBackend(std::make_shared<SimulatorBackend>(gauge));
  return gauge;
}

void UninstallSimulator() {
  SetBackend(nullptr);
}

namespace {

// Far more than any scenario a person writes; a larger "scenario" is some other file.
constexpr qint64 kMaxScenarioBytes = 16 * 1024 * 1024;

// Only a regular file of sensible size is read: a device (/dev/zero) would be read without end and a
// pipe would keep every command waiting for a writer.
QString ReadScenarioFile(const QString& path, QByteArray* json) {
  // Returns an empty text on success and the reason otherwise; the checks run from the cheapest up
  // to opening the file itself.
  const QFileInfo info(path);
  const auto failure = [&path](const QString& why) {
    return QStringLiteral("cannot read the simulator scenario \"%1\": %2").arg(path, why);
  };
  if (!info.exists()) return failure(QStringLiteral("no such file"));
  if (!info.isFile()) return failure(QStringLiteral("not a regular file"));
  if (info.size() > kMaxScenarioBytes) return failure(QStringLiteral("larger than 16 MB"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return failure(file.errorString());
  *json = file.read(kMaxScenarioBytes + 1);
  if (json->size() > kMaxScenarioBytes) return failure(QStringLiteral("larger than 16 MB"));
  return {};
}

}  // namespace

bool InstallBackendFromEnvironment(QString* error) {
  const QString setting = qEnvironmentVariable("VELK_R7_SIMULATOR");
  if (setting.isEmpty()) {
    SetBackend(nullptr);
    return true;
  }
  QByteArray json;
  QString problem;
  // Only the exact text "demo" selects the built-in scenario; anything else is taken as a file
  // path.
  if (setting == QLatin1String("demo")) {
    json = DemoScenarioJson();
  } else {
    problem = ReadScenarioFile(setting, &json);
  }
  // A read failure and a parse failure both end below; InstallSimulator leaves the backend
  // untouched when it fails, so the empty backend has to be installed explicitly.
  if (problem.isEmpty()) {
    QString parseError;
    if (InstallSimulator(json, &parseError)) return true;
    problem = QStringLiteral("simulator scenario \"%1\": %2").arg(setting, parseError);
  }
  // No silent fallback to the USB bridge: the user asked for a simulation, so the program sees no device at all.
  SetBackend(MakeEmptyBackend());
  // error may be null, and the reason is then dropped.
  if (error) *error = problem;
  return false;
}

}  // namespace velk::sim
