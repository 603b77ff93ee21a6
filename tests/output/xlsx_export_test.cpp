// The workbook export read back by an independent reader (openpyxl) and compared cell by cell
// with the project it was made from.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <map>

#include "common/CaseNames.h"
#include "common/ScopedLocale.h"
#include "inspect/Corrosion.h"
#include "inspect/Statistics.h"
#include "output/OutputFile.h"
#include "output/OutputFixture.h"
#include "output/XlsxExport.h"

namespace velk {
namespace {

using testing::GeneratedRow;
using testing::StoreFixture;

// Every cell of every sheet with its type, value and number format, plus the sheet's frozen
// panes, filter and column widths, as JSON on standard output.
const char* const kReader = R"PY(
import json, sys, datetime, openpyxl
# Values as a spreadsheet shows them before it calculates (a formula's stored result), and the
# formulas themselves.
book = openpyxl.load_workbook(sys.argv[1], data_only=True)
formulas = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": []}
for sheet, fsheet in zip(book.worksheets, formulas.worksheets):
    rows = []
    for row, frow in zip(sheet.iter_rows(), fsheet.iter_rows()):
        cells = []
        for c, fc in zip(row, frow):
            v = c.value
            if isinstance(v, datetime.datetime):
                cell = {"type": "datetime", "value": v.isoformat(), "format": c.number_format}
            elif isinstance(v, bool):
                cell = {"type": "bool", "value": v, "format": c.number_format}
            elif isinstance(v, int):
                cell = {"type": "int", "value": v, "format": c.number_format}
            elif isinstance(v, float):
                cell = {"type": "float", "value": v, "format": c.number_format}
            elif v is None or v == "":
                cell = {"type": "none"}
            else:
                cell = {"type": "str", "value": v, "bold": bool(c.font.b)}
            if c.fill is not None and c.fill.fill_type == "solid":
                cell["fill"] = str(c.fill.fgColor.rgb)[-6:]
            if fc.data_type == "f":
                cell["formula"] = fc.value
            cells.append(cell)
        rows.append(cells)
    widths = {k: d.width for k, d in sheet.column_dimensions.items()}
    setup = sheet.page_setup
    fit = sheet.sheet_properties.pageSetUpPr
    out["sheets"].append({"name": sheet.title, "rows": rows, "freeze": sheet.freeze_panes,
                          "filter": sheet.auto_filter.ref, "widths": widths,
                          "titleRows": sheet.print_title_rows or "",
                          "orientation": setup.orientation or "",
                          "paper": int(setup.paperSize or 0),
                          "fitToPage": bool(fit is not None and fit.fitToPage),
                          "fitWidth": int(setup.fitToWidth if setup.fitToWidth is not None else 1),
                          "fitHeight": int(setup.fitToHeight if setup.fitToHeight is not None else 1)})
print(json.dumps(out))
)PY";

// Runs the Python reader on the file in a child process, waits up to 60 s, and parses its standard
// output as one JSON object. A failed run is only recorded as a non-fatal expectation. The
// function then still returns an object, empty when the output was no JSON. Later lookups fail on
// the missing sheets instead of the test aborting here.
QJsonObject ReadBack(const QString& path) {
  QProcess python;
  // The script goes in with -c, so the path that follows it is sys.argv[1] inside the script.
  // VELK_PYTHON3 is a build-time macro naming the interpreter.
  python.start(QStringLiteral(VELK_PYTHON3), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
  EXPECT_TRUE(python.waitForFinished(60000));
  // Standard error is printed only when the exit code is not 0, and then it holds the Python
  // traceback.
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// With a sheet index past the end, QJsonArray::at gives an undefined value. That value turns into
// an empty object and then an empty row array, so callers that assert the row count fail cleanly.
QJsonArray SheetRows(const QJsonObject& book, int sheet) {
  return book[QStringLiteral("sheets")].toArray().at(sheet).toObject()[QStringLiteral("rows")].toArray();
}

// A column past the row's end reads as an empty cell, so a trailing blank and an absent cell
// compare alike. The row itself must exist, which is why callers assert the row count first.
QJsonObject Cell(const QJsonArray& rows, int row, int column) {
  const QJsonArray cells = rows[row].toArray();
  return column < cells.size() ? cells[column].toObject() : QJsonObject{{QStringLiteral("type"), "none"}};
}

// The reader folds both None and the empty string into "none", so an empty text cell passes here
// too.
void ExpectNone(const QJsonObject& cell, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("none")) << what;
}

// The type must be exactly "int": a whole number stored as a float fails. The reader tests bool
// before int because a Python bool is also an int.
void ExpectInt(const QJsonObject& cell, qint64 value, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("int")) << what;
  EXPECT_EQ(cell[QStringLiteral("value")].toInteger(), value) << what;
}

// The comparison is exact, embedded line breaks and quotes included.
void ExpectText(const QJsonObject& cell, const QString& value, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("str")) << what;
  EXPECT_EQ(cell[QStringLiteral("value")].toString(), value) << what;
}

