// The standing picture: when a picture that should move counts as standing, and what the
// window shows and tells the desktop then.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakePorts.h"
#include "viewer/QdPictureFlow.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

struct Step {
  bool expected;
  std::int64_t frames;
};

// One letter a tick: . nothing changes, S stands from now on, F frames again, E ended.
std::string Changes(const std::vector<Step>& steps, PictureFlowSettings settings = {}) {
  PictureFlow flow(settings);
  std::string out;
  for (const Step& s : steps) {
    switch (flow.tick({s.expected, s.frames})) {
      case FlowChange::None:
        out += '.';
        break;
      case FlowChange::Stalled:
        out += 'S';
        break;
      case FlowChange::Flowing:
        out += 'F';
        break;
      case FlowChange::Ended:
        out += 'E';
        break;
    }
  }
  return out;
}

TEST(PictureFlow, WhenAPictureStands) {
  PictureFlowSettings twoTicks;
  twoTicks.stalledAfterTicks = 2;
  PictureFlowSettings never;
  never.stalledAfterTicks = -1;
  const struct {
    const char* what;
    std::vector<Step> steps;
    PictureFlowSettings settings;
    const char* changes;
  } cases[] = {
      {"frames come", {{true, 10}, {true, 40}, {true, 70}, {true, 100}}, {}, "...."},
      // A tick (a second) without a new frame: standing, told once; frames again end it.
      {"frames stop, then come again", {{true, 10}, {true, 40}, {true, 40}, {true, 40}, {true, 70}}, {}, "..S.F"},
      {"a movie that never shows a frame", {{true, 0}, {true, 0}, {true, 0}}, {}, ".S."},
      // Paused by the user, stopped, reconnecting: it stands on purpose.
      {"nothing expected", {{false, 10}, {false, 10}, {false, 10}}, {}, "..."},
      {"paused while standing, then played on",
       {{true, 10}, {true, 10}, {false, 10}, {false, 10}, {true, 10}, {true, 10}},
       {},
       ".SE..S"},
      {"frames moving while nothing is expected are no news",
       {{true, 10}, {false, 20}, {true, 30}, {true, 60}},
       {},
       "...."},
      {"the movie cannot tell its frames", {{true, -1}, {true, -1}, {true, -1}}, {}, "..."},
      {"two ticks asked for", {{true, 10}, {true, 10}, {true, 10}, {true, 10}, {true, 11}}, twoTicks, "..S.F"},
      {"turned off", {{true, 10}, {true, 10}, {true, 10}}, never, "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Changes(c.steps, c.settings), c.changes) << c.what;
  }
}

class StandingPicture : public ControllerTest {
 protected:
  // Playing from a login, frames at the sink, judged from this tick on.
  void Playing() {
    settings.timeshift.enabled = true;
    SetUp();
    LoggedIn(3);
    movie.state = kLoadStatePlayable;
    controller->movieRateChanged(1);  // the movie plays: the status goes
    session.picture = 100;            // what a pause of the live picture holds
    session.holdAnswer = {true, 98, 101, 0};
    movie.frames = 300;
    session.writtenMs = 2000;
    Tick();
    ASSERT_TRUE(controller->pictureMoving());
    log.clear();
  }
  Lines Status() const {
    Lines out;
    for (const auto& l : log.lines) {
      if (l.rfind("window.status", 0) == 0 || l.rfind("window.showStatus", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

// Whatever holds the picture (the box sends nothing, the buffering rule holds the movie),
// a tick without a new frame puts up the spinner with "Buffering…" once and the desktop
// sees a paused player; new frames take both back.
TEST_F(StandingPicture, ShowsTheSpinnerAndAPausedPlayerUntilFramesComeAgain) {
  const struct {
    const char* what;
    std::function<void()> hold;
  } cases[] = {
      {"the box sends nothing", [] {}},
      {"the buffering rule holds the movie",
       [this] {
         session.writtenMs = 13000;  // more than 10 s ahead: the rule plays
         movie.frames += 30;
         Tick();
         session.writtenMs = 14000;  // then 8 s or less: it stops the movie
         movie.current = 7;
         movie.frames += 30;
         Tick();
         EXPECT_TRUE(log.has("movie.stop"));
         log.clear();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Playing());
    c.hold();
    Tick();
    EXPECT_EQ(Status(), (Lines{"window.status <strInitBuffer>", "window.showStatus 1"}));
    EXPECT_TRUE(controller->pictureStalled());
    EXPECT_FALSE(controller->pictureMoving());
    log.clear();
    Tick();
    Tick();
    EXPECT_TRUE(Status().empty());
    movie.frames += 30;
    Tick();
    EXPECT_EQ(Status(), (Lines{"window.showStatus 0"}));
    EXPECT_FALSE(controller->pictureStalled());
  }
}

// The status is the standing picture's only while nobody else has put up their own: a
// pause by the user takes the spinner down, a reconnect keeps its text.
TEST_F(StandingPicture, WhatEndsItAndWhoseStatusStays) {
  const struct {
    const char* what;
    std::function<void(QdMainWindow&)> end;
    Lines status;  // from the end on, over two ticks
    bool stalled;
  } cases[] = {
      {"the user pauses", [](QdMainWindow& c) { c.pausePicture(); }, {"window.showStatus 0"}, false},
      {"the link is lost, reconnecting",
       [](QdMainWindow& c) {
         c.setReconnect(true);
         c.handleNetNotify(0x2020);
       },
       {"window.status <strReconnecting>", "window.showStatus 1"},
       false},
      {"the movie shows the status of its own, the stand goes on",
       [](QdMainWindow& c) { c.movieRateChanged(1); },
       {"window.showStatus 0", "window.status <strInitBuffer>", "window.showStatus 1"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Playing());
    Tick();
    ASSERT_TRUE(controller->pictureStalled());
    log.clear();
    c.end(*controller);
    Tick();
    Tick();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(controller->pictureStalled(), c.stalled);
  }
}

}  // namespace
}  // namespace viewer::test
