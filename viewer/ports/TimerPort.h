#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// timers.
#include <chrono>
#include <functional>
#include <memory>

namespace viewer {

// Timers on the main thread.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;  // destroying the handle stops the timer
  virtual bool isValid() const = 0;  // a one-shot timer is invalid once it has fired
  virtual void invalidate() = 0;
};

class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                             std::function<void()> fire) = 0;
};

}  // namespace viewer
