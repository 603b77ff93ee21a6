// The exported workbook opened by a real spreadsheet: LibreOffice Calc, headless, converts every
// sheet to CSV as it shows the cells, and each shown cell is compared with the project. Export and
// spreadsheet run under the user's locale: Russian (decimal comma) and C (decimal point).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>

#include "common/CaseNames.h"
#include "common/ScopedLocale.h"
#include "inspect/Statistics.h"
#include "inspect/StatisticsTable.h"
#include "output/OutputFixture.h"
#include "output/XlsxExport.h"

namespace velk {
namespace {

using testing::StoreFixture;

// The locale is given both to the export and to LibreOffice.
struct LocaleCase {
  const char* locale;
  char decimal;  // the separator the spreadsheet shows under it
};

// Names the case by its locale in gtest failure messages.
void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << c.locale;
}

// Each sheet's CSV file as rows of cells, as JSON: {"sheet name": [[cell, ...], ...], ...}.
const char* const kCsvToJson = R"PY(
import csv, json, sys
sheets = {}
for name, path in zip(sys.argv[1::2], sys.argv[2::2]):
    with open(path, encoding="utf-8", newline="") as f:
        sheets[name] = list(csv.reader(f, delimiter="\t"))
print(json.dumps(sheets, ensure_ascii=False))
)PY";

// Tab between fields, double quotes around texts, UTF-8, from line 1; cells as shown; every sheet.
const char* const kCsvFilter = "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false,false,-1";

// These names are the workbook's sheet names, which also name the CSV file of each sheet and the
// keys of the returned JSON.
const QStringList kSheets{QStringLiteral("Измерения"), QStringLiteral("Статистика")};

