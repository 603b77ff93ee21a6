#include "import/MeasurementImport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

#include "project/DateTimeValue.h"
#include "project/MeasurementColumns.h"
#include "project/PointLabels.h"

namespace velk {

namespace {

// The longest material name a row holds ("StuffName").
constexpr int kMaterialLength = 16;
// Thicker than this is no wall the gauge measures; its text would not fit the grid either.
constexpr double kMaxMillimetres = 1e6;
constexpr int kMaxPlaces = 18;

struct ColumnName {
  ImportColumn column;
  const char* key;
  const char* title;
  std::span<const char* const> names;  // lower case, without units
};

// The date and the time in columns of their own: parts of the row's one date-time.
constexpr std::array<const char*, 4> kDateNames = {"дата", "date", "день", "day"};
constexpr std::array<const char*, 2> kTimeNames = {"время", "time"};

ColumnName FromRowColumn(ImportColumn column, MeasurementColumnId id) {
  const MeasurementColumn& row = ColumnOf(id);
  return {column, row.importKey, row.importTitle, row.importNames};
}

// The names a header may give each column, after its unit ("мм", "м/с", in brackets or after a comma) is
// taken off and its letters are made lower case: the row's columns name themselves.
const std::array<ColumnName, 9>& ColumnNames() {
  static const std::array<ColumnName, 9> names = {
      FromRowColumn(ImportColumn::DateTime, MeasurementColumnId::DateTime),
      ColumnName{ImportColumn::Date, "date", "Дата", kDateNames},
      ColumnName{ImportColumn::Time, "time", "Время", kTimeNames},
      FromRowColumn(ImportColumn::Thickness, MeasurementColumnId::H),
      FromRowColumn(ImportColumn::Number, MeasurementColumnId::Number),
      FromRowColumn(ImportColumn::Material, MeasurementColumnId::StuffName),
      FromRowColumn(ImportColumn::Velocity, MeasurementColumnId::StuffVelocity),
      FromRowColumn(ImportColumn::Label, MeasurementColumnId::PointLabel),
      FromRowColumn(ImportColumn::Comment, MeasurementColumnId::Comment),
  };
  return names;
}

const ColumnName* NameOf(ImportColumn column) {
  for (const ColumnName& c : ColumnNames())
    if (c.column == column) return &c;
  return nullptr;
}

// "Толщина, мм" → "толщина", "Thickness (mm)" → "thickness": the name without its unit and quotes.
QString PlainName(QString name) {
  name = name.trimmed().toLower();
  if (const qsizetype bracket = name.indexOf(QLatin1Char('(')); bracket > 0) name.truncate(bracket);
  if (const qsizetype bracket = name.indexOf(QLatin1Char('[')); bracket > 0) name.truncate(bracket);
  name = name.trimmed();
  for (const char* unit : {", мм", ", mm", ", м/с", ", m/s", " мм", " mm", " м/с", " m/s"}) {
    const QString u = QString::fromUtf8(unit);
    if (name.endsWith(u)) name.chop(u.size());
  }
  return name.trimmed();
}

std::optional<ImportColumn> ColumnNamed(const QString& name) {
  const QString plain = PlainName(name);
  for (const ColumnName& c : ColumnNames())
    for (const char* n : c.names)
      if (plain == QString::fromUtf8(n)) return c.column;
  return std::nullopt;
}

void CheckMapping(const ColumnMapping& mapping) {
  if (!mapping.Has(ImportColumn::Thickness)) throw ImportError(QStringLiteral("В файле нет столбца толщины"));
  if (!mapping.Has(ImportColumn::DateTime) && !mapping.Has(ImportColumn::Date))
    throw ImportError(QStringLiteral("В файле нет столбца даты"));
  if (mapping.Has(ImportColumn::DateTime) && (mapping.Has(ImportColumn::Date) || mapping.Has(ImportColumn::Time)))
    throw ImportError(QStringLiteral("Дата и время заданы дважды: и одним столбцом, и отдельными"));
}

// --- Bytes to lines ------------------------------------------------------------------------------

bool IsControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A;
}

bool IsValidUtf8(QByteArrayView bytes) {
  // In pieces into one buffer: the text of a large file is not kept, only its check.
  constexpr qsizetype kChunk = 1 << 20;
  QStringDecoder decoder(QStringDecoder::Utf8);
  std::vector<QChar> buffer(static_cast<size_t>(std::min(kChunk, bytes.size()) + 1));
  for (qsizetype at = 0; at < bytes.size() && !decoder.hasError(); at += kChunk)
    decoder.appendToBuffer(buffer.data(), bytes.sliced(at, std::min(kChunk, bytes.size() - at)));
  decoder.appendToBuffer(buffer.data(), QByteArrayView());
  return !decoder.hasError();
}

// The encoding of the text, or ImportError for bytes that are no text of either encoding.
QString EncodingOf(QByteArrayView bytes) {
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    throw ImportError(QStringLiteral(
        "Кодировка файла не поддерживается (UTF-16 или UTF-32): сохраните его в UTF-8 или Windows-1251"));
  for (const char c : bytes)
    if (IsControl(static_cast<unsigned char>(c)))
      throw ImportError(QStringLiteral("Это не текстовый файл: в нём есть двоичные данные"));
  if (IsValidUtf8(bytes)) return QStringLiteral("UTF-8");
  // The one byte Windows-1251 leaves without a letter.
  if (bytes.contains('\x98'))
    throw ImportError(QStringLiteral("Кодировка файла не распознана: это не UTF-8 и не Windows-1251"));
  return QStringLiteral("Windows-1251");
}

// Calls `line(number, text)` for every line, whatever ends it: CR (the program's own export), LF or CR LF.
template <typename Line>
void ForEachLine(QByteArrayView bytes, Line line) {
  int number = 0;
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = start;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    ++number;
    if (!line(number, bytes.sliced(start, end - start))) return;
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

bool IsBlank(QByteArrayView line) {
  for (const char c : line)
    if (c != ' ' && c != '\t' && c != '\f' && c != 0x1A) return false;
  return true;
}

// --- Values --------------------------------------------------------------------------------------

QString Quoted(QStringView text) {
  return QStringLiteral("«%1»").arg(text);
}

std::optional<int> Digits(QStringView text) {
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

// Three numbers apart by one separator ("5.03.2012", "2012-03-05", "5/3/2012").
std::optional<std::array<QStringView, 3>> ThreeParts(QStringView text, QStringView separators) {
  qsizetype first = -1;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (separators.contains(text[i])) {
      first = i;
      break;
    }
  if (first < 0) return std::nullopt;
  const QChar sep = text[first];
  const qsizetype second = text.indexOf(sep, first + 1);
  if (second < 0 || text.indexOf(sep, second + 1) >= 0) return std::nullopt;
  return std::array<QStringView, 3>{text.first(first), text.sliced(first + 1, second - first - 1),
                                    text.sliced(second + 1)};
}

// A date as the reason for a refused line, or the date.
std::optional<QDate> ParseDate(QStringView text, QString& reason) {
  text = text.trimmed();
  const auto parts = ThreeParts(text, u".-/");
  std::optional<int> a, b, c;
  if (parts) a = Digits((*parts)[0]), b = Digits((*parts)[1]), c = Digits((*parts)[2]);
  if (!a || !b || !c) {
    reason = text.isEmpty() ? QStringLiteral("нет даты") : QStringLiteral("дата не распознана: %1").arg(Quoted(text));
    return std::nullopt;
  }
  const bool yearFirst = (*parts)[0].size() == 4;
  const int year = yearFirst ? *a : *c, month = *b, day = yearFirst ? *c : *a;
  if ((yearFirst ? (*parts)[0] : (*parts)[2]).size() != 4) {
    reason = QStringLiteral("дата не распознана (год четырьмя цифрами): %1").arg(Quoted(text));
    return std::nullopt;
  }
  const QDate date(year, month, day);
  if (!QDate::isValid(year, month, day)) {
    reason = QStringLiteral("нет такой даты: %1").arg(Quoted(text));
    return std::nullopt;
  }
  return date;
}

// "9:05:07" or "9:05"; one and the same character other than a digit between the parts (the regional time
// separator).
std::optional<QTime> ParseTime(QStringView text, QString& reason) {
  text = text.trimmed();
  std::array<QStringView, 3> parts;
  size_t count = 0;
  QChar sep;
  qsizetype start = 0;
  bool sound = !text.isEmpty();
  for (qsizetype i = 0; i < text.size() && sound; ++i) {
    if (text[i].isDigit()) continue;
    if (sep.isNull()) sep = text[i];
    sound = text[i] == sep && count < parts.size() - 1;
    if (sound) parts[count++] = text.sliced(start, i - start);
    start = i + 1;
  }
  if (sound) parts[count++] = text.sliced(start);
  std::array<int, 3> values{};
  for (size_t i = 0; i < count && sound; ++i) {
    const std::optional<int> v = Digits(parts[i]);
    sound = v.has_value();
    if (sound) values[i] = *v;
  }
  if (!sound || count < 2) {
    reason =
        text.isEmpty() ? QStringLiteral("нет времени") : QStringLiteral("время не распознано: %1").arg(Quoted(text));
    return std::nullopt;
  }
  const int second = count == 3 ? values[2] : 0;
  if (!QTime::isValid(values[0], values[1], second)) {
    reason = QStringLiteral("нет такого времени: %1").arg(Quoted(text));
    return std::nullopt;
  }
  return QTime(values[0], values[1], second);
}

struct Thickness {
  double metres = 0;
  int32_t places = 0;
};

// Millimetres with a decimal comma or point; the decimals written are the decimals shown.
std::optional<Thickness> ParseThickness(QStringView text, QString& reason) {
  text = text.trimmed();
  if (text.isEmpty()) {
    reason = QStringLiteral("нет толщины");
    return std::nullopt;
  }
  std::string ascii;
  ascii.reserve(static_cast<size_t>(text.size()));
  int places = -1;
  bool digits = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isDigit() && c.unicode() < 128) {
      ascii += static_cast<char>(c.unicode());
      digits = true;
      if (places >= 0) ++places;
    } else if ((c == QLatin1Char(',') || c == QLatin1Char('.')) && places < 0) {
      ascii += '.';
      places = 0;
    } else if (c == QLatin1Char('-') && i == 0) {
      ascii += '-';
    } else {
      digits = false;
      break;
    }
  }
  double mm = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), mm);
  if (!digits || error != std::errc() || end != ascii.data() + ascii.size()) {
    reason = QStringLiteral("толщина не число: %1").arg(Quoted(text));
    return std::nullopt;
  }
  if (!(mm > 0) || !std::isfinite(mm) || mm >= kMaxMillimetres) {
    reason = QStringLiteral("толщина не положительное число миллиметров: %1").arg(Quoted(text));
    return std::nullopt;
  }
  return Thickness{mm / 1000.0, std::min(std::max(places, 0), kMaxPlaces)};
}

