// The column mapping: the names a header gives its columns, with their units and the readings of rows with
// several, and the keys of --columns.
#include <QRegularExpression>
#include <algorithm>

#include "import/MeasurementImport.h"

namespace velk {

namespace {

// key is the word --columns uses and Text writes. title is the display name. names are matched
// after SplitHeaderName.
struct ColumnName {
  ImportColumn column;
  const char* key;
  const char* title;
  std::initializer_list<const char*> names;  // lower case, without units
};

// The names a header may give each column, after its unit ("мм", "м/с", in brackets or after a comma) is
// taken off and its letters are made lower case.
const ColumnName kColumnNames[] = {
    {ImportColumn::DateTime,
     "datetime",
     "Дата и время",
     {"дата, время", "дата и время", "дата/время", "дата время", "дата-время", "datetime", "date time", "date/time",
      "date and time", "timestamp", "date_time"}},
    {ImportColumn::Date, "date", "Дата", {"дата", "date", "день", "day", "inspection date", "дата контроля"}},
    {ImportColumn::Time, "time", "Время", {"время", "time"}},
    {ImportColumn::Thickness,
     "thickness",
     "Толщина, мм",
     {"h", "толщина", "толщина стенки", "thickness", "wall thickness", "thk", "t", "reading", "measured thickness",
      "actual thickness", "ut thickness", "ut reading", "замер"}},
    {ImportColumn::Number, "number", "Номер", {"№", "номер", "n", "no", "no.", "#", "number", "num", "nr", "№ п/п"}},
    {ImportColumn::Material, "material", "Материал", {"материал", "material", "stuff", "марка стали"}},
    {ImportColumn::Velocity,
     "velocity",
     "Скорость, м/с",
     {"скорость", "скорость звука", "velocity", "sound velocity", "speed", "v"}},
    {ImportColumn::Label, "label", "Точка", {"точка",  "метка",        "метка точки", "точка измерения", "тк",
                                             "место",  "место замера", "point",       "label",           "point label",
                                             "tml",    "cml",          "id",          "location",        "loc",
                                             "loc.",   "noz.",         "noz",         "nozzle",          "tml id",
                                             "cml id", "tml no",       "cml no",      "tml #",           "cml #"}},
    {ImportColumn::Comment,
     "comment",
     "Комментарий",
     {"комментарий", "примечание", "заметка", "comment", "comments", "note", "notes", "remark", "remarks"}},
    {ImportColumn::Unit, "unit", "Единица толщины", {"units", "unit", "ед.", "ед. изм.", "единицы", "единица", "uom"}},
};

// Columns computed from the readings (a minimum, the nominal, a required minimum, a rate): no readings.
const char* const kDerivedNames[] = {
    "tact",    "t act",      "t actual",   "tmin",           "t min",  "t-min",   "min",
    "minimum", "min thk",    "min. thk",   "min thickness",  "lowest", "минимум", "мин",
    "мин.",    "tnom",       "t nom",      "nominal",        "nom",    "номинал", "treq",
    "t req",   "t required", "retirement", "corrosion rate", "cr",     "rl",      "remaining life"};

// Returns nullptr for Skip, which has no entry, and the callers then fall back to "-" or
// "(пропустить)".
const ColumnName* NameOf(ImportColumn column) {
  for (const ColumnName& c : kColumnNames)
    if (c.column == column) return &c;
  return nullptr;
}

// The names as strings once: a header may have very many cells.
const std::vector<std::pair<QString, ImportColumn>>& KnownNames() {
  // Built once, on the first call. Derived names are listed with Skip, so they are known names
  // that map to no reading.
  static const std::vector<std::pair<QString, ImportColumn>> names = [] {
    std::vector<std::pair<QString, ImportColumn>> list;
    for (const ColumnName& c : kColumnNames)
      for (const char* n : c.names) list.emplace_back(QString::fromUtf8(n), c.column);
    for (const char* n : kDerivedNames) list.emplace_back(QString::fromUtf8(n), ImportColumn::Skip);
    return list;
  }();
  return names;
}

struct HeaderName {
  QString plain;  // lower case, without its unit
  QString unit;   // as written, lower case; empty when the name gives none
};

// "Толщина, мм" → "толщина" and "мм"; "Thickness (in)" → "thickness" and "in"; "Thk\"" → "thk" and "\"".
HeaderName SplitHeaderName(const QString& name) {
  HeaderName h{name.trimmed().toLower(), {}};
  static const std::pair<QChar, QChar> kBrackets[] = {{QLatin1Char('('), QLatin1Char(')')},
                                                      {QLatin1Char('['), QLatin1Char(']')}};
  for (const auto& [open, close] : kBrackets) {
    const qsizetype at = h.plain.indexOf(open);
    if (at > 0) {
      const qsizetype end = h.plain.indexOf(close, at);
      // A missing closing bracket makes the unit run to the end, so "thickness (mm" gives "mm".
      h.unit = h.plain.mid(at + 1, end < 0 ? -1 : end - at - 1).trimmed();
      h.plain = h.plain.left(at).trimmed();
      return h;
    }
  }
  // The text is split at a comma only when the tail is a known unit, so "дата, время" stays whole
  // and matches DateTime.
  if (const qsizetype comma = h.plain.lastIndexOf(QLatin1Char(',')); comma > 0) {
    const QString after = h.plain.mid(comma + 1).trimmed();
    if (ThicknessUnitNamed(after) || VelocityFactorNamed(after)) {
      h.unit = after;
      h.plain = h.plain.left(comma).trimmed();
      return h;
    }
  }
  // A lone '"' is not taken as an inch mark.
  if (h.plain.endsWith(QLatin1Char('"')) && h.plain.size() > 1) {
    h.unit = QStringLiteral("\"");
    h.plain.chop(1);
    h.plain = h.plain.trimmed();
    return h;
  }
  // The text is split at a space only when the last word is a unit, so "wall thickness" stays
  // whole.
  if (const qsizetype space = h.plain.lastIndexOf(QLatin1Char(' ')); space > 0) {
    const QString after = h.plain.mid(space + 1);
    if (ThicknessUnitNamed(after) || VelocityFactorNamed(after)) {
      h.unit = after;
      h.plain = h.plain.left(space).trimmed();
    }
  }
  return h;
}

// Exact match against the lower-case name with its unit removed. The first entry that matches
// decides the column.
std::optional<ImportColumn> KnownColumn(const QString& plain) {
  for (const auto& [name, column] : KnownNames())
    if (plain == name) return column;
  return std::nullopt;
}

// "45°", "0", "90 deg": an angle around a pipe or a nozzle.
std::optional<QString> AngleReading(const QString& plain) {
  if (plain.isEmpty() || !plain[0].isDigit()) return std::nullopt;
  static const QRegularExpression kAngle(QStringLiteral("^(\\d{1,3})\\s*(°|º|deg|град\\.?)?$"));
  const QRegularExpressionMatch m = kAngle.match(plain);
  if (!m.hasMatch() || m.captured(1).toInt() >= 360) return std::nullopt;
  return m.captured(1) + QStringLiteral("°");
}

// "tml-3", "TML 3", "Thk 2", "T1": a numbered reading of one row.
bool IsNumberedReading(const QString& plain) {
  if (plain.isEmpty() || !plain.back().isDigit()) return false;
  static const QRegularExpression kNumbered(
      QStringLiteral("^(tml|cml|thk|thickness|reading|t|r|h|толщина|замер|точка)\\s*[-_#.]?\\s*\\d{1,3}$"));
  return kNumbered.match(plain).hasMatch();
}

}  // namespace

bool ColumnMapping::Has(ImportColumn column) const {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

int ColumnMapping::Readings() const {
  return static_cast<int>(std::count(columns.begin(), columns.end(), ImportColumn::Thickness));
}

// A reading's own name comes first. A single reading has no name. Otherwise the reading is
// numbered by its 1-based place among the thickness columns: in [Label, Thickness, Skip,
// Thickness], column 3 gives "2".
QString ColumnMapping::ReadingName(size_t column) const {
  if (column < readings.size() && !readings[column].isEmpty()) return readings[column];
  if (Readings() < 2) return {};
  // Readings without a name of their own are told apart by their place among the thickness columns.
  int place = 0;
  for (size_t i = 0; i <= column && i < columns.size(); ++i) place += columns[i] == ImportColumn::Thickness;
  return QString::number(place);
}

// "-" for Skip is the key that Parse reads back as Skip.
QString ColumnKey(ImportColumn column) {
  const ColumnName* name = NameOf(column);
  return name ? QString::fromUtf8(name->key) : QStringLiteral("-");
}

QString ColumnTitle(ImportColumn column) {
  const ColumnName* name = NameOf(column);
  return name ? QString::fromUtf8(name->title) : QStringLiteral("(пропустить)");
}

// Writes keys that Parse accepts, so a mapping survives a round trip as text.
QString ColumnMapping::Text() const {
  QStringList keys;
  for (ImportColumn c : columns) keys << ColumnKey(c);
  return keys.join(QLatin1Char(','));
}

// Keys are trimmed and matched case-insensitively. Thickness and Skip may repeat, for several
// readings or ignored columns, but any other column may appear only once.
ColumnMapping ColumnMapping::Parse(const QString& text) {
  ColumnMapping mapping;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString key = part.trimmed().toLower();
    std::optional<ImportColumn> column;
    if (key == QLatin1String("-") || key == QLatin1String("skip")) column = ImportColumn::Skip;
    for (const ColumnName& c : kColumnNames)
      if (key == QLatin1String(c.key)) column = c.column;
    if (!column)
      throw ImportError(QStringLiteral("Неизвестный столбец %1: ожидается date, time, datetime, thickness, "
                                       "number, material, velocity, label, comment, unit или -")
                            .arg(Quoted(part.trimmed())));
    // A second date, number, etc. would be ambiguous, so only thickness and skip columns can
    // repeat.
    if (*column != ImportColumn::Skip && *column != ImportColumn::Thickness && mapping.Has(*column))
      throw ImportError(QStringLiteral("Столбец %1 указан дважды").arg(Quoted(key)));
    mapping.columns.push_back(*column);
  }
  if (!mapping.Has(ImportColumn::Thickness)) throw ImportError(QStringLiteral("В файле нет столбца толщины"));
  // DateTime cannot be combined with Date or Time, since both would set the same fields.
  if (mapping.Has(ImportColumn::DateTime) && (mapping.Has(ImportColumn::Date) || mapping.Has(ImportColumn::Time)))
    throw ImportError(QStringLiteral("Дата и время заданы дважды: и одним столбцом, и отдельными"));
  return mapping;
}

// Each name is tried first as a known column, then as an angle, then as a numbered reading.
// Anything else becomes Skip.
std::optional<ColumnMapping> ColumnMapping::FromHeader(const QStringList& names) {
  ColumnMapping mapping;
  mapping.readings.resize(static_cast<size_t>(names.size()));
  std::vector<size_t> angles, numbered, single;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const HeaderName h = SplitHeaderName(names[i]);
    std::optional<ImportColumn> column = KnownColumn(h.plain);
    if (!column && AngleReading(h.plain)) {
      angles.push_back(static_cast<size_t>(i));
      column = ImportColumn::Thickness;
    } else if (!column && IsNumberedReading(h.plain)) {
      numbered.push_back(static_cast<size_t>(i));
      column = ImportColumn::Thickness;
    } else if (column == ImportColumn::Thickness) {
      single.push_back(static_cast<size_t>(i));
    }
    // For example, with two "Comment" columns the second becomes Skip.
    if (column && *column != ImportColumn::Thickness && *column != ImportColumn::Skip && mapping.Has(*column))
      column.reset();  // the first of two columns of one name counts
    // Any thickness column, angles and numbered ones included, throws on a unit it cannot read.
    // Only the first known unit is kept for the mapping.
    if (column == ImportColumn::Thickness && !h.unit.isEmpty()) {
      const std::optional<ThicknessUnit> unit = ThicknessUnitNamed(h.unit);
      if (!unit)
        throw ImportError(
            QStringLiteral("Единица толщины в заголовке не распознана: %1").arg(Quoted(names[i].trimmed())));
      if (!mapping.thicknessUnit) mapping.thicknessUnit = unit;
    }
    if (column == ImportColumn::Velocity && !h.unit.isEmpty()) {
      const std::optional<double> factor = VelocityFactorNamed(h.unit);
      if (!factor)
        throw ImportError(
            QStringLiteral("Единица скорости в заголовке не распознана: %1").arg(Quoted(names[i].trimmed())));
      mapping.velocityFactor = factor;
    }
    mapping.columns.push_back(column.value_or(ImportColumn::Skip));
  }
  // Plain numbers are angles only as a row of them: one "0" is a value, no survey of angles.
  const auto bare = [&names](size_t i) {
    return !names[static_cast<qsizetype>(i)].contains(QChar(0x00B0)) &&
           !names[static_cast<qsizetype>(i)].contains(QChar(0x00BA)) &&
           !names[static_cast<qsizetype>(i)].contains(QLatin1String("deg"));
  };
  // A single bare number is no survey of angles. "Label;Thickness;5" makes "5" Skip, while
  // "0;90;180;270" keeps all four as angles.
  if (std::count_if(angles.begin(), angles.end(), bare) == 1) {
    for (size_t i : angles)
      if (bare(i)) mapping.columns[i] = ImportColumn::Skip;
    std::erase_if(angles, bare);
  }
  // This is computed after the bare angles are pruned, but before a lone "Thickness" beside them
  // is dropped.
  const bool several = mapping.Readings() > 1;
  for (size_t i : angles) mapping.readings[i] = *AngleReading(SplitHeaderName(names[static_cast<qsizetype>(i)]).plain);
  // A numbered reading is named as written, up to any '(', so "TML-3 (mm)" becomes "TML-3".
  for (size_t i : numbered)
    mapping.readings[i] = SplitHeaderName(names[static_cast<qsizetype>(i)]).plain.isEmpty()
                              ? QString()
                              : names[static_cast<qsizetype>(i)].trimmed().section(QLatin1Char('('), 0, 0).trimmed();
  // Beside a row of readings, a column named only "Thickness" is their summary, not one more reading.
  if (several && (!angles.empty() || !numbered.empty()))
    for (size_t i : single) mapping.columns[i] = ImportColumn::Skip;
  // With one reading the names are dropped, and ReadingName then returns an empty name.
  if (!several) mapping.readings.clear();
  // No thickness column means this line is not a header, and the searchers go on to the next
  // record.
  if (!mapping.Has(ImportColumn::Thickness)) return std::nullopt;
  return mapping;
}

}  // namespace velk
