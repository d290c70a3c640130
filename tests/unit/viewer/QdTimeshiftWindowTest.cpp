// The window's pause of the live picture: the keys, the tool bar's and MPRIS's codes, what
// the movie and the store are told, the tick's buffering rule leaving a pause alone, and
// the ends (a channel change, a logout, a full disk while paused).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

class TimeshiftWindow : public ControllerTest {
 protected:
  void SetUp() override {
    settings.timeshift.enabled = true;
    settings.timeshift.keepSeconds = 600;
    ControllerTest::SetUp();
    LoggedIn(3);
    movie.state = kLoadStatePlayable;
    session.picture = 100;
    session.holdAnswer = {true, 98, 101, 0};
  }
  // The movie's and store's calls and what the window shows of the timeshift.
  Lines Calls() const {
    Lines out;
    for (const auto& l : log.lines) {
      if (l.rfind("movie.", 0) == 0 || l.rfind("ts.", 0) == 0 || l.rfind("window.timeshift", 0) == 0) {
        if (l.rfind("movie.setVolume", 0) != 0) out.push_back(l);
      }
    }
    return out;
  }
  // A tick with the segmenter at written seconds and the store's live edge with it.
  void TickAt(double written) {
    session.writtenMs = written * 1000;
    if (session.kept.active) session.kept.live = written;
    Tick();
  }
};

TEST_F(TimeshiftWindow, PauseHoldsThePictureAndPlayGoesOnFromThePausedPoint) {
  struct Case {
    const char* what;
    int key;
  } cases[] = {{"the K key", 'k'}, {"the media key", key::kMediaPlayPause}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_TRUE(controller->onKeyDown(c.key));
    EXPECT_EQ(Calls(),
              (Lines{"ts.hold 100 keep=600", "movie.stop", "window.timeshift <strTimeshiftPaused> -0:01 (paused)"}));
    EXPECT_EQ(controller->timeshift().mode(), TimeshiftMode::Paused);
    log.clear();
    // 30 s on, far more than 10 s buffered: the buffering rule does not play the movie.
    movie.current = 20;
    for (int t = 1; t <= 30; ++t) TickAt(101 + t);
    EXPECT_TRUE(log.with("movie.").empty()) << log.with("movie.")[0];
    EXPECT_TRUE(log.has("window.timeshift <strTimeshiftPaused> -0:31 (paused)"));
    log.clear();
    movie.current = 0;
    movie.state = 0;  // a movie just opened
    EXPECT_TRUE(controller->onKeyDown(c.key));
    // The kept playlist opens; once it can play it seeks 2 s in (100 s of a playlist from 98 s).
    EXPECT_EQ(Calls(), (Lines{"movie.open http://127.0.0.1:8080/timeshift.m3u8",
                              "window.timeshift <strTimeshiftBehind> -0:33"}));
    log.clear();
    movie.state = kLoadStatePlayable;
    controller->movieLoadStateChanged(kLoadStatePlayable);
    EXPECT_EQ(Calls(), (Lines{"movie.seek 20ds", "movie.play"}));
    log.clear();
    movie.current = 5;  // 103 s
    TickAt(132);
    EXPECT_TRUE(log.has("window.timeshift <strTimeshiftBehind> -0:29"));
    EXPECT_TRUE(log.with("movie.").empty());
  }
}

