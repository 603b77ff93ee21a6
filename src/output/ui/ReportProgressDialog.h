#pragma once
// The report engine's progress window: shown while a report is prepared or printed, with a cancel
// button. The work calls Step() every few thousand rows; Step() lets the window breathe.
#include <QDialog>

class QLabel;
class QProgressBar;

namespace velk {

class ReportProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ReportProgressDialog(const QString& text, QWidget* parent = nullptr);
  // Shows `done` of `total`, processes pending events; false once the user cancelled.
  bool Step(int done, int total);
  bool Cancelled() const { return cancelled_; }
  // The cancel button, as the user presses it.
  void Cancel();

 protected:
  void reject() override;

 private:
  QLabel* label_;
  QProgressBar* bar_;
  bool cancelled_ = false;
};

}  // namespace velk
