#pragma once
// Test helper: lets the main thread's event loop run (hand-overs, reports, posted messages) until a
// condition holds.
#include <QTest>

namespace velk::testing {

// QTest::qWaitFor with the threaded suites' time limit: false when pred still fails after ms.
template <typename Pred>
bool SpinUntil(Pred pred, int ms = 10000) {
  return QTest::qWaitFor(pred, ms);
}

}  // namespace velk::testing
