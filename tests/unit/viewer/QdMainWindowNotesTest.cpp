// The window controller's marks and notes over the picture, and the wheel: the recording
// mark follows the recording and not the panels, a snapshot names its file for a few
// seconds, the first run's hint shows once, the wheel sets the volume while playing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakePorts.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

class Notes : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    controller->setPictureNotes(&notes, times);
    controller->setCapture(&recorder, &snapshots);
    log.clear();
  }
  void TearDown() override {
    if (controller) controller->setCapture(nullptr, nullptr);
  }
  Lines NoteLines() const { return log.with("notes."); }
  // The newest timer that lasts so long.
  std::size_t TimerOf(std::chrono::milliseconds interval) const {
    for (std::size_t i = timers.timers.size(); i-- > 0;) {
      if (timers.timers[i]->interval == interval && timers.timers[i]->valid) return i;
    }
    ADD_FAILURE() << "no timer of " << interval.count() << " ms";
    return 0;
  }

  PictureNoteTimes times{std::chrono::milliseconds(4000), std::chrono::milliseconds(10000)};
  FakePictureNotes notes{log};
  FakeRecorder recorder{log};
  FakeSnapshots snapshots{log};
};

const char* const kMarkOn = "notes.mark 1 <strRecMark> <strRecMarkName>";
const char* const kMarkOff = "notes.mark 0 <strRecMark> <strRecMarkName>";

TEST_F(Notes, TheRecordMarkStaysWhileThePanelsHideAndGoesWithTheRecording) {
  const struct {
    const char* what;
    std::function<void(QdMainWindow&)> end;
  } cases[] = {
      {"record key again", [](QdMainWindow& w) { w.onKeyDown('r'); }},
      {"stop key", [](QdMainWindow& w) { w.OnButtonClicked(button::kStop); }},
      {"lost link", [](QdMainWindow& w) { w.handleNetNotify(0x2020); }},
      {"window closed", [](QdMainWindow& w) { w.windowShouldClose(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    LoggedIn(3);
    controller->OnButtonClicked(button::kRecord);
    EXPECT_EQ(NoteLines(), Lines{kMarkOn});
    // The pointer leaves the panels and they hide: the mark stays.
    log.clear();
    controller->handleUserNotify(usermsg::kPointerElsewhere);
    for (int i = 0; i < 8; ++i) Tick();
    EXPECT_FALSE(log.with("window.fade").empty());
    EXPECT_TRUE(NoteLines().empty());
    c.end(*controller);
    EXPECT_EQ(NoteLines(), Lines{kMarkOff});
  }
  // Not playing: no recording starts, no mark.
  TearDown();
  SetUp();
  LoggedIn(3, false);
  controller->OnButtonClicked(button::kRecord);
  EXPECT_TRUE(NoteLines().empty());
}

TEST_F(Notes, ASnapshotNamesItsFileForAFewSeconds) {
  LoggedIn(3);
  ASSERT_TRUE(controller->takeSnapshot("/tmp/pictures/first.png"));
  EXPECT_EQ(NoteLines(), Lines{"notes.note <strSnapshotNote> first.png"});
  const std::size_t first = TimerOf(times.snapshot);
  // A second one replaces the note and its time starts again.
  ASSERT_TRUE(controller->takeSnapshot("/tmp/pictures/second.png"));
  EXPECT_FALSE(timers.timers[first]->valid);
  log.clear();
  timers.fire(TimerOf(times.snapshot));
  EXPECT_EQ(NoteLines(), Lines{"notes.hide"});
  // One that fails says so and shows no note.
  log.clear();
  snapshots.error = "no picture";
  EXPECT_FALSE(controller->takeSnapshot("/tmp/pictures/third.png"));
  EXPECT_TRUE(NoteLines().empty());
  EXPECT_EQ(Alerts(), Lines{"alert strSnapshotFailed"});
}

TEST_F(Notes, TheFirstRunHintShowsOnceWhenThePictureFirstPlays) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    TearDown();
    SetUp();
    int told = 0;
    controller->setFirstRunHint(pending, [&told] { ++told; });
    LoggedIn(3, false);
    EXPECT_TRUE(NoteLines().empty());  // not over the login
    controller->handleNetNotify(0x2050);
    const Lines hint{"notes.note <strFirstRunHint>"};
    EXPECT_EQ(NoteLines(), pending ? hint : Lines{});
    EXPECT_EQ(told, pending ? 1 : 0);
    if (pending) {
      log.clear();
      timers.fire(TimerOf(times.hint));
      EXPECT_EQ(NoteLines(), Lines{"notes.hide"});
    }
    // Stopped and playing again: not again.
    controller->OnButtonClicked(button::kStop);
    LoggedIn(3, false);
    controller->handleNetNotify(0x2050);
    EXPECT_TRUE(log.with("notes.note").empty());
    EXPECT_EQ(told, pending ? 1 : 0);
  }
}

TEST_F(Notes, TheWheelSetsTheVolumeWhilePlaying) {
  const struct {
    bool play;
    double start;
    std::vector<int> deltas;
    double want;
    Lines movie;
  } cases[] = {
      {true, 50, {120}, 55, {"movie.setVolume 55"}},
      {true, 50, {-120, -120}, 40, {"movie.setVolume 45", "movie.setVolume 40"}},
      {true, 97, {120, 120}, 100, {"movie.setVolume 100"}},
      {true, 50, {60}, 50, {}},
      {false, 50, {120}, 50, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << &c - cases);
    TearDown();
    SetUp();
    LoggedIn(3, c.play);
    controller->setVolumeLevel(c.start);
    log.clear();
    for (int d : c.deltas) controller->wheelTurned(d);
    EXPECT_EQ(controller->volumeLevel(), c.want);  // what the volume window and MPRIS show
    EXPECT_EQ(log.with("movie.setVolume"), c.movie);
    if (!c.movie.empty()) {
      EXPECT_EQ(log.with("window.volume ").back(), "window.volume " + S(int(c.want)));
    }
  }
}

}  // namespace
}  // namespace viewer::test
