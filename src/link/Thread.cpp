#include "link/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace velk {

namespace {

// Something the UI thread serves when woken: pending hand-overs or posted messages.
class Serveable {
 public:
  virtual ~Serveable() = default;
  virtual void ServeFromEventLoop() = 0;
};

// Wakes the UI thread's event loop from any thread. Workers only emit a signal without arguments: the data handed
// over stays in our own mutex-guarded structures, so no object crosses threads inside Qt's event queue.
class UiDispatcher : public QObject {
  Q_OBJECT
 public:
  static UiDispatcher& Instance() {
    // Created on first use from the UI thread (worker and target constructors run there).
    static UiDispatcher* instance = [] {
      auto* dispatcher = new UiDispatcher;
      if (QCoreApplication* app = QCoreApplication::instance()) dispatcher->moveToThread(app->thread());
      return dispatcher;
    }();
    return *instance;
  }

  void Register(const std::shared_ptr<Serveable>& entry) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const std::weak_ptr<Serveable>& e) { return e.expired(); });
    entries_.push_back(entry);
  }

  void Wake() {
    if (QCoreApplication::instance()) emit woken();
  }

 signals:
  void woken();

 private:
  UiDispatcher() { connect(this, &UiDispatcher::woken, this, &UiDispatcher::ServeAll, Qt::QueuedConnection); }

  void ServeAll() {
    std::vector<std::shared_ptr<Serveable>> live;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(entries_, [](const std::weak_ptr<Serveable>& e) { return e.expired(); });
      for (const auto& e : entries_) {
        if (auto entry = e.lock()) live.push_back(std::move(entry));
      }
    }
    for (const auto& entry : live) entry->ServeFromEventLoop();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Serveable>> entries_;
};

// The worker whose Execute runs on this thread (set by the thread itself, so no other thread's write is read).
thread_local const void* currentWorker = nullptr;

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

QString CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// NotifyTarget

struct NotifyTarget::Impl : Serveable {
  Impl(Handler h, QObject* r) : handler(std::move(h)), receiver(r), hasReceiver(r != nullptr) {}

  void ServeFromEventLoop() override { Deliver(); }

  void Deliver() {
    for (;;) {
      if (hasReceiver && !receiver) attached = false;
      std::pair<uint32_t, int32_t> message;
      {
        std::lock_guard lock(mutex);
        if (!attached) queue.clear();
        if (queue.empty()) return;
        message = queue.front();
        queue.pop_front();
      }
      if (handler) handler(message.first, message.second);
    }
  }

  std::mutex mutex;
  std::deque<std::pair<uint32_t, int32_t>> queue;
  std::atomic<bool> attached{true};
  Handler handler;             // UI thread only
  QPointer<QObject> receiver;  // UI thread only
  const bool hasReceiver;
};

NotifyTarget::NotifyTarget(Handler handler, QObject* receiver)
    : d(std::make_shared<Impl>(std::move(handler), receiver)) {}

NotifyTarget::~NotifyTarget() = default;

std::shared_ptr<NotifyTarget> NotifyTarget::Create(Handler handler, QObject* receiver) {
  std::shared_ptr<NotifyTarget> target(new NotifyTarget(std::move(handler), receiver));
  UiDispatcher::Instance().Register(target->d);
  return target;
}

void NotifyTarget::Post(uint32_t message, int32_t wParam) {
  if (!d->attached) return;
  {
    std::lock_guard lock(d->mutex);
    d->queue.emplace_back(message, wParam);
  }
  UiDispatcher::Instance().Wake();
}

void NotifyTarget::Detach() {
  d->attached = false;
  std::lock_guard lock(d->mutex);
  d->queue.clear();
}

bool NotifyTarget::Attached() const {
  return d->attached && (!d->hasReceiver || d->receiver);
}

void NotifyTarget::DeliverPosted() {
  d->Deliver();
}

// ---------------------------------------------------------------------------------------------------------------
// TThread

struct TThread::Shared : Serveable {
  // A worker that hands records over back to back (a fast link) asks again within microseconds: serving the next
  // one straight away saves a trip through the event loop per record. Bounded, so the loop stays responsive.
  void ServeFromEventLoop() override {
    const auto budgetEnd = std::chrono::steady_clock::now() + kServeBudget;
    while (ServeOne()) {
      std::unique_lock lock(mutex);
      const auto waitEnd = std::min(budgetEnd, std::chrono::steady_clock::now() + kNextHandOverWait);
      if (!changed.wait_until(lock, waitEnd, [this] { return Servable() || finished; }) || finished) return;
    }
  }

