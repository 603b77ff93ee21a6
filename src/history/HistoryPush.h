#pragma once
// Sending surveys from one history to another: from a laptop's SQLite file to the office's server, or from the
// server to a laptop. Every survey of the source that the target lacks (the same object and the same readings, as
// a second add of the survey would be refused) is added to the target in a transaction of its own, with its
// limits, its readings, its inspector and gauge serial, and who added it to the source and when. A push that is
// interrupted leaves whole surveys only; the next one sends the rest.
#include <functional>

#include "history/HistoryStore.h"

namespace velk {

struct PushResult {
  int sent = 0;     // surveys added to the target
  int present = 0;  // surveys the target held already
};

// Where a push stands, for a progress display.
struct PushProgress {
  int survey = 0;           // the survey being looked at, from 1
  int surveys = 0;          // surveys of the source in all
  int readingsWritten = 0;  // of the survey being sent; 0 before its readings
  int readings = 0;         // of the survey being sent
};

// Objects by name, each object's surveys oldest first. The target gets a new object with the source's
// description; an object it has keeps its own. Throws HistoryError when either history fails; the surveys sent
// until then stay sent.
PushResult PushSurveys(const HistoryStore& source, HistoryStore& target,
                       const std::function<void(const PushProgress&)>& progress = {});

}  // namespace velk
