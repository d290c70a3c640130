// Pausing and rewinding the live picture: the model as scripts of steps, each with the
// action it must answer and where the picture stands afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/QdTimeshift.h"

namespace viewer {
namespace {

using Kind = TimeshiftAction::Kind;

// One row of a script: the call to make with its arguments first, then what must hold after it.
// Each default is the quiet outcome, no action and Live with nothing behind, so a row spells out
// its fields only as far as the last one that differs.
struct Step {
  enum class Do { PauseLive, Pause, Play, Toggle, Back, Forward, Live, Opened, Tick, End, Reopen, Settle } what;
  // The clock differs by step. PauseLive, Settle and Opened give stream seconds, Opened's being
  // the point at which the opened playlist starts; the steps made while behind give the movie's
  // own time, counted from that start.
  double movie = 0;  // the movie's current time (the paused point for PauseLive/Toggle)
  KeptRange kept{};  // PauseLive, Toggle, Tick
  Kind kind = Kind::None;
  double target = -1;  // checked when not negative
  bool trimmed = false;
  TimeshiftMode mode = TimeshiftMode::Live;
  double behind = 0;  // behind the live edge afterwards, at the step's movie time
};

// A range that holds something, its first field true. A plain KeptRange{} stands for a store with
// nothing to offer. `moved` is a running figure: a later row that repeats it reports no new trim.
KeptRange Kept(double from, double live, int moved = 0) { return {true, from, live, moved}; }

// Plays the rows in order on a single Timeshift, so each row starts from the state the earlier
// ones left, and inserting or reordering rows changes the expected numbers after them. The
// settings fix those numbers too: steps are 10 s long, and a step forward to within 6 s of the
// edge goes live.
void Script(const char* name, const std::vector<Step>& steps) {
  SCOPED_TRACE(name);
  Timeshift t{TimeshiftSettings{true, 1800, 10, 6}};
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    // Opened, End and Settle return nothing, so for them this default action is what gets compared
    // with the row's kind and trimmed.
    TimeshiftAction a;
    switch (s.what) {
      case Step::Do::PauseLive:
        a = t.pauseLive(s.movie, s.kept);
        break;
      case Step::Do::Pause:
        a = t.pause(s.movie);
        break;
      case Step::Do::Play:
        a = t.play();
        break;
      case Step::Do::Toggle:
        // The one time serves as both the live point and the movie's own time; the mode the model
        // is in decides which of them counts.
        a = t.toggle(s.movie, s.kept, s.movie);
        break;
      case Step::Do::Back:
        a = t.stepBack(s.movie);
        break;
      case Step::Do::Forward:
        a = t.stepForward(s.movie);
        break;
      case Step::Do::Live:
        a = t.live();
        break;
      case Step::Do::Opened:
        t.opened(s.movie);
        break;
      case Step::Do::Tick:
        a = t.tick(s.kept, s.movie);
        break;
      case Step::Do::End:
        t.end();
        break;
      case Step::Do::Reopen:
        a = t.reopen(s.movie);
        break;
      case Step::Do::Settle:
        t.settle(s.movie);
        break;
    }
    EXPECT_EQ(a.kind, s.kind);
    // A negative target in a row leaves the action's target unchecked.
    if (s.target >= 0) {
      EXPECT_DOUBLE_EQ(a.target, s.target);
    }
    EXPECT_EQ(a.trimmed, s.trimmed);
    EXPECT_EQ(t.mode(), s.mode);
    // After Opened the row's time is the playlist's start, while the new movie itself stands at 0.
    // For the other steps the row's time is used even if the action asks for a seek, since the
    // script never carries the seek out.
    EXPECT_DOUBLE_EQ(t.behind(s.what == Step::Do::Opened ? 0 : s.movie), s.behind);
  }
}

using D = Step::Do;
using M = TimeshiftMode;

TEST(Timeshift, PauseAndPlayResumeWherePaused) {
  // Opening the kept playlist changes what movie time means: it now counts from stream second 98.
  // With the edge at 131, the pause at 100 is 31 s behind, but a movie at 0 is 33 s behind until
  // it seeks to its target. At 2.5 with the edge at 133 the picture stands at 100.5, so 32.5 s
  // behind.
  Script("pause at 100 s, 30 s pass, play: the kept playlist opens at the paused point",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Tick, 0, Kept(98, 131), Kind::None, -1, false, M::Paused, 31},
             {D::Play, 0, {}, Kind::Open, 100, false, M::Behind, 33},  // movie at 0 on a playlist from 0
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 33},
             {D::Tick, 2.5, Kept(98, 133), Kind::None, -1, false, M::Behind, 32.5},
             // Paused again while behind: the same movie holds and plays on.
             {D::Pause, 12, {}, Kind::Pause, -1, false, M::Paused, 23},
             {D::Tick, 12, Kept(98, 143), Kind::None, -1, false, M::Paused, 33},
             {D::Play, 12, {}, Kind::Play, -1, false, M::Behind, 33},
         });
  // Settle moves the paused point from 100 to 100.5, which halves the distance to the edge at 101
  // and becomes the target of the next Open.
  Script("the live movie came to rest a frame later: play goes on from that frame",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Settle, 100.5, {}, Kind::None, -1, false, M::Paused, 0.5},
             {D::Play, 0, {}, Kind::Open, 100.5, false, M::Behind, 3},
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 3},
             // Only the live movie's rest counts: paused again behind, the point is the movie's.
             {D::Tick, 2, Kept(98, 120), Kind::None, -1, false, M::Behind, 20},
             {D::Pause, 2, {}, Kind::Pause, -1, false, M::Paused, 20},
             {D::Settle, 110, {}, Kind::None, -1, false, M::Paused, 20},
         });
  // The range handed to a toggle is taken in only when it pauses the live picture. The later rows
  // pass an edge of 60, yet the distances still count from 52: 52 - 48 = 4, then 52 - (48 + 2) =
  // 2.
  Script("one key pauses and plays", {
                                         {D::Toggle, 50, Kept(48, 52), Kind::Pause, -1, false, M::Paused, 2},
                                         {D::Toggle, 0, Kept(48, 60), Kind::Open, 50, false, M::Behind, 4},
                                         {D::Opened, 48, {}, Kind::None, -1, false, M::Behind, 4},
                                         {D::Toggle, 2, Kept(48, 60), Kind::Pause, -1, false, M::Paused, 2},
                                     });
  // The refused pause leaves the model Live, so the play after it has nothing to resume.
  Script("a store that could not hold (no finished segment yet): no pause",
         {
             {D::PauseLive, 3, KeptRange{}, Kind::None, -1, false, M::Live, 0},
             {D::Play, 0, {}, Kind::None, -1, false, M::Live, 0},
         });
}

