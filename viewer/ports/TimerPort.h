#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// timers.
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace viewer {

// Timers on the main thread.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;  // destroying the handle stops the timer
  virtual bool isValid() const = 0;  // a one-shot timer is invalid once it has fired
  virtual void invalidate() = 0;
};

// The handle of a timer kept as a shared record with a `valid` flag in its owner's list
// (the CLI's loop, the tests' fake): the record outlives the handle, the flag tells the loop.
template <typename Timer>
class SharedTimerHandle : public TimerHandle {
 public:
  explicit SharedTimerHandle(std::shared_ptr<Timer> t) : m_t(std::move(t)) {}
  ~SharedTimerHandle() override { m_t->valid = false; }
  bool isValid() const override { return m_t->valid; }
  void invalidate() override { m_t->valid = false; }

 private:
  std::shared_ptr<Timer> m_t;
};

class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                             std::function<void()> fire) = 0;
};

}  // namespace viewer
