// zarnex under Xvfb against zarnex-boxsim: the live picture paused for a while and played
// on from the frame it stopped on, a step back, back to live, and a channel change while
// paused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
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
  // Where the window put the paused picture: the live movie's time, the stream point it
  // maps to, and the figures once the pipeline has come to rest.
  struct Paused {
    double movieAt = -1;
    double streamAt = -1;
    double estimateReplay = -1;  // how far the segment-start estimate lay before it
    double onScreen = -1;        // the stream point of the frame on the screen
    std::map<std::string, double> stats;
  };
  // segmentSeconds: the segments' length (the picture is within the newest two fetched).
  void PauseLive(Paused* p, double segmentSeconds) {
    const std::size_t pauseLog = app->ErrText().size();
    Key("k");
    ASSERT_TRUE(AppLogged("timeshift: paused at", 5000)) << app->ErrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the pipeline has come to rest
    p->stats = Stats();
    const std::string log = app->ErrText();
    const auto at = log.find("timeshift: the movie at ", pauseLog);
    ASSERT_NE(at, std::string::npos) << log.substr(pauseLog);
    ASSERT_EQ(std::sscanf(log.c_str() + at,
                          "timeshift: the movie at %lf s shows %lf s of the stream (%*d segments known; %lf",
                          &p->movieAt, &p->streamAt, &p->estimateReplay),
              3)
        << log.substr(at, 200);
    // The movie stopped within a frame or two of the time asked.
    EXPECT_NEAR(p->stats.at("frame_pts"), p->movieAt, 0.1);
    // The point lies in one of the two newest segments the live playlist named (the movie
    // fetched the newest and plays it or the one before): a point taken without the skipped
    // segments would lie whole segments before them.
    EXPECT_GE(p->estimateReplay, -0.05);
    EXPECT_LE(p->estimateReplay, 2 * segmentSeconds + 0.6);
    p->onScreen = p->streamAt + (p->stats.at("frame_pts") - p->movieAt);
    RecordProperty(m_tag + "paused_movie_time_s", std::to_string(p->movieAt));
    RecordProperty(m_tag + "paused_stream_point_s", std::to_string(p->onScreen));
    RecordProperty(m_tag + "segment_estimate_replay_s", std::to_string(p->estimateReplay));
  }
  // Play: the picture goes on from the frame it stopped on, the pause's length behind the
  // live edge: the first frame after the resume shows the stream point of the paused one.
  // (The look of the two is kept as a figure only: the test stream's mean colours repeat
  // too often to tell one frame from another.)
  void ResumeOnThePausedFrame(const Paused& p, double leastBehind, std::map<std::string, double>* first) {
    const std::size_t resumeLog = app->ErrText().size();
    Key("k");
    ASSERT_TRUE(AppLogged("timeshift: playing the kept segments", 5000)) << app->ErrText();
    const auto resumed = FirstFrameAfter(p.stats.at("frames"), 20000);
    ASSERT_FALSE(resumed.empty()) << app->ErrText();
    double from = -1, into = -1, behind = -1;
    const std::string log = app->ErrText();
    const auto at = log.find("timeshift: playing the kept segments from ", resumeLog);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(log.c_str() + at, "timeshift: playing the kept segments from %lf s (%lf s into them), %lf s",
                          &from, &into, &behind),
              3);
    EXPECT_GE(behind, leastBehind);
    // Play asks once more where the stopped live movie rests, and opens the kept playlist
    // there.
    double restMovieAt = -1, restAt = -1;
    const auto rest = log.find("timeshift: the movie at ", resumeLog);
    ASSERT_NE(rest, std::string::npos) << log.substr(resumeLog);
    ASSERT_EQ(std::sscanf(log.c_str() + rest, "timeshift: the movie at %lf s shows %lf s", &restMovieAt, &restAt), 2);
    EXPECT_NEAR(restMovieAt, p.stats.at("frame_pts"), 0.04) << "the movie rests on the frame on the screen";
    EXPECT_NEAR(from, restAt, 0.002) << "the kept playlist opens at the paused point";
    const double resumedAt = from - into + resumed.at("frame_pts");
    // Within a frame or two on a quiet machine (the figure is kept below); on a busy one
    // the first frame shown can be a few frames off. The fault this guards against, play
    // from the start of the segment before, replays more than a second.
    EXPECT_NEAR(resumedAt, p.onScreen, 0.4)
        << "paused on " << p.onScreen << " s of the stream, resumed on " << resumedAt;
    RecordProperty(m_tag + "resume_behind_live_s", std::to_string(behind));
    RecordProperty(m_tag + "resume_first_frame_pts_s", std::to_string(resumed.at("frame_pts")));
    RecordProperty(m_tag + "resume_replayed_s", std::to_string(p.onScreen - resumedAt));
    for (const char* key : {"luma", "red", "green", "blue"}) {
      RecordProperty(m_tag + "paused_" + key, std::to_string(p.stats.at(key)));
      RecordProperty(m_tag + "resumed_" + key, std::to_string(resumed.at(key)));
    }
    *first = resumed;
  }
  std::string m_tag;
};

