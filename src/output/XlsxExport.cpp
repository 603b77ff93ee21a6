#include "output/XlsxExport.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/NumericLocale.h"
#include "inspect/Corrosion.h"
#include "inspect/CorrosionTable.h"
#include "inspect/Statistics.h"
#include "inspect/StatisticsTable.h"
#include "inspect/ThicknessMap.h"
#include "output/OutputFile.h"
#include "project/MeasurementColumns.h"
#include "project/ProjectRows.h"

namespace velk {

namespace {

// Excel keeps at most this many characters in a cell.
constexpr int kMaxCellCharacters = 32767;
// Columns never grow wider than this many characters: a long comment wraps instead.
constexpr double kMaxColumnWidth = 80;
// Serial days before 1 March 1900 are shown a day off by spreadsheets (they count 29 February 1900),
// and negative ones not at all; such a date-time goes into its cell as the grid's text.
constexpr double kFirstTrueSerialDay = 61;

const char* const kDateTimeFormat = "dd.mm.yyyy hh:mm:ss";

// Paper size 9 of the format: A4.
constexpr uint8_t kPaperA4 = 9;
// A column one character wide and a row of the default font, in points, to tell whether a sheet is
// wider than tall.
constexpr double kPointsPerCharacter = 5.25;
constexpr double kPointsPerRow = 15;

const char* const kLimitsSheet = kXlsxLimitsSheet;

// The column of the sheet "Измерения" that shows a column of a measurement row.
constexpr lxw_col_t SheetColumn(MeasurementColumnId id) {
  const int stored = PositionIn(kWorkbookColumns, id);
  return static_cast<lxw_col_t>(
      stored >= 0 ? stored : static_cast<int>(kWorkbookColumns.size()) + PositionIn(kWorkbookLimitColumns, id));
}
constexpr lxw_col_t cDateTime = SheetColumn(MeasurementColumnId::DateTime);
constexpr lxw_col_t cNumber = SheetColumn(MeasurementColumnId::Number);
constexpr lxw_col_t cThickness = SheetColumn(MeasurementColumnId::H);
constexpr lxw_col_t cMaterial = SheetColumn(MeasurementColumnId::StuffName);
constexpr lxw_col_t cVelocity = SheetColumn(MeasurementColumnId::StuffVelocity);
constexpr lxw_col_t cTransducer = SheetColumn(MeasurementColumnId::PECType);
constexpr lxw_col_t cComment = SheetColumn(MeasurementColumnId::Comment);
constexpr lxw_col_t cThinning = SheetColumn(MeasurementColumnId::Thinning);
constexpr lxw_col_t cBelowMinimum = SheetColumn(MeasurementColumnId::BelowMinimum);
// The formula of the flag reads the thickness in column C.
static_assert(cThickness == 2);

// Columns of the sheet "Допуски".
enum LimitsColumn : lxw_col_t { cLimitsMaterial = 0, cLimitsNominal, cLimitsMinimum, cLimitsSource };

// The grid's fills of readings below their minimum and below their nominal, as 0xRRGGBB.
std::optional<uint32_t> ClassFill(ThicknessClass thicknessClass) {
  switch (thicknessClass) {
    case ThicknessClass::BelowMinimum:
      return kBelowMinimumFill;
    case ThicknessClass::BelowNominal:
      return kBelowNominalFill;
    default:
      return std::nullopt;
  }
}

std::runtime_error Utf8Error(const QString& message) {
  return std::runtime_error(message.toUtf8().toStdString());
}

int DigitsOf(double value) {
  const double magnitude = std::fabs(value);
  return (magnitude >= 10 ? static_cast<int>(std::log10(magnitude)) + 1 : 1) + (value < 0 ? 1 : 0);
}

// A workbook being written, with its formats and the widths its columns need.
class Workbook {
 public:
  explicit Workbook(const QString& file) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray temporary = QDir::tempPath().toUtf8();
    options.tmpdir = const_cast<char*>(temporary.constData());
    book_ = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    if (!book_) throw Utf8Error(QStringLiteral("нет памяти для книги"));
    header_ = workbook_add_format(book_);
    format_set_bold(header_);
    dateTime_ = workbook_add_format(book_);
    format_set_num_format(dateTime_, kDateTimeFormat);
    integer_ = workbook_add_format(book_);
    format_set_num_format(integer_, "0");
    wrap_ = workbook_add_format(book_);
    format_set_text_wrap(wrap_);
    format_set_align(wrap_, LXW_ALIGN_VERTICAL_TOP);
    percent_ = workbook_add_format(book_);
    format_set_num_format(percent_, "0.0");
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, "dd.mm.yyyy");
  }
  ~Workbook() {
    // A workbook that was not closed is thrown away: its file is the temporary one.
    if (book_) workbook_close(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // A sheet with its header in row 1: frozen, repeated on every printed page under the sheet's name,
  // printed on A4 fitted to one page wide.
  lxw_worksheet* AddSheet(const char* name, const QStringList& titles) {
    sheet_ = workbook_add_worksheet(book_, name);
    widths_.assign(static_cast<size_t>(titles.size()), 0);
    lastRow_ = 0;
    for (int column = 0; column < titles.size(); ++column) String(0, column, titles[column], header_, 1);
    worksheet_freeze_panes(sheet_, 1, 0);
    worksheet_repeat_rows(sheet_, 0, 0);
    // Each printed page names its sheet at its top.
    Check(worksheet_set_header(sheet_, "&C&A"));
    worksheet_set_paper(sheet_, kPaperA4);
    worksheet_fit_to_pages(sheet_, 1, 0);
    return sheet_;
  }
  // An autofilter on the header over the rows written below it.
  void FilterHeader(lxw_row_t lastRow) {
    worksheet_autofilter(sheet_, 0, 0, lastRow, static_cast<lxw_col_t>(widths_.size() - 1));
  }
  // Sizes the columns of the current sheet to their widest cell, and turns the page to landscape
  // when the sheet is wider than tall.
  void FitColumns() {
    double sheetWidth = 0;
    for (size_t column = 0; column < widths_.size(); ++column) {
      const double width = std::min(kMaxColumnWidth, widths_[column] + 2);
      worksheet_set_column(sheet_, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), width, nullptr);
      sheetWidth += width * kPointsPerCharacter;
    }
    const double sheetHeight = (static_cast<double>(lastRow_) + 1) * kPointsPerRow;
    if (sheetWidth > sheetHeight) worksheet_set_landscape(sheet_);
  }
  void Close() {
    lxw_workbook* book = std::exchange(book_, nullptr);
    Check(workbook_close(book));
  }

  lxw_format* ThicknessFormat(int32_t accuracy) {
    const int places = ThicknessPlaces(accuracy);
    lxw_format*& format = thickness_[static_cast<size_t>(places)];
    if (!format) {
      format = workbook_add_format(book_);
      format_set_num_format(format, XlsxThicknessFormat(accuracy).toLatin1().constData());
    }
    return format;
  }
  // The thickness format of `accuracy` on the fill the grid gives a reading of its class.
  lxw_format* ClassedThicknessFormat(int32_t accuracy, ThicknessClass thicknessClass) {
    const std::optional<uint32_t> fill = ClassFill(thicknessClass);
    if (!fill) return ThicknessFormat(accuracy);
    const int places = ThicknessPlaces(accuracy);
    lxw_format*& format = classed_[static_cast<size_t>(places)][thicknessClass == ThicknessClass::BelowMinimum ? 0 : 1];
    if (!format) {
      format = workbook_add_format(book_);
      format_set_num_format(format, XlsxThicknessFormat(accuracy).toLatin1().constData());
      format_set_bg_color(format, *fill);
      format_set_pattern(format, LXW_PATTERN_SOLID);
    }
    return format;
  }
  lxw_format* DateTime() const { return dateTime_; }
  lxw_format* Integer() const { return integer_; }
  lxw_format* Wrap() const { return wrap_; }
  lxw_format* Percent() const { return percent_; }
  lxw_format* Header() const { return header_; }

  void Number(lxw_row_t row, lxw_col_t column, double value, lxw_format* format, int shownCharacters) {
    // A cell holds no infinity or NaN (the file would read as damaged, or as a text "-INF"): the
    // display texts' mark for a value out of range instead.
    if (!std::isfinite(value)) {
      Utf8(row, column, QByteArrayLiteral("?"), nullptr, 1);
      return;
    }
    Check(worksheet_write_number(sheet_, row, column, value, format));
    Widen(column, shownCharacters);
    Written(row);
  }
  void String(lxw_row_t row, lxw_col_t column, const QString& text, lxw_format* format = nullptr, int extra = 0) {
    if (text.isEmpty()) return;
    const QString cell = text.size() > kMaxCellCharacters ? text.left(kMaxCellCharacters) : text;
    Utf8(row, column, cell.toUtf8(), format);
    Widen(column, LongestLine(cell) + extra);
  }
  // A text whose UTF-8 and width the caller keeps (material and transducer names repeat a lot).
  void Utf8(lxw_row_t row, lxw_col_t column, const QByteArray& utf8, lxw_format* format, int width = 0) {
    Check(worksheet_write_string(sheet_, row, column, utf8.constData(), format));
    Widen(column, width);
    Written(row);
  }
  // A formula with the text it gives today, which a spreadsheet shows until it calculates again.
  void TextFormula(lxw_row_t row, lxw_col_t column, const char* formula, const QByteArray& result, int width) {
    Check(worksheet_write_formula_str(sheet_, row, column, formula, nullptr, result.constData()));
    Widen(column, width);
    Written(row);
  }
  void DateCell(lxw_row_t row, lxw_col_t column, double value) {
    if (value >= kFirstTrueSerialDay && value < 2958466)
      Number(row, column, std::floor(value), date_, 10);
    else
      String(row, column, TMainDataModule::DateText(value));
  }
  void DateTimeCell(lxw_row_t row, lxw_col_t column, double value) {
    if (value >= kFirstTrueSerialDay && value < 2958466) {  // up to 31 December 9999
      Number(row, column, value, dateTime_, 19);
    } else {
      String(row, column,
             TMainDataModule::DateText(value) + QStringLiteral("      ") + TMainDataModule::TimeText(value));
    }
  }

 private:
  static int LongestLine(const QString& text) {
    int longest = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
      longest = std::max(longest, static_cast<int>(line.size()));
    return longest;
  }
  void Widen(lxw_col_t column, int characters) {
    if (column < widths_.size()) widths_[column] = std::max(widths_[column], double(characters));
  }
  void Written(lxw_row_t row) { lastRow_ = std::max(lastRow_, row); }
  void Check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw Utf8Error(QString::fromUtf8(lxw_strerror(error)));
  }

  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* header_ = nullptr;
  lxw_format* dateTime_ = nullptr;
  lxw_format* integer_ = nullptr;
  lxw_format* wrap_ = nullptr;
  lxw_format* percent_ = nullptr;
  lxw_format* date_ = nullptr;
  std::array<lxw_format*, 19> thickness_{};
  std::array<std::array<lxw_format*, 2>, 19> classed_{};
  std::vector<double> widths_;
  lxw_row_t lastRow_ = 0;  // the last row of the current sheet that holds a cell
};

