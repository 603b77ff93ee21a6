#pragma once
// The edits of the open project as undo keeps them: every change the user makes through the store (a row
// deleted, all rows deleted, a finished edit of a row or of the description, the limits, the report details, the
// point labels) is told to the edit listeners with functions that take it back and make it again; and the rows
// added in bulk, after which undo forgets its steps. The store owns this and records into it
// (TMainDataModule::Edits()).
#include <QString>
#include <functional>

#include "base/ListenerList.h"

namespace velk {

// A change the user made to the open project, as undo keeps it.
struct StoreEdit {
  QString text;                // what it was, e.g. "Удаление записи"
  std::function<void()> Undo;  // takes it back
  std::function<void()> Redo;  // makes it again
};

class ProjectEdits {
 public:
  // Rows added (a download) are not edits. A setter of further project data records its change with RecordEdit
  // once it is made; what an edit's functions change when they run is not told again.
  [[nodiscard]] ListenerRegistration AddEditListener(std::function<void(const StoreEdit&)> listener);
  // Rows added in bulk (a download, an import: AddMeasurement or AddRows within BeginBulkUpdate and
  // EndBulkUpdate): told once the rows are in, with how many came, at the outer EndBulkUpdate. Undo forgets
  // its steps (a delete undone could bring back a row added since), the recovery copy is written at once.
  // Rows an undo or redo puts back are not told.
  [[nodiscard]] ListenerRegistration AddRowsAddedListener(std::function<void(int added)> listener);
  void RecordEdit(StoreEdit edit);
  // Told when a save made the file equal to the project again (the counter went back to 0).
  [[nodiscard]] ListenerRegistration AddSavedListener(std::function<void()> listener) {
    return savedListeners_.Add(std::move(listener));
  }

  // Whether a change made now is an edit to record: somebody listens, and it is no undo or redo under way.
  bool Recording() const { return replaying_ == 0 && !editListeners_.IsEmpty(); }
  void TellRowsAdded(int added) { rowsAddedListeners_.Notify(added); }
  void TellSaved() { savedListeners_.Notify(); }

 private:
  // While an edit is undone or redone, the changes it makes are not recorded as edits of their own.
  int replaying_ = 0;
  ListenerList<const StoreEdit&> editListeners_;
  ListenerList<int> rowsAddedListeners_;
  ListenerList<> savedListeners_;
};

}  // namespace velk