// A number shown with a format: the text the reader's value gets with the format's decimals.
void ExpectShown(const QJsonObject& cell, const QString& shown, const char* what) {
  // A shown number may be read back as int or as float, because a whole value can be stored
  // without a fraction.
  const QString type = cell[QStringLiteral("type")].toString();
  EXPECT_TRUE(type == QStringLiteral("float") || type == QStringLiteral("int")) << what << " " << type.toStdString();
  const QString format = cell[QStringLiteral("format")].toString();
  // The number of decimals is the count of characters after the first dot of the format: "0.000"
  // has size 5 and its dot at index 1, giving 5 − 1 − 1 = 3; "0" gives 0.
  const int places = format.contains(QLatin1Char('.')) ? int(format.size() - format.indexOf(QLatin1Char('.')) - 1) : 0;
  // QString::number always writes a dot, so the expected text must also be made with a dot, which
  // is why callers pass kDot to the store's formatting.
  EXPECT_EQ(QString::number(cell[QStringLiteral("value")].toDouble(), 'f', places), shown)
      << what << " format " << format.toStdString();
}

// The value is a spreadsheet day serial: whole days counted from the base day below, with the time
// of day as a fraction. It is rounded to whole seconds before the comparison; 0.5, for example,
// gives 43200 s, that is 12:00 on the base day.
void ExpectDateTime(const QJsonObject& cell, TDateTime value, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("datetime")) << what;
  // A date-time cell must carry this exact format; a date alone, as in the dynamics sheet, is
  // checked separately.
  EXPECT_EQ(cell[QStringLiteral("format")].toString(), QStringLiteral("dd.mm.yyyy hh:mm:ss")) << what;
  const QDateTime expected =
      QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(std::llround(value * 86400.0) * 1000));
  const QDateTime read = QDateTime::fromString(cell[QStringLiteral("value")].toString(), Qt::ISODateWithMs);
  // The 500 ms tolerance absorbs the sub-second rounding between the written serial and the
  // reader's datetime.
  EXPECT_LE(std::llabs(read.msecsTo(expected)), 500) << what << " " << read.toString().toStdString();
}

// Dot decimal separator and colon time separator. Expected texts are built with these, whatever
// the user's locale, to match the dot-formatted strings above.
const RegionalSeparators kDot{QLatin1Char('.'), QStringLiteral(":")};

// The fixture holds 60 generated rows, a few of them edited so that every kind of cell and gap
// turns up in the export.
class XlsxExportTest : public ::testing::Test {
 protected:
  // With a header row, the sheet has kRows + 1 rows, so ranges end at row 61, as in "A1:I61".
  static constexpr int kRows = 60;
  void SetUp() override {
    f.AddRows(kRows);
    TDataSet& rows = f.Store().cdsVELK();
    // Moves to the row by its position from the first row, counting from 0, then edits, sets and
    // posts one field. Position 3 is thus JSON row 4 and sheet row 5.
    const auto edit = [&](int position, int field, TFieldValue value) {
      rows.First();
      rows.MoveBy(position);
      rows.Edit();
      rows.SetValue(field, std::move(value));
      rows.Post();
    };
    // A two-line comment: the width test expects column G to fit the first line only, and the text
    // itself must come back unchanged.
    edit(3, cdsVELKComment, QStringLiteral("Коррозия у сварного шва\nповторить замер"));
    // A semicolon and double quotes must come back exactly as written.
    edit(7, cdsVELKComment, QStringLiteral("Ёмкость; \"Б\""));
    // Row 11 loses both thickness and velocity, so its thickness, velocity, thinning and flag
    // cells must be empty, with no formula.
    edit(11, cdsVELKH, TFieldValue{});
    edit(11, cdsVELKStuffVelocity, TFieldValue{});
    edit(12, cdsVELKPECType, int32_t(7));
    // The format test below maps accuracies outside 0..18 (19, −1) to two decimals. Whatever this
    // row gets, the check compares it with the tab's own text for the thickness.
    edit(13, cdsVELKAccuracy, int32_t(25));
  }
  // Project nominal 50 and minimum 20, steel 60 and 30. Setting limits adds the thinning and flag
  // columns (H, I) and the "Допуски" sheet, so the export has three sheets.
  void SetLimits() {
    ThicknessLimits limits;
    limits.project = {50.0, 20.0};
    limits.materials = {{QStringLiteral("Сталь"), {60.0, 30.0}}};
    f.Store().Details().SetLimits(limits);
  }
  // Checks sheet 0 against the store row by row; the exact expectations assume SetLimits was
  // called.
  void ExpectMeasurementCells(const QJsonObject& book);
  // Checks sheet 1 against statistics computed again from the same store.
  void ExpectStatisticsCells(const QJsonObject& book);
  StoreFixture f;
};

