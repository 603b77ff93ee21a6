#pragma once
// Binds a plain-text box to a text field of a dataset's current row, as a data-aware memo does:
// the box shows the field of the current row; the first keystroke starts an edit of the row (which
// counts as a change at once) and every keystroke stores the text in the pending row. Posting is
// left to the owner (leaving the box) and to the dataset (moving to another row).
#include <QObject>

#include "project/DataSet.h"

class QPlainTextEdit;

namespace velk {

class MemoFieldLink : public QObject, private DataSetObserver {
  Q_OBJECT
 public:
  // The link may outlive the dataset, but must not be used then.
  MemoFieldLink(QPlainTextEdit* memo, TDataSet& dataSet, int field, QObject* parent = nullptr);
  ~MemoFieldLink() override;

  // Shows the field of the current row again (an empty box when there is none).
  void Reload();

 signals:
  // An edit could not be started or stored; the text is the error's.
  void editFailed(const QString& text);

 private:
  void OnTextChanged();
  bool HasCurrentRow() const;
  // Another row (or other rows) came: the box shows its text with a history of its own.
  void ShowAnotherRow();

  void RowsReset() override { ShowAnotherRow(); }
  void RowInserted(int) override {}
  void RowRemoved(int) override {}
  void RowChanged(int position) override;
  void CurrentRowChanged(int) override { ShowAnotherRow(); }

  QPlainTextEdit* memo_;
  TDataSet& dataSet_;
  int field_;
  ObserverRegistration registration_;
  bool loading_ = false;
};

}  // namespace velk
