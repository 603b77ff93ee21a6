#include "base/ui/Prompts.h"

#include <QFileDialog>
#include <QPushButton>

namespace velk {

namespace {

QFileDialog::Options DialogOptions(const FileDialogRequest& request) {
  QFileDialog::Options options;
  if (!request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
  return options;
}

QStringList RunFileDialog(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                          QFileDialog::FileMode openMode = QFileDialog::ExistingFile) {
  QFileDialog dialog(parent, request.title, request.initialFolder);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen && request.fileMustExist ? openMode : QFileDialog::AnyFile);
  const auto filter = [](const QString& label, const QString& pattern) {
    return QStringLiteral("%1 (%2)").arg(label.section(QLatin1Char('('), 0, 0).trimmed(), pattern);
  };
  QStringList filters{filter(request.filterLabel, request.filterPattern)};
  QStringList suffixes{request.defaultSuffix};
  for (const FileDialogRequest::FileType& type : request.moreTypes) {
    filters << filter(type.label, type.pattern);
    suffixes << type.suffix;
  }
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(request.defaultSuffix);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters, suffixes](const QString& chosen) {
    const qsizetype index = filters.indexOf(chosen);
    if (index >= 0) dialog.setDefaultSuffix(suffixes[index]);
  });
  dialog.setOptions(DialogOptions(request));
  dialog.setFilter(dialog.filter() | QDir::Hidden);  // hidden files are listed
  if (!request.initialName.isEmpty()) dialog.selectFile(request.initialName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString FirstOf(const QStringList& files) {
  return files.isEmpty() ? QString() : files.constFirst();
}

class WidgetPrompts final : public IPrompts {
 public:
  QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons buttons) override {
    return CaptionedMessage(parent, ApplicationTitle(), icon, text, buttons);
  }
  QMessageBox::StandardButton CaptionedMessage(QWidget* parent, const QString& caption, QMessageBox::Icon icon,
                                               const QString& text, QMessageBox::StandardButtons buttons) override {
    QMessageBox box(icon, caption, text, buttons, parent);
    // The texts carry file names, lock holders and names of objects and materials, which anyone may have
    // written: they are shown as they are, never as markup (no links, no colours, nothing hidden).
    box.setTextFormat(Qt::PlainText);
    if (buttons.testFlag(QMessageBox::Cancel)) box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
  }
  QString SaveFileName(QWidget* parent, const FileDialogRequest& request) override {
    return FirstOf(RunFileDialog(parent, request, QFileDialog::AcceptSave));
  }
  QString OpenFileName(QWidget* parent, const FileDialogRequest& request) override {
    return FirstOf(RunFileDialog(parent, request, QFileDialog::AcceptOpen));
  }
  QStringList OpenFileNames(QWidget* parent, const FileDialogRequest& request) override {
    FileDialogRequest existing = request;
    existing.fileMustExist = true;
    return RunFileDialog(parent, existing, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
  }
};

IPrompts* g_override = nullptr;

}  // namespace

IPrompts& Prompts() {
  static WidgetPrompts real;
  return g_override ? *g_override : real;
}

void SetPrompts(IPrompts* prompts) {
  g_override = prompts;
}

void ShowError(QWidget* parent, const QString& text) {
  Prompts().Message(parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

void ShowCaptionedError(QWidget* parent, const QString& caption, const QString& text) {
  Prompts().CaptionedMessage(parent, caption, QMessageBox::Critical, text, QMessageBox::Ok);
}

void ShowInformation(QWidget* parent, const QString& text) {
  Prompts().Message(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

}  // namespace velk
