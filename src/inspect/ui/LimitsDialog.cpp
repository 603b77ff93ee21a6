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
  editor_->SetApplyOnEdit(false);
  layout->addWidget(editor_);
  ButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ButtonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  ButtonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // Enter in a field finishes its edit; it must not close the dialog with the table half typed.
  ButtonBox->button(QDialogButtonBox::Ok)->setAutoDefault(false);
  connect(ButtonBox, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
  connect(ButtonBox, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
  layout->addWidget(ButtonBox);
}

void LimitsDialog::accept() {
  if (editor_->Apply()) QDialog::accept();
}

}  // namespace velk