std::optional<int32_t> ParseInteger(QStringView text, const QString& what, QString& reason) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) {
    reason = QStringLiteral("%1 не целое число: %2").arg(what, Quoted(text.trimmed()));
    return std::nullopt;
  }
  return value;
}

std::optional<int32_t> TransducerCode(QStringView name) {
  for (int32_t code = 0; code <= 3; ++code)
    if (name == TMainDataModule::TransducerText(code)) return code;
  if (name == u"?") return -1;  // a code the program has no name for: it shows "?" again
  return std::nullopt;
}

bool SetMaterial(NewRow& row, const QString& material, QString& reason) {
  if (material.size() > kMaterialLength) {
    reason = QStringLiteral("название материала длиннее %1 знаков: %2").arg(kMaterialLength).arg(Quoted(material));
    return false;
  }
  row.measurement.StuffName = material;
  return true;
}

// --- The program's own export --------------------------------------------------------------------

// A line as CsvExport writes it: date; time; number; thickness; "material"; velocity; "transducer". The
// material may hold quotes and semicolons: it is found from both ends.
bool ParseOwnLine(QStringView line, NewRow& row, QString& reason) {
  const QStringView sep = u"; ";
  std::array<QStringView, 4> head;
  qsizetype at = 0;
  for (QStringView& part : head) {
    const qsizetype next = line.indexOf(sep, at);
    if (next < 0) {
      reason = QStringLiteral("строка не в формате экспорта программы");
      return false;
    }
    part = line.sliced(at, next - at);
    at = next + sep.size();
  }
  const QStringView rest = line.sliced(at);
  const qsizetype lastOpen = rest.lastIndexOf(u"; \"");
  if (rest.size() < 2 || !rest.startsWith(QLatin1Char('"')) || !rest.endsWith(QLatin1Char('"')) || lastOpen <= 0) {
    reason = QStringLiteral("строка не в формате экспорта программы");
    return false;
  }
  const QStringView transducer = rest.sliced(lastOpen + 3, rest.size() - lastOpen - 4);
  const QStringView middle = rest.sliced(1, lastOpen - 1);  // material"; velocity
  const qsizetype close = middle.lastIndexOf(u"\"; ");
  if (close < 0) {
    reason = QStringLiteral("строка не в формате экспорта программы");
    return false;
  }
  const std::optional<QDate> date = ParseDate(head[0], reason);
  if (!date) return false;
  const std::optional<QTime> time = ParseTime(head[1], reason);
  if (!time) return false;
  const std::optional<int32_t> number = ParseInteger(head[2], QStringLiteral("номер"), reason);
  if (!number) return false;
  const std::optional<Thickness> h = ParseThickness(head[3], reason);
  if (!h) return false;
  const std::optional<int32_t> velocity = ParseInteger(middle.sliced(close + 3), QStringLiteral("скорость"), reason);
  if (!velocity) return false;
  const std::optional<int32_t> code = TransducerCode(transducer);
  if (!code) {
    reason = QStringLiteral("ПЭП не распознан: %1").arg(Quoted(transducer));
    return false;
  }
  TMeasurement& m = row.measurement;
  m.DateTime = ToDateTime(*date, *time);
  m.Number = *number;
  m.H = h->metres;
  m.Accuracy = h->places;
  m.StuffVelocity = *velocity;
  m.PECType = *code;
  return SetMaterial(row, middle.first(close).toString(), reason);
}