  static constexpr std::chrono::microseconds kNextHandOverWait{200};
  static constexpr std::chrono::milliseconds kServeBudget{10};

  // Runs the pending hand-over on the calling (UI) thread; false when none was waiting.
  bool ServeOne() {
    std::unique_lock lock(mutex);
    if (!pending || running || done || withdrawn) return false;
    running = true;
    const std::function<void()>* fn = pending;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*fn)();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    running = false;
    done = true;
    error = failure;
    changed.notify_all();
    return true;
  }

  bool Servable() const { return pending && !running && !done && !withdrawn; }

  std::atomic<bool> terminated{false};
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool finished = false;
  bool withdrawn = false;
  const std::function<void()>* pending = nullptr;  // the worker waits while this is set
  bool running = false;
  bool done = false;
  std::exception_ptr error;
  QString fatal;
};

TThread::TThread() : shared_(std::make_shared<Shared>()) {
  UiDispatcher::Instance().Register(shared_);
}

TThread::~TThread() {
  if (!thread_.joinable()) return;
  if (currentWorker == shared_.get()) {
    // The last reference went with the end of Execute of an abandoned worker: nobody waits for this thread.
    thread_.detach();
    return;
  }
  // Not on the worker: Execute is not running (it holds a reference to this object while it runs).
  thread_.join();
}

void TThread::Start() {
  std::shared_ptr<TThread> self = shared_from_this();
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started) throw std::logic_error("the worker thread is already started");
    shared_->started = true;
  }
  thread_ = std::thread([self = std::move(self)]() mutable {
    TThread* worker = self.get();
    worker->Run(std::move(self));
  });
}

void TThread::Run(std::shared_ptr<TThread> self) {
  std::shared_ptr<Shared> shared = shared_;
  currentWorker = shared.get();
  QString fatal;
  try {
    Execute();
  } catch (...) {
    fatal = CurrentExceptionText();
  }
  self.reset();  // may free this object (an abandoned worker); only locals from here on
  std::lock_guard lock(shared->mutex);
  shared->fatal = fatal;
  shared->finished = true;
  shared->changed.notify_all();
}

void TThread::Terminate() {
  shared_->terminated = true;
  std::lock_guard lock(shared_->mutex);
  shared_->changed.notify_all();
}

bool TThread::Terminated() const {
  return shared_->terminated;
}

bool TThread::Started() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->started;
}

bool TThread::Finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

bool TThread::WaitFor(int ms, bool serveHandOvers) {
  Shared& s = *shared_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock lock(s.mutex);
  if (!s.started) return true;  // nothing runs
  for (;;) {
    if (s.finished) return true;
    if (serveHandOvers && s.Servable()) {
      lock.unlock();
      s.ServeOne();
      lock.lock();
      continue;
    }
    if (s.changed.wait_until(lock, deadline) == std::cv_status::timeout) return s.finished;
  }
}

bool TThread::StopAndWait(int ms) {
  Terminate();
  const bool ended = WaitFor(ms, true);
  WithdrawHandOvers();
  return ended;
}

bool TThread::ServeHandOvers() {
  return shared_->ServeOne();
}

bool TThread::HandOverPending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->Servable();
}

void TThread::WithdrawHandOvers() {
  std::lock_guard lock(shared_->mutex);
  shared_->withdrawn = true;
  shared_->changed.notify_all();
}

QString TThread::FatalError() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->fatal;
}

bool TThread::Synchronize(const std::function<void()>& fn) {
  if (currentWorker != shared_.get() && IsUiThread()) {
    fn();
    return true;
  }
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.withdrawn) return false;
  s.pending = &fn;
  s.running = false;
  s.done = false;
  s.error = nullptr;
  s.changed.notify_all();  // a WaitFor that serves hand-overs
  lock.unlock();
  UiDispatcher::Instance().Wake();
  lock.lock();
  s.changed.wait(lock, [&s] { return s.done || (s.withdrawn && !s.running); });
  const bool ran = s.done;
  s.pending = nullptr;
  s.done = false;
  std::exception_ptr failure = std::exchange(s.error, nullptr);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
  return ran;
}

bool TThread::Sleep(int ms) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  return !s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return s.terminated.load(); });
}

}  // namespace velk

#include "Thread.moc"
