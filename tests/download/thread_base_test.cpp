// The worker-thread base: hand-overs to the application's thread, terminate, timed waits, abandonment without
// forced termination, and progress targets that go away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "common/SpinUntil.h"
#include "link/Thread.h"

namespace velk {
namespace {

// True only on the thread that owns the QCoreApplication instance; the hand-over and message tests
// use it to check where their callbacks ran.
bool IsAppThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

using velk::testing::SpinUntil;

// A one-shot gate a test opens to let a worker go on.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  // Blocks until Open has been called. The predicate form of wait ignores spurious wake-ups, and
  // an Open made before Wait is not lost because the flag stays set.
  void Wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return open; });
  }
};

// Hands `count` values over, one Synchronize each, and records what happened.
class HandOverWorker : public TThread {
 public:
  explicit HandOverWorker(int count) : count_(count) {}
  std::function<void(int)> onValue;  // runs on the application's thread
  std::atomic<int> delivered{0};
  std::atomic<int> refused{0};

 protected:
  // The loop stops at the first refused hand-over, so refused never exceeds 1. It also ends early
  // once Terminated reports a stop request. delivered counts the values whose Synchronize returned
  // true.
  void Execute() override {
    for (int i = 0; i < count_ && !Terminated(); ++i) {
      if (Synchronize([this, i] { onValue(i); })) {
        ++delivered;
      } else {
        ++refused;
        return;
      }
    }
  }

 private:
  int count_;
};

// No explicit wait serves the hand-overs here; SpinUntil's polling is what lets them run. The test
// then checks that values 0 to 4 arrived in order, all on the application thread, with no error
// recorded.
TEST(ThreadBaseTest, HandOversRunOnTheApplicationThreadFromItsEventLoop) {
  auto worker = std::make_shared<HandOverWorker>(5);
  std::vector<int> seen;
  bool onAppThread = true;
  worker->onValue = [&](int v) {
    onAppThread = onAppThread && IsAppThread();
    seen.push_back(v);
  };
  worker->Start();
  ASSERT_TRUE(SpinUntil([&] { return worker->Finished(); }));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(onAppThread);
  EXPECT_EQ(worker->delivered, 5);
  EXPECT_TRUE(worker->FatalError().isEmpty());
}

TEST(ThreadBaseTest, WaitForServesHandOversWhenAsked) {
  auto worker = std::make_shared<HandOverWorker>(3);
  int served = 0;
  worker->onValue = [&](int) { ++served; };
  worker->Start();
  EXPECT_TRUE(worker->WaitFor(10000, true));
  EXPECT_EQ(served, 3);
}

TEST(ThreadBaseTest, WaitForWithoutServingTimesOutWhileAHandOverWaits) {
  auto worker = std::make_shared<HandOverWorker>(1);
  int served = 0;
  worker->onValue = [&](int) { ++served; };
  worker->Start();
  // Only a hand-over that is already waiting shows it: a worker not yet that far could end without one. The wait
  // runs no event loop, which would serve the hand-over.
  QDeadlineTimer deadline(10000);
  while (!worker->HandOverPending() && !deadline.hasExpired()) QThread::msleep(1);
  ASSERT_TRUE(worker->HandOverPending());
  // With the default second argument, WaitFor does not serve the pending hand-over, so it times
  // out after 50 ms and served stays 0. StopAndWait does serve it, which is why served becomes 1
  // afterwards.
  EXPECT_FALSE(worker->WaitFor(50));
  EXPECT_EQ(served, 0);
  EXPECT_TRUE(worker->StopAndWait(5000));
  EXPECT_EQ(served, 1);
}

// The throw on value 1 ends Execute. delivered stays 1 because only value 0's Synchronize
// succeeded, and the exception's text becomes FatalError.
TEST(ThreadBaseTest, ExceptionInAHandOverReachesTheWorkerAndEndsExecute) {
  auto worker = std::make_shared<HandOverWorker>(3);
  worker->onValue = [](int v) {
    if (v == 1) throw std::runtime_error("hand-over failed");
  };
  worker->Start();
  ASSERT_TRUE(worker->WaitFor(10000, true));
  EXPECT_EQ(worker->delivered, 1);
  EXPECT_EQ(worker->FatalError(), QStringLiteral("hand-over failed"));
}

class SleepingWorker : public TThread {
 public:
  std::atomic<bool> sleptFully{true};

 protected:
  // The result of Sleep is kept so the test can tell a full 60-second sleep from one that
  // Terminate cut short.
  void Execute() override { sleptFully = Sleep(60000); }
};

