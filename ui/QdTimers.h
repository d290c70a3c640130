#pragma once
// The controller's timers as Qt timers on the main thread.
#include "viewer/ports/TimerPort.h"

namespace ui {

class QdTimers : public viewer::TimerPort {
 public:
  std::unique_ptr<viewer::TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                             std::function<void()> fire) override;
};

}  // namespace ui