// --- Delimited files -----------------------------------------------------------------------------

// The separator of a line: a tab, else ";", else ",", as far as they stand outside quotes.
QChar SeparatorOf(QStringView line) {
  int tabs = 0, semicolons = 0, commas = 0;
  bool quoted = false;
  for (const QChar c : line) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (quoted) continue;
    tabs += c == QLatin1Char('\t');
    semicolons += c == QLatin1Char(';');
    commas += c == QLatin1Char(',');
  }
  if (tabs > 0) return QLatin1Char('\t');
  if (semicolons > 0 || commas == 0) return QLatin1Char(';');
  return QLatin1Char(',');
}

// The cells of a line; a cell in double quotes may hold the separator, and "" stands for one quote. The cells
// are views: into the line, or into `unquoted` for a quoted cell, whose text differs from the line's. Both are
// kept from line to line, so that a large file is split without an allocation per cell.
struct LineCells {
  std::vector<QStringView> cells;
  std::vector<QString> unquoted;

  QStringList List() const {
    QStringList list;
    list.reserve(static_cast<qsizetype>(cells.size()));
    for (const QStringView cell : cells) list << cell.toString();
    return list;
  }
};

void SplitCells(QStringView line, QChar separator, LineCells& out) {
  out.cells.clear();
  out.unquoted.clear();
  // Quoted cells are copied into strings that must not move while the line's views point at them.
  out.unquoted.reserve(static_cast<size_t>(line.count(QLatin1Char('"'))));
  qsizetype i = 0;
  while (true) {
    qsizetype start = i;
    while (i < line.size() && line[i] != separator && line[i] != QLatin1Char('"')) ++i;
    if (i < line.size() && line[i] == QLatin1Char('"') && line.sliced(start, i - start).trimmed().isEmpty()) {
      QString& cell = out.unquoted.emplace_back();
      for (++i; i < line.size(); ++i) {
        if (line[i] != QLatin1Char('"')) {
          cell += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
          cell += line[++i];
        } else {
          ++i;
          break;
        }
      }
      // What follows the closing quote up to the separator belongs to the cell, as written.
      const qsizetype rest = i;
      while (i < line.size() && line[i] != separator) ++i;
      cell += line.sliced(rest, i - rest);
      out.cells.emplace_back(cell);
    } else {
      while (i < line.size() && line[i] != separator) ++i;
      out.cells.push_back(line.sliced(start, i - start).trimmed());
    }
    if (i >= line.size()) return;
    ++i;  // the separator
  }
}

