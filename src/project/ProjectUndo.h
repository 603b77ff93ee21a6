#pragma once
// Undo and redo of what the user changes in the open project: row deletes (one row or all of them),
// finished edits of a comment or of the description, the thickness limits, the rows a download or an
// import added, "Отменить изменения", and every further change the store records as an edit
// (ProjectEdits::RecordEdit, TMainDataModule::Edits()).
//
// The store tells its edits as they happen; this keeps them on a QUndoStack. Undoing or redoing one
// changes the project like any other change: the change counter counts it, except where the step
// brings the project back to what its file holds (the state of the last open, save or revert), which is
// unmodified again. The stack is cleared when another project is opened or the project is closed.
//
// A new kind of change becomes undoable in the store, where it is made: the setter records what it
// did, with a function that takes it back and one that makes it again (see RecordEdit). Nothing needs
// to be added here.
#include <QObject>
#include <QUndoStack>

#include "base/ListenerList.h"

namespace velk {

class TMainDataModule;

class ProjectUndo : public QObject {
  Q_OBJECT
 public:
  // The store must outlive this object.
  explicit ProjectUndo(TMainDataModule& store, QObject* parent = nullptr);
  ~ProjectUndo() override;

  QUndoStack& Stack() { return stack_; }
  bool CanUndo() const { return stack_.canUndo(); }
  bool CanRedo() const { return stack_.canRedo(); }
  // Undo and redo finish an edit under way first, so that it is the step undone. They throw what the
  // store throws (std::runtime_error) when the change cannot be taken back.
  void Undo();
  void Redo();
  // Forgets every step; the project as it is now is its file's state unless it is modified (a kept copy
  // of unsaved work was opened).
  void Clear();

 private:
  void FollowFileState();

  TMainDataModule& store_;
  QUndoStack stack_;
  ListenerRegistration registration_;
  ListenerRegistration saved_;
};

}  // namespace velk
