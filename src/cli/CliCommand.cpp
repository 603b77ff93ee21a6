/*
 * Shared plumbing of the velk-r7-cli sub-commands. A registry is filled by static initializers
 * through RegisterCommand. Output helpers strip control characters and write UTF-8 to standard
 * output or standard error, and a progress bar draws only on a terminal. Argument and option
 * checks turn problems into usage messages and exit statuses. Projects are opened and their
 * workflow questions answered without asking anyone. A command typically checks its arguments
 * first (CheckArguments or CheckProjectAndOutputArgs), then opens its project, and reports every
 * failure on standard error.
 */
#include "cli/CliCommand.h"

#include <unistd.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/AppPaths.h"
#include "base/CorrosionSettings.h"
#include "base/FileIdentity.h"
#include "base/PlainText.h"
#include "link/D2xx.h"
#include "project/MainDataModule.h"
#include "project/RecoveryCopy.h"

namespace velk::cli {

namespace {
// A function-local static, so commands registered from other files' static initializers find the
// vector constructed whatever order those files are initialized in.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
// Names and messages come from files and from other users: a terminal must show them, never act on them.
void Write(std::FILE* stream, const QString& text) {
  // Each write is flushed at once, so a redrawn progress line and the messages around it reach the
  // terminal in the order they were written.
  const QByteArray bytes = WithoutControlCharacters(text).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}
}  // namespace

// Returns true only so that VELK_CLI_COMMAND can initialize a static bool with it; a name
// registered twice is kept twice.
bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() {
  return Registry();
}

QString DateTimeCell(double dateTime, const RegionalSeparators& sep) {
  return TMainDataModule::DateText(dateTime) + QLatin1Char(' ') + TMainDataModule::TimeText(dateTime, sep);
}

QString HeaderLine(const QStringList& titles) {
  return TabSeparatedLine(titles) + QLatin1Char('\n');
}

// The date-time is read as its raw value: a field that holds no double (an empty one) gives an
// empty cell. A column whose ColumnOf field is negative has no store field and also prints empty.
QString ColumnCell(const TMainDataModule& store, int position, MeasurementColumnId column,
                   const RegionalSeparators& sep) {
  switch (column) {
    case MeasurementColumnId::DateTime: {
      const TFieldValue value = store.cdsVELK().ValueAt(position, cdsVELKDateTime);
      const double* dateTime = std::get_if<double>(&value);
      return dateTime ? DateTimeCell(*dateTime, sep) : QString();
    }
    case MeasurementColumnId::H:
      return store.FieldText(position, cdsVELKH, sep).trimmed();
    case MeasurementColumnId::PointLabel:
      return store.Details().PointLabel(position);
    default: {
      const int field = ColumnOf(column).field;
      return field >= 0 ? store.FieldText(position, field, sep) : QString();
    }
  }
}

void Out(const QString& text) {
  Write(stdout, text);
}
void Err(const QString& text) {
  Write(stderr, text);
}
void ErrRedraw(const QString& text) {
  std::fputc('\r', stderr);
  Write(stderr, text);
}

namespace {
constexpr int kBarWidth = 40;
}  // namespace

// Whether stderr is a terminal is decided once, here; a disabled bar ignores every Show but still
// tracks nothing, so Finish writes nothing.
ProgressBar::ProgressBar() : enabled_(isatty(fileno(stderr)) != 0) {}

ProgressBar::~ProgressBar() {
  Finish();
}

// Clamping comes before the comparison, so 100 and 150 draw once. For 25: filled = 40 * 25 / 100 =
// 10, giving ten '#', thirty spaces and " 25%" (the number padded to width 3).
void ProgressBar::Show(int percentage) {
  percentage = std::clamp(percentage, 0, 100);
  if (!enabled_ || percentage == shown_) return;
  const int filled = kBarWidth * percentage / 100;
  ErrRedraw(QStringLiteral("[%1%2] %3%")
                .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
                .arg(percentage, 3));
  shown_ = percentage;
}

// done * 100 is computed in 64 bits before dividing; done 3 of total 8 gives 37 (truncated). A
// total of zero or less shows 100.
void ProgressBar::Step(int64_t done, int64_t total) {
  Show(total > 0 ? static_cast<int>(done * 100 / total) : 100);
}

// The newline is written only when something was drawn. The reset to -1 makes a second call (the
// destructor after an explicit Finish) write nothing, and lets a later Show draw again.
void ProgressBar::Finish() {
  if (shown_ >= 0) Err(QStringLiteral("\n"));
  shown_ = -1;
}

// The file beside the programs wins when it exists; otherwise the per-user path is returned
// whether or not that file exists.
QString WindowSettingsFilePath() {
  const QString beside = velk::ProgramDir() + QStringLiteral("velk-r7.ini");
  if (QFileInfo::exists(beside)) return beside;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/VELK-R7/velk-r7.ini");
}

void ReportMissingAccess() {
  std::vector<d2xx::DeviceInfo> devices;
  // When the device list cannot be read, nothing is printed.
  if (d2xx::CurrentBackend()->GetDeviceInfoList(&devices) != d2xx::FT_OK) return;
  const bool denied = std::any_of(devices.begin(), devices.end(),
                                  [](const d2xx::DeviceInfo& d) { return d.access == d2xx::DeviceAccess::NoAccess; });
  if (!denied) return;
  Err(
      QStringLiteral("Нет прав на USB-устройство FTDI: установите правило udev 70-velk-r7.rules "
                     "в /etc/udev/rules.d/ и переподключите прибор (velk-r7-cli devices)\n"));
}

void ErrMessage(const QString& message) {
  QString text = message;
  // Each carriage return becomes a newline, so a "\r\n" pair turns into two line breaks.
  text.replace(QChar(13), QLatin1Char('\n'));
  Err(text + QLatin1Char('\n'));
}

bool ArgumentsAreText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Valid UTF-8 is exactly what comes back unchanged from a round trip.
    const QByteArray bytes(argv[i]);
    if (QString::fromUtf8(bytes).toUtf8() == bytes) continue;
    Err(QStringLiteral("velk-r7-cli: аргумент %1 не является текстом UTF-8 (%2); имена файлов в других "
                       "кодировках не принимаются\n")
            .arg(i)
            .arg(QString::fromLatin1(bytes.toPercentEncoding("/.-_ "))));
    return false;
  }
  return true;
}

