/*
 * Holds the one table of measurement columns and the lookups over it. Each stored column's text
 * function adapts a static display handler of TMainDataModule to ColumnTextFunction. ColumnText
 * calls that function only after finding the field non-null, so the handlers can rely on the
 * variant's type. Views pass lists of ids, and ColumnOf turns each id into its entry by indexing,
 * which the static_assert below keeps valid.
 */
#include "project/MeasurementColumns.h"

#include <QStringList>
#include <array>

#include "project/MainDataModule.h"
#include "project/ProjectRows.h"

namespace velk {

namespace {

using Id = MeasurementColumnId;

// std::get throws std::bad_variant_access unless the field holds the type named here; ColumnText
// has already turned a null field into "".
QString DateTimeText(const TFieldValue& value, const TDataSet&, int, const RegionalSeparators& sep) {
  return TMainDataModule::cdsVELKDateTimeGetText(std::get<double>(value), sep);
}

QString NumberText(const TFieldValue& value, const TDataSet&, int, const RegionalSeparators&) {
  return TMainDataModule::cdsVELKNumberGetText(std::get<int32_t>(value));
}

// H with the "Accuracy" of the same row.
QString ThicknessText(const TFieldValue& value, const TDataSet& rows, int position, const RegionalSeparators& sep) {
  const TFieldValue accuracy = rows.ValueAt(position, cdsVELKAccuracy);
  const int32_t* places = std::get_if<int32_t>(&accuracy);
  // A null Accuracy in the row gives kMissingAccuracy to the handler in place of a number of
  // places.
  return TMainDataModule::cdsVELKHGetText(places ? *places : kMissingAccuracy, std::get<double>(value), sep);
}

QString VelocityText(const TFieldValue& value, const TDataSet&, int, const RegionalSeparators&) {
  return TMainDataModule::cdsVELKStuffVelocityGetText(std::get<int32_t>(value));
}

QString TransducerText(const TFieldValue& value, const TDataSet&, int, const RegionalSeparators&) {
  return TMainDataModule::cdsVELKPECTypeGetText(std::get<int32_t>(value));
}

// "StuffName" and "Comment" have no display handler: the stored text.
QString StoredText(const TFieldValue& value, const TDataSet&, int, const RegionalSeparators&) {
  return std::get<QString>(value);
}

// These are the header names an import matches, in lower case and without a unit; each list
// becomes the importNames span of its column in kColumns.
constexpr std::array<const char*, 11> kDateTimeNames = {"дата, время",   "дата и время", "дата/время", "дата время",
                                                        "дата-время",    "datetime",     "date time",  "date/time",
                                                        "date and time", "timestamp",    "date_time"};
constexpr std::array<const char*, 9> kNumberNames = {"№", "номер", "n", "no", "no.", "#", "number", "num", "nr"};
constexpr std::array<const char*, 7> kThicknessNames = {
    "h", "толщина", "толщина стенки", "thickness", "wall thickness", "thk", "t"};
constexpr std::array<const char*, 3> kMaterialNames = {"материал", "material", "stuff"};
constexpr std::array<const char*, 6> kVelocityNames = {"скорость",       "скорость звука", "velocity",
                                                       "sound velocity", "speed",          "v"};
constexpr std::array<const char*, 9> kLabelNames = {"точка", "метка",       "метка точки", "точка измерения", "point",
                                                    "label", "point label", "tml",         "location"};
constexpr std::array<const char*, 9> kCommentNames = {"комментарий", "примечание", "заметка", "comment", "comments",
                                                      "note",        "notes",      "remark",  "remarks"};

// There is one entry per MeasurementColumnId, in id order: id, cdsVELK field, grid title, print
// title, width, alignment, text function, import key, import title, import names. Thinning,
// BelowMinimum and PointLabel have field -1 and no text function, so ColumnText gives "" for them.
// PECType, Thinning and BelowMinimum have an empty import key and no names, so an import does not
// fill them.
constexpr std::array<MeasurementColumn, 10> kColumns{{
    {Id::DateTime, cdsVELKDateTime, "Дата, время", "Дата, время", 24, Qt::AlignLeft, &DateTimeText, "datetime",
     "Дата и время", kDateTimeNames},
    {Id::Number, cdsVELKNumber, "№", "№", 8, Qt::AlignRight, &NumberText, "number", "Номер", kNumberNames},
    {Id::H, cdsVELKH, "H, мм", "h, мм", 12, Qt::AlignRight, &ThicknessText, "thickness", "Толщина, мм",
     kThicknessNames},
    {Id::StuffName, cdsVELKStuffName, "Материал", "Материал", 20, Qt::AlignLeft, &StoredText, "material", "Материал",
     kMaterialNames},
    {Id::StuffVelocity, cdsVELKStuffVelocity, "Скорость, м/с", "Скорость, м/с", 16, Qt::AlignLeft, &VelocityText,
     "velocity", "Скорость, м/с", kVelocityNames},
    {Id::PECType, cdsVELKPECType, "ПЭП, МГц", "ПЭП, МГц", 12, Qt::AlignLeft, &TransducerText, "", "", {}},
    {Id::Comment, cdsVELKComment, "Комментарий", "Комментарий", 0, Qt::AlignLeft, &StoredText, "comment", "Комментарий",
     kCommentNames},
    {Id::Thinning, -1, "Утонение, %", "Утонение, %", 12, Qt::AlignRight, nullptr, "", "", {}},
    {Id::BelowMinimum, -1, "Ниже допуска", "Ниже допуска", 0, Qt::AlignLeft, nullptr, "", "", {}},
    {Id::PointLabel, -1, "Точка", "Точка", 12, Qt::AlignLeft, nullptr, "label", "Точка", kLabelNames},
}};

// True when every entry's id equals its index; the static_assert stops the build when an entry is
// added or moved out of the enum's order.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < kColumns.size(); ++i)
    if (static_cast<size_t>(kColumns[i].id) != i) return false;
  return true;
}
static_assert(InIdOrder(), "ColumnOf finds a column by its id as its index");

}  // namespace

std::span<const MeasurementColumn> MeasurementColumns() {
  return kColumns;
}

const MeasurementColumn& ColumnOf(MeasurementColumnId id) {
  // There is no range check, so the id must be one of the enum's values.
  return kColumns[static_cast<size_t>(id)];
}

const MeasurementColumn* ColumnOfField(int field) {
  // The field >= 0 test keeps -1 from matching the derived columns, so ColumnOfField(-1) gives
  // null; cdsVELKAccuracy, which no entry names, also gives null.
  for (const MeasurementColumn& column : kColumns)
    if (column.field == field && field >= 0) return &column;
  return nullptr;
}

QStringList ColumnTitles(std::span<const MeasurementColumnId> columns) {
  QStringList titles;
  // Titles come in the list's order, one per id, with duplicates kept.
  for (const MeasurementColumnId id : columns) titles << ColumnOf(id).Title();
  return titles;
}

QStringList ColumnPrintTitles(std::span<const MeasurementColumnId> columns) {
  QStringList titles;
  for (const MeasurementColumnId id : columns) titles << ColumnOf(id).PrintTitle();
  return titles;
}

QString ColumnText(const TDataSet& rows, int position, const MeasurementColumn& column, const RegionalSeparators& sep) {
  // Derived columns have no text function and give "" without reading the dataset, so ValueAt here
  // never gets field -1.
  if (!column.text) return {};
  const TFieldValue value = rows.ValueAt(position, column.field);
  if (std::holds_alternative<std::monostate>(value)) return {};
  return column.text(value, rows, position, sep);
}

}  // namespace velk
