/*
 * Cell checks that every reader shares, each returning false with a reason rather than throwing.
 * TakeThickness parses a number prefix and an optional unit into metres plus a decimal count. The
 * Clean and Set functions check text from the file for spreadsheet formula marks and quotes before
 * it reaches the NewRow. TakeFileSetting recognises preamble lines that give the file's date or
 * unit and records them in ImportReading.
 */
#include "import/ImportRows.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "project/PointLabels.h"
#include "project/ThicknessLimits.h"

namespace velk {

bool IsNoReading(QStringView cell) {
  cell = cell.trimmed();
  return cell.isEmpty() || cell.compare(u"n/a", Qt::CaseInsensitive) == 0 ||
         cell.compare(u"na", Qt::CaseInsensitive) == 0 || cell == u"—" || cell == u"-" || cell == u"–";
}

bool TakeThickness(QStringView cell, const ThicknessReading& how, NewRow& row, QString& reason) {
  cell = cell.trimmed();
  if (cell.isEmpty()) {
    reason = QStringLiteral("нет толщины");
    return false;
  }
  QStringView rest;
  const std::optional<DecimalValue> number = ParseDecimalPrefix(cell, how.decimal, rest);
  if (!number) {
    reason = QStringLiteral("толщина не число: %1").arg(Quoted(cell));
    return false;
  }
  ThicknessUnit unit = how.unit;
  if (!rest.isEmpty()) {
    const std::optional<ThicknessUnit> named = ThicknessUnitNamed(rest);
    if (!named) {
      // "1e400", "12,3,4": more of a number than a unit
      const bool numberLike = std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); });
      reason = numberLike ? QStringLiteral("толщина не число: %1").arg(Quoted(cell))
                          : QStringLiteral("единица толщины не распознана: %1").arg(Quoted(rest));
      return false;
    }
    unit = *named;
  }
  // Example "0.100 in": 0.100 with 3 places, rest "in" gives Inch; MillimetrePlaces(3, Inch) is
  // ceil(3 − 1.405) = 2, so mm = 2.54, H = 0.00254 and Accuracy 2.
  const int places = MillimetrePlaces(std::min(number->places, 18), unit);
  double mm = number->value * MillimetresPer(unit);
  // Only converted values are rounded; a millimetre cell keeps its parsed value and its own
  // decimals.
  if (unit != ThicknessUnit::Millimetre) mm = RoundedTo(mm, places);
  // Thinner than the last decimal shown would show as zero.
  if (!(mm > 0) || !std::isfinite(mm) || RoundedTo(mm, std::min(places, 18)) <= 0) {
    reason = QStringLiteral("толщина не положительное число миллиметров: %1").arg(Quoted(cell));
    return false;
  }
  if (mm > kLargestLimitMm) {
    reason = QStringLiteral("толщина больше %1 мм: %2").arg(QStringLiteral("10 000"), Quoted(cell));
    return false;
  }
  row.measurement.H = mm / 1000.0;
  row.measurement.Accuracy = places;
  return true;
}

