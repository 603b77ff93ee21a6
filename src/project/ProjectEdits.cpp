/*
 * Passes each recorded edit to the edit listeners, with its undo and redo wrapped so that
 * replaying_ is raised while they run.
 */
#include "project/ProjectEdits.h"

#include <utility>

namespace velk {

ListenerRegistration ProjectEdits::AddEditListener(std::function<void(const StoreEdit&)> listener) {
  return editListeners_.Add(std::move(listener));
}

ListenerRegistration ProjectEdits::AddRowsAddedListener(std::function<void(int added)> listener) {
  return rowsAddedListeners_.Add(std::move(listener));
}

void ProjectEdits::RecordEdit(StoreEdit edit) {
  if (!Recording()) return;
  const auto replayed = [this](std::function<void()> step) {
    return [this, step = std::move(step)] {
      // The counter is lowered again even when the step throws, so a failed undo cannot leave it
      // raised.
      ++replaying_;
      try {
        step();
      } catch (...) {
        --replaying_;
        throw;
      }
      --replaying_;
    };
  };
  editListeners_.Notify(StoreEdit{edit.text, replayed(std::move(edit.Undo)), replayed(std::move(edit.Redo))});
}

}  // namespace velk