// The UTF-8 of the last text seen, for columns whose texts repeat from row to row.
class RepeatedText {
 public:
  const QByteArray& Of(const QString& text) {
    if (!valid_ || text != text_) {
      text_ = text;
      utf8_ = text.toUtf8();
      valid_ = true;
    }
    return utf8_;
  }
  int Width() const { return static_cast<int>(text_.size()); }

 private:
  bool valid_ = false;
  QString text_;
  QByteArray utf8_;
};

// The limits that apply to each material, one row of the sheet "Допуски" per material: those of the
// rows in their order, then those the limits name that no row has.
struct LimitsRow {
  QString material;
  LimitPair limits;
  bool ownNominal = false;  // the figure is the material's own rather than the project's
  bool ownMinimum = false;
};

std::vector<LimitsRow> LimitsRows(const Readings& readings) {
  std::vector<LimitsRow> rows;
  QHash<QString, const LimitPair*> own;
  for (const MaterialLimits& m : readings.limits.materials)
    if (!own.contains(m.material)) own.insert(m.material, &m.limits);
  const auto add = [&](const QString& material) {
    const LimitPair* mine = own.value(material, nullptr);
    rows.push_back({material, readings.limits.ForMaterial(material), mine && mine->nominal.has_value(),
                    mine && mine->minimum.has_value()});
  };
  QSet<QString> seen;
  for (const QString& material : readings.materials) {
    seen.insert(material);
    add(material);
  }
  for (const MaterialLimits& m : readings.limits.materials) {
    if (seen.contains(m.material)) continue;
    seen.insert(m.material);
    add(m.material);
  }
  return rows;
}

