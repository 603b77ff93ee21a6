#pragma once
// What support asks for when the gauge will not connect or a file went wrong: the program's version and build, the
// Qt, libftdi1 and libusb versions, the system, where the settings and the log are, the attached FTDI devices and
// the end of the log. The window "Сведения для поддержки…" and velk-r7-cli support show the same text.
#include <QString>
#include <QStringList>

namespace velk {

struct SupportReportInput {
  QString program;       // "velk-r7" or "velk-r7-cli"
  QString settingsPath;  // the settings file the program reads
  QString logPath;       // the log file
  int logLines = 200;    // how much of the log's end
};

// The parts of the report, each read at the moment it is asked for.
QString ProgramVersionText(const QString& program);  // "velk-r7 1.0.1.1, сборка RelWithDebInfo, GCC 12.2.0, x86_64"
QString SystemText();                                // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-… x86_64"
// One line per attached FTDI device, as velk-r7-cli devices prints them; empty when there is none.
QStringList AttachedDeviceLines();

// The whole report, UTF-8 text ending with a line break.
QString SupportReportText(const SupportReportInput& input);

}  // namespace velk
