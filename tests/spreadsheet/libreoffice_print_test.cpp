// The exported workbook printed by a real spreadsheet, as an inspector files it: LibreOffice Calc,
// headless, turns the demo gauge's project (250 readings, labelled, with limits, comments, report
// details and a comparison) into a PDF. Every printed page must carry one sheet's whole header, so
// no column is cut off onto a page of its own and no page is blank.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <map>

#include "inspect/Corrosion.h"
#include "inspect/StatisticsTable.h"
#include "output/XlsxExport.h"
#include "project/MainDataModule.h"

namespace velk {
namespace {

struct Run {
  int exitCode = -1;
  QString output;
};

Run RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {-1, QStringLiteral("%1 did not finish").arg(program)};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

// The demo gauge's archive read into a new project by velk-r7-cli, as a user would.
QString DownloadDemoProject(const QTemporaryDir& dir) {
  const QString project = dir.filePath(QStringLiteral("demo.cdsm"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELK_R7_SIMULATOR"), QStringLiteral("demo"));
  env.insert(QStringLiteral("HOME"), dir.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  const Run run = RunProgram(QStringLiteral(VELK_CLI_PATH), {QStringLiteral("download"), project}, env, 60000);
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  return project;
}

// Labels on every reading, limits that flag some, a few comments and the report's details: all that
// widens a sheet or adds one.
void FillAsAnInspectorWould(TMainDataModule& store) {
  const int rows = store.cdsVELK().RecordCount();
  // Ten points to a row of a grid, rows A to Y.
  std::vector<std::pair<int, QString>> labels;
  for (int position = 0; position < rows; ++position)
    labels.emplace_back(position, QStringLiteral("%1%2").arg(QChar(u'A' + position / 10)).arg(position % 10 + 1));
  store.Details().SetPointLabels(labels);
  ThicknessLimits limits;
  limits.project = {12.0, 9.5};
  store.Details().SetLimits(limits);
  TDataSet& ds = store.cdsVELK();
  for (const int position : {3, 40, 177}) {
    ds.First();
    ds.MoveBy(position);
    ds.Edit();
    ds.SetValue(cdsVELKComment, QStringLiteral("Коррозия у сварного шва, повторить замер через полгода"));
    ds.Post();
  }
  ReportDetailValues details;
  details.organisation = QStringLiteral("ООО «Контроль»");
  details.object = QStringLiteral("Трубопровод Т-4");
  details.inspector = QStringLiteral("Иванов И. И.");
  store.Details().SetReportDetails(details);
}

// The project compared with an earlier survey of the same points, 0.4 mm thicker two years before.
ComparedSurveys ComparedWithAnEarlierSurvey(const TMainDataModule& store) {
  ComparedSurveys compared;
  Survey current = SurveyFromStore(store, QStringLiteral("demo.cdsm"));
  Survey earlier = current;
  earlier.name = QStringLiteral("earlier.cdsm");
  for (SurveyRow& row : earlier.rows) {
    row.DateTime -= 730;
    row.millimetres += 0.4;
  }
  compared.surveys = {earlier, current};
  compared.comparison = CompareSurveys(compared.surveys);
  return compared;
}

// Each page's text, by pdftotext.
QStringList PageTexts(const QString& pdf) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const Run info = RunProgram(QStringLiteral("pdfinfo"), {pdf}, env, 60000);
  EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
  const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.output);
  EXPECT_TRUE(pages.hasMatch()) << info.output.toStdString();
  QStringList texts;
  for (int page = 1; page <= pages.captured(1).toInt(); ++page) {
    const QString number = QString::number(page);
    const Run text = RunProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), QStringLiteral("-f"), number, QStringLiteral("-l"), number,
                                 pdf, QStringLiteral("-")},
                                env, 60000);
    EXPECT_EQ(text.exitCode, 0) << text.output.toStdString();
    texts << text.output;
  }
  return texts;
}

QString PrintedByCalc(const QString& workbook, const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir.path());
  const QString out = dir.filePath(QStringLiteral("pdf"));
  const Run run =
      RunProgram(QStringLiteral(VELK_SOFFICE),
                 {QStringLiteral("-env:UserInstallation=") +
                      QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                  QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                  QStringLiteral("pdf"), QStringLiteral("--outdir"), out, workbook},
                 env, 240000);
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  return out + QLatin1Char('/') + QFileInfo(workbook).completeBaseName() + QStringLiteral(".pdf");
}

// The sheet a page names at its top, when the page carries that sheet's every column title; empty
// otherwise (a page of cut-off columns, or a blank one).
QString SheetOfPage(const QString& text, const std::map<QString, QStringList>& titles) {
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QString name = lines.isEmpty() ? QString() : lines.front().trimmed();
  const auto sheet = titles.find(name);
  if (sheet == titles.end()) return {};
  for (const QString& title : sheet->second)
    if (!text.contains(title)) return {};
  return name;
}

TEST(LibreOfficePrintTest, EveryPrintedPageCarriesAWholeSheetHeaderAndTheMeasurementsFitSixPages) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = DownloadDemoProject(dir);
  TMainDataModule store;
  ASSERT_TRUE(store.OpenProject(project)) << store.LastError().toStdString();
  ASSERT_EQ(store.cdsVELK().RecordCount(), 250);
  FillAsAnInspectorWould(store);
  const ComparedSurveys compared = ComparedWithAnEarlierSurvey(store);
  ASSERT_FALSE(compared.comparison.points.empty());
  const QString workbook = dir.filePath(QStringLiteral("demo.xlsx"));
  ExportXlsx(store, workbook, &compared);

  const std::map<QString, QStringList> titles{
      {QStringLiteral("Измерения"), XlsxMeasurementTitles(true, true)},
      {QStringLiteral("Статистика"), XlsxStatisticsTitles()},
      {QStringLiteral("Динамика"), XlsxDynamicsTitles()},
      {QStringLiteral("Реквизиты"), XlsxReportDetailsTitles()},
      {QStringLiteral("Допуски"), XlsxLimitsTitles()},
      {QStringLiteral("Карта"), {QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10")}}};
  const QStringList pages = PageTexts(PrintedByCalc(workbook, dir));
  ASSERT_FALSE(pages.isEmpty());
  std::map<QString, int> pagesOf;
  for (int page = 0; page < pages.size(); ++page) {
    const QString sheet = SheetOfPage(pages[page], titles);
    EXPECT_FALSE(sheet.isEmpty()) << "page " << page + 1 << " names no sheet or lacks some of its columns:\n"
                                  << pages[page].toStdString();
    ++pagesOf[sheet];
  }
  // Every sheet printed, the measurements on at most six pages.
  for (const auto& [sheet, sheetTitles] : titles) EXPECT_GE(pagesOf[sheet], 1) << sheet.toStdString();
  EXPECT_LE(pagesOf[QStringLiteral("Измерения")], 6);
  EXPECT_EQ(pagesOf[QStringLiteral("Статистика")], 1);
  EXPECT_EQ(pagesOf[QStringLiteral("Карта")], 1);
}

}  // namespace
}  // namespace velk