QString LimitsSourceText(const LimitsRow& row) {
  const QString own = QStringLiteral("материала");
  const QString project = QStringLiteral("проекта");
  if (!row.limits.nominal) return row.ownMinimum ? own : project;
  if (!row.limits.minimum || row.ownNominal == row.ownMinimum) return row.ownNominal ? own : project;
  return QStringLiteral("номинал %1, минимум %2").arg(row.ownNominal ? own : project, row.ownMinimum ? own : project);
}

QString MaterialTitle(const QString& material) {
  return material.isEmpty() ? QStringLiteral("(без названия)") : material;
}

// The flag of a reading below its minimum as a formula on the minimum in "Допуски", so that a
// minimum changed there flags the readings again.
QByteArray BelowMinimumFormula(lxw_row_t row, int limitsRow) {
  return QStringLiteral("=IF(C%1<'%2'!$C$%3,\"да\",\"\")")
      .arg(row + 1)
      .arg(QString::fromUtf8(kLimitsSheet))
      .arg(limitsRow + 1)
      .toUtf8();
}

void WriteMeasurements(Workbook& book, const ProjectRows& rows, const Readings& readings,
                       const std::vector<LimitsRow>& limitsRows, const OutputProgress& progress) {
  const bool withLimits = !readings.limits.IsEmpty();
  const bool withLabels = rows.hasLabels;
  const QStringList titles = XlsxMeasurementTitles(withLimits, withLabels);
  book.AddSheet("Измерения", titles);
  const int count = rows.size();
  book.FilterHeader(static_cast<lxw_row_t>(count));
  const auto labelColumn = static_cast<lxw_col_t>(titles.size() - 1);
  // The row of "Допуски" (from 1) that holds each material's minimum; 0 for a material without one.
  std::vector<int> minimumRow(readings.materials.size(), 0);
  for (size_t i = 0; i < limitsRows.size() && i < readings.materials.size(); ++i)
    if (limitsRows[i].limits.minimum) minimumRow[i] = static_cast<int>(i) + 1;
  const LimitsLookup lookup(readings.limits);
  const QByteArray yes = QStringLiteral("да").toUtf8();
  std::array<QByteArray, 5> transducers;  // codes 0..3 and "?"
  for (int code = 0; code < 5; ++code) transducers[size_t(code)] = TMainDataModule::TransducerText(code).toUtf8();
  RepeatedText material;
  for (int position = 0; position < count; ++position) {
    if (progress && position % kOutputProgressRows == 0) progress(position, count);
    const auto row = static_cast<lxw_row_t>(position + 1);
    const auto at = static_cast<size_t>(position);
    if (rows.HasDateTime(at)) book.DateTimeCell(row, cDateTime, rows.DateTime[at]);
    if (const std::optional<int32_t> n = rows.Number.At(at))
      book.Number(row, cNumber, *n, book.Integer(), DigitsOf(*n));
    const bool hasH = rows.HasH(at);
    const double h = rows.H[at];
    bool shownThickness = false;
    if (hasH) {
      const int32_t places = rows.Accuracy.ValueOr(at, 0);
      if (const std::optional<double> shown = ShownMillimetres(places, h)) {
        book.Number(row, cThickness, *shown, book.ThicknessFormat(places),
                    DigitsOf(*shown) + 1 + ThicknessPlaces(places));
        shownThickness = true;
      }
    }
    const QString& name = rows.MaterialOf(at);
    if (!name.isEmpty()) book.Utf8(row, cMaterial, material.Of(name), nullptr, material.Width());
    if (const std::optional<int32_t> v = rows.StuffVelocity.At(at))
      book.Number(row, cVelocity, *v, book.Integer(), DigitsOf(*v));
    if (const std::optional<int32_t> pec = rows.PECType.At(at)) {
      const QByteArray& text = transducers[*pec >= 0 && *pec < 4 ? size_t(*pec) : 4];
      book.Utf8(row, cTransducer, text, nullptr, static_cast<int>(QString::fromUtf8(text).size()));
    }
    if (const QString& comment = rows.comments[at]; !comment.isEmpty()) {
      QString text = comment;
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
      book.String(row, cComment, text, book.Wrap());
    }
    if (withLabels) book.String(row, labelColumn, rows.labels[at]);
    if (!withLimits || !hasH) continue;
    if (const std::optional<double> thinning = lookup.ThinningPercent(name, h))
      book.Number(row, cThinning, *thinning, book.Percent(), DigitsOf(*thinning) + 2);
    const int limitsRow = minimumRow[static_cast<size_t>(readings.material[at])];
    if (!shownThickness || limitsRow == 0) continue;
    const bool below = readings.thicknessClass[at] == ThicknessClass::BelowMinimum;
    book.TextFormula(row, cBelowMinimum, BelowMinimumFormula(row, limitsRow).constData(), below ? yes : QByteArray(),
                     below ? 2 : 0);
  }
  book.FitColumns();
}

