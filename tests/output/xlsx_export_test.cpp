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
book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": []}
for sheet in book.worksheets:
    rows = []
    for row in sheet.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if isinstance(v, datetime.datetime):
                cells.append({"type": "datetime", "value": v.isoformat(), "format": c.number_format})
            elif isinstance(v, bool):
                cells.append({"type": "bool", "value": v, "format": c.number_format})
            elif isinstance(v, int):
                cells.append({"type": "int", "value": v, "format": c.number_format})
            elif isinstance(v, float):
                cells.append({"type": "float", "value": v, "format": c.number_format})
            elif v is None:
                cells.append({"type": "none"})
            else:
                cells.append({"type": "str", "value": v, "bold": bool(c.font.b)})
        rows.append(cells)
    widths = {k: d.width for k, d in sheet.column_dimensions.items()}
    out["sheets"].append({"name": sheet.title, "rows": rows, "freeze": sheet.freeze_panes,
                          "filter": sheet.auto_filter.ref, "widths": widths})
print(json.dumps(out))
)PY";

QJsonObject ReadBack(const QString& path) {
  QProcess python;
  python.start(QStringLiteral(VELK_PYTHON3), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QJsonArray SheetRows(const QJsonObject& book, int sheet) {
  return book[QStringLiteral("sheets")].toArray().at(sheet).toObject()[QStringLiteral("rows")].toArray();
}

QJsonObject Cell(const QJsonArray& rows, int row, int column) {
  const QJsonArray cells = rows[row].toArray();
  return column < cells.size() ? cells[column].toObject() : QJsonObject{{QStringLiteral("type"), "none"}};
}

void ExpectNone(const QJsonObject& cell, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("none")) << what;
}

void ExpectInt(const QJsonObject& cell, qint64 value, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("int")) << what;
  EXPECT_EQ(cell[QStringLiteral("value")].toInteger(), value) << what;
}

void ExpectText(const QJsonObject& cell, const QString& value, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("str")) << what;
  EXPECT_EQ(cell[QStringLiteral("value")].toString(), value) << what;
}

// A number shown with a format: the text the reader's value gets with the format's decimals.
void ExpectShown(const QJsonObject& cell, const QString& shown, const char* what) {
  const QString type = cell[QStringLiteral("type")].toString();
  EXPECT_TRUE(type == QStringLiteral("float") || type == QStringLiteral("int")) << what << " " << type.toStdString();
  const QString format = cell[QStringLiteral("format")].toString();
  const int places = format.contains(QLatin1Char('.')) ? int(format.size() - format.indexOf(QLatin1Char('.')) - 1) : 0;
  EXPECT_EQ(QString::number(cell[QStringLiteral("value")].toDouble(), 'f', places), shown)
      << what << " format " << format.toStdString();
}

void ExpectDateTime(const QJsonObject& cell, TDateTime value, const char* what) {
  EXPECT_EQ(cell[QStringLiteral("type")].toString(), QStringLiteral("datetime")) << what;
  EXPECT_EQ(cell[QStringLiteral("format")].toString(), QStringLiteral("dd.mm.yyyy hh:mm:ss")) << what;
  const QDateTime expected =
      QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(std::llround(value * 86400.0) * 1000));
  const QDateTime read = QDateTime::fromString(cell[QStringLiteral("value")].toString(), Qt::ISODateWithMs);
  EXPECT_LE(std::llabs(read.msecsTo(expected)), 500) << what << " " << read.toString().toStdString();
}

const RegionalSeparators kDot{QLatin1Char('.'), QStringLiteral(":")};

class XlsxExportTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 60;
  void SetUp() override {
    f.AddRows(kRows);
    TDataSet& rows = f.Store().cdsVELK();
    const auto edit = [&](int position, int field, TFieldValue value) {
      rows.First();
      rows.MoveBy(position);
      rows.Edit();
      rows.SetValue(field, std::move(value));
      rows.Post();
    };
    edit(3, cdsVELKComment, QStringLiteral("Коррозия у сварного шва\nповторить замер"));
    edit(7, cdsVELKComment, QStringLiteral("Ёмкость; \"Б\""));
    edit(11, cdsVELKH, TFieldValue{});
    edit(11, cdsVELKStuffVelocity, TFieldValue{});
    edit(12, cdsVELKPECType, int32_t(7));
    edit(13, cdsVELKAccuracy, int32_t(25));
  }
  void SetLimits() {
    ThicknessLimits limits;
    limits.project = {50.0, 20.0};
    limits.materials = {{QStringLiteral("Сталь"), {60.0, 30.0}}};
    f.Store().SetLimits(limits);
  }
  void ExpectMeasurementCells(const QJsonObject& book);
  void ExpectStatisticsCells(const QJsonObject& book);
  StoreFixture f;
};

