#pragma once
// The monitor's polling thread: OnPoll, then 50 ms of sleep, over and over. A terminate request is looked at only
// after a poll: asked during a poll it ends the loop when that poll returns; asked during the sleep it cuts the
// sleep short and lets one more poll run first.
#include <functional>

#include "link/Thread.h"

namespace velk {

class TCommThread : public TThread {
 public:
  std::function<void()> OnPoll;  // set before Start
  int PauseMs = 50;

  using TThread::Synchronize;  // the monitor hands its reports over through its thread

 protected:
  void Execute() override;
};

}  // namespace velk
