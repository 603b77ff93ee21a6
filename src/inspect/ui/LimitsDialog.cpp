/*
 * Hosts a LimitsEditor that is set not to apply finished edits, above OK and Cancel buttons. OK
 * runs accept(), which closes the dialog only after the editor's Apply() has taken the fields into
 * the store.
 */
#include "inspect/ui/LimitsDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "inspect/ui/LimitsEditor.h"

namespace velk {

LimitsDialog::LimitsDialog(TMainDataModule& store, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LimitsDialog"));
  setWindowTitle(QStringLiteral("Допуски толщины"));
  auto* layout = new QVBoxLayout(this);
  editor_ = new LimitsEditor(store, this);
  // Without this, each finished edit would reach the store at once, and Cancel could no longer
  // leave the project as it was.
  editor_->SetApplyOnEdit(false);
  layout->addWidget(editor_);
  buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttonBox_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // Enter in a field finishes its edit; it must not close the dialog with the table half typed.
  buttonBox_->button(QDialogButtonBox::Ok)->setAutoDefault(false);
  connect(buttonBox_, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
  connect(buttonBox_, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
  layout->addWidget(buttonBox_);
}

void LimitsDialog::accept() {
  // On false the editor is already showing the problem, so the dialog stays open for a correction.
  if (editor_->Apply()) QDialog::accept();
}

}  // namespace velk