void XlsxExportTest::ExpectMeasurementCells(const QJsonObject& book) {
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(sheets.size(), 2);
  const QJsonObject measurements = sheets[0].toObject();
  EXPECT_EQ(measurements[QStringLiteral("name")].toString(), QStringLiteral("Измерения"));
  EXPECT_EQ(measurements[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
  EXPECT_EQ(measurements[QStringLiteral("filter")].toString(), QStringLiteral("A1:I%1").arg(kRows + 1));

  const QJsonArray rows = SheetRows(book, 0);
  ASSERT_EQ(rows.size(), kRows + 1);
  const QStringList titles = XlsxMeasurementTitles(true);
  for (int column = 0; column < titles.size(); ++column) {
    ExpectText(Cell(rows, 0, column), titles[column], "title");
    EXPECT_TRUE(Cell(rows, 0, column)[QStringLiteral("bold")].toBool());
  }

  const TMainDataModule& store = f.Store();
  const TDataSet& ds = store.cdsVELK();
  const LimitsLookup lookup(store.Limits());
  const Readings readings = ReadReadings(store);
  for (int position = 0; position < kRows; ++position) {
    SCOPED_TRACE(position);
    const int row = position + 1;
    ExpectDateTime(Cell(rows, row, 0), std::get<double>(ds.ValueAt(position, cdsVELKDateTime)), "date-time");
    ExpectInt(Cell(rows, row, 1), std::get<int32_t>(ds.ValueAt(position, cdsVELKNumber)), "number");
    const TFieldValue h = ds.ValueAt(position, cdsVELKH);
    if (std::holds_alternative<double>(h)) {
      ExpectShown(Cell(rows, row, 2), store.FieldText(position, cdsVELKH, kDot).trimmed(), "thickness");
    } else {
      ExpectNone(Cell(rows, row, 2), "thickness");
    }
    ExpectText(Cell(rows, row, 3), std::get<QString>(ds.ValueAt(position, cdsVELKStuffName)), "material");
    const TFieldValue velocity = ds.ValueAt(position, cdsVELKStuffVelocity);
    if (std::holds_alternative<int32_t>(velocity)) {
      ExpectInt(Cell(rows, row, 4), std::get<int32_t>(velocity), "velocity");
    } else {
      ExpectNone(Cell(rows, row, 4), "velocity");
    }
    ExpectText(Cell(rows, row, 5), store.FieldText(position, cdsVELKPECType), "transducer");
    const TFieldValue comment = ds.ValueAt(position, cdsVELKComment);
    if (const QString* text = std::get_if<QString>(&comment); text && !text->isEmpty()) {
      ExpectText(Cell(rows, row, 6), *text, "comment");
    } else {
      ExpectNone(Cell(rows, row, 6), "comment");
    }
    const QString material = std::get<QString>(ds.ValueAt(position, cdsVELKStuffName));
    const std::optional<double> thinning =
        std::holds_alternative<double>(h) ? lookup.ThinningPercent(material, std::get<double>(h)) : std::nullopt;
    if (thinning) {
      ExpectShown(Cell(rows, row, 7), QString::number(*thinning, 'f', 1), "thinning");
    } else {
      ExpectNone(Cell(rows, row, 7), "thinning");
    }
    if (readings.thicknessClass[size_t(position)] == ThicknessClass::BelowMinimum) {
      ExpectText(Cell(rows, row, 8), QStringLiteral("да"), "below minimum");
    } else {
      ExpectNone(Cell(rows, row, 8), "below minimum");
    }
  }
  // The generated rows do reach both kinds of flag cell.
  EXPECT_TRUE(std::count(readings.thicknessClass.begin(), readings.thicknessClass.end(), ThicknessClass::BelowMinimum) >
              0);
}

void XlsxExportTest::ExpectStatisticsCells(const QJsonObject& book) {
  EXPECT_EQ(book[QStringLiteral("sheets")].toArray().at(1).toObject()[QStringLiteral("name")].toString(),
            QStringLiteral("Статистика"));
  const QJsonArray rows = SheetRows(book, 1);
  const std::vector<GroupStatistics> groups = ComputeStatistics(ReadReadings(f.Store()));
  ASSERT_EQ(rows.size(), qsizetype(groups.size() + 1));
  const QStringList titles = XlsxStatisticsTitles();
  for (int column = 0; column < titles.size(); ++column) ExpectText(Cell(rows, 0, column), titles[column], "title");
  ExpectText(Cell(rows, 1, 0), QStringLiteral("Весь проект"), "group");
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(i);
    const GroupStatisticsTexts t = GroupTexts(groups[i], kDot);
    const int row = int(i) + 1;
    if (i > 0) ExpectText(Cell(rows, row, 0), groups[i].material, "group");
    ExpectInt(Cell(rows, row, 1), t.count.toInt(), "count");
    ExpectShown(Cell(rows, row, 2), t.minimum, "minimum");
    ExpectInt(Cell(rows, row, 3), t.minimumNumber.toInt(), "number of the minimum");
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

TEST_P(XlsxUnderLocaleTest, TheWorkbookReadsBackTheSame) {
  SetLimits();
  const QString path = f.FilePath(QStringLiteral("out.xlsx"));
  {
    const testing::ScopedLocale locale(GetParam());
    ASSERT_TRUE(locale.Available()) << GetParam() << " is not generated on this machine: run ./scripts/setup";
    ExportXlsx(f.Store(), path);
  }
  const QJsonObject book = ReadBack(path);
  ExpectMeasurementCells(book);
  ExpectStatisticsCells(book);
  const QJsonObject widths =
      book[QStringLiteral("sheets")].toArray().at(0).toObject()[QStringLiteral("widths")].toObject();
  EXPECT_GE(widths[QStringLiteral("A")].toDouble(), 19);
}

INSTANTIATE_TEST_SUITE_P(Locales, XlsxUnderLocaleTest, ::testing::ValuesIn(testing::kUserLocales),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return testing::TestNameOf(info.param);
                         });

TEST_F(XlsxExportTest, WithoutLimitsThereAreNoLimitColumnsAndColumnsFitTheirTexts) {
  const QString path = f.FilePath(QStringLiteral("out.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonObject sheet = book[QStringLiteral("sheets")].toArray().at(0).toObject();
  EXPECT_EQ(sheet[QStringLiteral("filter")].toString(), QStringLiteral("A1:G%1").arg(kRows + 1));
  const QJsonArray rows = SheetRows(book, 0);
  for (const QJsonValue row : rows) EXPECT_LE(row.toArray().size(), 7);
  const QJsonObject widths = sheet[QStringLiteral("widths")].toObject();
  // The date-time shows 19 characters; the comment column fits its longest line, not the whole text.
  EXPECT_GE(widths[QStringLiteral("A")].toDouble(), 19);
  EXPECT_GE(widths[QStringLiteral("G")].toDouble(), double(QStringLiteral("Коррозия у сварного шва").size()));
  EXPECT_LT(widths[QStringLiteral("G")].toDouble(), double(QStringLiteral("Коррозия у сварного шва\nповт").size()));
  EXPECT_GE(widths[QStringLiteral("E")].toDouble(), double(QStringLiteral("Скорость, м/с").size()));
}

TEST(XlsxFormat, ShowsTheDecimalsOfTheAccuracy) {
  const struct {
    int32_t accuracy;
    const char* format;
  } cases[] = {{0, "0"}, {1, "0.0"}, {3, "0.000"}, {18, "0.000000000000000000"}, {19, "0.00"}, {-1, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(XlsxThicknessFormat(c.accuracy), QString::fromLatin1(c.format)) << c.accuracy;
}

TEST(XlsxPath, IsChosenByExtension) {
  EXPECT_TRUE(IsXlsxPath(QStringLiteral("/a/b.xlsx")));
  EXPECT_TRUE(IsXlsxPath(QStringLiteral("B.XLSX")));
  EXPECT_FALSE(IsXlsxPath(QStringLiteral("b.csv")));
  EXPECT_FALSE(IsXlsxPath(QStringLiteral("xlsx")));
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST_F(XlsxExportTest, AFileThatCannotBeWrittenIsReportedAndAnOldFileStays) {
  const QString missingFolder = f.FilePath(QStringLiteral("no/such/folder/out.xlsx"));
  try {
    ExportXlsx(f.Store(), missingFolder);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    const QString message = QString::fromUtf8(error.what());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось записать книгу Excel"))) << error.what();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(missingFolder))) << error.what();
  }

  const QString protectedFile = f.FilePath(QStringLiteral("old.xlsx"));
  {
    QFile old(protectedFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
  }
  QFile::setPermissions(protectedFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  EXPECT_THROW(ExportXlsx(f.Store(), protectedFile), std::runtime_error);
  EXPECT_EQ(ReadFile(protectedFile), QByteArray("old content"));
}

// The comparison with earlier surveys: one row per point with the columns of velk-r7-cli compare,
// as real dates and numbers, then the rows without a partner.
TEST_F(XlsxExportTest, ActiveComparisonGetsTheDynamicsSheet) {
  ComparedSurveys compared;
  const auto row = [](const char* label, double when, double mm) {
    return SurveyRow{QString::fromUtf8(label), QStringLiteral("Сталь"), when, mm, 2};
  };
  Survey earlier{QStringLiteral("2022.cdsm"), {row("T1", 44713.5, 12.0), row("T2", 44713.5, 9.0)}, {}};
  Survey current{QStringLiteral("2024.cdsm"), {row("T1", 44713.5 + 730.5, 11.0)}, {}};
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
  ASSERT_EQ(rows.size(), 6);  // titles, one point, a gap, the caption, its titles, one row
  const QStringList titles = XlsxDynamicsTitles();
  ASSERT_EQ(titles.size(), 14);
  for (int column = 0; column < titles.size(); ++column) ExpectText(Cell(rows, 0, column), titles[column], "title");
  ExpectText(Cell(rows, 1, 0), QStringLiteral("T1"), "point");
  ExpectText(Cell(rows, 1, 1), QStringLiteral("Сталь"), "material");
  ExpectDateTime(Cell(rows, 1, 2), 44713.5, "first date");
  ExpectShown(Cell(rows, 1, 3), QStringLiteral("12.00"), "first");
  ExpectDateTime(Cell(rows, 1, 6), 44713.5 + 730.5, "current date");
  ExpectShown(Cell(rows, 1, 7), QStringLiteral("11.00"), "current");
  ExpectShown(Cell(rows, 1, 9), QStringLiteral("1.00"), "loss since first");
  ExpectShown(Cell(rows, 1, 10), QStringLiteral("0.500"), "long-term rate");
  ExpectShown(Cell(rows, 1, 12), QStringLiteral("6.0"), "remaining life");
  // 3 years after 1 June 2024 (at 18:00): the date alone.
  const QJsonObject next = Cell(rows, 1, 13);
  EXPECT_EQ(next[QStringLiteral("format")].toString(), QStringLiteral("dd.mm.yyyy"));
  EXPECT_EQ(next[QStringLiteral("value")].toString(), QStringLiteral("2027-06-01T00:00:00"));
  ExpectText(Cell(rows, 3, 0), QStringLiteral("Строки без пары"), "caption");
  ExpectText(Cell(rows, 5, 0), QStringLiteral("2022.cdsm"), "survey");
  ExpectInt(Cell(rows, 5, 1), 2, "row");
  ExpectText(Cell(rows, 5, 2), QStringLiteral("T2"), "unmatched point");
  ExpectText(Cell(rows, 5, 6), QStringLiteral("нет пары"), "reason");

  // Without a comparison the workbook has its two sheets only.
  ExportXlsx(f.Store(), path);
  EXPECT_EQ(ReadBack(path)[QStringLiteral("sheets")].toArray().size(), 2);
}

TEST(OutputFile, AWriterThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.bin"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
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
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.bin")});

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
  EXPECT_FALSE(written.isEmpty());
  EXPECT_NE(written, QStringLiteral("/dev/null"));
}

// The details go on a third sheet, so the measurements' header stays the first row under the filter;
// a project without details gets no such sheet.
TEST_F(XlsxExportTest, ReportDetailsGetASheetOfTheirOwn) {
  const QString plain = f.FilePath(QStringLiteral("plain.xlsx"));
  ExportXlsx(f.Store(), plain);
  EXPECT_EQ(ReadBack(plain)[QStringLiteral("sheets")].toArray().size(), 2);

  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Контроль»");
  details.gaugeSerial = QStringLiteral("R7-01234");
  f.Store().SetReportDetails(details);
  const QString path = f.FilePath(QStringLiteral("details.xlsx"));
  ExportXlsx(f.Store(), path);
  const QJsonObject book = ReadBack(path);
  const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(sheets.size(), 3);
  const QJsonObject measurements = sheets[0].toObject();
  EXPECT_EQ(measurements[QStringLiteral("filter")].toString(), QStringLiteral("A1:G%1").arg(kRows + 1));
  ExpectText(Cell(SheetRows(book, 0), 0, 0), QStringLiteral("Дата, время"), "header in the first row");
  EXPECT_EQ(sheets[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Реквизиты"));
  const QJsonArray rows = SheetRows(book, 2);
  ASSERT_EQ(rows.size(), 3);
  ExpectText(Cell(rows, 0, 0), QStringLiteral("Реквизит"), "title");
  ExpectText(Cell(rows, 1, 0), QStringLiteral("Организация"), "caption");
  ExpectText(Cell(rows, 1, 1), details.organisation, "organisation");
  ExpectText(Cell(rows, 2, 0), QStringLiteral("Заводской номер прибора"), "caption");
  ExpectText(Cell(rows, 2, 1), details.gaugeSerial, "serial");
}

}  // namespace
}  // namespace velk