void XlsxExportTest::ExpectMeasurementCells(const QJsonObject& book) {
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  // The sheet count is asserted here because sheets[0] is read below.
  ASSERT_EQ(sheets.size(), 3);  // with "Допуски" last
  const QJsonObject measurements = sheets[0].toObject();
  EXPECT_EQ(measurements[QStringLiteral("name")].toString(), QStringLiteral("Измерения"));
  // Freezing at A2 keeps the header row visible while the sheet scrolls.
  EXPECT_EQ(measurements[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
  // The filter spans all nine columns with limits and every data row.
  EXPECT_EQ(measurements[QStringLiteral("filter")].toString(), QStringLiteral("A1:I%1").arg(kRows + 1));

  const QJsonArray rows = SheetRows(book, 0);
  ASSERT_EQ(rows.size(), kRows + 1);
  // With true the title list includes the limit columns; the loop then checks every title and that
  // each title is bold.
  const QStringList titles = XlsxMeasurementTitles(true);
  for (int column = 0; column < titles.size(); ++column) {
    ExpectText(Cell(rows, 0, column), titles[column], "title");
    EXPECT_TRUE(Cell(rows, 0, column)[QStringLiteral("bold")].toBool());
  }

  const TMainDataModule& store = f.Store();
  const TDataSet& ds = store.cdsVELK();
  // The expected thinning and class come from the same inspect code the application uses, so the
  // workbook must agree with it and not with numbers hard-coded here.
  const LimitsLookup lookup(store.Details().Limits());
  const Readings readings = ReadReadings(store);
  for (int position = 0; position < kRows; ++position) {
    SCOPED_TRACE(position);
    // JSON row 0 is the header, so data start at 1; in spreadsheet notation this is row + 1, as
    // the formula below shows.
    const int row = position + 1;
    ExpectDateTime(Cell(rows, row, 0), std::get<double>(ds.ValueAt(position, cdsVELKDateTime)), "date-time");
    ExpectInt(Cell(rows, row, 1), std::get<int32_t>(ds.ValueAt(position, cdsVELKNumber)), "number");
    const TFieldValue h = ds.ValueAt(position, cdsVELKH);
    // A thickness is present only as a double; the emptied row 11 takes the other branch.
    if (std::holds_alternative<double>(h)) {
      // The tab's text formatted with a dot, trimmed of padding, must equal the cell's value shown
      // with its format's decimals.
      ExpectShown(Cell(rows, row, 2), store.FieldText(position, cdsVELKH, kDot).trimmed(), "thickness");
    } else {
      ExpectNone(Cell(rows, row, 2), "thickness");
    }
    ExpectText(Cell(rows, row, 3), std::get<QString>(ds.ValueAt(position, cdsVELKStuffName)), "material");
    const TFieldValue velocity = ds.ValueAt(position, cdsVELKStuffVelocity);
    // Velocity is an int32 when set and must come back as an integer cell.
    if (std::holds_alternative<int32_t>(velocity)) {
      ExpectInt(Cell(rows, row, 4), std::get<int32_t>(velocity), "velocity");
    } else {
      ExpectNone(Cell(rows, row, 4), "velocity");
    }
    // The transducer column holds the store's text for the type, including for the value 7 set on
    // row 12.
    ExpectText(Cell(rows, row, 5), store.FieldText(position, cdsVELKPECType), "transducer");
    const TFieldValue comment = ds.ValueAt(position, cdsVELKComment);
    // An empty comment string reads as "none" too, so only non-empty text is compared.
    if (const QString* text = std::get_if<QString>(&comment); text && !text->isEmpty()) {
      ExpectText(Cell(rows, row, 6), *text, "comment");
    } else {
      ExpectNone(Cell(rows, row, 6), "comment");
    }
    const QString material = std::get<QString>(ds.ValueAt(position, cdsVELKStuffName));
    // Thinning needs a thickness; the lookup may still give nothing, and then the cell must be
    // empty.
    const std::optional<double> thinning =
        std::holds_alternative<double>(h) ? lookup.ThinningPercent(material, std::get<double>(h)) : std::nullopt;
    if (thinning) {
      // Thinning is shown with one decimal.
      ExpectShown(Cell(rows, row, 7), QString::number(*thinning, 'f', 1), "thinning");
    } else {
      ExpectNone(Cell(rows, row, 7), "thinning");
    }
    // The reader opens the book with data_only, so this is the formula's stored result: "да" for a
    // reading below its minimum, blank otherwise.
    if (readings.thicknessClass[size_t(position)] == ThicknessClass::BelowMinimum) {
      ExpectText(Cell(rows, row, 8), QStringLiteral("да"), "below minimum");
    } else {
      ExpectNone(Cell(rows, row, 8), "below minimum");
    }
    // The flag compares the shown thickness with the minimum of its material on "Допуски": "Сталь" is
    // its second row there (the rows' materials in their order: Алюминий, Сталь).
    if (std::holds_alternative<double>(h)) {
      // For example, a steel row at position 0 is sheet row 2 and gets
      // =IF(C2<'Допуски'!$C$3,"да",""). Column C of "Допуски" holds the minimum.
      const int limitsRow = material == QStringLiteral("Сталь") ? 3 : 2;
      EXPECT_EQ(Cell(rows, row, 8)[QStringLiteral("formula")].toString(),
                QStringLiteral("=IF(C%1<'Допуски'!$C$%2,\"да\",\"\")").arg(row + 1).arg(limitsRow));
    } else {
      // A row without a thickness gets a plain empty cell, not a formula.
      EXPECT_FALSE(Cell(rows, row, 8).contains(QStringLiteral("formula")));
    }
  }
  // The generated rows do reach both kinds of flag cell.
  EXPECT_TRUE(std::count(readings.thicknessClass.begin(), readings.thicknessClass.end(), ThicknessClass::BelowMinimum) >
              0);
}

// Group 0 is the whole project, the rest one per material, each on the row after its index.
void XlsxExportTest::ExpectStatisticsCells(const QJsonObject& book) {
  EXPECT_EQ(book[QStringLiteral("sheets")].toArray().at(1).toObject()[QStringLiteral("name")].toString(),
            QStringLiteral("Статистика"));
  const QJsonArray rows = SheetRows(book, 1);
  const std::vector<GroupStatistics> groups = ComputeStatistics(ReadReadings(f.Store()));
  // One row per group below the title row.
  ASSERT_EQ(rows.size(), qsizetype(groups.size() + 1));
  const QStringList titles = XlsxStatisticsTitles();
  for (int column = 0; column < titles.size(); ++column) ExpectText(Cell(rows, 0, column), titles[column], "title");
  // The first group's name is a fixed caption, not a material, so the loop skips column 0 for i ==
  // 0.
  ExpectText(Cell(rows, 1, 0), QStringLiteral("Весь проект"), "group");
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(i);
    // GroupTexts with kDot gives the texts the statistics tab shows; numeric cells must read back
    // as the same texts.
    const GroupStatisticsTexts t = GroupTexts(groups[i], kDot);
    const int row = int(i) + 1;
    if (i > 0) ExpectText(Cell(rows, row, 0), groups[i].material, "group");
    ExpectInt(Cell(rows, row, 1), t.count.toInt(), "count");
    ExpectShown(Cell(rows, row, 2), t.minimum, "minimum");
    ExpectInt(Cell(rows, row, 3), t.minimumNumber.toInt(), "number of the minimum");
    // Dereferencing minimum requires every group to have one, which holds while each group has at
    // least one thickness.
    ExpectDateTime(Cell(rows, row, 4), groups[i].minimum->DateTime, "date-time of the minimum");
    ExpectShown(Cell(rows, row, 5), t.maximum, "maximum");
    ExpectShown(Cell(rows, row, 6), t.mean, "mean");
    ExpectShown(Cell(rows, row, 7), t.standardDeviation, "deviation");
    ExpectInt(Cell(rows, row, 8), t.belowMinimum.toInt(), "below minimum");
    ExpectShown(Cell(rows, row, 9), t.belowMinimumShare, "share");
  }
}

TEST_F(XlsxExportTest, EveryMeasurementCellHasItsTypeValueAndFormat) {
  SetLimits();
  const QString path = f.FilePath(QStringLiteral("out.xlsx"));
  // No comparison is passed, so no dynamics sheet is written.
  ExportXlsx(f.Store(), path);
  ExpectMeasurementCells(ReadBack(path));
}

TEST_F(XlsxExportTest, StatisticsSheetHoldsTheFiguresOfTheTab) {
  SetLimits();
  const QString path = f.FilePath(QStringLiteral("out.xlsx"));
  ExportXlsx(f.Store(), path);
  ExpectStatisticsCells(ReadBack(path));
}

// The user's locale decides how the C library writes numbers; the workbook's XML wants a dot in every
// one of them (values, date serials, widths), whatever the locale.
class XlsxUnderLocaleTest : public XlsxExportTest, public ::testing::WithParamInterface<const char*> {};

// Only the export runs under the locale; the block ends before reading back, so the checks
// themselves run under the usual locale.
TEST_P(XlsxUnderLocaleTest, TheWorkbookReadsBackTheSame) {
  SetLimits();
  const QString path = f.FilePath(QStringLiteral("out.xlsx"));
  {
    const testing::ScopedLocale locale(GetParam());
    // A missing locale fails the test instead of skipping it, so a machine without the locale
    // cannot pass silently.
    ASSERT_TRUE(locale.Available()) << GetParam() << " is not generated on this machine: run ./scripts/setup";
    ExportXlsx(f.Store(), path);
  }
  const QJsonObject book = ReadBack(path);
  ExpectMeasurementCells(book);
  ExpectStatisticsCells(book);
  const QJsonObject widths =
      book[QStringLiteral("sheets")].toArray().at(0).toObject()[QStringLiteral("widths")].toObject();
  // Column A must still be wide enough for the 19 characters of the date-time when widths are
  // written under a comma locale.
  EXPECT_GE(widths[QStringLiteral("A")].toDouble(), 19);
}

// Each locale in kUserLocales becomes one instance, named by TestNameOf.
INSTANTIATE_TEST_SUITE_P(Locales, XlsxUnderLocaleTest, ::testing::ValuesIn(testing::kUserLocales),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return testing::TestNameOf(info.param);
                         });

