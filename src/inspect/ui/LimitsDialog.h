#pragma once
// "Допуски толщины": the project's nominal and minimum allowed thickness and the per-material table in a
// dialog of their own. Nothing reaches the project until "OK", and then all of it at once, as one change
// (one undo step).
#include <QDialog>

class QDialogButtonBox;

namespace velk {

class LimitsEditor;
class TMainDataModule;

class LimitsDialog : public QDialog {
  Q_OBJECT
 public:
  // The store must outlive the dialog.
  explicit LimitsDialog(TMainDataModule& store, QWidget* parent = nullptr);

  LimitsEditor* Editor() const { return editor_; }

  // Takes the limits into the project and closes; stays open, with the problem shown, when they do not pass.
  void accept() override;

 private:
  LimitsEditor* editor_ = nullptr;
  QDialogButtonBox* buttonBox_ = nullptr;
};

}  // namespace velk