// The thickness map: the row names down the first column, the column numbers along the header, each
// place's least reading on the grid's fill for its class; the labels that name no grid place below.
void WriteMap(Workbook& book, const ThicknessMap& map) {
  if (map.TooLarge()) {
    book.AddSheet(kXlsxMapSheet, {ThicknessMapTooLargeText(map)});
    return;
  }
  QStringList titles{QString()};
  for (const int column : map.columns) titles << QString::number(column);
  lxw_worksheet* sheet = book.AddSheet(kXlsxMapSheet, titles);
  worksheet_freeze_panes(sheet, 1, 1);
  book.FilterHeader(static_cast<lxw_row_t>(map.RowCount()));
  // Row after row, as the sheet is written; the cells come in that order.
  auto cell = map.cells.begin();
  for (int row = 0; row < map.RowCount(); ++row) {
    const auto sheetRow = static_cast<lxw_row_t>(row + 1);
    book.String(sheetRow, 0, map.rows[static_cast<size_t>(row)], book.Header());
    for (; cell != map.cells.end() && cell->row == row; ++cell) {
      book.Number(sheetRow, static_cast<lxw_col_t>(cell->column + 1), cell->millimetres,
                  book.ClassedThicknessFormat(cell->Accuracy, cell->thicknessClass),
                  DigitsOf(cell->millimetres) + 1 + ThicknessPlaces(cell->Accuracy));
    }
  }
  if (!map.otherLabels.isEmpty()) {
    auto row = static_cast<lxw_row_t>(map.RowCount() + 2);
    book.String(row++, 0, QStringLiteral("Метки вне сетки"), book.Header());
    for (const QString& label : map.otherLabels) book.String(row++, 0, label);
  }
  book.FitColumns();
}

