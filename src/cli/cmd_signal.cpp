// velk-r7-cli signal FILE: connects to the gauge through the device monitor (as the tuning window does), lets it
// digitise one echo signal and writes Ku, Un and the 5120 normalised samples as "name;value" lines.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include "base/AtomicFile.h"
#include "cli/CliCommand.h"
#include "link/CommEngine.h"
#include "service/Device.h"
#include "service/ServiceLog.h"

namespace velk::cli {
namespace {

int RunSignal(const CommandLine& line);

const QCommandLineOption kTimeout(QStringLiteral("timeout"),
                                  QStringLiteral("прекратить ожидание, если за СЕКУНДЫ от прибора нет изменений "
                                                 "(по умолчанию 30)"),
                                  QStringLiteral("СЕКУНДЫ"));

const Command kSignal{"signal",
                      "signal ФАЙЛ [--timeout СЕКУНДЫ]",
                      "подключиться к прибору, дать ему оцифровать один эхо-сигнал и записать строки "
                      "Ku;<значение>, Un;<значение> и 5120 строк <номер>;<отсчёт>; ожидание прекращается, если за "
                      "СЕКУНДЫ (по умолчанию 30) от прибора нет изменений",
                      RunSignal,
                      {kTimeout}};

constexpr int kDefaultTimeoutS = 30;
constexpr int kEventSliceMs = 10;

struct SignalOptions {
  QString path;
  int timeoutS = kDefaultTimeoutS;
};

// The options, or the usage error's reason.
std::variant<SignalOptions, QString> ParseArgs(const CommandLine& line) {
  if (QString problem = ArgumentsProblem(line, 1); !problem.isEmpty()) return problem;
  SignalOptions options;
  options.path = line.front();
  if (line.parser.isSet(kTimeout)) {
    bool ok = false;
    const QString text = line.parser.value(kTimeout);
    options.timeoutS = text.toInt(&ok);
    // The deadline is kept in milliseconds.
    if (!ok || options.timeoutS <= 0 || options.timeoutS > std::numeric_limits<int>::max() / 1000) {
      return OptionValueProblem(
          kTimeout.names().constFirst(), text,
          QStringLiteral("не является числом секунд от 1 до %1").arg(std::numeric_limits<int>::max() / 1000));
    }
  }
  return options;
}

// The shortest text that reads back as the same float (not as the same double: 0.1f is "0.1"), always with ".".
QString FloatText(float value) {
  char buffer[64];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, end.ptr - buffer);
}

struct Capture {
  float ku = 0;
  float un = 0;
  SignalSamples signal{};
};

QByteArray SignalText(const Capture& capture) {
  QByteArray text;
  text.reserve(kSignalLength * 12);
  text += "Ku;" + FloatText(capture.ku).toLatin1() + '\n';
  text += "Un;" + FloatText(capture.un).toLatin1() + '\n';
  for (int i = 0; i < kSignalLength; ++i) {
    text += QByteArray::number(i) + ';' + QByteArray::number(capture.signal[i]) + '\n';
  }
  return text;
}

bool WriteSignalFile(const QString& path, const Capture& capture, QString* error) {
  try {
    WriteFileAtomically(path, SignalText(capture));
    qCInfo(lcService).noquote() << "signal written:" << path;
    return true;
  } catch (const FileWriteError& failure) {
    *error = failure.Reason();
    qCWarning(lcService).noquote() << "signal not written:" << path << "-" << *error;
    return false;
  }
}

// Stops reports the way the window does, then frees the monitor (which closes the link).
void Shutdown(std::unique_ptr<TDevice>& device) {
  device->RequestDisconnect();
  while (!device->TrySetNotifications(false)) QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
  device.reset();
}

int RunSignal(const CommandLine& line) {
  const std::variant<SignalOptions, QString> parsed = ParseArgs(line);
  if (const QString* problem = std::get_if<QString>(&parsed)) return UsageError(kSignal, *problem);
  const SignalOptions* options = &std::get<SignalOptions>(parsed);

  std::optional<Capture> capture;
  QDeadlineTimer noProgress(options->timeoutS * 1000);
  auto device = std::make_unique<TDevice>();
  device->OnDeviceStateChanged = [&](TDevice&) { noProgress.setRemainingTime(options->timeoutS * 1000); };
  device->OnSamplingTaskStateChanged = [&](TDevice& d) {
    noProgress.setRemainingTime(options->timeoutS * 1000);
    if (d.SamplingTaskState() == stWaitingForStart) d.RequestStartSampling();
    if (d.SamplingTaskState() == stSignalReady && !capture) capture = Capture{d.Ku(), d.Un(), d.Signal()};
  };
  while (!device->TrySetNotifications(true)) QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
  device->RequestConnect();

  QString failure;
  bool linked = true;
  while (!capture) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
    if (capture) break;
    // A consumed connect request without a link: the gauge could not be opened (or the link went down). The
    // request is read first: the monitor records the link before it clears the request.
    if (!device->ConnectRequested() && device->DeviceState() == dsNoLink) {
      failure = LinkErrorMessage(QStringLiteral("нет связи с прибором"));
      linked = false;
      break;
    }
    if (noProgress.hasExpired()) {
      failure = QStringLiteral("Прибор не выдал сигнал за %1 с").arg(options->timeoutS);
      break;
    }
    QThread::msleep(1);
  }
  Shutdown(device);
  if (!capture) {
    ErrMessage(failure);
    if (!linked) ReportMissingAccess();
    return kExitFailure;
  }
  QString error;
  if (!WriteSignalFile(options->path, *capture, &error)) {
    Err(QStringLiteral("Не удалось записать файл %1: %2\n").arg(options->path, error));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kSignal);
}  // namespace velk::cli