QStringList Cells(QStringView line, QChar separator) {
  LineCells cells;
  SplitCells(line, separator, cells);
  return cells.List();
}

// `lastMaterial` is the material of the line before: rows of one material share its text.
bool ParseDelimitedCells(const std::vector<QStringView>& cells, const ColumnMapping& mapping, int line,
                         const ImportOptions& options, QString& lastMaterial, NewRow& row, QString& reason) {
  std::optional<QDate> date;
  std::optional<QTime> time;
  bool haveTime = false;
  row.hasNumber = true;
  row.hasVelocity = false;
  row.hasTransducer = false;
  row.measurement.Number = line;  // rows of one moment stay apart without a number of their own
  QString material = options.material;
  const auto cellAt = [&cells](size_t i) { return i < cells.size() ? cells[i] : QStringView(); };
  for (size_t i = 0; i < mapping.columns.size(); ++i) {
    const QStringView cell = cellAt(i);
    switch (mapping.columns[i]) {
      case ImportColumn::Skip:
        break;
      case ImportColumn::DateTime: {
        const QStringView text = cell.trimmed();
        qsizetype split = text.indexOf(QLatin1Char(' '));
        if (split < 0) split = text.indexOf(QLatin1Char('T'));
        if (split < 0) {
          reason = text.isEmpty() ? QStringLiteral("нет даты") : QStringLiteral("нет времени: %1").arg(Quoted(text));
          return false;
        }
        if (!(date = ParseDate(text.first(split), reason))) return false;
        if (!(time = ParseTime(text.sliced(split + 1), reason))) return false;
        haveTime = true;
        break;
      }
      case ImportColumn::Date:
        if (!(date = ParseDate(cell, reason))) return false;
        break;
      case ImportColumn::Time:
        if (!(time = ParseTime(cell, reason))) return false;
        haveTime = true;
        break;
      case ImportColumn::Thickness: {
        const std::optional<Thickness> h = ParseThickness(cell, reason);
        if (!h) return false;
        row.measurement.H = h->metres;
        row.measurement.Accuracy = h->places;
        break;
      }
      case ImportColumn::Number:
        if (cell.trimmed().isEmpty()) break;
        if (const auto n = ParseInteger(cell, QStringLiteral("номер"), reason))
          row.measurement.Number = *n;
        else
          return false;
        break;
      case ImportColumn::Material:
        if (const QStringView name = cell.trimmed(); !name.isEmpty()) {
          if (name != lastMaterial) lastMaterial = name.toString();
          material = lastMaterial;
        }
        break;
      case ImportColumn::Velocity:
        if (cell.trimmed().isEmpty()) break;
        if (const auto v = ParseInteger(cell, QStringLiteral("скорость"), reason); v && *v >= 0) {
          row.measurement.StuffVelocity = *v;
          row.hasVelocity = true;
        } else {
          if (v) reason = QStringLiteral("скорость меньше нуля: %1").arg(Quoted(cell.trimmed()));
          return false;
        }
        break;
      case ImportColumn::Label: {
        const QString label = NormalPointLabel(cell.toString());
        if (const QString problem = CheckPointLabel(label); !problem.isEmpty()) {
          reason = QStringLiteral("метка точки: %1").arg(problem);
          return false;
        }
        row.label = label;
        break;
      }
      case ImportColumn::Comment:
        row.comment = cell.toString();
        break;
    }
  }
  if (!haveTime) time = QTime(0, 0);
  row.measurement.DateTime = ToDateTime(*date, *time);
  return SetMaterial(row, material, reason);
}

}  // namespace

