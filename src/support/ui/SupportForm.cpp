/*
 * Shows the support report in a dialog with copy, save and close buttons. The text is built once
 * in the constructor and kept in text_, so the view, the clipboard and the saved file all carry
 * that same text even if devices or the log change while the window stays open.
 */
#include "support/ui/SupportForm.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "base/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/LogFile.h"
#include "base/ui/Prompts.h"

namespace velk {

namespace {

// An empty documents location from QStandardPaths falls back to the home folder, so the save
// dialog always gets a starting folder.
QString DefaultSaveFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? QDir::homePath() : documents;
}

}  // namespace

SupportForm::SupportForm(const SupportReportInput& input, QWidget* parent)
    : QDialog(parent), text_(SupportReportText(input)) {
  setWindowTitle(QStringLiteral("Сведения для поддержки"));
  reportView_ = new QPlainTextEdit(this);
  reportView_->setReadOnly(true);
  // With no wrapping and a fixed-width font, each device line and log line stays on one row, as
  // the report has it.
  reportView_->setLineWrapMode(QPlainTextEdit::NoWrap);
  reportView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  reportView_->setPlainText(text_);

  copyButton_ = new QPushButton(QStringLiteral("Копировать"), this);
  copyButton_->setToolTip(QStringLiteral("Скопировать сведения в буфер обмена"));
  saveButton_ = new QPushButton(QStringLiteral("Сохранить…"), this);
  saveButton_->setToolTip(QStringLiteral("Сохранить сведения в текстовый файл"));
  closeButton_ = new QPushButton(QStringLiteral("Закрыть"), this);
  closeButton_->setDefault(true);
  connect(copyButton_, &QPushButton::clicked, this, &SupportForm::CopyButtonClick);
  connect(saveButton_, &QPushButton::clicked, this, &SupportForm::SaveButtonClick);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copyButton_);
  buttons->addWidget(saveButton_);
  buttons->addStretch();
  buttons->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(reportView_);
  layout->addLayout(buttons);
  resize(820, 560);
}

void SupportForm::CopyButtonClick() {
  QApplication::clipboard()->setText(text_);
}

void SupportForm::SaveButtonClick() {
  FileDialogRequest request;
  request.title = QStringLiteral("Сохранить сведения для поддержки");
  request.filterLabel = QStringLiteral("Текстовые файлы (*.txt)");
  request.filterPattern = QStringLiteral("*.txt");
  request.defaultSuffix = QStringLiteral("txt");
  // The starting folder is given with a suggested file name appended.
  request.initialFolder = DefaultSaveFolder() + QStringLiteral("/velk-r7-support.txt");
  const QString path = Prompts().SaveFileName(this, request);
  // An empty path means the dialog was cancelled, and nothing is written.
  if (path.isEmpty()) return;
  try {
    // The file gets the same UTF-8 bytes as the report text. A FileWriteError is turned into an
    // error message, and the form stays open so the user can try again.
    WriteFileAtomically(path, text_.toUtf8());
  } catch (const FileWriteError& error) {
    ShowError(this, OutputFileErrorText(error));
  }
}

// Fills the input from the running program's own settings read path and log path. logLines keeps
// its default of 200, and exec blocks until the dialog closes.
void ShowSupportForm(QWidget* parent) {
  SupportReportInput input;
  input.program = QStringLiteral("velk-r7");
  input.settingsPath = SettingsReadPath();
  input.logPath = LogFilePath();
  SupportForm form(input, parent);
  form.exec();
}

}  // namespace velk
