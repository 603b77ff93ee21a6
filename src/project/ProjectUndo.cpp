#include "project/ProjectUndo.h"

#include <QUndoCommand>

#include "project/MainDataModule.h"

namespace velk {

namespace {

// A change already made when it is pushed: the stack's first redo does nothing.
class StoreEditCommand final : public QUndoCommand {
 public:
  explicit StoreEditCommand(StoreEdit edit) : QUndoCommand(edit.text), edit_(std::move(edit)) {}
  void undo() override { edit_.Undo(); }
  void redo() override {
    if (std::exchange(done_, false)) return;
    edit_.Redo();
  }

 private:
  StoreEdit edit_;
  bool done_ = true;
};

}  // namespace

ProjectUndo::ProjectUndo(TMainDataModule& store, QObject* parent) : QObject(parent), store_(store) {
  registration_ =
      store_.Edits().AddEditListener([this](const StoreEdit& edit) { stack_.push(new StoreEditCommand(edit)); });
  // A delete undone after rows were added could bring back a row the addition brought meanwhile.
  rowsAdded_ = store_.Edits().AddRowsAddedListener([this](int) { stack_.clear(); });
}

ProjectUndo::~ProjectUndo() = default;

void ProjectUndo::Undo() {
  store_.PostPendingEdits();
  stack_.undo();
}

void ProjectUndo::Redo() {
  store_.PostPendingEdits();
  stack_.redo();
}

void ProjectUndo::Clear() {
  stack_.clear();
}

}  // namespace velk