// --- Column mapping ------------------------------------------------------------------------------

bool ColumnMapping::Has(ImportColumn column) const {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

QString ColumnKey(ImportColumn column) {
  const ColumnName* name = NameOf(column);
  return name ? QString::fromUtf8(name->key) : QStringLiteral("-");
}

QString ColumnTitle(ImportColumn column) {
  const ColumnName* name = NameOf(column);
  return name ? QString::fromUtf8(name->title) : QStringLiteral("(пропустить)");
}

QString ColumnMapping::Text() const {
  QStringList keys;
  for (ImportColumn c : columns) keys << ColumnKey(c);
  return keys.join(QLatin1Char(','));
}

ColumnMapping ColumnMapping::Parse(const QString& text) {
  ColumnMapping mapping;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString key = part.trimmed().toLower();
    std::optional<ImportColumn> column;
    if (key == QLatin1String("-") || key == QLatin1String("skip")) column = ImportColumn::Skip;
    for (const ColumnName& c : ColumnNames())
      if (key == QLatin1String(c.key)) column = c.column;
    if (!column)
      throw ImportError(QStringLiteral("Неизвестный столбец %1: ожидается date, time, datetime, thickness, "
                                       "number, material, velocity, label, comment или -")
                            .arg(Quoted(part.trimmed())));
    if (*column != ImportColumn::Skip && mapping.Has(*column))
      throw ImportError(QStringLiteral("Столбец %1 указан дважды").arg(Quoted(key)));
    mapping.columns.push_back(*column);
  }
  CheckMapping(mapping);
  return mapping;
}

