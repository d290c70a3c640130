#pragma once
// The frozen-picture watch. A player that fell behind on a slow link can stop for good
// while the segmenter goes on: it keeps reloading the playlist and never fetches another
// segment, and no frame reaches the sink again. The watch sees that on the one-second
// tick (the frames at the sink do not move while the segmenter writes new media) and
// tells the window to open the movie again, which starts it at the live edge. No toolkit:
// it is fed the counts, and it answers.
#include <cstdint>
#include <optional>

namespace viewer {

struct PictureWatchSettings {
  // The picture is frozen when the segmenter has written this many seconds of new media
  // since the last frame reached the sink, and that many ticks have passed too (so a burst
  // of media written at once after a slow spell gives the player time to catch up).
  // Negative: never.
  double frozenAfterWritten = 8;
  int frozenAfterTicks = 5;
  // A movie opened again that has still shown no frame waits twice as long as the one
  // before it, up to this factor, before it is given up in turn.
  int longestBackoff = 4;
};

// What the window sees on a tick.
struct PictureSample {
  bool wanted = false;       // the window plays and the buffering rule lets the movie play
  std::int64_t frames = -1;  // frames that reached the sink so far, across movies; negative: unknown
  double written = 0;        // seconds of media the segmenter has written
};

enum class PictureVerdict {
  Moving,   // frames came, or nothing is expected of the movie now
  Waiting,  // no new frame yet, not long enough to call it frozen
  Frozen,   // open the movie again
};

class PictureWatch {
 public:
  explicit PictureWatch(PictureWatchSettings settings = {}) : m_settings(settings) {}

  PictureVerdict tick(const PictureSample& sample);
  // A movie was opened (by the window or by the watch): it is watched from its first tick.
  void movieOpened() { m_restart = true; }
  // Movies opened again because of a frozen picture since the last frame.
  int reopens() const { return m_reopens; }
  // Seconds of new media written without a frame, as of the last tick.
  double writtenWithoutFrame() const { return m_writtenWithout; }

 private:
  struct Mark {
    std::int64_t frames;
    double written;
  };
  PictureWatchSettings m_settings;
  std::optional<Mark> m_since;  // the last tick on which the frames moved
  int m_ticks = 0;              // ticks since then
  bool m_restart = false;       // a movie was opened: the counting starts again
  int m_reopens = 0;
  double m_writtenWithout = 0;
};

}  // namespace viewer
