#pragma once
// Whether the picture the window shows is moving. A picture can stand while everything
// around it says it plays: the box sends nothing for a while, the player waits for its
// next segment, the buffering rule holds the movie. The window then shows its spinner
// with "Buffering…", the desktop is told the player is paused, and the screensaver is no
// longer held off once the pause has lasted its grace. No toolkit: it is fed the frames
// at the sink on the one-second tick, and it answers.
//
// (The frozen-picture watch, QdPictureWatch.h, is the other reader of those frames: it
// decides when a standing movie is opened again. This one only says that it stands.)
#include <cstdint>
#include <optional>

namespace viewer {

struct PictureFlowSettings {
  // Ticks in a row without a new frame after which the picture counts as standing; the
  // tick is a second, so one tick is a second without a new frame. Negative: never.
  int stalledAfterTicks = 1;
};

// What the window sees on a tick.
struct FlowSample {
  // A picture should move: the window plays, the login is through, no reconnect runs,
  // and the user has not paused it.
  bool expected = false;
  std::int64_t frames = -1;  // frames at the sink so far, across movies; negative: unknown
};

enum class FlowChange {
  None,
  Stalled,  // the picture stands from now on
  Flowing,  // new frames again after it stood
  Ended,    // it stood, and nothing is expected of it any more
};

class PictureFlow {
 public:
  explicit PictureFlow(PictureFlowSettings settings = {}) : m_settings(settings) {}

  FlowChange tick(const FlowSample& sample);
  bool stalled() const { return m_stalled; }
  // Ticks in a row without a new frame, as of the last tick.
  int stillTicks() const { return m_still; }

 private:
  PictureFlowSettings m_settings;
  std::optional<std::int64_t> m_frames;  // the frames at the last tick that expected a picture
  int m_still = 0;
  bool m_stalled = false;
};

}  // namespace viewer