std::optional<ColumnMapping> ColumnMapping::FromHeader(const QStringList& names) {
  ColumnMapping mapping;
  bool named = false;
  for (const QString& name : names) {
    std::optional<ImportColumn> column = ColumnNamed(name);
    if (column && mapping.Has(*column)) column.reset();  // the first of two columns of one name counts
    mapping.columns.push_back(column.value_or(ImportColumn::Skip));
    named =
        named || column == ImportColumn::Thickness || column == ImportColumn::Date || column == ImportColumn::DateTime;
  }
  if (!named) return std::nullopt;
  return mapping;
}

// --- Reading -------------------------------------------------------------------------------------

ImportReading ReadImportBytes(const QByteArray& bytes, const ImportOptions& options, int previewLines) {
  ImportReading reading;
  QByteArrayView text(bytes);
  if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
  reading.encoding = EncodingOf(text);
  const bool utf8 = reading.encoding == QLatin1String("UTF-8");
  QStringDecoder decoder = utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("windows-1251");
  const auto decode = [&decoder](QByteArrayView line) { return QString(decoder.decode(line)); };

  // The first line that is not blank decides the kind of file, its separator and its header.
  QString first;
  int firstNumber = 0;
  ForEachLine(text, [&](int number, QByteArrayView line) {
    if (IsBlank(line)) return true;
    first = decode(line);
    firstNumber = number;
    return false;
  });
  if (firstNumber == 0) throw ImportError(QStringLiteral("В файле нет ни одной строки с измерением"));

  NewRow probe;
  QString reason;
  if (!options.columns && ParseOwnLine(first, probe, reason)) {
    reading.format = ImportFormat::OwnExport;
    reading.separator = QLatin1Char(';');
  } else {
    reading.format = ImportFormat::Delimited;
    reading.separator = SeparatorOf(first);
    const std::optional<ColumnMapping> named = ColumnMapping::FromHeader(Cells(first, reading.separator));
    reading.header = named.has_value();
    if (options.columns) {
      reading.mapping = *options.columns;
    } else if (named) {
      reading.mapping = *named;
    } else {
      throw ImportError(
          QStringLiteral("В первой строке файла нет названий столбцов (даты и толщины): укажите, "
                         "какие в нём столбцы"));
    }
    CheckMapping(reading.mapping);
  }
  if (options.material.size() > kMaterialLength)
    throw ImportError(QStringLiteral("Название материала длиннее %1 знаков").arg(kMaterialLength));

  // The rows: about one per line, told by the line ends, so that the vector is not grown a million times.
  reading.rows.reserve(static_cast<size_t>(std::max(text.count('\n'), text.count('\r'))) + 1);
  QString lineText;  // one buffer for every line's text
  LineCells cells;
  QString lastMaterial;
  ForEachLine(text, [&](int number, QByteArrayView bytesOfLine) {
    if (IsBlank(bytesOfLine)) return true;
    // Neither encoding makes more UTF-16 units of a line than it has bytes.
    if (lineText.size() < bytesOfLine.size()) lineText.resize(bytesOfLine.size());
    const QChar* end = decoder.appendToBuffer(lineText.data(), bytesOfLine);
    const QStringView line(lineText.constData(), end - lineText.constData());
    const bool isHeader = reading.header && number == firstNumber;
    if (reading.format == ImportFormat::Delimited) SplitCells(line, reading.separator, cells);
    if (static_cast<int>(reading.preview.size()) < previewLines)
      reading.preview.push_back(reading.format == ImportFormat::Delimited ? cells.List()
                                                                          : QStringList{line.toString()});
    if (isHeader) return true;
    ++reading.lines;
    ImportedRow imported;
    imported.line = number;
    QString why;
    const bool ok =
        reading.format == ImportFormat::OwnExport
            ? ParseOwnLine(line, imported.row, why)
            : ParseDelimitedCells(cells.cells, reading.mapping, number, options, lastMaterial, imported.row, why);
    if (ok)
      reading.rows.push_back(std::move(imported));
    else
      reading.refused.push_back({number, why});
    return true;
  });
  return reading;
}

