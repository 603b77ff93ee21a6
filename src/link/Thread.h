#pragma once
// The worker-thread base of the device commands. The thread itself is a std::thread (its start, join and detach
// are what thread checkers understand); hand-overs and messages reach the UI thread through Qt's event loop.
//
// What a worker gets:
//   - a terminate request (Terminate / Terminated), an atomic flag that Execute looks at when it suits it;
//   - Synchronize(fn): runs fn on the user-interface thread (the application's main thread) and waits until it
//     has run; fn is served by the UI thread's event loop, or by WaitFor(ms, true) / ServeHandOvers();
//   - Sleep(ms) that a terminate request cuts short;
//   - posting progress messages to a NotifyTarget that may already be gone (the message is then lost).
//
// Life cycle (creator, on the UI thread):
//     auto worker = std::make_shared<TMyThread>();   // created suspended; must be owned by a shared_ptr
//     ... wire fields ...
//     worker->Start();
//     ... event loop (modal window) serves the hand-overs ...
//     const bool ended = worker->StopAndWait(2500);   // terminate, wait while serving hand-overs, withdraw
//     worker.reset();
//
// There is no forced termination. While Execute runs the thread holds a reference to its own object, so a creator
// that gives up waiting simply drops its reference: the worker goes on with everything it holds through shared
// ownership and frees itself when Execute returns. WithdrawHandOvers() (done by StopAndWait) guarantees that no
// hand-over of an abandoned worker ever runs on the UI thread afterwards; Synchronize then returns false at once.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace velk {

// Receiver of posted progress messages (the window handle of the worker's NotifyWindow).
// Post() may be called from any thread and never waits; the handler runs later on the UI thread, in the order of
// posting, unless the target has been detached or its receiver object destroyed by then: such messages are lost.
class NotifyTarget : public std::enable_shared_from_this<NotifyTarget> {
 public:
  using Handler = std::function<void(uint32_t message, int32_t wParam)>;

  // receiver (optional, UI thread): when it is destroyed, the target detaches itself.
  static std::shared_ptr<NotifyTarget> Create(Handler handler, QObject* receiver = nullptr);
  ~NotifyTarget();

  void Post(uint32_t message, int32_t wParam);  // any thread
  void Detach();                                // UI thread; no handler runs after it returns
  bool Attached() const;

  // UI thread: runs the handler for every message posted so far (normally the event loop does this).
  void DeliverPosted();

  struct Impl;

 private:
  explicit NotifyTarget(Handler handler, QObject* receiver);
  std::shared_ptr<Impl> d;
};

class TThread : public std::enable_shared_from_this<TThread> {
 public:
  TThread();  // suspended; construct on the UI thread
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute on the thread. The object must be owned by a std::shared_ptr (std::bad_weak_ptr otherwise).
  void Start();
  void Terminate();  // any thread; never blocks
  bool Terminated() const;
  bool Started() const;
  bool Finished() const;  // Execute has returned

  // Waits until Execute has returned or ms have passed; true when it has returned. With serveHandOvers the
  // waiting thread (the UI thread) runs the worker's pending Synchronize calls while it waits.
  bool WaitFor(int ms, bool serveHandOvers = false);
  // Terminate, WaitFor(ms, true), then WithdrawHandOvers; true when the worker has ended.
  bool StopAndWait(int ms);
  // UI thread: runs a pending Synchronize call now; true when one ran.
  bool ServeHandOvers();
  // A Synchronize call waits to be served.
  bool HandOverPending() const;
  // From now on no hand-over of this worker runs: a waiting Synchronize returns false, later ones at once.
  void WithdrawHandOvers();
  // Text of an exception that ended Execute; empty when none did.
  QString FatalError() const;

  struct Shared;

 protected:
  virtual void Execute() = 0;
  // Worker thread: runs fn on the UI thread and waits until it has returned; false when the hand-over was
  // withdrawn (fn did not run). An exception thrown by fn is rethrown here. Called on the UI thread: runs fn.
  bool Synchronize(const std::function<void()>& fn);
  // Worker thread: sleeps up to ms; a terminate request wakes it early. True when it slept the full time.
  bool Sleep(int ms);

 private:
  void Run(std::shared_ptr<TThread> self);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace velk