// The limits in force, per material, that "Ниже допуска" of "Измерения" compares with.
void WriteLimits(Workbook& book, const std::vector<LimitsRow>& limitsRows) {
  book.AddSheet(kLimitsSheet, XlsxLimitsTitles());
  book.FilterHeader(static_cast<lxw_row_t>(limitsRows.size()));
  lxw_row_t row = 1;
  for (const LimitsRow& limits : limitsRows) {
    const auto number = [&](lxw_col_t column, const std::optional<double>& value) {
      if (!value) return;
      const QString text = QString::number(*value, 'g', 15);
      book.Number(row, column, *value, nullptr, static_cast<int>(text.size()));
    };
    book.String(row, cLimitsMaterial, MaterialTitle(limits.material));
    number(cLimitsNominal, limits.limits.nominal);
    number(cLimitsMinimum, limits.limits.minimum);
    book.String(row, cLimitsSource, LimitsSourceText(limits));
    ++row;
  }
  book.FitColumns();
}

// The statistics as the tab shows them, as numbers: the texts made with "." as the separator are
// read back, so every figure is the one the tab shows.
void WriteStatistics(Workbook& book, const Readings& readings) {
  book.AddSheet("Статистика", XlsxStatisticsTitles());
  const RegionalSeparators dot{QLatin1Char('.'), QStringLiteral(":")};
  const std::vector<GroupStatistics> groups = ComputeStatistics(readings);
  book.FilterHeader(static_cast<lxw_row_t>(groups.size()));
  for (size_t i = 0; i < groups.size(); ++i) {
    const GroupStatistics& g = groups[i];
    const GroupStatisticsTexts t = GroupTexts(g, dot);
    const auto row = static_cast<lxw_row_t>(i + 1);
    const auto number = [&](lxw_col_t column, const QString& text, lxw_format* format) {
      if (!text.isEmpty()) book.Number(row, column, text.toDouble(), format, static_cast<int>(text.size()));
    };
    const int meanPlaces = kStatisticsPlaces;
    book.String(row, 0, StatisticsGroupTitle(g));
    number(1, t.count, book.Integer());
    if (g.minimum) {
      number(2, t.minimum, book.ThicknessFormat(g.minimum->Accuracy));
      number(3, t.minimumNumber, book.Integer());
      if (!std::isnan(g.minimum->DateTime)) book.DateTimeCell(row, 4, g.minimum->DateTime);
    }
    if (g.maximum) number(5, t.maximum, book.ThicknessFormat(g.maximum->Accuracy));
    number(6, t.mean, book.ThicknessFormat(meanPlaces));
    number(7, t.standardDeviation, book.ThicknessFormat(meanPlaces));
    number(8, t.belowMinimum, book.Integer());
    number(9, t.belowMinimumShare, book.Percent());
  }
  book.FitColumns();
}

