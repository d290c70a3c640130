/*
 * Gives the controller running Qt timers behind its own handle type. The caller owns the returned
 * handle, and destroying it destroys the QTimer inside, which ends the callbacks.
 */
#include "ui/QdTimers.h"

#include <QTimer>

namespace ui {
namespace {

class QtTimerHandle : public viewer::TimerHandle {
 public:
  QtTimerHandle(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) : mFire(std::move(fire)) {
    mTimer.setSingleShot(!repeat);
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(interval);
    QObject::connect(&mTimer, &QTimer::timeout, [this] {
      // A one-shot timer is spent once it fires, before its action runs.
      if (mTimer.isSingleShot()) mValid = false;
      if (mFire) mFire();
    });
    mTimer.start();
  }
  bool isValid() const override { return mValid; }
  void invalidate() override {
    mValid = false;
    mTimer.stop();
  }

 private:
  QTimer mTimer;
  std::function<void()> mFire;
  bool mValid = true;
};

}  // namespace

std::unique_ptr<viewer::TimerHandle> QdTimers::start(std::chrono::milliseconds interval, bool repeat,
                                                     std::function<void()> fire) {
  return std::make_unique<QtTimerHandle>(interval, repeat, std::move(fire));
}

}  // namespace ui
