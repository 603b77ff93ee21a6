#pragma once
// Test helper: lets the main thread's event loop run (hand-overs, reports, posted messages) until a
// condition holds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace velk::testing {

// Processes events until pred holds or ms pass; false on time-out.
template <typename Pred>
bool SpinUntil(Pred pred, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace velk::testing
