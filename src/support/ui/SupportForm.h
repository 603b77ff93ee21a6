#pragma once
// "Сведения для поддержки…": the support report in a window, to copy or save as a text file.
#include <QDialog>
#include <QString>

#include "support/SupportReport.h"

class QPlainTextEdit;
class QPushButton;

namespace velk {

class SupportForm : public QDialog {
  Q_OBJECT

 public:
  // Gathers the report (devices included) when created.
  explicit SupportForm(const SupportReportInput& input, QWidget* parent = nullptr);

  const QString& ReportText() const { return text_; }
  // The buttons' handlers, public for tests.
  void CopyButtonClick();
  void SaveButtonClick();

 private:
  QString text_;
  QPlainTextEdit* reportView_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

// "Помощь → Сведения для поддержки…": the report of the running program (its settings file and log), modal over
// parent.
void ShowSupportForm(QWidget* parent);

}  // namespace velk
