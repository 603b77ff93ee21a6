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
  registration_ = store_.Edits().AddEditListener([this](const StoreEdit& edit) {
    stack_.push(new StoreEditCommand(edit));
    // A step that leaves the project as its file holds it ("Отменить изменения") is where the file's state is.
    if (!store_.IsModified()) stack_.setClean();
  });
  // The stack's clean state is the one the file holds: after a save, the step where the save was made.
  saved_ = store_.Edits().AddSavedListener([this] { stack_.setClean(); });
}

ProjectUndo::~ProjectUndo() = default;

void ProjectUndo::Undo() {
  store_.PostPendingEdits();
  stack_.undo();
  FollowFileState();
}

void ProjectUndo::Redo() {
  store_.PostPendingEdits();
  stack_.redo();
  FollowFileState();
}

// Back at the step the file holds, the project is no longer modified: closing it asks nothing.
void ProjectUndo::FollowFileState() {
  if (stack_.isClean()) store_.MarkUnmodified();
}

void ProjectUndo::Clear() {
  stack_.clear();
  if (store_.IsModified()) stack_.resetClean();
}

}  // namespace velk