// The report's details on a sheet of their own: above the measurements they would push the header
// off the sheet's first row, where filters and every program reading the sheet expect it.
void WriteReportDetails(Workbook& book, const ReportDetailValues& details) {
  if (details.IsEmpty()) return;
  book.AddSheet(kXlsxDetailsSheet, XlsxReportDetailsTitles());
  const QStringList captions = XlsxReportDetailCaptions();
  const QString values[] = {details.organisation,         details.object,       details.inspector,
                            details.gaugeSerial,          details.standard,     details.inspectorLevel,
                            details.inspectorCertificate, details.checkerLevel, details.checkerCertificate};
  lxw_row_t row = 1;
  for (int i = 0; i < captions.size(); ++i) {
    if (values[i].isEmpty()) continue;
    book.String(row, 0, captions[i]);
    book.String(row, 1, values[i]);
    ++row;
  }
  book.FilterHeader(row - 1);
  book.FitColumns();
}

// The comparison with earlier surveys: one row per point in the comparison's order (shortest
// remaining life first) with the columns of velk-r7-cli compare, as real dates and numbers; below
// them the rows that found no partner.
void WriteDynamics(Workbook& book, const ComparedSurveys& compared) {
  const QStringList titles = XlsxDynamicsTitles();
  book.AddSheet("Динамика", titles);
  const std::vector<CorrosionPoint>& points = compared.comparison.points;
  // The filter covers the points; the rows without a partner below them keep their own header.
  if (!points.empty()) book.FilterHeader(static_cast<lxw_row_t>(points.size()));
  lxw_format* rate = book.ThicknessFormat(3);
  lxw_row_t row = 1;
  for (const CorrosionPoint& p : points) {
    const auto number = [&](lxw_col_t column, const std::optional<double>& value, lxw_format* format, int places) {
      if (value && std::isfinite(*value)) book.Number(row, column, *value, format, DigitsOf(*value) + 1 + places);
    };
    const auto reading = [&](lxw_col_t column, const PointReading& r) {
      book.DateTimeCell(row, column, r.DateTime);
      number(column + 1, r.millimetres, book.ThicknessFormat(r.Accuracy), ThicknessPlaces(r.Accuracy));
    };
    const int lossPlaces = std::max(ThicknessPlaces(p.Previous().Accuracy), ThicknessPlaces(p.Current().Accuracy));
    const int firstPlaces = std::max(ThicknessPlaces(p.First().Accuracy), ThicknessPlaces(p.Current().Accuracy));
    book.String(row, 0, PointText(p));
    book.String(row, 1, p.material);
    reading(2, p.First());
    reading(4, p.Previous());
    reading(6, p.Current());
    number(8, p.lossSincePrevious, book.ThicknessFormat(lossPlaces), lossPlaces);
    number(9, p.lossSinceFirst, book.ThicknessFormat(firstPlaces), firstPlaces);
    number(10, p.longTermRate, rate, 3);
    number(11, p.shortTermRate, rate, 3);
    number(12, p.remainingLife, book.Percent(), 1);
    if (p.nextInspection) book.DateCell(row, 13, *p.nextInspection);
    if (p.note != PointNote::None) book.String(row, 14, PointNoteText(p.note));
    ++row;
  }
  const std::vector<UnmatchedRow>& unmatched = compared.comparison.unmatched;
  if (!unmatched.empty()) {
    ++row;
    book.String(row++, 0, QStringLiteral("Строки без пары"), book.Header());
    const QStringList header = UnmatchedTitles();
    for (int column = 0; column < header.size(); ++column)
      book.String(row, static_cast<lxw_col_t>(column), header[column], book.Header());
    ++row;
    for (const UnmatchedRow& u : unmatched) {
      if (u.survey >= 0 && u.survey < static_cast<int>(compared.surveys.size()))
        book.String(row, 0, compared.surveys[static_cast<size_t>(u.survey)].name);
      book.Number(row, 1, u.row, book.Integer(), DigitsOf(u.row));
      book.String(row, 2, PointText(u));
      book.String(row, 3, u.reading.material);
      if (std::isfinite(u.reading.DateTime)) book.DateTimeCell(row, 4, u.reading.DateTime);
      if (std::isfinite(u.reading.millimetres))
        book.Number(row, 5, u.reading.millimetres, book.ThicknessFormat(u.reading.Accuracy),
                    DigitsOf(u.reading.millimetres) + 1 + ThicknessPlaces(u.reading.Accuracy));
      book.String(row, 6, UnmatchedReasonText(u.reason));
      ++row;
    }
  }
  book.FitColumns();
}

