// The movie's figures count what the viewer sees: every gap between two frames from the
// first frame on, whatever the movie did meanwhile, and the gap across a new movie as the
// zap's; the stream time shown sums each movie's own steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/movie/QdMovieStats.h"

namespace {

struct Event {
  enum Kind { Frame, Open, Stop, Play } kind;
  std::int64_t at = 0;  // ms
  double pts = 0;       // Frame: the frame's time stamp
};

// n frames 1/30 s apart from pts, the first at `at`, 33 ms apart.
std::vector<Event> Frames(int n, std::int64_t at, double pts) {
  std::vector<Event> out;
  for (int i = 0; i < n; ++i) out.push_back({Event::Frame, at + 33 * i, pts + i / 30.0});
  return out;
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(QdMovieStats, GapsAndStreamTimeAsTheViewerSeesThem) {
  const struct {
    const char* what;
    std::vector<Event> events;
    std::int64_t stalls, longestGapMs, zapGaps, lastZapGapMs;
    double shownSeconds;
  } cases[] = {
      {"one movie playing", std::vector<Event>{{Event::Open, 0}} + Frames(31, 1000, 5), 0, 33, 0, -1, 1.0},
      // A stop by the buffering rule, or a pause while the player buffers, is a gap too.
      {"a stop inside one movie",
       std::vector<Event>{{Event::Open, 0}} + Frames(10, 1000, 5) +
           std::vector<Event>{{Event::Stop, 1400}, {Event::Play, 3000}} + Frames(10, 3400, 5 + 10 / 30.0),
       1, 3400 - 1297, 0, -1, 19 / 30.0},
      // A zap: the old movie's last frame to the new one's first, whose time stamps start
      // again; the first frame of the new movie stands for one frame's time.
      {"a zap",
       std::vector<Event>{{Event::Open, 0}} + Frames(30, 1000, 5) + std::vector<Event>{{Event::Open, 2000}} +
           Frames(30, 3457, 0.5),
       1, 3457 - 1957, 1, 1500, 59 / 30.0},
      // Two opens before a frame (a zap then another): one gap, reported once.
      {"two opens, one gap",
       std::vector<Event>{{Event::Open, 0}} + Frames(2, 1000, 5) +
           std::vector<Event>{{Event::Open, 1100}, {Event::Open, 1200}} + Frames(2, 1233, 0),
       0, 200, 1, 200, 3 / 30.0},
      // The first movie has no frame before it: no gap.
      {"the first movie", std::vector<Event>{{Event::Open, 0}} + Frames(2, 5000, 0), 0, 33, 0, -1, 1 / 30.0},
      // A step back in time adds no stream time (5, 5.03, back to 5, 5.03: two steps
      // forward); a jump forward adds one frame's time, not the jump.
      {"a step back and a jump",
       std::vector<Event>{{Event::Open, 0}} + Frames(2, 1000, 5) + Frames(2, 1066, 5) + Frames(2, 1132, 20), 0, 33, 0,
       -1, 4 / 30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QdMovieStats stats;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::Frame:
          stats.frameRendered(e.pts, 640, 480, 100, 100, 100, 100, e.at);
          break;
        case Event::Open:
          stats.movieOpened(e.at);
          break;
        case Event::Stop:
          stats.setPlaying(false);
          break;
        case Event::Play:
          stats.setPlaying(true);
          break;
      }
    }
    const QdMovieStats::Snapshot s = stats.snapshot();
    EXPECT_EQ(s.stalls, c.stalls);
    EXPECT_EQ(s.longestGapMs, c.longestGapMs);
    EXPECT_EQ(s.zapGaps, c.zapGaps);
    EXPECT_EQ(s.lastZapGapMs, c.lastZapGapMs);
    EXPECT_NEAR(s.shownSeconds, c.shownSeconds, 1e-6);
  }
}

}  // namespace