TEST(Timeshift, StepsStayWithinWhatIsKept) {
  // Targets are stream seconds. From the pause at 100 a step back would reach 90 and is held at
  // 98. At movie time 20 the picture stands at 118, so forward seeks to 128, while the distance is
  // still taken at 118: 161 - 118 = 43. Forward to 148 stays a seek, being below 155.
  Script("back and forward, clamped to the oldest kept; forward onto the edge is live",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Tick, 0, Kept(98, 161), Kind::None, -1, false, M::Paused, 61},
             // A step back from the pause opens the kept playlist there.
             {D::Back, 0, {}, Kind::Open, 98, false, M::Behind, 63},
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 63},
             {D::Forward, 20, {}, Kind::Seek, 128, false, M::Behind, 43},
             {D::Back, 30, {}, Kind::Seek, 118, false, M::Behind, 33},
             {D::Forward, 40, {}, Kind::Seek, 148, false, M::Behind, 23},
             {D::Forward, 50, {}, Kind::Live, -1, false, M::Live, 0},  // 158 > 161 - 6
             {D::Back, 0, {}, Kind::None, -1, false, M::Live, 0},
             {D::Forward, 0, {}, Kind::None, -1, false, M::Live, 0},
         });
  // The second press finds the model already live and asks for nothing, so the live movie is not
  // opened twice.
  Script("the live key from a pause and from behind",
         {
             {D::PauseLive, 10, Kept(8, 12), Kind::Pause, -1, false, M::Paused, 2},
             {D::Live, 0, {}, Kind::Live, -1, false, M::Live, 0},
             {D::Live, 0, {}, Kind::None, -1, false, M::Live, 0},
         });
}

