#include "base/ui/Prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "base/FileSuffix.h"

namespace velk {

namespace {

QFileDialog::Options DialogOptions(const FileDialogRequest& request) {
  QFileDialog::Options options;
  if (!request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
  return options;
}

// A file dialog that gives a typed name its extension by the program's rule (WithDefaultSuffix) before it
// looks at the name: the dialog's own rule takes any dot for an extension, so "ДКВР-10 зав.4512 барабан" would be
// written without one, and the question whether to replace a file would be asked about the wrong file.
class SuffixedFileDialog final : public QFileDialog {
 public:
  SuffixedFileDialog(QWidget* parent, const FileDialogRequest& request)
      : QFileDialog(parent, request.title, request.initialFolder), suffix_(request.defaultSuffix) {
    suffixes_ << request.defaultSuffix;
    for (const FileDialogRequest::FileType& type : request.moreTypes) suffixes_ << type.suffix;
  }

  void SetFilters(const QStringList& filters) {
    filters_ = filters;
    setNameFilters(filters);
    // Choosing a type makes its suffix the one a name is given.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& chosen) {
      const qsizetype index = filters_.indexOf(chosen);
      if (index >= 0) suffix_ = suffixes_[index];
    });
  }

  // The name as it is meant: opened as typed when such a file exists, else with the extension.
  QString Suffixed(const QString& typed) const {
    if (acceptMode() == AcceptOpen && QFileInfo::exists(typed)) return typed;
    return WithDefaultSuffix(typed, suffix_, suffixes_);
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && !QFileInfo(files.constFirst()).isDir()) {
      const QString& typed = files.constFirst();
      const QString suffixed = Suffixed(typed);
      // The rule only appends: the name box gets the same ending after whatever form the name was typed in.
      auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (suffixed != typed && nameBox && !nameBox->text().isEmpty())
        nameBox->setText(nameBox->text() + suffixed.mid(typed.size()));
      else if (suffixed != typed)
        selectFile(suffixed);
    }
    QFileDialog::accept();
  }

 private:
  QString suffix_;
  QStringList suffixes_;
  QStringList filters_;
};

QStringList RunFileDialog(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                          QFileDialog::FileMode openMode = QFileDialog::ExistingFile) {
  SuffixedFileDialog dialog(parent, request);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen && request.fileMustExist ? openMode : QFileDialog::AnyFile);
  const auto filter = [](const QString& label, const QString& pattern) {
    return QStringLiteral("%1 (%2)").arg(label.section(QLatin1Char('('), 0, 0).trimmed(), pattern);
  };
  QStringList filters{filter(request.filterLabel, request.filterPattern)};
  for (const FileDialogRequest::FileType& type : request.moreTypes) filters << filter(type.label, type.pattern);
  dialog.SetFilters(filters);
  dialog.setOptions(DialogOptions(request));
  dialog.setFilter(dialog.filter() | QDir::Hidden);  // hidden files are listed
  if (!request.initialName.isEmpty()) dialog.selectFile(request.initialName);
  if (dialog.exec() != QDialog::Accepted) return {};
  // A dialog of the desktop's own may have taken the name as typed.
  QStringList files = dialog.selectedFiles();
  if (files.size() == 1) files.front() = dialog.Suffixed(files.constFirst());
  return files;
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