QByteArray ReadImportFileBytes(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  const QFileInfo info(path);
  if (info.exists() && !info.isFile())
    throw ImportError(QStringLiteral("«%1» не файл, а папка или устройство").arg(shown));
  const auto tooLarge = [&shown] {
    return ImportError(QStringLiteral("Файл «%1» слишком велик для импорта (не больше %2 МБ)")
                           .arg(shown)
                           .arg(kMaxImportBytes / (1024 * 1024)));
  };
  if (info.exists() && info.size() > kMaxImportBytes) throw tooLarge();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ImportError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(shown, file.errorString()));
  QByteArray bytes = file.read(kMaxImportBytes + 1);
  if (file.error() != QFileDevice::NoError)
    throw ImportError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(shown, file.errorString()));
  if (bytes.size() > kMaxImportBytes) throw tooLarge();
  return bytes;
}

ImportReading ReadImportFile(const QString& path, const ImportOptions& options, int previewLines) {
  const QByteArray bytes = ReadImportFileBytes(path);
  try {
    return ReadImportBytes(bytes, options, previewLines);
  } catch (const ImportError& e) {
    throw ImportError(QStringLiteral("Файл «%1»: %2").arg(QDir::toNativeSeparators(path), e.Message()));
  }
}

std::vector<QStringList> ImportPreviewCells(const QByteArray& bytes, int lines) {
  QByteArrayView text(bytes);
  if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
  const bool utf8 = EncodingOf(text) == QLatin1String("UTF-8");
  QStringDecoder decoder = utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("windows-1251");
  std::vector<QStringList> cells;
  QChar separator;
  ForEachLine(text, [&](int, QByteArrayView line) {
    if (IsBlank(line)) return true;
    const QString decoded = decoder.decode(line);
    if (separator.isNull()) separator = SeparatorOf(decoded);
    cells.push_back(Cells(decoded, separator));
    return static_cast<int>(cells.size()) < lines;
  });
  return cells;
}

QString RefusedLinesText(const std::vector<RefusedLine>& refused) {
  QString text;
  for (const RefusedLine& r : refused) text += QStringLiteral("Строка %1: %2\n").arg(r.line).arg(r.reason);
  return text;
}

QString ImportSummaryText(const ImportReading& reading, const AddedRows& added) {
  QString text = QStringLiteral("Прочитано строк: %1\nДобавлено: %2\nПропущено (уже в проекте): %3\n")
                     .arg(reading.lines)
                     .arg(added.added)
                     .arg(added.skipped);
  if (!reading.refused.empty())
    text += QStringLiteral("Строк с ошибками: %1\n").arg(reading.refused.size()) + RefusedLinesText(reading.refused);
  return text;
}

AddedRows AddImportedRows(TMainDataModule& store, ImportReading& reading) {
  std::vector<NewRow> rows;
  rows.reserve(reading.rows.size());
  for (ImportedRow& r : reading.rows) rows.push_back(std::move(r.row));
  reading.rows.clear();
  reading.rows.shrink_to_fit();
  return store.AddRows(rows, ImportEditText());
}

}  // namespace velk
