#include "history/ui/HistoryTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <thread>

#include "base/ui/Prompts.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"

namespace velk {

namespace {

// Work shorter than this shows no box: the window only ignores input for that long.
constexpr int kQuietMs = 300;
constexpr int kPollMs = 30;

// Waits until the state is done, or the event loops are told to end (the program is ending).
bool WaitFor(const std::shared_ptr<HistoryTaskState>& state, QWidget* parent, const QString& text, int total) {
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(kPollMs);
  QPointer<QProgressDialog> box;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (state->done.load(std::memory_order_acquire)) {
      loop.quit();
      return;
    }
    if (box && total > 0) box->setValue(qMin(state->progress.load(std::memory_order_relaxed), total - 1));
  });
  poll.start();
  QElapsedTimer elapsed;
  elapsed.start();
  // Clicks made in the first moment wait until the box is up, which then takes them. The poll wakes the
  // wait at least every kPollMs.
  while (!state->done.load(std::memory_order_acquire) && elapsed.elapsed() < kQuietMs) {
    loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
  if (!state->done.load(std::memory_order_acquire)) {
    box = new QProgressDialog(text, QString(), 0, total > 0 ? total : 0, parent);
    box->setObjectName(QStringLiteral("HistoryProgress"));
    // The text names the object, which anyone with the history may have named: shown as it is, never as markup.
    auto* label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    box->setLabel(label);
    box->setWindowTitle(ApplicationTitle());
    box->setWindowModality(Qt::ApplicationModal);
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->show();
    loop.exec();
    delete box.data();
  }
  return state->done.load(std::memory_order_acquire);
}

}  // namespace

bool RunTask(QWidget* parent, const QString& text, int total, std::function<void(std::atomic<int>& progress)> work) {
  auto state = std::make_shared<HistoryTaskState>();
  std::thread([state, work = std::move(work)] {
    try {
      work(state->progress);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done.store(true, std::memory_order_release);
  }).detach();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool done = WaitFor(state, parent, text, total);
  QApplication::restoreOverrideCursor();
  if (!done) return false;
  if (state->error) std::rethrow_exception(state->error);
  return true;
}

bool RunHistoryTask(QWidget* parent, const QString& text, int total, const HistoryDsn& dsn,
                    std::function<void(HistoryStore& store, std::atomic<int>& progress)> work) {
  return RunTask(parent, text, total, [dsn, work = std::move(work)](std::atomic<int>& progress) {
    HistoryDatabase database(dsn);
    HistoryStore store(database);
    work(store, progress);
  });
}

}  // namespace velk
