#pragma once
// Helpers of the format tests: the projects kept in tests/formats/data, the text of a PDF as pdftotext reads it,
// and a workbook's cells as openpyxl reads them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "project/MainDataModule.h"

namespace velk::testing {

// A project of the folder tests/formats/data.
inline QString FormatsDataFile(const QString& name) {
  return QStringLiteral(VELK_FORMATS_DATA "/") + name;
}

inline QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A copy of a kept project opened in `store`: the test never writes next to the kept file.
inline ::testing::AssertionResult OpenKeptProject(TMainDataModule& store, const QTemporaryDir& dir,
                                                  const QString& name) {
  const QString copy = dir.filePath(name);
  QFile::remove(copy);
  if (!QFile::copy(FormatsDataFile(name), copy))
    return ::testing::AssertionFailure() << "cannot copy " << name.toStdString();
  QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
  if (!store.OpenProject(copy))
    return ::testing::AssertionFailure() << "cannot open " << name.toStdString() << ": "
                                         << store.LastError().toStdString();
  return ::testing::AssertionSuccess();
}

struct ProgramRun {
  int exitCode = -1;
  QByteArray output;
  QByteArray errors;
};

inline ProgramRun RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  ProgramRun run;
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    run.errors = program.toUtf8() + " did not finish";
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.output = process.readAllStandardOutput();
  run.errors = process.readAllStandardError();
  return run;
}

// The text of every page of a PDF, laid out as on the page.
inline QByteArray PdfText(const QString& pdf) {
  const ProgramRun run = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  return run.output;
}

// Every cell of every sheet (type, value, number format, bold, fill, formula) and each sheet's name, frozen
// panes, filter and column widths, as JSON.
inline QByteArray WorkbookCells(const QString& path) {
  static const char* const kReader = R"PY(
import json, sys, datetime, openpyxl
book = openpyxl.load_workbook(sys.argv[1], data_only=True)
formulas = openpyxl.load_workbook(sys.argv[1])
out = []
for sheet, fsheet in zip(book.worksheets, formulas.worksheets):
    rows = []
    for row, frow in zip(sheet.iter_rows(), fsheet.iter_rows()):
        cells = []
        for c, fc in zip(row, frow):
            v = c.value
            if isinstance(v, datetime.datetime):
                v = v.isoformat()
            cell = [type(v).__name__, v, c.number_format, bool(c.font.b)]
            if c.fill is not None and c.fill.fill_type == "solid":
                cell.append(str(c.fill.fgColor.rgb))
            if fc.data_type == "f":
                cell.append(fc.value)
            cells.append(cell)
        rows.append(cells)
    widths = {k: d.width for k, d in sorted(sheet.column_dimensions.items())}
    out.append({"name": sheet.title, "rows": rows, "freeze": sheet.freeze_panes, "filter": sheet.auto_filter.ref,
                "widths": widths, "orientation": sheet.page_setup.orientation or ""})
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
)PY";
  const ProgramRun run =
      RunProgram(QStringLiteral(VELK_PYTHON3), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  return run.output;
}

}  // namespace velk::testing
