#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the configuration window.

namespace viewer {

// The configuration window (its own controller decides what it shows).
class ConfigWindowPort {
 public:
  virtual ~ConfigWindowPort() = default;
  virtual void updateState(bool playing, int playerType) = 0;
  virtual void updateSchedule() = 0;
  virtual int getResolutionIndex() = 0;
  virtual void bringToFront() = 0;
};

}  // namespace viewer