TEST_F(TimeshiftWindow, StepsBackAndForwardAndLive) {
  controller->onKeyDown('k');
  TickAt(160);
  controller->onKeyDown('k');
  movie.state = kLoadStatePlayable;
  controller->movieLoadStateChanged(kLoadStatePlayable);
  movie.current = 20;  // 118 s
  log.clear();
  const struct {
    int key;
    double movieAt;
    Lines calls;
  } steps[] = {
      {',', 20, {"movie.seek 100ds", "movie.play", "window.timeshift <strTimeshiftBehind> -0:42"}},
      {',', 2, {"movie.seek 0ds", "movie.play", "window.timeshift <strTimeshiftBehind> -1:00"}},  // the oldest kept
      {'.', 30, {"movie.seek 400ds", "movie.play", "window.timeshift <strTimeshiftBehind> -0:32"}},
      {'.', 52, {"ts.end", "movie.open http://127.0.0.1:8080/index2.m3u8", "window.timeshift "}},
      {'.', 0, {}},  // live: nothing to step
      {',', 0, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    movie.current = s.movieAt;
    movie.state = kLoadStatePlayable;
    if (s.key == '.' && s.movieAt == 52) movie.state = 0;  // the live movie it opens is not playable yet
    EXPECT_TRUE(controller->onKeyDown(s.key));
    EXPECT_EQ(Calls(), s.calls);
    log.clear();
  }
  // The live key from a pause; the keys the key table gives no action keep none, and the
  // arrows still set the volume.
  controller->onKeyDown('k');
  log.clear();
  for (int k : {key::kSpace, key::kReturn, key::kEnter}) EXPECT_TRUE(controller->onKeyDown(k));
  EXPECT_TRUE(Calls().empty());
  controller->onKeyDown(key::kLeftArrow);
  EXPECT_EQ(log.with("movie.setVolume").size(), 1U);
  log.clear();
  movie.state = 0;
  EXPECT_TRUE(controller->onKeyDown('g'));
  EXPECT_EQ(Calls(), (Lines{"ts.end", "movie.open http://127.0.0.1:8080/index2.m3u8", "window.timeshift "}));
}

TEST_F(TimeshiftWindow, TheToolBarAndMprisCodes) {
  const struct {
    int code;
    TimeshiftMode after;
  } steps[] = {
      {button::kPlay, TimeshiftMode::Live},  // live already
      {button::kPause, TimeshiftMode::Paused},     {button::kPause, TimeshiftMode::Paused},
      {button::kPlay, TimeshiftMode::Behind},      {button::kPausePlay, TimeshiftMode::Paused},
      {button::kPausePlay, TimeshiftMode::Behind}, {button::kLive, TimeshiftMode::Live},
      {button::kPausePlay, TimeshiftMode::Paused},
  };
  for (const auto& s : steps) {
    controller->OnButtonClicked(s.code);
    EXPECT_EQ(controller->timeshift().mode(), s.after) << std::hex << s.code;
  }
  EXPECT_EQ(log.with("ts.hold").size(), 2U);
}

TEST_F(TimeshiftWindow, AChannelChangeOrALogoutEndsIt) {
  controller->onKeyDown('k');
  log.clear();
  movie.state = 0;
  controller->handleNetNotify(NET_SET_CHANNEL_SUCCEEDED);
  EXPECT_EQ(Calls(), (Lines{"ts.end", "movie.open http://127.0.0.1:8080/index2.m3u8", "window.timeshift "}));
  movie.state = kLoadStatePlayable;
  EXPECT_FALSE(controller->timeshift().active());

  controller->onKeyDown('k');
  log.clear();
  controller->OnButtonClicked(button::kStop);
  EXPECT_EQ(log.with("ts.end"), (Lines{"ts.end"}));
  EXPECT_TRUE(log.with("movie.open").empty());
  EXPECT_FALSE(controller->timeshift().active());
  EXPECT_FALSE(session.recentKept);
}

// Without the front end's word (zarnex-cli) nothing pauses, and the store keeps nothing
// past its fetch.
TEST_F(ControllerTest, OffUnlessTheFrontEndTurnsItOn) {
  LoggedIn(3);
  movie.state = kLoadStatePlayable;
  session.holdAnswer = {true, 98, 101, 0};
  EXPECT_FALSE(session.recentKept);
  for (int k : {int{'k'}, key::kMediaPlayPause, key::kMediaPause}) controller->onKeyDown(k);
  controller->OnButtonClicked(button::kPause);
  EXPECT_FALSE(controller->timeshift().active());
  EXPECT_TRUE(log.with("ts.").empty());
  EXPECT_TRUE(log.with("movie.stop").empty());
}

TEST_F(TimeshiftWindow, NothingToKeepYetPlaysOn) {
  session.holdAnswer = {};
  controller->onKeyDown('k');
  EXPECT_FALSE(controller->timeshift().active());
  EXPECT_TRUE(log.with("movie.stop").empty());
}

TEST_F(TimeshiftWindow, TheOldestGoingIsToldAndAFullDiskDropsTheOldestNotThePicture) {
  controller->onKeyDown('k');
  log.clear();
  session.kept.from = 104;
  session.kept.moved = 3;
  TickAt(700);
  EXPECT_TRUE(log.has("window.timeshift <strTimeshiftPaused> -9:56\n<strTimeshiftTrimmed> (paused)"));
  EXPECT_TRUE(log.with("movie.").empty());
}

TEST_F(TimeshiftWindow, ARecordingStartsFromThePausedPoint) {
  FakeRecorder recorder{log};
  controller->setCapture(&recorder, nullptr);
  controller->onKeyDown('r');
  EXPECT_EQ(log.with("recorder."), (Lines{"recorder.start"}));  // live: from now on
  controller->onKeyDown('r');
  controller->onKeyDown('k');
  log.clear();
  controller->onKeyDown('r');
  EXPECT_EQ(log.with("ts.segments"), (Lines{"ts.segments 100"}));
  EXPECT_EQ(log.with("recorder."), (Lines{"recorder.startFrom 10049 10050 10051", "recorder.start"}));
  controller->setCapture(nullptr, nullptr);
}

// The paused point is where the live movie stands: the store is asked with the movie's
// time, and it counts the movie's time from each open of the live playlist.
TEST_F(TimeshiftWindow, ThePausedPointIsTheLiveMoviesTime) {
  movie.current = 37.25;
  controller->onKeyDown('k');
  EXPECT_DOUBLE_EQ(session.pictureAskedAt, 37.25);
  // Play asks again where the stopped movie came to rest, and goes on from there.
  movie.current = 37.3;
  session.picture = 100.2;
  movie.state = 0;
  controller->onKeyDown('k');
  EXPECT_DOUBLE_EQ(session.pictureAskedAt, 37.3);
  movie.state = kLoadStatePlayable;
  log.clear();
  controller->movieLoadStateChanged(kLoadStatePlayable);
  EXPECT_EQ(Calls(), (Lines{"movie.seek 22ds", "movie.play"}));  // 100.2 s of a playlist from 98 s
  controller->onKeyDown('g');
  EXPECT_EQ(log.with("session.entryMovieOpened").size(), 1U);
  // The kept playlist's movie is not the live one.
  log.clear();
  controller->onKeyDown('k');
  controller->onKeyDown('k');
  EXPECT_TRUE(log.has("movie.open http://127.0.0.1:8080/timeshift.m3u8"));
  EXPECT_TRUE(log.with("session.entryMovieOpened").empty());
}

// Paused far past the kept time, the oldest goes with every segment: the notice comes up
// once, for a few seconds, not for the whole pause.
TEST_F(TimeshiftWindow, TheKeptTimesNoticeIsShort) {
  controller->onKeyDown('k');
  log.clear();
  int shown = 0;
  for (int t = 0; t < 30; ++t) {
    if (t % 2 == 0) {
      session.kept.from += 2;
      ++session.kept.moved;
    }
    TickAt(700 + t);
    if (!log.with("window.timeshift").empty() &&
        log.with("window.timeshift").back().find("<strTimeshiftTrimmed>") != std::string::npos) {
      ++shown;
    }
    log.clear();
  }
  EXPECT_EQ(shown, 4);
}

// Behind live the movie plays the kept playlist whatever the buffering rule says; a picture
// that stands still there is opened again at the point it stands, and the window says so.
// Paused, a still picture is the user's.
TEST_F(TimeshiftWindow, AFrozenPictureBehindLiveOpensTheKeptPlaylistAgainWhereItStands) {
  movie.frames = 300;
  controller->onKeyDown('k');
  for (int t = 1; t <= 8; ++t) TickAt(101 + 2 * t);
  EXPECT_TRUE(log.with("movie.open").empty()) << "paused: the picture stands on purpose";
  controller->onKeyDown('k');
  movie.state = kLoadStatePlayable;
  controller->movieLoadStateChanged(kLoadStatePlayable);
  movie.current = 4;
  movie.frames += 120;
  TickAt(120);
  log.clear();
  // The movie stands at 12 s of the kept playlist (110 s of the stream) while segments come.
  movie.current = 12;
  movie.state = 0;  // the movie it opens is not playable at once
  for (int t = 1; t <= 6 && log.with("movie.open").empty(); ++t) TickAt(120 + 2 * t);
  EXPECT_EQ(log.with("movie.open"), (Lines{"movie.open http://127.0.0.1:8080/timeshift.m3u8"}));
  EXPECT_TRUE(log.has("window.status <strPictureReopen>"));
  EXPECT_TRUE(log.with("ts.end").empty());
  EXPECT_EQ(controller->timeshift().mode(), TimeshiftMode::Behind);
  log.clear();
  movie.current = 0;
  movie.state = kLoadStatePlayable;
  controller->movieLoadStateChanged(kLoadStatePlayable);
  EXPECT_EQ(Calls(), (Lines{"movie.seek 120ds", "movie.play"}));
}

class TimeshiftDisk : public TimeshiftWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.Made());
    settings.sessionDirLowBytes = std::numeric_limits<std::uint64_t>::max();  // any disk is "full"
    settings.timeshift.enabled = true;
    settings.timeshift.keepSeconds = 600;
    ControllerTest::SetUp();
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    CopyField(pm.dir, tmp.Path());
    controller->startLogin(pm, 3);
    controller->handleNetNotify(NET_LOGIN_OK);
    controller->handleNetNotify(NET_START_PLAY);
    movie.state = kLoadStatePlayable;
    session.picture = 100;
    session.holdAnswer = {true, 98, 101, 0};
    log.clear();
  }
  void Check() {
    for (std::size_t i = 1; i < timers.timers.size(); ++i) {
      if (timers.timers[i]->valid && timers.timers[i]->repeat &&
          timers.timers[i]->interval == settings.sessionDirCheck) {
        timers.fire(i);
        return;
      }
    }
    ADD_FAILURE() << "no watch of the session directory";
  }
  testsupport::TempDir tmp{"zarnex-timeshift", ::testing::TempDir()};
};

TEST_F(TimeshiftDisk, AFullDiskWhilePausedDropsTheOldestKept) {
  EXPECT_TRUE(session.recentKept);
  controller->onKeyDown('k');
  log.clear();
  session.kept.live = 200;
  // The disk stays full: a look lets 16 of the oldest go, the next 16 more.
  Check();
  Check();
  EXPECT_EQ(log.with("ts.dropOldest").size(), 32U);
  EXPECT_EQ(session.kept.from, 98 + 64);
  EXPECT_TRUE(Alerts().empty());
  TickAt(200);
  EXPECT_TRUE(log.has("window.timeshift <strTimeshiftPaused> -0:38\n<strTimeshiftTrimmed> (paused)"));
  // Only the newest left: the full disk is told.
  session.kept.from = 199;
  Check();
  EXPECT_EQ(Alerts().size(), 1U);
  // Live again, a full disk is told as before (once each time it fills up).
  controller->onKeyDown('g');
  log.clear();
  Check();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_TRUE(log.with("ts.dropOldest").empty());
}

}  // namespace
}  // namespace viewer::test