QString UsageLine(const Command& command) {
  return QStringLiteral("Использование: velk-r7-cli %1\n").arg(QString::fromUtf8(command.usage));
}

int UsageError(const Command& command, const QString& reason) {
  Err(UsageLine(command));
  if (!reason.isEmpty()) Err(QStringLiteral("velk-r7-cli: %1\n").arg(reason));
  return kExitUsage;
}

// Given {"a", "b"} with expected 1, the result is "ожидается аргументов: 1, дано: 2 («a», «b»)".
// When the count fits, only the first empty argument is named, numbered from 1: {"p", ""} gives
// "аргумент 2 пуст".
QString ArgumentsProblem(const QStringList& given, int expected, bool orMore) {
  const qsizetype count = given.size();
  if (count == expected || (orMore && count > expected)) {
    const qsizetype empty = given.indexOf(QString());
    return empty < 0 ? QString() : QStringLiteral("аргумент %1 пуст").arg(empty + 1);
  }
  QStringList quoted;
  for (const QString& argument : given) quoted << QStringLiteral("«%1»").arg(argument);
  return QStringLiteral("ожидается аргументов: %1%2, дано: %3%4")
      .arg(orMore ? QStringLiteral("не меньше ") : QString())
      .arg(expected)
      .arg(count)
      .arg(quoted.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(quoted.join(QStringLiteral(", "))));
}