TEST(ThreadBaseTest, TerminateCutsASleepShort) {
  auto worker = std::make_shared<SleepingWorker>();
  worker->Start();
  EXPECT_FALSE(worker->WaitFor(20));
  worker->Terminate();
  EXPECT_TRUE(worker->Terminated());
  EXPECT_TRUE(worker->WaitFor(10000));
  EXPECT_FALSE(worker->sleptFully);
}

// A worker that was never started counts as ended, so WaitFor(0) returns true at once. A second
// Start throws logic_error.
TEST(ThreadBaseTest, NeverStartedWorkerCountsAsEndedAndStartsOnlyOnce) {
  auto worker = std::make_shared<SleepingWorker>();
  EXPECT_FALSE(worker->Started());
  EXPECT_TRUE(worker->WaitFor(0));
  worker->Start();
  EXPECT_THROW(worker->Start(), std::logic_error);
  EXPECT_TRUE(worker->StopAndWait(10000));
}

// A worker on the stack has no shared_ptr owning it, so Start throws bad_weak_ptr.
TEST(ThreadBaseTest, StartNeedsSharedOwnership) {
  SleepingWorker worker;
  EXPECT_THROW(worker.Start(), std::bad_weak_ptr);
}

// Ignores the terminate request until the test opens its gate, then tries one more hand-over.
class StuckWorker : public TThread {
 public:
  StuckWorker(std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> destroyed,
              std::shared_ptr<std::atomic<int>> refused, std::shared_ptr<std::atomic<int>> ran)
      : gate_(std::move(gate)), destroyed_(std::move(destroyed)), refused_(std::move(refused)), ran_(std::move(ran)) {}
  ~StuckWorker() override { ++*destroyed_; }

 protected:
  void Execute() override {
    gate_->Wait();
    // The lambda captures a copy of the shared counter, not this, so it would not reach into the
    // worker object if it ever ran.
    auto ran = ran_;
    if (!Synchronize([ran] { ++*ran; })) ++*refused_;
  }

 private:
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<std::atomic<int>> destroyed_, refused_, ran_;
};

// The running worker keeps its own object alive. After the creator's reset, destroyed stays 0
// until the gate opens. The withdrawn hand-over is then counted as refused, and the object is
// freed once Execute returns.
TEST(ThreadBaseTest, AbandonedWorkerFinishesAloneAndFreesItself) {
  auto gate = std::make_shared<Gate>();
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  auto refused = std::make_shared<std::atomic<int>>(0);
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto worker = std::make_shared<StuckWorker>(gate, destroyed, refused, ran);
  worker->Start();
  EXPECT_FALSE(worker->StopAndWait(50));  // the creator gives up and drops its reference
  worker.reset();
  EXPECT_EQ(*destroyed, 0) << "the running worker keeps its own object alive";
  gate->Open();
  ASSERT_TRUE(SpinUntil([&] { return destroyed->load() == 1; }));
  EXPECT_EQ(*refused, 1) << "its hand-over was withdrawn";
  QCoreApplication::processEvents();
  EXPECT_EQ(*ran, 0);
}

// Messages posted from another thread arrive on the application thread in posting order. After
// Detach, both the already-queued 1000 and the later 1001 are dropped, and Attached turns false.
TEST(ThreadBaseTest, PostedMessagesArriveInOrderUntilDetached) {
  std::vector<int32_t> seen;
  auto target = NotifyTarget::Create([&](uint32_t message, int32_t value) {
    EXPECT_EQ(message, 7u);
    EXPECT_TRUE(IsAppThread());
    seen.push_back(value);
  });
  std::thread poster([target] {
    for (int32_t v = 0; v < 100; ++v) target->Post(7, v);
  });
  poster.join();
  ASSERT_TRUE(SpinUntil([&] { return seen.size() == 100; }));
  for (int32_t v = 0; v < 100; ++v) EXPECT_EQ(seen[v], v);
  target->Post(7, 1000);
  target->Detach();
  target->Post(7, 1001);
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.size(), 100u) << "messages pending or posted after Detach are lost";
  EXPECT_FALSE(target->Attached());
}

// Here the target is tied to a QObject receiver. Once the receiver is destroyed, even the message
// posted before that is not delivered, and the target reports itself as no longer attached.
TEST(ThreadBaseTest, MessagesForADestroyedReceiverAreLost) {
  int delivered = 0;
  auto receiver = std::make_unique<QObject>();
  auto target = NotifyTarget::Create([&](uint32_t, int32_t) { ++delivered; }, receiver.get());
  target->Post(1, 1);
  receiver.reset();
  target->Post(1, 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(target->Attached());
}

}  // namespace
}  // namespace velk
