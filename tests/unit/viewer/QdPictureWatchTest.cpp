// The frozen-picture watch: when a movie that should play is called frozen, and what the
// window does then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakePorts.h"
#include "viewer/QdPictureWatch.h"

namespace viewer::test {
namespace {

struct Step {
  bool wanted;
  std::int64_t frames;
  double written;
};

// One letter a tick: M moving, W waiting, F frozen.
std::string Verdicts(const std::vector<Step>& steps, PictureWatchSettings settings = {}) {
  PictureWatch watch(settings);
  std::string out;
  for (const Step& s : steps) {
    switch (watch.tick({s.wanted, s.frames, s.written})) {
      case PictureVerdict::Moving:
        out += 'M';
        break;
      case PictureVerdict::Waiting:
        out += 'W';
        break;
      case PictureVerdict::Frozen:
        out += 'F';
        break;
    }
  }
  return out;
}

// n ticks from `from` with the same frames and the segmenter writing `perTick` seconds a tick.
std::vector<Step> Still(int n, std::int64_t frames, double from, double perTick, bool wanted = true) {
  std::vector<Step> steps;
  for (int i = 0; i < n; ++i) steps.push_back({wanted, frames, from + perTick * i});
  return steps;
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PictureWatch, WhenAPictureIsFrozen) {
  PictureWatchSettings never;
  never.frozenAfterWritten = -1;
  const struct {
    const char* what;
    std::vector<Step> steps;
    PictureWatchSettings settings;
    const char* verdicts;
  } cases[] = {
      {"frames come",
       {{true, 10, 1}, {true, 40, 2}, {true, 70, 3}, {true, 100, 4}, {true, 130, 5}, {true, 160, 6}},
       {},
       "MMMMMM"},
      // Five ticks and 8 s written with no frame: frozen; the movie opened again is then
      // watched from its own first tick.
      {"frames stop, the segmenter writes on", Still(7, 100, 10, 2), {}, "MWWWWFW"},
      {"frames stop, 6 s written in six ticks: not yet", Still(7, 100, 10, 1), {}, "MWWWWWW"},
      {"a burst written at once still waits five ticks",
       {{true, 100, 10}, {true, 100, 30}, {true, 100, 30}, {true, 100, 30}, {true, 100, 30}, {true, 100, 30}},
       {},
       "MWWWWF"},
      {"the box sends nothing (the segmenter stands still)", Still(12, 100, 10, 0), {}, "MWWWWWWWWWWW"},
      {"the buffering rule stopped the movie", Still(8, 100, 10, 2, false), {}, "MMMMMMMM"},
      {"a stop on the way starts the count again",
       Then(Then(Still(4, 100, 10, 2), Still(1, 100, 18, 2, false)), Still(6, 100, 20, 2)),
       {},
       "MWWW"
       "M"
       "MWWWWF"},
      {"the movie cannot tell its frames", Still(8, -1, 10, 2), {}, "MMMMMMMM"},
      {"turned off", Still(8, 100, 10, 2), never, "MMMMMMMM"},
      // A new run of the segmenter (its count goes back) is measured from its start.
      {"the segmenter starts again", Then(Still(4, 100, 10, 2), Still(6, 100, 0, 2)), {}, "MWWWMWWWWF"},
      // A movie opened again that shows nothing waits twice as long, then four times.
      {"frozen again after a reopen",
       Still(38, 100, 10, 2),
       {},
       "MWWWWF"
       "WWWWWWWWWWF"
       "WWWWWWWWWWWWWWWWWWWWF"},
      // A frame from the movie opened again: the next freeze is judged as the first.
      {"the reopened movie plays, then freezes",
       Then(Still(6, 100, 10, 2), Still(7, 130, 22, 2)),
       {},
       "MWWWWF"
       "MWWWWFW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verdicts(c.steps, c.settings), c.verdicts) << c.what;
  }
}

class FrozenPicture : public ControllerTest {
 protected:
  // Playing from a login, the buffering rule let the movie play, the picture stands at
  // `frames`; then `ticks` ticks on which the segmenter writes `perTick` seconds and the
  // frames move by `framesPerTick`.
  void Play(int ticks, double perTick, std::int64_t framesPerTick) {
    session.httpPort = 8090;
    LoggedIn(3);
    movie.frames = 300;
    session.writtenMs = 11000;
    Tick();  // more than 10 s ahead: the movie plays
    ASSERT_TRUE(controller->mIsPlayValue());
    for (int i = 0; i < ticks; ++i) {
      session.writtenMs += perTick * 1000;
      movie.frames += framesPerTick;
      Tick();
    }
  }
};

TEST_F(FrozenPicture, TheWindowOpensAFrozenMovieAgainAndSaysSo) {
  const struct {
    const char* what;
    int ticks;
    double perTick;
    std::int64_t framesPerTick;
    bool reopens;
  } cases[] = {
      {"frozen while segments are made", 6, 2, 0, true},
      {"playing", 6, 2, 30, false},
      {"frozen and no segments are made (the box sends nothing)", 12, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Play(c.ticks, c.perTick, c.framesPerTick);
    const bool opened = log.has("movie.open http://127.0.0.1:8090/index2.m3u8");
    EXPECT_EQ(opened, c.reopens);
    EXPECT_EQ(log.has("window.status <strPictureReopen>"), c.reopens);
    if (!c.reopens) continue;
    // The text stays until the new movie plays; the movie is asked to play at once.
    const auto& lines = log.lines;
    const auto status = std::find(lines.begin(), lines.end(), "window.status <strPictureReopen>");
    EXPECT_NE(std::find(status, lines.end(), "window.showStatus 1"), lines.end());
    EXPECT_TRUE(controller->movieIsPlaying());
    log.clear();
    controller->movieRateChanged(1);
    EXPECT_TRUE(log.has("window.showStatus 0"));
  }
}

}  // namespace
}  // namespace viewer::test
