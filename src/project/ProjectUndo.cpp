#include "project/ProjectUndo.h"

#include <QUndoCommand>

#include "project/MainDataModule.h"

namespace velk {

namespace {

// A change already made when it is pushed: the stack's first redo does nothing.
class TStoreEditCommand final : public QUndoCommand {
 public:
  explicit TStoreEditCommand(TStoreEdit edit) : QUndoCommand(edit.Text), edit_(std::move(edit)) {}
  void undo() override { edit_.Undo(); }
  void redo() override {
    if (std::exchange(done_, false)) return;
    edit_.Redo();
  }

 private:
  TStoreEdit edit_;
  bool done_ = true;
};

}  // namespace

TProjectUndo::TProjectUndo(TMainDataModule& store, QObject* parent) : QObject(parent), store_(store) {
  registration_ = store_.AddEditListener([this](const TStoreEdit& edit) { stack_.push(new TStoreEditCommand(edit)); });
}

TProjectUndo::~TProjectUndo() = default;

void TProjectUndo::Undo() {
  store_.PostPendingEdits();
  stack_.undo();
}

void TProjectUndo::Redo() {
  store_.PostPendingEdits();
  stack_.redo();
}

void TProjectUndo::Clear() {
  stack_.clear();
}

}  // namespace velk
