#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/ListenerList.h"

namespace velk {
namespace {

TEST(ListenerList, ARegistrationHearsUntilItIsDestroyed) {
  ListenerList<int> list;
  int heard = 0;
  {
    const ListenerRegistration registration = list.Add([&](int value) { heard += value; });
    list.Notify(2);
    EXPECT_EQ(heard, 2);
  }
  list.Notify(5);
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(ListenerList, ARegistrationMayOutliveItsList) {
  int heard = 0;
  auto list = std::make_unique<ListenerList<>>();
  ListenerRegistration registration = list->Add([&] { ++heard; });
  list.reset();
  EXPECT_TRUE(registration.Registered());
  registration.Reset();  // must not touch the list that is gone
  EXPECT_FALSE(registration.Registered());
  EXPECT_EQ(heard, 0);
}

TEST(ListenerList, AMovedRegistrationUnregistersOnce) {
  ListenerList<> list;
  int heard = 0;
  ListenerRegistration first = list.Add([&] { ++heard; });
  ListenerRegistration second = std::move(first);
  EXPECT_FALSE(first.Registered());
  list.Notify();
  EXPECT_EQ(heard, 1);
  ListenerRegistration other = list.Add([&] { heard += 10; });
  second = std::move(other);  // the first listener goes, the second stays
  list.Notify();
  EXPECT_EQ(heard, 11);
}

// A listener that destroys another listener's owner while being told (a view closing a view): the
// other one is not called any more.
TEST(ListenerList, AListenerRemovedWhileTellingIsNotCalled) {
  ListenerList<> list;
  int firstHeard = 0;
  int secondHeard = 0;
  std::optional<ListenerRegistration> second;
  const ListenerRegistration first = list.Add([&] {
    ++firstHeard;
    second.reset();
  });
  second = list.Add([&] { ++secondHeard; });
  list.Notify();
  EXPECT_EQ(firstHeard, 1);
  EXPECT_EQ(secondHeard, 0);
}

TEST(ListenerList, AListenerAddedWhileTellingHearsFromTheNextTime) {
  ListenerList<> list;
  int lateHeard = 0;
  std::optional<ListenerRegistration> late;
  const ListenerRegistration first = list.Add([&] {
    if (!late) late = list.Add([&] { ++lateHeard; });
  });
  list.Notify();
  EXPECT_EQ(lateHeard, 0);
  list.Notify();
  EXPECT_EQ(lateHeard, 1);
}

}  // namespace
}  // namespace velk
