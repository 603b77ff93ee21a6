// velk-r7-cli limits PROJECT [...]: shows or sets the wall-thickness limits of a project.
//   --nominal MM, --min MM    before any --material: the project's limits
//   --material NAME           the following --nominal/--min belong to that material
//   --clear                   drops every limit first
// A value "-" removes that limit. With no option the limits are only shown (the file is not
// written); otherwise they are set, checked as the window checks them, saved and shown.
#include <QFileInfo>
#include <QHash>
#include <exception>

#include "cli/CliCommand.h"

namespace velk::cli {
namespace {

int RunLimits(const CommandLine& line);

const QCommandLineOption kClear(QStringLiteral("clear"), QStringLiteral("сначала удалить все допуски"));
const QCommandLineOption kNominal(QStringLiteral("nominal"), QStringLiteral("номинальная толщина, мм («-» удаляет её)"),
                                  QStringLiteral("ММ"));
const QCommandLineOption kMin(QStringLiteral("min"),
                              QStringLiteral("минимально допустимая толщина, мм («-» удаляет её)"),
                              QStringLiteral("ММ"));
const QCommandLineOption kMaterial(QStringLiteral("material"),
                                   QStringLiteral("следующие --nominal и --min относятся к этому материалу"),
                                   QStringLiteral("ИМЯ"));

const Command kLimits{"limits",
                      "limits ПРОЕКТ [--clear] [--nominal ММ] [--min ММ] [--material ИМЯ [--nominal ММ] [--min ММ]]...",
                      "показать или задать допуски толщины стенки (в миллиметрах) и сохранить проект; выводит строку "
                      "заголовка, затем по строке на запись; столбцы: «*» (весь проект) или материал, номинальная "
                      "толщина, минимально допустимая толщина "
                      "(пусто, если не задана)",
                      RunLimits,
                      {kClear, kNominal, kMin, kMaterial}};

// The options in the order they were given, as "--name" [value] words: a --nominal or --min belongs to the
// --material before it, which the parser's per-option value lists alone do not tell.
QStringList OptionsInOrder(const QCommandLineParser& parser) {
  QStringList words;
  QHash<QString, int> taken;
  for (const QString& name : parser.optionNames()) {
    words << QStringLiteral("--") + name;
    if (name == kClear.names().front()) continue;
    const QStringList values = parser.values(name);
    const int index = taken[name]++;
    if (index < values.size()) words << values[index];
  }
  return words;
}

LimitPair& MaterialEntry(ThicknessLimits& limits, const QString& material) {
  for (MaterialLimits& m : limits.materials)
    if (m.material == material) return m.limits;
  limits.materials.push_back({material, {}});
  return limits.materials.back().limits;
}

// Applies the options to the limits; on a usage error returns false with its reason in `problem` (empty when
// the options themselves do not fit together).
bool ApplyOptions(const QStringList& options, ThicknessLimits& limits, QChar decimal, QString& problem) {
  LimitPair* target = &limits.project;
  for (int i = 0; i < options.size(); ++i) {
    const QString& option = options[i];
    if (option == QLatin1String("--clear")) {
      limits = {};
      target = &limits.project;
      continue;
    }
    if (i + 1 >= options.size()) return false;
    const QString value = options[++i];
    if (option == QLatin1String("--material")) {
      target = &MaterialEntry(limits, value);
      continue;
    }
    std::optional<double>* field = option == QLatin1String("--nominal") ? &target->nominal
                                   : option == QLatin1String("--min")   ? &target->minimum
                                                                        : nullptr;
    if (!field) return false;
    if (value == QLatin1String("-")) {
      field->reset();
      continue;
    }
    const std::optional<double> mm = ParseLimitText(value, decimal);
    if (!mm) {
      problem = OptionValueProblem(option.mid(2), value, NotANumber());
      return false;
    }
    *field = *mm;
  }
  // A material left without any limit of its own is no entry.
  std::erase_if(limits.materials, [](const MaterialLimits& m) { return !m.limits.nominal && !m.limits.minimum; });
  return true;
}

QString LimitLine(const QString& group, const LimitPair& pair, QChar decimal) {
  const auto text = [decimal](const std::optional<double>& v) { return v ? LimitText(*v, decimal) : QString(); };
  QString name = group;
  name.replace(QLatin1Char('\t'), QStringLiteral("\\t")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return name + QLatin1Char('\t') + text(pair.nominal) + QLatin1Char('\t') + text(pair.minimum) + QLatin1Char('\n');
}

QString LimitLines(const ThicknessLimits& limits, QChar decimal) {
  QString out =
      HeaderLine({QStringLiteral("Материал"), QStringLiteral("Номинальная, мм"), QStringLiteral("Минимальная, мм")});
  out += LimitLine(QStringLiteral("*"), limits.project, decimal);
  for (const MaterialLimits& m : limits.materials) out += LimitLine(m.material, m.limits, decimal);
  return out;
}

int RunLimits(const CommandLine& line) {
  if (const int status = CheckArguments(kLimits, line, 1); status != kExitOk) return status;
  const QChar decimal = RegionalSeparators::System().decimal;
  const QStringList options = OptionsInOrder(line.parser);
  // Setting limits writes the project: it is opened under its lock then, and only read otherwise.
  CliProject project;
  TMainDataModule& store = project.store;
  const auto access = options.isEmpty() ? ProjectWorkflow::Access::Read : ProjectWorkflow::Access::Write;
  if (!project.workflow.Open(QFileInfo(line.front()).absoluteFilePath(), access)) return kExitFailure;
  ThicknessLimits limits = store.Details().Limits();
  QString problem;
  if (!ApplyOptions(options, limits, decimal, problem)) return UsageError(kLimits, problem);
  if (options.isEmpty()) {
    Out(LimitLines(limits, decimal));
    return kExitOk;
  }
  problem = CheckLimits(limits);
  if (!problem.isEmpty()) {
    Err(problem + QLatin1Char('\n'));
    return kExitFailure;
  }
  try {
    store.Details().SetLimits(limits);
    if (!project.workflow.Save()) return kExitFailure;
  } catch (const std::exception& e) {
    Err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  project.workflow.Discard();
  Out(LimitLines(limits, decimal));
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kLimits);
}  // namespace velk::cli