// Without limits there is no "Допуски" sheet and no limit columns: seven columns, A to G.
TEST_F(XlsxExportTest, WithoutLimitsThereAreNoLimitColumnsAndColumnsFitTheirTexts) {
  const QString path = f.FilePath(QStringLiteral("out.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonObject sheet = book[QStringLiteral("sheets")].toArray().at(0).toObject();
  EXPECT_EQ(sheet[QStringLiteral("filter")].toString(), QStringLiteral("A1:G%1").arg(kRows + 1));
  const QJsonArray rows = SheetRows(book, 0);
  // No row may reach an eighth cell.
  for (const QJsonValue row : rows) EXPECT_LE(row.toArray().size(), 7);
  const QJsonObject widths = sheet[QStringLiteral("widths")].toObject();
  // The date-time shows 19 characters; the comment column fits its longest line, not the whole text.
  EXPECT_GE(widths[QStringLiteral("A")].toDouble(), 19);
  // The first line has 23 characters and the whole text through "повт" has 28, so the width must
  // lie in [23, 28).
  EXPECT_GE(widths[QStringLiteral("G")].toDouble(), double(QStringLiteral("Коррозия у сварного шва").size()));
  EXPECT_LT(widths[QStringLiteral("G")].toDouble(), double(QStringLiteral("Коррозия у сварного шва\nповт").size()));
  // The velocity title has 13 characters, so column E is sized by its title.
  EXPECT_GE(widths[QStringLiteral("E")].toDouble(), double(QStringLiteral("Скорость, м/с").size()));
}

// Accuracies 0 to 18 give that many zeros after the dot; 19 and −1 both give two decimals.
TEST(XlsxFormat, ShowsTheDecimalsOfTheAccuracy) {
  const struct {
    int32_t accuracy;
    const char* format;
  } cases[] = {{0, "0"}, {1, "0.0"}, {3, "0.000"}, {18, "0.000000000000000000"}, {19, "0.00"}, {-1, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(XlsxThicknessFormat(c.accuracy), QString::fromLatin1(c.format)) << c.accuracy;
}

// A marker instead of empty bytes makes a file that can't be opened fail every comparison with
// expected content.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Two failures: a path in a missing folder, then an existing file that is read-only.
TEST_F(XlsxExportTest, AFileThatCannotBeWrittenIsReportedAndAnOldFileStays) {
  const QString missingFolder = f.FilePath(QStringLiteral("no/such/folder/out.xlsx"));
  try {
    ExportXlsx(f.Store(), missingFolder);
    // Reached only when no exception was thrown.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    const QString message = QString::fromUtf8(error.what());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось записать книгу Excel"))) << error.what();
    // The message names the path in the platform's native separators.
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(missingFolder))) << error.what();
  }

  const QString protectedFile = f.FilePath(QStringLiteral("old.xlsx"));
  {
    QFile old(protectedFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
  }
  // Owner and group may only read, so writing to the file must fail.
  QFile::setPermissions(protectedFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  EXPECT_THROW(ExportXlsx(f.Store(), protectedFile), std::runtime_error);
  // The failed export must leave the old bytes untouched.
  EXPECT_EQ(ReadFile(protectedFile), QByteArray("old content"));
}

// The comparison with earlier surveys: one row per point with the columns of velk-r7-cli compare,
// as real dates and numbers, then the rows without a partner.
TEST_F(XlsxExportTest, ActiveComparisonGetsTheDynamicsSheet) {
  ComparedSurveys compared;
  // Every row is steel; the fourth value is the thickness in millimetres, the third a day serial.
  const auto row = [](const char* label, double when, double mm) {
    return SurveyRow{QString::fromUtf8(label), QStringLiteral("Сталь"), when, mm, 2};
  };
  Survey earlier{
      QStringLiteral("2022.cdsm"), {row("T1", 44713.5, 12.0), row("T2", 44713.5, 9.0), row("T3", 44713.5, 10.0)}, {}};
  // The current survey is 730.5 days later and lacks T2, which leaves T2 unmatched.
  Survey current{QStringLiteral("2024.cdsm"), {row("T1", 44713.5 + 730.5, 11.0), row("T3", 44713.5 + 730.5, 9.95)}, {}};
  // Remaining life is counted down to this 8 mm minimum.
  current.limits.project.minimum = 8.0;
  compared.surveys = {earlier, current};
  compared.comparison = CompareSurveys(compared.surveys);
  const QString path = f.FilePath(QStringLiteral("dynamics.xlsx"));
  ExportXlsx(f.Store(), path, &compared);
  const QJsonObject book = ReadBack(path);
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(sheets.size(), 3);
  EXPECT_EQ(sheets[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Динамика"));
  const QJsonArray rows = SheetRows(book, 2);
  ASSERT_EQ(rows.size(), 7);  // titles, two points, a gap, the caption, its titles, one row
  const QStringList titles = XlsxDynamicsTitles();
  // The note column is last, at index 14.
  ASSERT_EQ(titles.size(), 15);
  EXPECT_EQ(titles.back(), QStringLiteral("Примечание"));
  for (int column = 0; column < titles.size(); ++column) ExpectText(Cell(rows, 0, column), titles[column], "title");
  ExpectText(Cell(rows, 1, 0), QStringLiteral("T1"), "point");
  ExpectText(Cell(rows, 1, 1), QStringLiteral("Сталь"), "material");
  ExpectDateTime(Cell(rows, 1, 2), 44713.5, "first date");
  ExpectShown(Cell(rows, 1, 3), QStringLiteral("12.00"), "first");
  ExpectDateTime(Cell(rows, 1, 6), 44713.5 + 730.5, "current date");
  ExpectShown(Cell(rows, 1, 7), QStringLiteral("11.00"), "current");
  // T1 went from 12.00 to 11.00 mm, a loss of 1.00.
  ExpectShown(Cell(rows, 1, 9), QStringLiteral("1.00"), "loss since first");
  // 730.5 days are 2 years of 365.25 days, so 1.00 mm / 2 = 0.500 mm per year.
  ExpectShown(Cell(rows, 1, 10), QStringLiteral("0.500"), "long-term rate");
  // (11.00 − 8) / 0.500 = 6.0 years.
  ExpectShown(Cell(rows, 1, 12), QStringLiteral("6.0"), "remaining life");
  // 3 years after 1 June 2024 (at 18:00): the date alone.
  const QJsonObject next = Cell(rows, 1, 13);
  EXPECT_EQ(next[QStringLiteral("format")].toString(), QStringLiteral("dd.mm.yyyy"));
  // The date alone, with no time of day.
  EXPECT_EQ(next[QStringLiteral("value")].toString(), QStringLiteral("2027-06-01T00:00:00"));
  // T3 lost 0.05 mm, within twice the gauge's error: noted so, its life that of the assumed 0.1 mm/year.
  ExpectText(Cell(rows, 2, 0), QStringLiteral("T3"), "point within the error");
  // T3 is at 9.95 mm; (9.95 − 8) / 0.1 = 19.5 years.
  ExpectShown(Cell(rows, 2, 12), QStringLiteral("19.5"), "remaining life at the assumed rate");
  ExpectText(Cell(rows, 2, 14), QStringLiteral("в пределах погрешности"), "note");
  // Row 3 stays empty as a gap; the caption is on row 4 and its titles on row 5.
  ExpectText(Cell(rows, 4, 0), QStringLiteral("Строки без пары"), "caption");
  ExpectText(Cell(rows, 6, 0), QStringLiteral("2022.cdsm"), "survey");
  // The unmatched row gives its survey, a row number and the point, with the reason in column 6.
  ExpectInt(Cell(rows, 6, 1), 2, "row");
  ExpectText(Cell(rows, 6, 2), QStringLiteral("T2"), "unmatched point");
  ExpectText(Cell(rows, 6, 6), QStringLiteral("нет пары"), "reason");

  // Without a comparison the workbook has its two sheets only.
  ExportXlsx(f.Store(), path);
  // Exporting again to the same path replaces the three-sheet book.
  EXPECT_EQ(ReadBack(path)[QStringLiteral("sheets")].toArray().size(), 2);
}

// The point labels go after every other column, so the columns a user's sheets refer to keep their
// letters; a project without labels gets no such column.
struct LabelColumnCase {
  // Test name suffix and printed name.
  const char* label;
  // Whether SetLimits runs first, which adds two columns before the labels.
  bool withLimits;
  int column;  // where "Точка" is
};

// gtest calls this to print the parameter, so failures name the case.
void PrintTo(const LabelColumnCase& c, std::ostream* os) {
  *os << c.label;
}

class XlsxLabelColumnTest : public XlsxExportTest, public ::testing::WithParamInterface<LabelColumnCase> {};

// First export without labels, then one with labels, to the same path.
TEST_P(XlsxLabelColumnTest, PointLabelsFollowThePresentColumns) {
  if (GetParam().withLimits) SetLimits();
  const QString path = f.FilePath(QStringLiteral("labels.xlsx"));
  ExportXlsx(f.Store(), path);
  const int lastWithoutLabels = GetParam().column - 1;
  // Without labels, the column where "Точка" would go holds no value.
  EXPECT_FALSE(Cell(SheetRows(ReadBack(path), 0), 0, lastWithoutLabels + 1).contains(QStringLiteral("value")));

  // Labels for positions 0 and 5 land on JSON rows 1 and 6; other rows stay blank.
  f.Store().Details().SetPointLabels({{0, QStringLiteral("У-11")}, {5, QStringLiteral("Б12")}});
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonArray rows = SheetRows(book, 0);
  const QStringList titles = XlsxMeasurementTitles(GetParam().withLimits, true);
  // The label column is the last one: its index equals the title count minus one.
  ASSERT_EQ(titles.size(), GetParam().column + 1);
  ExpectText(Cell(rows, 0, GetParam().column), QStringLiteral("Точка"), "title");
  ExpectText(Cell(rows, 0, lastWithoutLabels), XlsxMeasurementTitles(GetParam().withLimits).last(), "title before");
  ExpectText(Cell(rows, 1, GetParam().column), QStringLiteral("У-11"), "label of row 1");
  ExpectText(Cell(rows, 6, GetParam().column), QStringLiteral("Б12"), "label of row 6");
  ExpectNone(Cell(rows, 2, GetParam().column), "row without a label");
  // 'A' + 7 gives H and 'A' + 9 gives J; the arithmetic holds only below 26 columns.
  const QString lastColumn = QString(QLatin1Char('A' + GetParam().column));
  EXPECT_EQ(book[QStringLiteral("sheets")].toArray()[0].toObject()[QStringLiteral("filter")].toString(),
            QStringLiteral("A1:%1%2").arg(lastColumn).arg(kRows + 1));
}

// Seven columns without limits put "Точка" at index 7; nine with limits put it at index 9.
INSTANTIATE_TEST_SUITE_P(Cases, XlsxLabelColumnTest,
                         ::testing::Values(LabelColumnCase{"WithoutLimits", false, 7},
                                           LabelColumnCase{"WithLimits", true, 9}),
                         testing::NameFromLabel<&LabelColumnCase::label>());

// "Допуски": per material the figures in force and whose they are; the rows' materials first in their
// order, then a material the limits name that no row has.
TEST_F(XlsxExportTest, LimitsSheetNamesTheFiguresInForceAndWhoseTheyAre) {
  ThicknessLimits limits;
  limits.project = {50.0, 20.0};
  // Copper has only a minimum of 5 and steel only a nominal of 60; each missing figure comes from
  // the project.
  limits.materials = {{QStringLiteral("Медь"), {std::nullopt, 5.0}}, {QStringLiteral("Сталь"), {60.0, std::nullopt}}};
  f.Store().Details().SetLimits(limits);
  const QString path = f.FilePath(QStringLiteral("limits.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(sheets.size(), 3);
  EXPECT_EQ(sheets[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Допуски"));
  const QJsonArray rows = SheetRows(book, 2);
  // A title row and three materials: aluminium and steel from the rows, copper from the limits
  // only.
  ASSERT_EQ(rows.size(), 4);
  const QStringList titles = XlsxLimitsTitles();
  for (int column = 0; column < titles.size(); ++column) ExpectText(Cell(rows, 0, column), titles[column], "title");
  struct Expected {
    const char* material;
    int nominal;
    int minimum;
    const char* whose;
  };
  // Aluminium has no limits of its own, so it takes both project figures; the others mix theirs
  // with the project's, and the last column says which figure is whose.
  const Expected expected[] = {{"Алюминий", 50, 20, "проекта"},
                               {"Сталь", 60, 20, "номинал материала, минимум проекта"},
                               {"Медь", 50, 5, "номинал проекта, минимум материала"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].material);
    ExpectText(Cell(rows, i + 1, 0), QString::fromUtf8(expected[i].material), "material");
    ExpectInt(Cell(rows, i + 1, 1), expected[i].nominal, "nominal");
    ExpectInt(Cell(rows, i + 1, 2), expected[i].minimum, "minimum");
    ExpectText(Cell(rows, i + 1, 3), QString::fromUtf8(expected[i].whose), "whose");
  }
  // Without limits there is no such sheet.
  f.Store().Details().SetLimits({});
  ExportXlsx(f.Store(), path);
  EXPECT_EQ(ReadBack(path)[QStringLiteral("sheets")].toArray().size(), 2);
}

// Every sheet prints on A4 one page wide with its header row on each page, filtered and frozen; a
// sheet wider than tall lies in landscape.
TEST_F(XlsxExportTest, EverySheetPrintsOnePageWideWithItsHeaderOnEachPage) {
  // Limits, details and a comparison together give all five sheets, so every sheet's page setup is
  // checked.
  SetLimits();
  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Контроль»");
  f.Store().Details().SetReportDetails(details);
  ComparedSurveys compared;
  const SurveyRow row{QStringLiteral("T1"), QStringLiteral("Сталь"), 44713.5, 12.0, 2};
  SurveyRow later = row;
  later.DateTime += 730.5;
  later.millimetres = 11.0;
  compared.surveys = {Survey{QStringLiteral("2022.cdsm"), {row}, {}}, Survey{QStringLiteral("2024.cdsm"), {later}, {}}};
  compared.comparison = CompareSurveys(compared.surveys);
  const QString path = f.FilePath(QStringLiteral("print.xlsx"));
  ExportXlsx(f.Store(), path, &compared);
  const QJsonArray sheets = ReadBack(path)[QStringLiteral("sheets")].toArray();
  // Only the measurements print upright.
  const std::map<QString, QString> orientation{{QStringLiteral("Измерения"), QStringLiteral("portrait")},
                                               {QStringLiteral("Статистика"), QStringLiteral("landscape")},
                                               {QStringLiteral("Динамика"), QStringLiteral("landscape")},
                                               {QStringLiteral("Реквизиты"), QStringLiteral("landscape")},
                                               {QStringLiteral("Допуски"), QStringLiteral("landscape")}};
  // Exactly these five sheets: none missing, none extra.
  ASSERT_EQ(sheets.size(), qsizetype(orientation.size()));
  for (const QJsonValue& value : sheets) {
    const QJsonObject sheet = value.toObject();
    const QString name = sheet[QStringLiteral("name")].toString();
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(orientation.count(name));
    EXPECT_EQ(sheet[QStringLiteral("orientation")].toString(), orientation.at(name));
    // The reader may prefix the range with the sheet's name, so only the ending is compared.
    EXPECT_TRUE(sheet[QStringLiteral("titleRows")].toString().endsWith(QStringLiteral("$1:$1")))
        << sheet[QStringLiteral("titleRows")].toString().toStdString();
    EXPECT_EQ(sheet[QStringLiteral("paper")].toInt(), 9);  // A4
    // The reader gives 1 when no fit is written, so the 0 below must be written explicitly.
    EXPECT_TRUE(sheet[QStringLiteral("fitToPage")].toBool());
    EXPECT_EQ(sheet[QStringLiteral("fitWidth")].toInt(), 1);
    EXPECT_EQ(sheet[QStringLiteral("fitHeight")].toInt(), 0);  // as many pages down as it takes
    EXPECT_EQ(sheet[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
    // Every sheet has a filter starting at its header cell.
    EXPECT_TRUE(sheet[QStringLiteral("filter")].toString().startsWith(QStringLiteral("A1:")));
  }
}

// Labels that name grid places give the sheet "Карта": each place's least reading, filled as the grid
// fills its class, blank where no point is, and the labels beside the grid listed below it.
TEST_F(XlsxExportTest, GridLabelsGiveTheMapSheet) {
  ThicknessLimits limits;
  // Only a minimum of 20 mm, which decides each place's fill.
  limits.project = {std::nullopt, 20.0};
  f.Store().Details().SetLimits(limits);
  // Rows 0, 1 and 2 (2.00, 3.00 mm and so on from GeneratedRow: 1 mm + i mm) and row 40 on two places.
  f.Store().Details().SetPointLabels({{0, QStringLiteral("A1")},
                                      {1, QStringLiteral("A3")},
                                      {2, QStringLiteral("Б2")},
                                      {40, QStringLiteral("a1")},
                                      {3, QStringLiteral("Опора")}});
  const QString path = f.FilePath(QStringLiteral("map.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(sheets.size(), 4);
  const QJsonObject map = sheets[3].toObject();
  EXPECT_EQ(map[QStringLiteral("name")].toString(), QStringLiteral("Карта"));
  // Freezing at B2 keeps the column numbers and the row letters visible.
  EXPECT_EQ(map[QStringLiteral("freeze")].toString(), QStringLiteral("B2"));
  const QJsonArray rows = SheetRows(book, 3);
  // The column headers of the grid are texts, not numbers.
  ExpectText(Cell(rows, 0, 1), QStringLiteral("1"), "column");
  ExpectText(Cell(rows, 0, 3), QStringLiteral("3"), "column");
  ExpectText(Cell(rows, 1, 0), QStringLiteral("A"), "row");
  ExpectText(Cell(rows, 2, 0), QStringLiteral("Б"), "row");
  const TMainDataModule& store = f.Store();
  // A1 holds the lesser of rows 1 and 41; below 20 mm, on the grid's fill for a reading below its minimum.
  ExpectShown(Cell(rows, 1, 1), store.FieldText(0, cdsVELKH, kDot).trimmed(), "A1");
  EXPECT_EQ(Cell(rows, 1, 1)[QStringLiteral("fill")].toString(), QStringLiteral("FF9696"));
  // A2 has no label and stays empty.
  ExpectNone(Cell(rows, 1, 2), "A2: no point");
  ExpectShown(Cell(rows, 1, 3), store.FieldText(1, cdsVELKH, kDot).trimmed(), "A3");
  ExpectShown(Cell(rows, 2, 2), store.FieldText(2, cdsVELKH, kDot).trimmed(), "Б2");
  // Row 3 is a gap below the two grid rows; the caption is on row 4 and the labels outside the
  // grid start on row 5.
  ExpectText(Cell(rows, 4, 0), QStringLiteral("Метки вне сетки"), "caption");
  ExpectText(Cell(rows, 5, 0), QStringLiteral("Опора"), "label beside the grid");
}

// The writer gets a file name of its own; the old file is replaced only after the writer returns.
TEST(OutputFile, AWriterThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.bin"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  // The writer writes half a file, then throws; the exception reaches the caller.
  EXPECT_THROW(WriteByName(path, QStringLiteral("Не удалось"),
                           [](const QString& file) {
                             QFile half(file);
                             ASSERT_TRUE(half.open(QIODevice::WriteOnly));
                             half.write("half");
                             half.close();
                             throw std::runtime_error("диск полон");
                           }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(path), QByteArray("old"));
  // Hidden files are listed too, so a leftover temporary file of any name would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.bin")});

  // A writer that completes replaces the old content, and again no other file remains.
  WriteByName(path, QStringLiteral("Не удалось"), [](const QString& file) {
    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::WriteOnly));
    whole.write("new");
  });
  EXPECT_EQ(ReadFile(path), QByteArray("new"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.bin")});
}

TEST(OutputFile, ATargetThatIsNoRegularFileIsWrittenThroughACopy) {
  // /dev/null takes the bytes in place; the writer still gets a file of its own to write by name.
  QString written;
  WriteByName(QStringLiteral("/dev/null"), QStringLiteral("Не удалось"), [&](const QString& file) {
    written = file;
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("bytes");
  });
  // The writer was given some name, and not the target's own.
  EXPECT_FALSE(written.isEmpty());
  EXPECT_NE(written, QStringLiteral("/dev/null"));
}

// The details go on a third sheet, so the measurements' header stays the first row under the filter;
// a project without details gets no such sheet.
TEST_F(XlsxExportTest, ReportDetailsGetASheetOfTheirOwn) {
  // Neither limits nor details are set, so there are two sheets.
  const QString plain = f.FilePath(QStringLiteral("plain.xlsx"));
  ExportXlsx(f.Store(), plain);
  EXPECT_EQ(ReadBack(plain)[QStringLiteral("sheets")].toArray().size(), 2);

  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Контроль»");
  details.gaugeSerial = QStringLiteral("R7-01234");
  f.Store().Details().SetReportDetails(details);
  const QString path = f.FilePath(QStringLiteral("details.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(sheets.size(), 3);
  const QJsonObject measurements = sheets[0].toObject();
  // The details take no rows from the measurements: the filter still starts at row 1 and spans
  // seven columns.
  EXPECT_EQ(measurements[QStringLiteral("filter")].toString(), QStringLiteral("A1:G%1").arg(kRows + 1));
  ExpectText(Cell(SheetRows(book, 0), 0, 0), QStringLiteral("Дата, время"), "header in the first row");
  EXPECT_EQ(sheets[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Реквизиты"));
  const QJsonArray rows = SheetRows(book, 2);
  // A title row plus one row for each detail that is set; details left unset get no row.
  ASSERT_EQ(rows.size(), 3);
  ExpectText(Cell(rows, 0, 0), QStringLiteral("Реквизит"), "title");
  ExpectText(Cell(rows, 1, 0), QStringLiteral("Организация"), "caption");
  ExpectText(Cell(rows, 1, 1), details.organisation, "organisation");
  ExpectText(Cell(rows, 2, 0), QStringLiteral("Заводской номер прибора"), "caption");
  ExpectText(Cell(rows, 2, 1), details.gaugeSerial, "serial");
}

// The standard and the qualifications are rows of the same sheet, the set ones only.
TEST_F(XlsxExportTest, QualificationsAreDetailsRowsWhenSet) {
  // Four details are set; the sheet must hold exactly them, in the order of the list below.
  ReportDetailValues details;
  details.inspector = QStringLiteral("Петров П. П.");
  details.standard = QStringLiteral("ГОСТ Р 55614-2013");
  details.inspectorCertificate = QStringLiteral("0123-45");
  details.checkerLevel = QStringLiteral("III");
  f.Store().Details().SetReportDetails(details);
  const QString path = f.FilePath(QStringLiteral("qualified.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonArray rows = SheetRows(book, 2);
  const std::vector<std::pair<QString, QString>> expected = {
      {QStringLiteral("Исполнитель"), details.inspector},
      {QStringLiteral("НД на контроль"), details.standard},
      {QStringLiteral("Удостоверение исполнителя №"), details.inspectorCertificate},
      {QStringLiteral("Уровень квалификации проверившего"), details.checkerLevel}};
  // One row per set detail below the title row, so unset details add nothing.
  ASSERT_EQ(rows.size(), qsizetype(expected.size()) + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    ExpectText(Cell(rows, int(i) + 1, 0), expected[i].first, "caption");
    ExpectText(Cell(rows, int(i) + 1, 1), expected[i].second, "value");
  }
}

}  // namespace
}  // namespace velk
