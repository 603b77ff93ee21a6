#pragma once
// The limits editor: the project's nominal and minimum allowed thickness and a small table of
// per-material overrides, whose names are picked from the project's materials (or typed; a name no
// measurement carries is marked with a warning). Every finished edit is checked; a problem is shown
// beside the fields and the store keeps its limits. Sound limits become the store's at once, or, in a
// dialog, when Apply() is called.
#include <QWidget>

#include "base/ListenerList.h"
#include "project/LimitsProblem.h"
#include "project/ThicknessLimits.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velk {

class TMainDataModule;

class LimitsEditor : public QWidget {
  Q_OBJECT
 public:
  // The store must outlive the editor.
  explicit LimitsEditor(TMainDataModule& store, QWidget* parent = nullptr);
  ~LimitsEditor() override;

  // Shows the store's limits (after an open, a revert or a change made elsewhere).
  void Reload();
  // Takes the fields into the store; false, with the message shown, when they do not pass.
  bool Apply();
  QString Message() const;
  // Whether a finished edit goes into the store at once (true, the default) or waits for Apply().
  void SetApplyOnEdit(bool applyOnEdit) { applyOnEdit_ = applyOnEdit; }
  // The material names of the project's measurements, in the order of their first row.
  QStringList ProjectMaterials() const;
  // True when the table's row names a material no measurement of the project carries.
  bool IsUnknownMaterial(int row) const;

  QLineEdit* NominalEdit = nullptr;
  QLineEdit* MinimumEdit = nullptr;
  QTableWidget* MaterialGrid = nullptr;
  QPushButton* AddMaterialButton = nullptr;
  QPushButton* DeleteMaterialButton = nullptr;
  QLabel* MessageLabel = nullptr;

 private:
  // The limits the fields hold; false with the problem (its message naming the field, and where it lies) when a
  // value is not a number or the limits do not pass. A material's problem names its row of the table.
  bool Collect(ThicknessLimits& limits, LimitsProblem& problem) const;
  void ShowProblem(const LimitsProblem& problem);
  void CheckFields();
  void EditFinished();
  void MarkUnknownMaterials();

  TMainDataModule& store_;
  ListenerRegistration limitsListener_;
  bool reloading_ = false;
  bool applyOnEdit_ = true;
};

}  // namespace velk