// Converts the workbook with LibreOffice under `locale`; every run has a profile and a home of its own, so
// runs in parallel do not meet.
QJsonObject ShownBySpreadsheet(const QString& workbook, const char* locale) {
  // The temporary home holds the profile and the CSV files, and is removed only when this function
  // returns, after the script has read them.
  QTemporaryDir home;
  const QString out = home.filePath(QStringLiteral("csv"));
  QProcess office;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LANGUAGE is dropped and LC_ALL and LANG both set, so no inherited setting outranks the
  // requested locale.
  env.remove(QStringLiteral("LANGUAGE"));
  env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
  env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
  env.insert(QStringLiteral("HOME"), home.path());
  office.setProcessEnvironment(env);
  // Output and errors are merged so the log shown on failure holds both.
  office.setProcessChannelMode(QProcess::MergedChannels);
  office.start(QStringLiteral(VELK_SOFFICE),
               {QStringLiteral("-env:UserInstallation=") +
                    QUrl::fromLocalFile(home.filePath(QStringLiteral("profile"))).toString(),
                QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                QString::fromLatin1(kCsvFilter), QStringLiteral("--outdir"), out, workbook});
  // The wait is an EXPECT, not an ASSERT, so after a timeout the checks below still run and report
  // the CSV files that are missing.
  EXPECT_TRUE(office.waitForFinished(240000)) << "LibreOffice did not finish";
  const QString log = QString::fromUtf8(office.readAll());
  EXPECT_EQ(office.exitCode(), 0) << log.toStdString();

  QStringList args{QStringLiteral("-c"), QString::fromUtf8(kCsvToJson)};
  const QString base = QFileInfo(workbook).completeBaseName();
  for (const QString& sheet : kSheets) {
    // LibreOffice names each sheet's file after the workbook and the sheet, for example
    // out-Измерения.csv for out.xlsx.
    const QString csv = out + QLatin1Char('/') + base + QLatin1Char('-') + sheet + QStringLiteral(".csv");
    EXPECT_TRUE(QFileInfo::exists(csv)) << csv.toStdString() << "\n" << log.toStdString();
    // Arguments alternate sheet name and path, which is how the script pairs argv[1::2] with
    // argv[2::2].
    args << sheet << csv;
  }
  QProcess python;
  python.start(QStringLiteral(VELK_PYTHON3), args);
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  // Output that is not valid JSON gives an empty object, and the row count checks then fail.
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The row must exist, which callers check through the row count; a column past the end of the row
// reads as empty.
QString Shown(const QJsonArray& rows, int row, int column) {
  const QJsonArray cells = rows[row].toArray();
  return column < cells.size() ? cells[column].toString() : QString();
}

// A date-time as its cell's format shows it, to the second.
QString DateTimeShown(TDateTime value) {
  // The value counts days from 30.12.1899 and is rounded to the nearest second: for example, 1.5
  // is 129600 seconds, which gives 31.12.1899 12:00:00.
  const qint64 seconds = std::llround(value * 86400.0);
  return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(seconds).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// For example, 12.34 gives "12.3", which under the Russian locale becomes "12,3".
QString OneDecimal(double value, QChar decimal) {
  return QString::number(value, 'f', 1).replace(QLatin1Char('.'), decimal);
}

class LibreOfficeCalcTest : public ::testing::TestWithParam<LocaleCase> {
 protected:
  // With the title row, each measurement sheet has kRows + 1 CSV rows.
  static constexpr int kRows = 40;
  // The edits put into cells a line break, a quote, a semicolon and a tab, empty thickness and
  // velocity, and unusual type and accuracy values, and the limits give thinning and below-minimum
  // marks, so each kind of cell reaches the spreadsheet.
  void SetUp() override {
    f.AddRows(kRows);
    Edit(3, cdsVELKComment, QStringLiteral("Коррозия у сварного шва\nповторить замер"));
    Edit(7, cdsVELKComment, QStringLiteral("Ёмкость; \"Б\"\tвнутри"));
    Edit(11, cdsVELKH, TFieldValue{});
    Edit(11, cdsVELKStuffVelocity, TFieldValue{});
    Edit(12, cdsVELKPECType, int32_t(7));
    Edit(13, cdsVELKAccuracy, int32_t(25));
    Edit(14, cdsVELKH, 0.0125);  // shown with 0 decimals: an exact half
    Edit(14, cdsVELKAccuracy, int32_t(0));
    Edit(15, cdsVELKStuffName, QStringLiteral("Нерж. сталь 12Х18Н10Т"));
    ThicknessLimits limits;
    limits.project = {50.0, 20.0};
    limits.materials = {{QStringLiteral("Сталь"), {60.0, 30.0}}};
    f.Store().Details().SetLimits(limits);
  }
  // Positions count from 0 from the first record. Each call edits and posts one field on its own.
  void Edit(int position, int field, TFieldValue value) {
    TDataSet& rows = f.Store().cdsVELK();
    rows.First();
    rows.MoveBy(position);
    rows.Edit();
    rows.SetValue(field, std::move(value));
    rows.Post();
  }
  // The locale is set only around the export and restored before LibreOffice starts, which gets
  // the same locale through its environment.
  QJsonObject ExportAndShow() {
    const QString path = f.FilePath(QStringLiteral("out.xlsx"));
    {
      const testing::ScopedLocale locale(GetParam().locale);
      EXPECT_TRUE(locale.Available()) << GetParam().locale << " is not generated: run ./scripts/setup";
      ExportXlsx(f.Store(), path);
    }
    return ShownBySpreadsheet(path, GetParam().locale);
  }
  void ExpectMeasurements(const QJsonArray& rows);
  void ExpectStatistics(const QJsonArray& rows);
  // The decimal separator follows the case, while ':' is always used as the second separator.
  RegionalSeparators Separators() const { return {QLatin1Char(GetParam().decimal), QStringLiteral(":")}; }
  StoreFixture f;
};

void LibreOfficeCalcTest::ExpectMeasurements(const QJsonArray& rows) {
  // The title row plus one row per record; a failed ASSERT here returns only from this helper.
  ASSERT_EQ(rows.size(), kRows + 1);
  const QStringList titles = XlsxMeasurementTitles(true);
  for (int column = 0; column < titles.size(); ++column) EXPECT_EQ(Shown(rows, 0, column), titles[column]);

  const TMainDataModule& store = f.Store();
  const TDataSet& ds = store.cdsVELK();
  // The lookup applies the project and material limits set in SetUp.
  const LimitsLookup lookup(store.Details().Limits());
  const Readings readings = ReadReadings(store);
  const RegionalSeparators sep = Separators();
  for (int position = 0; position < kRows; ++position) {
    SCOPED_TRACE(position);
    const int row = position + 1;
    EXPECT_EQ(Shown(rows, row, 0), DateTimeShown(std::get<double>(ds.ValueAt(position, cdsVELKDateTime))));
    EXPECT_EQ(Shown(rows, row, 1), store.FieldText(position, cdsVELKNumber));
    // The thickness with its row's own decimals and the locale's separator, as the grid shows it.
    EXPECT_EQ(Shown(rows, row, 2), store.FieldText(position, cdsVELKH, sep).trimmed());
    EXPECT_EQ(Shown(rows, row, 3), std::get<QString>(ds.ValueAt(position, cdsVELKStuffName)));
    EXPECT_EQ(Shown(rows, row, 4), store.FieldText(position, cdsVELKStuffVelocity));
    EXPECT_EQ(Shown(rows, row, 5), store.FieldText(position, cdsVELKPECType));
    const TFieldValue comment = ds.ValueAt(position, cdsVELKComment);
    const QString* text = std::get_if<QString>(&comment);
    // A comment that is not a text, such as an empty field, must show as an empty cell.
    EXPECT_EQ(Shown(rows, row, 6), text ? *text : QString());
    const TFieldValue h = ds.ValueAt(position, cdsVELKH);
    const QString material = std::get<QString>(ds.ValueAt(position, cdsVELKStuffName));
    // Thinning applies only to a numeric thickness. An empty thickness, or no percentage from the
    // lookup, must leave the cell empty.
    const std::optional<double> thinning =
        std::holds_alternative<double>(h) ? lookup.ThinningPercent(material, std::get<double>(h)) : std::nullopt;
    EXPECT_EQ(Shown(rows, row, 7), thinning ? OneDecimal(*thinning, sep.decimal) : QString());
    const bool below = readings.thicknessClass[size_t(position)] == ThicknessClass::BelowMinimum;
    // "да" is shown only for readings below the minimum; every other row is empty.
    EXPECT_EQ(Shown(rows, row, 8), below ? QStringLiteral("да") : QString());
  }
}

void LibreOfficeCalcTest::ExpectStatistics(const QJsonArray& rows) {
  // The groups are computed from the same readings the export used, giving one row per group after
  // the title row.
  const std::vector<GroupStatistics> groups = ComputeStatistics(ReadReadings(f.Store()));
  ASSERT_EQ(rows.size(), qsizetype(groups.size() + 1));
  const QStringList titles = XlsxStatisticsTitles();
  for (int column = 0; column < titles.size(); ++column) EXPECT_EQ(Shown(rows, 0, column), titles[column]);
  const RegionalSeparators sep = Separators();
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(i);
    const GroupStatistics& g = groups[i];
    const GroupStatisticsTexts t = GroupTexts(g, sep);
    const int row = int(i) + 1;
    EXPECT_EQ(Shown(rows, row, 0), StatisticsGroupTitle(g));
    EXPECT_EQ(Shown(rows, row, 1), t.count);
    EXPECT_EQ(Shown(rows, row, 2), t.minimum);
    EXPECT_EQ(Shown(rows, row, 3), t.minimumNumber);
    // The minimum reading's time uses the same format as the measurements sheet.
    EXPECT_EQ(Shown(rows, row, 4), DateTimeShown(g.minimum->DateTime));
    EXPECT_EQ(Shown(rows, row, 5), t.maximum);
    EXPECT_EQ(Shown(rows, row, 6), t.mean);
    EXPECT_EQ(Shown(rows, row, 7), t.standardDeviation);
    EXPECT_EQ(Shown(rows, row, 8), t.belowMinimum);
    EXPECT_EQ(Shown(rows, row, 9), t.belowMinimumShare);
  }
}

// One start of the spreadsheet per locale (it takes seconds) for both sheets.
TEST_P(LibreOfficeCalcTest, EveryCellShowsTheProjectsValue) {
  // A single export and conversion serves both sheets.
  const QJsonObject shown = ExportAndShow();
  {
    SCOPED_TRACE("Измерения");
    ExpectMeasurements(shown[kSheets[0]].toArray());
  }
  {
    SCOPED_TRACE("Статистика");
    ExpectStatistics(shown[kSheets[1]].toArray());
  }
}

// One run under the Russian locale with a decimal comma and one under C with a decimal point.
INSTANTIATE_TEST_SUITE_P(Locales, LibreOfficeCalcTest,
                         ::testing::Values(LocaleCase{"ru_RU.UTF-8", ','}, LocaleCase{"C.UTF-8", '.'}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                           return testing::TestNameOf(info.param.locale);
                         });

}  // namespace
}  // namespace velk
