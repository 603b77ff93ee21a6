/*
 * Runs the import command from choosing a file to the closing summary. The file's bytes are read
 * once, checked to be text, and probed with default options, so that choices remembered for the
 * same header can preset the dialog. The dialog then rereads those bytes as its settings change
 * and hands back its last reading. Lines with errors are put to the user as a yes-or-no question
 * before anything is added. The dialog's choices are stored before the rows go into the project.
 */
#include "import/ui/ImportCommands.h"

#include <algorithm>
#include <exception>

#include "base/AppSettings.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "import/ImportMemory.h"
#include "import/ui/ImportDialog.h"

namespace velk {

namespace {

// At most this many refused lines are listed in the question; the dialog and the summary list them all.
constexpr int kListedRefusals = 15;

// Probes the file with default options only to learn its header cells. A file without a header, or
// one whose probe fails, gets no remembered choices, so the dialog starts from what it finds in
// the file.
std::optional<ImportChoices> RememberedFor(const QByteArray& bytes) {
  try {
    const ImportReading probe = ReadImportBytes(bytes, {});
    if (probe.headerNames.isEmpty()) return std::nullopt;
    return RecallImportChoices(SettingsReadPath(), ImportHeaderKey(probe.headerNames));
  } catch (const ImportError&) {
    return std::nullopt;  // the dialog tells why the file cannot be read as it stands
  }
}

}  // namespace

void ImportMeasurementsActionExecute(MainContext& context) {
  QWidget* window = context.Window();
  FileDialogRequest request;
  request.title = QStringLiteral("Импорт измерений");
  request.filterLabel = QStringLiteral("Текстовые файлы (*.csv *.txt *.tsv)");
  request.filterPattern = QStringLiteral("*.csv *.txt *.tsv");
  request.initialFolder = context.GetProjectPath();
  request.confirmOverwrite = false;
  request.fileMustExist = true;
  const QString path = Prompts().OpenFileName(window, request);
  if (path.isEmpty()) return;
  QByteArray bytes;
  try {
    bytes = ReadImportFileBytes(path);
    ImportPreviewCells(bytes, 1);  // a file that is no text is told before any dialog
  } catch (const ImportError& e) {
    ShowError(window, e.Message());
    return;
  }
  const std::optional<ImportChoices> remembered = RememberedFor(bytes);
  ImportDialog dialog(path, std::move(bytes), remembered, window);
  // Cancelling adds nothing, and so does accepting while the dialog's last reread failed.
  if (dialog.exec() != QDialog::Accepted || !dialog.Readable()) return;
  ImportReading reading = dialog.Reading();
  if (!reading.refused.empty()) {
    // With 20 refused lines, the question lists the first 15 and then an ellipsis line, while its
    // first line still gives the count as 20.
    const std::vector<RefusedLine> listed(
        reading.refused.begin(), reading.refused.begin() + std::min<size_t>(reading.refused.size(), kListedRefusals));
    QString question =
        QStringLiteral("В файле строк с ошибками: %1.\n\n").arg(reading.refused.size()) + RefusedLinesText(listed);
    if (listed.size() < reading.refused.size()) question += QStringLiteral("…\n");
    question += QStringLiteral("\nДобавить верные строки (%1)? «Нет» — не добавлять ничего.").arg(reading.rows.size());
    if (Prompts().Message(window, QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
      return;
  }
  // Choices exist only for a reading with a header that the user changed from the defaults (see
  // ImportDialog::Choices). They are keyed by the dialog's last header, not by the probe's.
  if (const std::optional<ImportChoices> choices = dialog.Choices()) {
    try {
      RememberImportChoices(SettingsFilePath(), dialog.HeaderKey(), *choices);
    } catch (const std::exception& e) {
      ShowError(window, QString::fromUtf8(e.what()));  // the import itself goes on
    }
  }
  // The rows are handed over here, so reading.rows is not used after this. The counts and skipped
  // lines that stay behind feed the summary.
  const AddedRows added = AddImportedRows(context.DataModule(), reading);
  reading.refused.clear();  // told already
  ShowInformation(window, ImportSummaryText(reading, added));
  context.FocusGrid();
}

}  // namespace velk
