/*
 * Builds the plain-text support report line by line: the version line, the Qt, libftdi1 and libusb
 * versions, the system, the settings and log paths with whether each exists, the FTDI device lines
 * and the end of the log. Each part is read at the moment of the call, so two reports taken at
 * different times can differ in their time stamp, device list and log.
 */
#include "support/SupportReport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QtGlobal>
#include <vector>

#include "BuildConfig.h"
#include "base/LogFile.h"
#include "link/D2xx.h"

namespace velk {

namespace {

// The branch is chosen at compile time; clang is tested first because clang also defines __GNUC__,
// so testing GCC first would label a clang build as GCC.
QString CompilerText() {
#if defined(__clang__)
  return QStringLiteral("clang " __clang_version__);
#elif defined(__GNUC__)
  return QStringLiteral("GCC " __VERSION__);
#else
  return QStringLiteral("компилятор неизвестен");
#endif
}

// The existence check runs when the line is built, so a settings file or log not yet written still
// gets a line, marked "нет".
QString FileLine(const QString& caption, const QString& path) {
  const QString state = QFileInfo::exists(path) ? QStringLiteral("есть") : QStringLiteral("нет");
  return QStringLiteral("%1: %2 (%3)").arg(caption, QDir::toNativeSeparators(path), state);
}

}  // namespace

QString ProgramVersionText(const QString& program) {
  return QStringLiteral("%1 %2, сборка %3, %4, %5")
      .arg(program, QStringLiteral(VELK_VERSION_STRING), QStringLiteral(VELK_BUILD_TYPE), CompilerText(),
           QSysInfo::buildCpuArchitecture());
}

QString SystemText() {
  return QStringLiteral("%1, %2 %3 %4")
      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
           QSysInfo::currentCpuArchitecture());
}

QStringList AttachedDeviceLines() {
  std::vector<d2xx::DeviceInfo> devices;
  // A bus that cannot be listed shows as no device, as velk-r7-cli devices shows it.
  d2xx::CurrentBackend()->GetDeviceInfoList(&devices);
  QStringList lines;
  for (const d2xx::DeviceInfo& device : devices) lines << QString::fromLatin1(d2xx::DeviceListLine(device));
  return lines;
}

QString SupportReportText(const SupportReportInput& input) {
  QStringList lines;
  lines << QStringLiteral("VELK-R7: сведения для поддержки")
        << QStringLiteral("Составлено: %1").arg(QDateTime::currentDateTime().toString(Qt::ISODate))
        << QStringLiteral("Программа: %1").arg(ProgramVersionText(input.program))
        << QStringLiteral("Qt: %1 (собрана с %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))
        << QStringLiteral("libftdi1: %1").arg(QString::fromStdString(d2xx::LibFtdiVersionText()))
        << QStringLiteral("libusb: %1").arg(QString::fromStdString(d2xx::LibUsbVersionText()))
        << QStringLiteral("Система: %1").arg(SystemText())
        << FileLine(QStringLiteral("Файл настроек"), input.settingsPath)
        << FileLine(QStringLiteral("Журнал"), input.logPath) << QString()
        << QStringLiteral("Устройства FTDI (описание, VID:PID, шина и порт, серийный номер, доступ):");
  const QStringList devices = AttachedDeviceLines();
  // An empty device list gets an explicit "нет" so that the heading is never followed directly by
  // the blank separator line.
  if (devices.isEmpty()) lines << QStringLiteral("нет");
  lines << devices << QString();
  const QStringList log = ReadLogTail(input.logPath, input.logLines);
  // The count is the number of lines ReadLogTail returned, which can be fewer than logLines when
  // the log is short or absent; "пусто" is written when there are none.
  lines << QStringLiteral("Конец журнала (строк: %1):").arg(log.size());
  if (log.isEmpty()) lines << QStringLiteral("пусто");
  lines << log;
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace velk