void WriteWorkbook(const TMainDataModule& store, const QString& file, const ComparedSurveys* compared,
                   const OutputProgress& progress) {
  // Every sheet comes from one read of the project.
  const ProjectRows projectRows = ReadProjectRows(store, RowComments::With);
  const Readings readings = ReadingsOf(projectRows);
  // The library prints every number of the sheets' XML (values, date serials, column widths, font
  // sizes) with the C library's formatting, from creating the book until closing it: the format
  // wants a dot whatever the user's locale says.
  const CNumericLocale numbers;
  const std::vector<LimitsRow> limitsRows = readings.limits.IsEmpty() ? std::vector<LimitsRow>{} : LimitsRows(readings);
  Workbook book(file);
  // The rows, then one step for the other sheets and the book's compression.
  const int rows = projectRows.size();
  const OutputProgress measurements = progress ? [&](int done, int) { progress(done, rows + 1); } : OutputProgress();
  WriteMeasurements(book, projectRows, readings, limitsRows, measurements);
  WriteStatistics(book, readings);
  if (compared) WriteDynamics(book, *compared);
  WriteReportDetails(book, projectRows.details);
  if (!limitsRows.empty()) WriteLimits(book, limitsRows);
  if (projectRows.hasLabels) {
    const ThicknessMap map = BuildThicknessMap(readings, projectRows.labels);
    if (!map.IsEmpty()) WriteMap(book, map);
  }
  book.Close();
  if (progress) progress(rows + 1, rows + 1);
}

}  // namespace

