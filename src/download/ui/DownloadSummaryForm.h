#pragma once
// "Результаты чтения": the two counts of a finished archive read.
#include <QDialog>
#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;

namespace velk {

class TDownloadSummaryForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDownloadSummaryForm(QWidget* owner = nullptr);

  void SetResultsInDeviceMemory(int32_t count);
  void SetResultsAddedToProject(int32_t count);

  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* ResultsInDeviceMemoryLabel = nullptr;
  QLabel* ResultsAddedToProjectLabel = nullptr;
  QPushButton* CloseButton = nullptr;

 public slots:
  // Esc presses "Закрыть", which ends the window with the result OK.
  void reject() override;
};

}  // namespace velk