namespace {

// The characters a spreadsheet takes as the start of a formula; tab and CR count too.
bool IsFormulaMark(QChar c) {
  return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
         c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

}  // namespace

// When both apply, the reason names the formula. With strip, all quotes go first, then leading
// marks and spaces repeatedly, so `= "-A1"` becomes `A1`.
bool CleanOutsideText(QString& text, const QString& what, bool strip, QString& reason) {
  const bool quote = text.contains(QLatin1Char('"'));
  const bool formula = !text.isEmpty() && IsFormulaMark(text[0]);
  if (!quote && !formula) return true;
  if (strip) {
    text.remove(QLatin1Char('"'));
    while (!text.isEmpty() && (IsFormulaMark(text[0]) || text[0].isSpace())) text.remove(0, 1);
    text = text.trimmed();
    return true;
  }
  reason = formula
               ? QStringLiteral("%1 %2 начинается с «%3»: таблица примет его за формулу")
                     .arg(what, Quoted(text), text.left(1))
               : QStringLiteral("%1 %2 содержит кавычку, которая сдвинет столбцы файла CSV").arg(what, Quoted(text));
  return false;
}

bool CleanOwnExportMaterial(QString& material, bool strip, QString& reason) {
  // The export writes a material between quotes as it stands, so one that holds quotes and semicolons comes back
  // exactly; only what would become a cell of its own starting a formula is stopped.
  static const QRegularExpression kFormulaCell(QStringLiteral("\"\\s*;\\s*\"?\\s*[=+\\-@]"));
  const bool formula = !material.isEmpty() && IsFormulaMark(material[0]);
  if (!formula && !material.contains(kFormulaCell)) return true;
  return CleanOutsideText(material, QStringLiteral("материал"), strip, reason);
}

bool SetMaterial(NewRow& row, QString material, bool strip, QString& reason) {
  // Cleaning comes before the length check, so stripped characters do not count towards
  // kMaterialLength.
  if (!CleanOutsideText(material, QStringLiteral("материал"), strip, reason)) return false;
  return SetCheckedMaterial(row, std::move(material), reason);
}

bool SetCheckedMaterial(NewRow& row, QString material, QString& reason) {
  // The length is in UTF-16 code units; a longer name is refused, never shortened.
  if (material.size() > kMaterialLength) {
    reason = QStringLiteral("название материала длиннее %1 знаков: %2").arg(kMaterialLength).arg(Quoted(material));
    return false;
  }
  row.measurement.StuffName = std::move(material);
  return true;
}

bool SetLabel(NewRow& row, const QString& text, bool strip, QString& reason) {
  // The label is normalised before it is cleaned and checked; row.label changes only when every
  // step passes.
  QString label = NormalPointLabel(text);
  if (!CleanOutsideText(label, QStringLiteral("метка точки"), strip, reason)) return false;
  if (const QString problem = CheckPointLabel(label); !problem.isEmpty()) {
    reason = QStringLiteral("метка точки: %1").arg(problem);
    return false;
  }
  row.label = std::move(label);
  return true;
}

// The record's non-empty cells are joined, so "Inspection Date:;;11/4/2025" reads as one line. The
// date is tried before the unit; a line that matches neither, or whose value does not parse,
// returns false and is left to the reader.
bool TakeFileSetting(const TextRecord& record, bool needColon, ImportReading& reading) {
  static const QRegularExpression kDate(
      QStringLiteral("^(?:inspection date|date of inspection|survey date|test date|date|дата контроля|"
                     "дата обследования|дата измерений|дата)\\s*(:|=)?\\s*(\\S.*)$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kUnit(QStringLiteral("^(?:units?|thickness units?|единицы?(?: измерения)?)\\s*"
                                                       "(:|=)?\\s*(\\S.*)$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QString text = record.Joined();
  if (const QRegularExpressionMatch m = kDate.match(text); m.hasMatch() && (!needColon || m.capturedLength(1) > 0)) {
    QString reason;
    // "11/4/2025", or "11/4/2025 2:15 PM": the date is the first word
    const QString value = m.captured(2).section(QLatin1Char(' '), 0, 0);
    if (const std::optional<DateParts> parts = ParseDateParts(value, reason)) {
      // Only the first date is kept, but a later date line still counts as a setting and is not
      // read as a row.
      if (!reading.writtenDate) {
        reading.writtenDate = parts;
        reading.writtenDateLine = record.line;
      }
      return true;
    }
  }
  if (const QRegularExpressionMatch m = kUnit.match(text); m.hasMatch() && (!needColon || m.capturedLength(1) > 0)) {
    if (const std::optional<ThicknessUnit> unit = ThicknessUnitNamed(m.captured(2))) {
      // A unit from the file replaces one from any other source; after that, later unit lines
      // change nothing.
      if (reading.unitSource != SettingSource::File) {
        reading.unit = *unit;
        reading.unitSource = SettingSource::File;
      }
      return true;
    }
  }
  return false;
}

}  // namespace velk
