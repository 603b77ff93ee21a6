#pragma once
// Database work of the window on a thread of its own: adding a full archive to a server takes seconds, and
// the window keeps painting meanwhile. The window waits in a local event loop that takes no user input
// for a moment, then behind a modal progress box with a busy cursor; the user can do nothing else with the
// project until the work is done, so the work may take copies of what it needs and nothing changes under it.
//
// The work opens its own connection on its thread (a connection belongs to the thread that opened it) and
// keeps everything it uses through shared ownership: when the program ends while it runs, it is left to
// finish alone and touches nothing of the window.
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "history/HistoryDsn.h"

class QWidget;

namespace velk {

class HistoryStore;

// What the worker and the window share: the work's progress, and once Done is set (after everything else
// is written), its exception if it failed.
struct HistoryTaskState {
  std::atomic<int> progress{0};
  std::atomic<bool> done{false};
  std::exception_ptr error;
};

// Runs work(store, progress) with a history opened on `dsn`, on a thread of its own, while the window
// waits with `text` (and "progress of total" when total > 0). Rethrows what the work threw (HistoryError and
// its kinds: the database could not be opened, the survey is there already…). Returns false when the
// program is ending and the work was left to finish alone.
bool RunHistoryTask(QWidget* parent, const QString& text, int total, const HistoryDsn& dsn,
                    std::function<void(HistoryStore& store, std::atomic<int>& progress)> work);

// The same for work that needs no database (tests run their own).
bool RunTask(QWidget* parent, const QString& text, int total, std::function<void(std::atomic<int>& progress)> work);

}  // namespace velk