TEST(Timeshift, TheKeptTimeMovesThePausedPointOn) {
  // The oldest kept second passes the paused 100 and carries it to 102, reported as trimmed on
  // that tick alone. The next tick repeats the same moved figure and only the edge grows, to 1903
  // - 102 = 1801. Play then opens at the moved point.
  Script("the oldest go while paused: told, the paused point follows",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Tick, 0, Kept(98, 1898), Kind::None, -1, false, M::Paused, 1798},
             {D::Tick, 0, Kept(102, 1902, 2), Kind::None, -1, true, M::Paused, 1800},
             {D::Tick, 0, Kept(102, 1903, 2), Kind::None, -1, false, M::Paused, 1801},
             {D::Play, 0, {}, Kind::Open, 102, false, M::Behind, 1801},
         });
  // Movie time 3 is stream second 101, now older than the oldest kept 104, so a seek is needed,
  // where a pause would only shift its point. The playlist's start stays 98 until another is
  // opened, hence 140 - 101 = 39.
  Script("behind, the segments under the picture went (a full disk): on from the oldest kept",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Play, 0, {}, Kind::Open, 100, false, M::Behind, 3},
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 3},
             {D::Tick, 3, Kept(104, 140, 3), Kind::Seek, 104, true, M::Behind, 39},
         });
  // Here the model leaves the pause by itself, so it must hand out a Live action for the caller to
  // carry out.
  Script("the store holds nothing any more (its run ended): live",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Tick, 0, KeptRange{}, Kind::Live, -1, false, M::Live, 0},
         });
  // After End the model ignores a tick even with a full range, so a late timer cannot bring the
  // pause back.
  Script("a channel change or a logout ends it without an action",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::End, 0, {}, Kind::None, -1, false, M::Live, 0},
             {D::Tick, 0, Kept(98, 150), Kind::None, -1, false, M::Live, 0},
         });
}

TEST(Timeshift, APictureStandingStillBehindLiveOpensTheKeptPlaylistWhereItStands) {
  // The target is the playlist's start plus the frozen time, 98 + 12 = 110. Once the new movie is
  // opened it stands at 0, so the distance jumps to 130 - 98 = 32 until its seek is done.
  Script("frozen at 12 s into the kept playlist: opened again at that point, and on from there",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Play, 0, {}, Kind::Open, 100, false, M::Behind, 3},
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 3},
             {D::Tick, 12, Kept(98, 130), Kind::None, -1, false, M::Behind, 20},
             {D::Reopen, 12, {}, Kind::Open, 110, false, M::Behind, 20},
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 32},
             // The new movie seeks to 12 s of it and plays on.
             {D::Tick, 13, Kept(98, 131), Kind::None, -1, false, M::Behind, 20},
         });
  // The tick reports the trim without a seek, since 98 + 4 = 102 is still kept. The reopen at 2.5
  // means second 100.5, which is gone, so it is raised to 101.
  Script("what stood still has gone from the kept time since: opened at the oldest kept",
         {
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Play, 0, {}, Kind::Open, 100, false, M::Behind, 3},
             {D::Opened, 98, {}, Kind::None, -1, false, M::Behind, 3},
             {D::Tick, 4, Kept(101, 130, 1), Kind::None, -1, true, M::Behind, 28},
             // (Until the new movie has a time of its own, the old one's counts from the new start.)
             {D::Reopen, 2.5, {}, Kind::Open, 101, false, M::Behind, 26.5},
         });
  // The refused reopen must also leave the paused point alone: it is still 1 s behind.
  Script("live or paused: nothing to reopen here",
         {
             {D::Reopen, 5, {}, Kind::None, -1, false, M::Live, 0},
             {D::PauseLive, 100, Kept(98, 101), Kind::Pause, -1, false, M::Paused, 1},
             {D::Reopen, 5, {}, Kind::None, -1, false, M::Paused, 1},
         });
}

// Fractions are cut, not rounded, and a negative distance reads as zero. Hours appear only when
// there are some, and the minutes are then padded to two digits: 3723 = 3600 + 2 * 60 + 3 gives
// -1:02:03.
TEST(Timeshift, BehindText) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "-0:00"}, {0.9, "-0:00"}, {65.4, "-1:05"}, {1800, "-30:00"}, {3723, "-1:02:03"}, {-3, "-0:00"}};
  for (const auto& c : cases) EXPECT_EQ(BehindText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace viewer
