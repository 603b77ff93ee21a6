#include "app/ui/MemoFieldLink.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <exception>

namespace velk {

MemoFieldLink::MemoFieldLink(QPlainTextEdit* memo, TDataSet& dataSet, int field, QObject* parent)
    : QObject(parent), memo_(memo), dataSet_(dataSet), field_(field) {
  registration_ = dataSet_.AddObserver(this);
  connect(memo_, &QPlainTextEdit::textChanged, this, &MemoFieldLink::OnTextChanged);
  Reload();
}

MemoFieldLink::~MemoFieldLink() = default;

bool MemoFieldLink::HasCurrentRow() const {
  return dataSet_.Active() && dataSet_.RecNo() > 0;
}

void MemoFieldLink::Reload() {
  const QString text = HasCurrentRow() ? dataSet_.AsString(field_) : QString();
  if (memo_->toPlainText() == text) return;  // keeps the caret where the user left it
  loading_ = true;
  memo_->setPlainText(text);
  loading_ = false;
}

void MemoFieldLink::ShowAnotherRow() {
  Reload();
  // The box's own undo must not bring back what was typed for the row left: when both rows hold the same text,
  // Reload keeps the box as it is, and with it the steps typed there.
  memo_->document()->clearUndoRedoStacks();
}

void MemoFieldLink::RowChanged(int position) {
  if (position == dataSet_.RecNo() - 1) Reload();
}

void MemoFieldLink::OnTextChanged() {
  if (loading_) return;
  if (!HasCurrentRow() && dataSet_.State() != TDataSetState::Insert) {
    Reload();  // nothing to edit: the box cannot hold text of its own
    return;
  }
  try {
    if (dataSet_.State() == TDataSetState::Browse) dataSet_.Edit();
    dataSet_.SetValue(field_, memo_->toPlainText());
  } catch (const std::exception& e) {
    emit editFailed(QString::fromUtf8(e.what()));
  }
}

}  // namespace velk
