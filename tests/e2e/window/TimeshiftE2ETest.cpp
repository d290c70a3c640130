// zarnex under Xvfb against zarnex-boxsim: the live picture paused for a while and played
// on from where it stopped, a step back, back to live, and a channel change while paused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class TimeshiftE2E : public e2e::AppWindowTest {
 protected:
  TimeshiftE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-timeshift-e2e", kPassword, {"Xvfb", "xdotool"}},
                      {ZARNEX_APP_PATH, {"--stats-interval-ms", "50"}}) {}

  std::map<std::string, double> Stats() { return e2e::ReadStats(stats()); }
  std::string WindowId() {
    std::string best;
    int area = 0;
    for (const auto& [id, g] : TitledWindows()) {
      if (g.w * g.h > area) {
        area = g.w * g.h;
        best = id;
      }
    }
    return best;
  }
  void Key(const std::string& key) {
    x->Run("xdotool windowfocus --sync " + WindowId());
    x->Run("xdotool key " + key);
  }
  // The first figures with more frames than `frames`.
  std::map<std::string, double> FirstFrameAfter(double frames, int timeoutMs) {
    std::map<std::string, double> first;
    e2e::WaitUntil(
        [&] {
          auto s = Stats();
          if (s["frames"] <= frames) return false;
          first = s;
          return true;
        },
        timeoutMs, 20);
    return first;
  }
};

TEST_F(TimeshiftE2E, PausePlayOnStepBackLiveAndAChannelChangeWhilePaused) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stats()["shown_s"] >= 4; }, 30000)) << app->ErrText();

  // Paused: no frame comes, however long the pause.
  Key("k");
  ASSERT_TRUE(AppLogged("timeshift: paused at", 5000)) << app->ErrText();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the pipeline has come to rest
  const auto paused = Stats();
  {
    // What seeking in the live movie alone could reach (a figure: its one-entry playlist).
    const std::string log = app->ErrText();
    const auto at = log.find("timeshift: the live movie");
    if (at != std::string::npos) RecordProperty("live_movie_seeking", log.substr(at, log.find('\n', at) - at));
  }
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const auto stillPaused = Stats();
  EXPECT_EQ(stillPaused.at("frames"), paused.at("frames"));
  EXPECT_EQ(stillPaused.at("playing"), 0);

  // Play: the picture goes on from the paused point, the pause's length behind the live
  // edge; its first frame is the one the movie was asked to seek to.
  const std::size_t resumeLog = app->ErrText().size();
  Key("k");
  ASSERT_TRUE(AppLogged("timeshift: playing the kept segments", 5000)) << app->ErrText();
  const auto resumed = FirstFrameAfter(paused.at("frames"), 20000);
  ASSERT_FALSE(resumed.empty()) << app->ErrText();
  double from = -1, into = -1, behind = -1;
  {
    const std::string log = app->ErrText();
    const auto at = log.find("timeshift: playing the kept segments from ", resumeLog);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(log.c_str() + at, "timeshift: playing the kept segments from %lf s (%lf s into them), %lf s",
                          &from, &into, &behind),
              3);
  }
  RecordProperty("resume_behind_live_s", std::to_string(behind));
  RecordProperty("resume_first_frame_pts_s", std::to_string(resumed.at("frame_pts")));
  RecordProperty("resume_first_frame_ms", std::to_string(resumed.at("first_frame_ms")));
  EXPECT_GE(behind, 10) << "paused for 21 s";
  EXPECT_NEAR(resumed.at("frame_pts"), into, 0.5);
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 20000)) << app->ErrText();
  RecordProperty("stalls_after_resume", std::to_string(Stats()["stalls"] - resumed.at("stalls")));

  // A step back: the movie shows the kept segments again from 10 s before (or from the
  // oldest kept).
  const std::size_t stepLog = app->ErrText().size();
  const double before = Stats()["frame_pts"];
  Key("comma");
  ASSERT_TRUE(AppLogged("timeshift: to ", 5000)) << app->ErrText();
  double to = -1;
  {
    const std::string log = app->ErrText();
    const auto at = log.find("movie: seek to ", stepLog);
    ASSERT_NE(at, std::string::npos) << log.substr(stepLog);
    ASSERT_EQ(std::sscanf(log.c_str() + at, "movie: seek to %lf", &to), 1);
  }
  EXPECT_LT(to, before);
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        const double pts = Stats()["frame_pts"];
        return pts >= to - 0.1 && pts <= to + 1.5;
      },
      10000, 20))
      << "sought to " << to << ", shows " << Stats()["frame_pts"];
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 20000)) << app->ErrText();

  // Live again: the live playlist plays.
  Key("g");
  ASSERT_TRUE(AppLogged("timeshift: ended; back to the live picture", 5000)) << app->ErrText();
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();

  // Paused, then another channel: the pause ends, the new channel plays live.
  const std::size_t changeLog = app->ErrText().size();
  Key("k");
  ASSERT_TRUE(AppLogged("timeshift: paused at", 5000)) << app->ErrText();
  const std::size_t boxFrom = box->OutLines().size();
  Key("2");
  EXPECT_TRUE(BoxSaw({"EV channel-request"}, 10000, boxFrom)) << app->ErrText();
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000)) << app->ErrText();
  EXPECT_NE(app->ErrText().find("timeshift: ended", changeLog), std::string::npos) << app->ErrText().substr(changeLog);
}

}  // namespace
