#include "project/ThicknessLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "project/LimitsProblem.h"
#include "project/ThicknessFormat.h"

namespace velk {

namespace {

// Readings and limits both come as decimal numbers of a few places; a difference this small is the
// binary representation, not the wall.
constexpr double kSameMillimetres = 1e-9;

bool Below(double mm, double limit) {
  return mm < limit - kSameMillimetres;
}

// Whether a reading shows below a limit, without making its digits. With x = the reading in
// millimetres times 10^places, the shown digits are x rounded half away from zero; they are below
// the limit times 10^places exactly when x < k - 1/2, k the least whole number not below it. Only
// a reading within a hair of that edge needs its exact digits (nothing is returned then).
std::optional<bool> QuickBelow(double x, double limitScaled) {
  const double k = std::ceil(limitScaled - kSameMillimetres * std::max(1.0, limitScaled));
  const double edge = k - 0.5;
  if (std::fabs(x - edge) <= 1e-9 * std::max(1.0, x)) return std::nullopt;
  return x < edge;
}

// Why a limit value cannot stand, after the name of the limit; empty when it can. A file written
// before the range was checked may hold any positive value: it still opens (`stored`).
QString ValueProblem(const std::optional<double>& v, LimitCheck check) {
  if (!v) return {};
  const double mm = *v;
  if (std::isnan(mm)) return QStringLiteral("должна быть числом");
  if (mm <= 0) return QStringLiteral("должна быть больше нуля");
  const QChar decimal = QLocale::system().decimalPoint().front();
  if (check == LimitCheck::Typed && mm < kSmallestLimitMm)
    return QStringLiteral("не может быть меньше %1 мм").arg(LimitText(kSmallestLimitMm, decimal));
  if (std::isinf(mm) || (check == LimitCheck::Typed && mm > kLargestLimitMm))
    return QStringLiteral("не может быть больше %1 мм").arg(LimitText(kLargestLimitMm, decimal));
  return {};
}

// The pair a material's entry gives, with the project's values where it has none of its own.
LimitPair Effective(const LimitPair& project, const LimitPair& own) {
  return {own.nominal ? own.nominal : project.nominal, own.minimum ? own.minimum : project.minimum};
}

QJsonValue ToJson(const std::optional<double>& v) {
  return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

std::optional<double> FromJson(const QJsonValue& v) {
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  if (!v.isDouble()) throw std::runtime_error("Неверная таблица допусков: значение не число");
  return v.toDouble();
}

}  // namespace

bool ThicknessLimits::IsEmpty() const {
  return !project.nominal && !project.minimum && materials.empty();
}

bool ThicknessLimits::HasAnyNominal() const {
  if (project.nominal) return true;
  for (const MaterialLimits& m : materials)
    if (m.limits.nominal) return true;
  return false;
}

bool ThicknessLimits::HasAnyMinimum() const {
  if (project.minimum) return true;
  for (const MaterialLimits& m : materials)
    if (m.limits.minimum) return true;
  return false;
}

LimitPair ThicknessLimits::ForMaterial(const QString& material) const {
  LimitPair pair = project;
  for (const MaterialLimits& m : materials) {
    if (m.material != material) continue;
    if (m.limits.nominal) pair.nominal = m.limits.nominal;
    if (m.limits.minimum) pair.minimum = m.limits.minimum;
    break;
  }
  return pair;
}

std::optional<double> ShownMillimetres(int32_t accuracy, double hMetres) {
  if (!std::isfinite(hMetres)) return std::nullopt;
  const int places = accuracy >= 0 && accuracy <= 18 ? accuracy : 2;
  const long double millimetres = static_cast<long double>(hMetres) * 1000.0L;
  const long double magnitude = std::fabs(millimetres);
  if (magnitude >= 1e18L) return static_cast<double>(millimetres);
  const std::optional<uint64_t> quick = detail::ScaledDigitsQuick(magnitude, places);
  long double scaled = 0;
  if (quick) {
    scaled = static_cast<long double>(*quick);
  } else {
    const std::string digits = detail::ScaledDigitsExact(magnitude, places);
    std::from_chars(digits.data(), digits.data() + digits.size(), scaled);
  }
  static const long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L, 1e9L,
                                        1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
  const double shown = static_cast<double>(scaled / kPowers[places]);
  return millimetres < 0 ? -shown : shown;
}

// --- Lookup --------------------------------------------------------------------------------------

LimitsLookup::LimitsLookup(const ThicknessLimits& limits) : project_(limits.project) {
  materials_.reserve(static_cast<qsizetype>(limits.materials.size()));
  // The first entry of a name counts, as ForMaterial() finds it.
  for (const MaterialLimits& m : limits.materials) {
    if (!materials_.contains(m.material)) materials_.insert(m.material, Effective(project_, m.limits));
  }
  anyNominal_ = limits.HasAnyNominal();
  anyMinimum_ = limits.HasAnyMinimum();
}

const LimitPair& LimitsLookup::ForMaterial(const QString& material) const {
  if (materials_.isEmpty()) return project_;
  const auto it = materials_.constFind(material);
  return it == materials_.cend() ? project_ : *it;
}

ThicknessClass LimitsLookup::Classify(const QString& material, int32_t accuracy, double hMetres) const {
  if (!anyNominal_ && !anyMinimum_) return ThicknessClass::Unrated;
  return Classify(ForMaterial(material), accuracy, hMetres);
}

ThicknessClass LimitsLookup::Classify(const LimitPair& pair, int32_t accuracy, double hMetres) {
  if (!pair.nominal && !pair.minimum) return ThicknessClass::Unrated;
  if (!std::isfinite(hMetres)) return ThicknessClass::Unrated;
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  const double scale = kPowers[accuracy >= 0 && accuracy <= 18 ? accuracy : 2];
  const double x = hMetres * 1000.0 * scale;
  const auto below = [&](double limit) {
    if (x > 0) {
      if (const std::optional<bool> quick = QuickBelow(x, limit * scale)) return *quick;
    }
    const std::optional<double> mm = ShownMillimetres(accuracy, hMetres);
    return mm && Below(*mm, limit);
  };
  if (pair.minimum && below(*pair.minimum)) return ThicknessClass::BelowMinimum;
  if (pair.nominal && below(*pair.nominal)) return ThicknessClass::BelowNominal;
  return ThicknessClass::Normal;
}

std::optional<double> LimitsLookup::ThinningPercent(const QString& material, double hMetres) const {
  if (!anyNominal_ || !std::isfinite(hMetres)) return std::nullopt;
  const LimitPair& pair = ForMaterial(material);
  if (!pair.nominal) return std::nullopt;
  return (*pair.nominal - hMetres * 1000.0) / *pair.nominal * 100.0;
}

// --- Checks --------------------------------------------------------------------------------------

namespace {

// A pair's problem and the value it lies in: an unsound value, or a minimum above the nominal (the minimum
// is the one pointed at).
QString PairProblem(const LimitPair& pair, LimitCheck check, LimitField& field) {
  field = LimitField::Nominal;
  if (const QString problem = ValueProblem(pair.nominal, check); !problem.isEmpty())
    return QStringLiteral("Номинальная толщина ") + problem;
  field = LimitField::Minimum;
  if (const QString problem = ValueProblem(pair.minimum, check); !problem.isEmpty())
    return QStringLiteral("Минимально допустимая толщина ") + problem;
  if (pair.nominal && pair.minimum && *pair.minimum > *pair.nominal)
    return QStringLiteral("Минимально допустимая толщина больше номинальной");
  return {};
}

}  // namespace

QString CheckLimitPair(const LimitPair& pair, LimitCheck check) {
  LimitField field{};
  return PairProblem(pair, check, field);
}

LimitsProblem FindLimitsProblem(const ThicknessLimits& limits, LimitCheck check) {
  LimitsProblem problem;
  problem.message = PairProblem(limits.project, check, problem.field);
  if (!problem.IsEmpty()) return problem;
  QSet<QString> seen;
  seen.reserve(static_cast<qsizetype>(limits.materials.size()));
  // Each entry against the project's pair directly: a lookup per material would make a long table
  // take the square of its length.
  for (size_t i = 0; i < limits.materials.size(); ++i) {
    const MaterialLimits& m = limits.materials[i];
    problem.materialIndex = static_cast<int>(i);
    if (seen.contains(m.material)) {
      problem.field = LimitField::Material;
      problem.message = QStringLiteral("Материал «%1» указан дважды").arg(m.material);
      return problem;
    }
    seen.insert(m.material);
    QString message = PairProblem(m.limits, check, problem.field);
    if (message.isEmpty()) {
      // Against the project's value the entry leaves in force: the entry's own value is the one at fault.
      message = PairProblem(Effective(limits.project, m.limits), check, problem.field);
      problem.field = m.limits.minimum ? LimitField::Minimum : LimitField::Nominal;
    }
    if (!message.isEmpty()) {
      problem.message = QStringLiteral("%1: %2").arg(m.material, message);
      return problem;
    }
  }
  return {};
}

QString CheckLimits(const ThicknessLimits& limits, LimitCheck check) {
  return FindLimitsProblem(limits, check).message;
}

// --- Stored form ---------------------------------------------------------------------------------

QString MaterialLimitsToText(const std::vector<MaterialLimits>& materials) {
  QJsonArray array;
  for (const MaterialLimits& m : materials) {
    QJsonObject object;
    object.insert(QStringLiteral("material"), m.material);
    object.insert(QStringLiteral("nominal"), ToJson(m.limits.nominal));
    object.insert(QStringLiteral("minimum"), ToJson(m.limits.minimum));
    array.append(object);
  }
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::vector<MaterialLimits> MaterialLimitsFromText(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray())
    throw std::runtime_error("Неверная таблица допусков материалов");
  std::vector<MaterialLimits> materials;
  for (const QJsonValue& entry : document.array()) {
    if (!entry.isObject() || !entry.toObject().value(QStringLiteral("material")).isString())
      throw std::runtime_error("Неверная таблица допусков материалов");
    const QJsonObject object = entry.toObject();
    MaterialLimits m;
    m.material = object.value(QStringLiteral("material")).toString();
    m.limits.nominal = FromJson(object.value(QStringLiteral("nominal")));
    m.limits.minimum = FromJson(object.value(QStringLiteral("minimum")));
    materials.push_back(m);
  }
  return materials;
}

QString LimitText(double millimetres, QChar decimal) {
  QString text = QString::number(millimetres, 'g', 15);
  text.replace(QLatin1Char('.'), decimal);
  return text;
}

std::optional<double> ParseLimitText(const QString& text, QChar decimal) {
  QString normal = text.trimmed();
  normal.replace(decimal, QLatin1Char('.'));
  normal.replace(QLatin1Char(','), QLatin1Char('.'));
  // Plain decimal notation only: "inf", "nan" and hexadecimal numbers are no thickness.
  static const QRegularExpression kNumber(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  if (!kNumber.match(normal).hasMatch()) return std::nullopt;
  const QByteArray latin = normal.toLatin1();
  const char* first = latin.constData();
  const char* last = first + latin.size();
  const bool negative = *first == '-';
  if (*first == '+' || negative) ++first;
  double value = 0;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond what a double holds, in one direction or the other: the range check names which.
    const QByteArray digits = QByteArray(first, static_cast<qsizetype>(last - first)).toLower();
    const qsizetype e = digits.indexOf('e');
    const double magnitude = std::log10(digits.left(e).toDouble()) + (e < 0 ? 0.0 : digits.mid(e + 1).toDouble());
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::denorm_min();
  } else if (result.ec != std::errc() || result.ptr != last) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace velk