TEST_F(TimeshiftE2E, PausePlayOnStepBackLiveAndAChannelChangeWhilePaused) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stats()["shown_s"] >= 4; }, 30000)) << app->ErrText();

  // Paused: no frame comes, however long the pause.
  Paused paused;
  ASSERT_NO_FATAL_FAILURE(PauseLive(&paused, 1));
  {
    // What seeking in the live movie alone could reach (a figure: its one-entry playlist).
    const std::string log = app->ErrText();
    const auto at = log.find("timeshift: the live movie");
    if (at != std::string::npos) RecordProperty("live_movie_seeking", log.substr(at, log.find('\n', at) - at));
  }
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const auto stillPaused = Stats();
  EXPECT_EQ(stillPaused.at("frames"), paused.stats.at("frames"));
  EXPECT_EQ(stillPaused.at("playing"), 0);

  std::map<std::string, double> resumed;
  ASSERT_NO_FATAL_FAILURE(ResumeOnThePausedFrame(paused, 10, &resumed));  // paused for 21 s
  RecordProperty("resume_first_frame_ms", std::to_string(resumed.at("first_frame_ms")));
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

  // The new channel's movie was opened anew (fast zap): its time begins at 0 on the first
  // segment named to it, and a pause there still resumes on the paused frame.
  const double shownBefore = Stats()["shown_s"];
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stats()["shown_s"] >= shownBefore + 3; }, 20000)) << app->ErrText();
  m_tag = "after_zap_";
  Paused afterZap;
  ASSERT_NO_FATAL_FAILURE(PauseLive(&afterZap, 1));
  EXPECT_GT(afterZap.streamAt, afterZap.movieAt + 20) << "the movie's time began again at the channel";
  // (Long enough for three segments after the paused one: the movie seeks in a live
  // playlist short of its last three segments only.)
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::map<std::string, double> resumedAfterZap;
  ASSERT_NO_FATAL_FAILURE(ResumeOnThePausedFrame(afterZap, 1, &resumedAfterZap));
}

}  // namespace

// Without fast zap the segments are 2 s long and the live playlist's first reload skips
// two of them (10000, then 10003): the paused frame is still the one resumed on.
TEST_F(TimeshiftE2E, ResumesOnThePausedFrameOnTwoSecondSegments) {
  m_tag = "two_s_";
  ASSERT_NO_FATAL_FAILURE(Start({"--fast-zap", "off"}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stats()["shown_s"] >= 5; }, 30000)) << app->ErrText();
  Paused paused;
  ASSERT_NO_FATAL_FAILURE(PauseLive(&paused, 2));
  EXPECT_GT(paused.streamAt, paused.movieAt + 3) << "the skipped segments lie before the picture";
  // Long enough that the paused point lies well before the kept playlist's last three
  // segments, where the movie does not seek (a busy machine writes them late too).
  std::this_thread::sleep_for(std::chrono::seconds(12));
  std::map<std::string, double> resumed;
  ASSERT_NO_FATAL_FAILURE(ResumeOnThePausedFrame(paused, 4, &resumed));
}
