#pragma once
// Listeners of a core object (the project store's limits, its changes) without Qt's object model:
// Add() returns a registration that unregisters its listener when it is destroyed or reset. A
// registration may outlive the list and then does nothing, so a view and the object it listens to
// may be destroyed in either order, and nobody has to remember to unregister by hand.
//
// Everything runs on one thread. A listener may add or remove listeners (itself included) while it
// is being told; one removed meanwhile is not called any more.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velk {

class ListenerRegistration {
 public:
  ListenerRegistration() = default;
  explicit ListenerRegistration(std::function<void()> unregister) : unregister_(std::move(unregister)) {}
  ~ListenerRegistration() { Reset(); }
  ListenerRegistration(ListenerRegistration&& other) noexcept : unregister_(std::exchange(other.unregister_, {})) {}
  ListenerRegistration& operator=(ListenerRegistration&& other) noexcept {
    if (this != &other) {
      Reset();
      unregister_ = std::exchange(other.unregister_, {});
    }
    return *this;
  }
  ListenerRegistration(const ListenerRegistration&) = delete;
  ListenerRegistration& operator=(const ListenerRegistration&) = delete;

  // Unregisters now; afterwards the registration is empty.
  void Reset() {
    if (auto unregister = std::exchange(unregister_, {})) unregister();
  }
  bool Registered() const { return static_cast<bool>(unregister_); }

 private:
  std::function<void()> unregister_;
};

template <typename... Args>
class ListenerList {
 public:
  using Listener = std::function<void(Args...)>;

  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  [[nodiscard]] ListenerRegistration Add(Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
    entries_->push_back(entry);
    return ListenerRegistration([weakEntries = std::weak_ptr<Entries>(entries_), weakEntry = std::weak_ptr(entry)] {
      const std::shared_ptr<Entries> entries = weakEntries.lock();
      const std::shared_ptr<Entry> entry = weakEntry.lock();
      if (!entries || !entry) return;
      entry->live = false;
      std::erase(*entries, entry);
    });
  }

  void Notify(Args... args) const {
    const Entries snapshot = *entries_;  // a listener may change the list meanwhile
    for (const std::shared_ptr<Entry>& entry : snapshot) {
      if (entry->live) entry->listener(args...);
    }
  }

  bool IsEmpty() const { return entries_->empty(); }

 private:
  struct Entry {
    Listener listener;
    bool live;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace velk