QStringList XlsxMeasurementTitles(bool withLimits, bool withLabels) {
  QStringList titles = ColumnPrintTitles(kWorkbookColumns);
  if (withLimits) titles << ColumnPrintTitles(kWorkbookLimitColumns);
  if (withLabels) titles << ColumnOf(MeasurementColumnId::PointLabel).PrintTitle();
  return titles;
}

QStringList XlsxLimitsTitles() {
  return {QStringLiteral("Материал"), QStringLiteral("Номинал, мм"), QStringLiteral("Минимум, мм"),
          QStringLiteral("Задан для")};
}

QStringList XlsxStatisticsTitles() {
  return StatisticsTitles();
}

QStringList XlsxReportDetailsTitles() {
  return {QStringLiteral("Реквизит"), QStringLiteral("Значение")};
}

QStringList XlsxReportDetailCaptions() {
  return {QStringLiteral("Организация"),
          QStringLiteral("Объект"),
          QStringLiteral("Исполнитель"),
          QStringLiteral("Заводской номер прибора"),
          QStringLiteral("НД на контроль"),
          QStringLiteral("Уровень квалификации исполнителя"),
          QStringLiteral("Удостоверение исполнителя №"),
          QStringLiteral("Уровень квалификации проверившего"),
          QStringLiteral("Удостоверение проверившего №")};
}

QString XlsxThicknessFormat(int32_t accuracy) {
  const int places = ThicknessPlaces(accuracy);
  return places == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(places, QLatin1Char('0'));
}

QStringList XlsxDynamicsTitles() {
  return CorrosionHeaderLine().split(QLatin1Char('\t'));
}

void ExportXlsx(const TMainDataModule& store, const QString& path, const ComparedSurveys* compared,
                const OutputProgress& progress) {
  const QString what = QStringLiteral("Не удалось записать книгу Excel");
  if (store.MeasurementCount() > kXlsxMaxRows) {
    throw OutputFileError(what, path,
                          QStringLiteral("в листе книги Excel помещается не более %1 измерений").arg(kXlsxMaxRows));
  }
  // The library writes its file by name; it is written where the atomic writer would put its
  // bytes, and replaces the target only on commit.
  if (compared && compared->comparison.points.size() + compared->comparison.unmatched.size() + 3 > kXlsxMaxRows) {
    throw OutputFileError(what, path,
                          QStringLiteral("в листе книги Excel помещается не более %1 строк").arg(kXlsxMaxRows));
  }
  WriteByName(path, what, [&](const QString& file) { WriteWorkbook(store, file, compared, progress); });
}

}  // namespace velk
