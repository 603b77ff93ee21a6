#pragma once
// The one seam through which every window asks the user something: message boxes and file dialogs.
// Windows call Prompts(); tests install a scripted IPrompts with SetPrompts() and get the calls recorded.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace velk {

// Settings of a project/export file dialog, named as the program's dialogs need them.
struct FileDialogRequest {
  QString title;
  QString filterLabel;    // e.g. "Файлы проектов (*.cdsm)"
  QString filterPattern;  // e.g. "*.cdsm"
  QString defaultSuffix;  // without the dot, e.g. "cdsm"
  QString initialFolder;
  QString initialName;  // a file name the dialog offers, e.g. "line 4.pdf"; empty for none
  bool confirmOverwrite = true;
  bool fileMustExist = false;
  // Further file types offered after the first; choosing one makes its suffix the default.
  struct FileType {
    QString label;    // e.g. "Книга Excel (*.xlsx)"
    QString pattern;  // e.g. "*.xlsx"
    QString suffix;   // e.g. "xlsx"
  };
  std::vector<FileType> moreTypes;
};

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  // Shows a message box captioned "VELK-R7" with the text as plain text (never markup); returns the button
  // pressed (Escape/close box: Cancel when offered, else the only button).
  virtual QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons) = 0;
  // The same box under a caption of its own, for windows that speak in another voice than the
  // program's (the report engine's boxes). Doubles that do not care about the caption may keep
  // this default, which asks Message().
  virtual QMessageBox::StandardButton CaptionedMessage(QWidget* parent, const QString& caption, QMessageBox::Icon icon,
                                                       const QString& text, QMessageBox::StandardButtons buttons) {
    Q_UNUSED(caption);
    return Message(parent, icon, text, buttons);
  }
  // Returns the chosen full path, or an empty text when the user cancelled.
  virtual QString SaveFileName(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual QString OpenFileName(QWidget* parent, const FileDialogRequest& request) = 0;
  // One or more existing files; empty when the user cancelled. Doubles that script one file may keep
  // this default, which asks OpenFileName().
  virtual QStringList OpenFileNames(QWidget* parent, const FileDialogRequest& request) {
    const QString one = OpenFileName(parent, request);
    return one.isEmpty() ? QStringList() : QStringList{one};
  }
};

IPrompts& Prompts();
// Replaces the prompts (nullptr restores the real dialogs). The caller keeps ownership.
void SetPrompts(IPrompts* prompts);

// Shortcuts used all over the windows.
void ShowError(QWidget* parent, const QString& text);
void ShowInformation(QWidget* parent, const QString& text);
// An error box under the given caption instead of the application title.
void ShowCaptionedError(QWidget* parent, const QString& caption, const QString& text);

// The application title: caption of every message box and first part of the main caption.
inline QString ApplicationTitle() {
  return QStringLiteral("VELK-R7");
}

}  // namespace velk
