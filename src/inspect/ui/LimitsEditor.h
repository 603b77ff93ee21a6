#pragma once
// The limits editor under the project description: the project's nominal and minimum allowed
// thickness and a small table of per-material overrides. Every finished edit is checked and, when
// sound, becomes the store's limits (a change of the project); a problem is shown beside the fields
// and the store keeps its limits.
#include <QWidget>

#include "base/ListenerList.h"
#include "project/ThicknessLimits.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velk {

class TMainDataModule;

class TLimitsEditor : public QWidget {
  Q_OBJECT
 public:
  // The store must outlive the editor.
  explicit TLimitsEditor(TMainDataModule& store, QWidget* parent = nullptr);
  ~TLimitsEditor() override;

  // Shows the store's limits (after an open, a revert or a change made elsewhere).
  void Reload();
  // Takes the fields into the store; false, with the message shown, when they do not pass.
  bool Apply();
  QString Message() const;

  QLineEdit* NominalEdit = nullptr;
  QLineEdit* MinimumEdit = nullptr;
  QTableWidget* MaterialGrid = nullptr;
  QPushButton* AddMaterialButton = nullptr;
  QPushButton* DeleteMaterialButton = nullptr;
  QLabel* MessageLabel = nullptr;

 private:
  // The limits the fields hold; false with a message when a value is not a number.
  bool Collect(TThicknessLimits& limits, QString& message) const;
  void ShowMessage(const QString& message);

  TMainDataModule& store_;
  ListenerRegistration limitsListener_;
  bool reloading_ = false;
};

}  // namespace velk