int CheckArguments(const Command& command, const QStringList& given, int expected, bool orMore) {
  const QString problem = ArgumentsProblem(given, expected, orMore);
  return problem.isEmpty() ? kExitOk : UsageError(command, problem);
}

QString OptionValueProblem(const QString& option, const QString& value, const QString& reason) {
  return QStringLiteral("--%1: «%2» %3").arg(option, value, reason);
}

const QCommandLineOption kMaxIntervalOption(
    QStringLiteral("max-interval"),
    QStringLiteral("наибольший срок до следующего контроля, лет (по умолчанию из настроек, иначе 10)"),
    QStringLiteral("ЛЕТ"));

std::optional<CorrosionSettings> CorrosionSettingsOf(const QCommandLineParser& parser, QString* problem) {
  // The file's settings go through ComparisonSettings and are returned unchanged when the option
  // is absent. Syntax and range problems get different reasons.
  CorrosionSettings settings = ComparisonSettings(ReadCorrosionSettings(WindowSettingsFilePath()));
  if (!parser.isSet(kMaxIntervalOption)) return settings;
  const QString text = parser.value(kMaxIntervalOption);
  const std::optional<double> years = ParseSettingNumber(text);
  if (!years) {
    *problem = OptionValueProblem(QStringLiteral("max-interval"), text, QStringLiteral("не является числом"));
    return std::nullopt;
  }
  if (const QString reason = CheckMaxInterval(*years); !reason.isEmpty()) {
    *problem = QStringLiteral("--max-interval: %1").arg(reason);
    return std::nullopt;
  }
  settings.maxIntervalYears = *years;
  return settings;
}

int OptionValueError(const Command& command, const QString& option, const QString& value, const QString& reason) {
  return UsageError(command, OptionValueProblem(option, value, reason));
}

bool OpenProjectOrReport(TMainDataModule& store, const QString& path) {
  // The same absolute path is used to open the project and to look for kept copies, so a relative
  // argument finds both.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (store.OpenProject(absolute)) return true;
  Err(QStringLiteral("Не удалось открыть проект!\n") + store.LastError() + QLatin1Char('\n'));
  // A file that does not open may have a way back kept by the window program.
  if (const QString kept = KeptCopiesNote(absolute); !kept.isEmpty()) Err(kept + QLatin1Char('\n'));
  return false;
}

QuestionAnswer CliProjectQuestions::AskSaveChanges(const QString&, const QString&) {
  // Cancel here means the workflow never writes a project in answer to this question.
  return QuestionAnswer::Cancel;  // a command saves what it means to save itself
}

QuestionAnswer CliProjectQuestions::AskOverwriteReplaced(const QString& path, const QString&) {
  Err(QString::fromUtf8(ProjectFileReplaced(path).what()) + QLatin1Char('\n'));
  return QuestionAnswer::Cancel;
}

void CliProjectQuestions::ReportFailure(ProjectFailure failure, const QString& message, const QString& reason) {
  // Written anyway, as the window does after saying so: the user's own lock still holds.
  if (failure == ProjectFailure::Unlocked) {
    Err(QStringLiteral("velk-r7-cli: предупреждение: ") + message + QLatin1Char('\n'));
    return;
  }
  Err(message + QLatin1Char('\n'));
  if (!reason.isEmpty()) Err(reason + QLatin1Char('\n'));
}

bool RefuseProjectAsOutput(const QString& project, const QString& output) {
  if (!WouldOverwriteProject(output, project)) return false;
  Err(QStringLiteral("velk-r7-cli: «%1» — это сам проект; он не будет перезаписан\n").arg(output));
  return true;
}

int CheckProjectAndOutputArgs(const Command& command, const QStringList& args) {
  // The overwrite check runs only after the count is confirmed, so args[0] and args[1] exist.
  if (const int status = CheckArguments(command, args, 2); status != kExitOk) return status;
  // Writing over the project it reads would lose the project.
  return RefuseProjectAsOutput(args[0], args[1]) ? kExitFailure : kExitOk;
}

}  // namespace velk::cli
