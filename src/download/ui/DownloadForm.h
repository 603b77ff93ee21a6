#pragma once
// "Чтение из прибора": the modal progress window of an archive read. The worker's progress messages (a
// percentage 0..100, then a larger value at the end) arrive as posted calls of WMProgress through the window's
// modal loop, which also serves the worker's record hand-overs.
#include <QDialog>
#include <cstdint>

class QFrame;
class QProgressBar;
class QPushButton;

namespace velk {

class TDownloadForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDownloadForm(QWidget* owner = nullptr);

  // A value up to 100 moves the bar (clamped to 0..100); a larger one closes the window.
  void WMProgress(int32_t value);
  bool Closed() const { return closed_; }
  // On closing: the window counts as closed from now on, also when it has not been shown yet.
  void FormClose();

  QFrame* Bevel1 = nullptr;
  QProgressBar* DownloadGauge = nullptr;
  QPushButton* CancelButton = nullptr;

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool closed_ = false;
};

}  // namespace velk
