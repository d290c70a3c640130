// What the window keeps between runs and the rules around it: the file read back from
// any text without harm, a kept frame brought onto the screens there are now, the volume
// the wheel sets, when the recording mark shows, the snapshot note's text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "viewer/QdMainWindow.h"
#include "viewer/QdWindowMemory.h"

namespace viewer::test {
namespace {

TEST(WindowMemory, TheFileGivesBackWhatWasKept) {
  // Each optional field is seen both set and absent. Volume 0 is there because it must come back
  // as a kept value, not as "no volume", and the frame at x -1500.5 because a screen to the left
  // gives negative coordinates and fractions must survive the text.
  const WindowMemory cases[] = {
      {},
      {Rect{100, 80, 700, 500}, 35, true},
      {Rect{-1500.5, 20, 528, 384}, 0, false},
      {std::nullopt, 100, true},
  };
  testsupport::TempDir dir("window-memory");
  ASSERT_TRUE(dir.Made());
  const WindowMemoryFile file(dir.Path());
  // The directory is new, so a missing file has to read as the defaults, as on a first run.
  EXPECT_EQ(file.load(), WindowMemory{});  // none yet
  for (const WindowMemory& kept : cases) {
    EXPECT_EQ(DecodeWindowMemory(EncodeWindowMemory(kept)), kept);
    ASSERT_TRUE(file.save(kept));
    EXPECT_EQ(file.load(), kept);
  }
  struct stat st {};
  ASSERT_EQ(stat(file.path().c_str(), &st), 0);
  // The mask keeps only the permission bits, since st_mode also carries the file type; only the
  // owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(file.path().filename(), "window.json");
  // No data directory: nothing read, nothing written.
  EXPECT_FALSE(WindowMemoryFile("").save(cases[1]));
  EXPECT_EQ(WindowMemoryFile("").load(), WindowMemory{});
}

// Each field is judged on its own, so a bad one costs only itself: a frame of width 0 is dropped
// while volume 20 beside it is kept. A volume outside 0 to 100 is refused rather than clamped, and
// a fraction is cut off, 37.6 giving 37. Unknown keys are passed over.
TEST(WindowMemory, ADamagedFileGivesTheDefaultsForWhatItCannotUse) {
  const struct {
    const char* text;
    WindowMemory want;
  } cases[] = {
      {"", {}},
      {"not json at all", {}},
      {"[1, 2, 3]", {}},
      {R"({"frame": {"x": 1, "y": 2, "w": 0, "h": 5}, "volume": 20})", {std::nullopt, 20, false}},
      {R"({"frame": {"x": "1", "y": 2, "w": 600, "h": 500}})", {}},
      {R"({"frame": {"x": 1e300, "y": 2, "w": 600, "h": 500}})", {}},
      {R"({"frame": {"x": 1, "y": 2, "w": 600}})", {}},
      {R"({"frame": [1, 2, 600, 500], "hintShown": true})", {std::nullopt, std::nullopt, true}},
      {R"({"volume": 101})", {}},
      {R"({"volume": -1})", {}},
      {R"({"volume": "loud", "hintShown": "yes"})", {}},
      {R"({"volume": 37.6, "hintShown": false})", {std::nullopt, 37, false}},
      {R"({"frame": {"x": 5, "y": 6, "w": 7, "h": 8}, "frame2": {}})", {Rect{5, 6, 7, 8}, std::nullopt, false}},
      {R"({"a": [[[[[[[[[[1]]]]]]]]]]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeWindowMemory(c.text), c.want);
  }
  // A file far too big is not read at all.
  testsupport::TempDir dir("window-memory");
  // The text is well-formed and its volume usable, so getting the defaults back shows that the
  // size alone refused it. The temporary stream closes at the end of the statement, before the
  // load.
  std::ofstream(dir / "window.json") << R"({"volume": 20, "pad": ")" << std::string(100000, 'x') << "\"}";
  EXPECT_EQ(WindowMemoryFile(dir.Path()).load(), WindowMemory{});
}

// The screen holding most of the frame wins: at x 1000 a width of 528 has 280 on the primary and
// 248 on the second, so it is pushed left to 1280 - 528 = 752. A frame touching no screen goes to
// the first listed. The size is limited first to the screen less the title bar, 900 - 30 = 870
// high.
TEST(WindowMemory, AFrameThatFitsNoScreenIsBroughtBackOnScreen) {
  const Rect primary{0, 0, 1280, 900};
  const Rect right{1280, 0, 1920, 1080};
  const Size least{320, 240};
  // The title bar lies above the frame's y and is not part of its height, so on a screen starting
  // at 0 the smallest y is 30.
  const double title = 30;
  const struct {
    const char* what;
    Rect frame;
    std::vector<Rect> screens;
    std::optional<Rect> want;
  } cases[] = {
      {"on the primary", {100, 100, 528, 384}, {primary, right}, Rect{100, 100, 528, 384}},
      {"on the second screen", {1500, 200, 800, 600}, {primary, right}, Rect{1500, 200, 800, 600}},
      {"the second screen went", {1500, 200, 800, 600}, {primary}, Rect{480, 200, 800, 600}},
      {"far beyond any screen", {3500, 2000, 800, 600}, {primary, right}, Rect{480, 300, 800, 600}},
      {"a screen on the left went", {-1500, 100, 800, 600}, {primary}, Rect{0, 100, 800, 600}},
      {"across both, mostly on the primary", {1000, 100, 528, 384}, {primary, right}, Rect{752, 100, 528, 384}},
      {"across both, mostly on the second", {1200, 100, 528, 384}, {primary, right}, Rect{1280, 100, 528, 384}},
      {"title bar above the top", {100, 10, 528, 384}, {primary}, Rect{100, 30, 528, 384}},
      {"bigger than the screen", {-50, -20, 2000, 1200}, {primary}, Rect{0, 30, 1280, 870}},
      {"smaller than the least", {100, 100, 50, 40}, {primary}, Rect{100, 100, 320, 240}},
      {"no size", {100, 100, 0, 384}, {primary}, std::nullopt},
      {"no screen", {100, 100, 528, 384}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Rect> got = BringOnScreen(c.frame, c.screens, least, title);
    EXPECT_EQ(got, c.want);
    // Whatever comes back lies, title bar and all, on one of the screens.
    if (got) {
      bool held = false;
      for (const Rect& s : c.screens) {
        held = held || (got->x >= s.x && got->y - title >= s.y && got->right() <= s.right() && got->top() <= s.top());
      }
      EXPECT_TRUE(held);
    }
  }
}

// A notch is 120 and moves the volume by 5. In the row 90, -90, -30 the change of direction drops
// the first 90, then -90 and -30 make one notch down, 45; a plain sum of -30 would have left it at
// 50.
TEST(WindowMemory, TheWheelStepsTheVolumeWithinItsLimits) {
  const struct {
    double start;
    std::vector<int> deltas;
    double want;
  } cases[] = {
      {50, {120}, 55},
      {50, {-120}, 45},
      {50, {360}, 65},
      {98, {120}, 100},
      {3, {-120, -120}, 0},
      {100, {120}, 100},
      {50, {60, 60}, 55},        // parts of a notch add up
      {50, {40, 40, 39}, 50},    // not yet a notch
      {50, {60, -60}, 50},       // a turn the other way starts afresh
      {50, {90, -90, -30}, 45},  // ... and counts from there
      {50, {0}, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " +" << c.deltas.size() << " events");
    // The wheel object carries the unfinished part of a notch from one event to the next, so each
    // row needs a new one, and one for all its events.
    WheelVolume wheel;
    double v = c.start;
    for (int d : c.deltas) v = wheel.turn(v, d);
    EXPECT_EQ(v, c.want);
  }
}

// Both conditions are needed: a recording while idle shows no mark, nor does a picture without a
// recording.
TEST(WindowMemory, TheRecordMarkShowsWhileARecordingRunsOverThePicture) {
  const struct {
    bool recording;
    int state;
    bool shown;
  } cases[] = {
      {true, kStateTv, true},    {true, kStateAv, true},   {true, kStateAv2, true},
      {true, kStateIdle, false}, {false, kStateTv, false}, {false, kStateIdle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.recording << "/" << c.state);
    EXPECT_EQ(RecordMarkShown(c.recording, c.state), c.shown);
  }
}

// The name takes the place of %s wherever a translation puts it; a text without %s gets a space
// and the name at its end.
TEST(WindowMemory, TheSnapshotNoteNamesTheFileNotItsDirectory) {
  const struct {
    const char *text, *path, *want;
  } cases[] = {
      {"Snapshot saved: %s", "/home/u/Pictures/qzG0012345 C1 2030-01-07.png",
       "Snapshot saved: qzG0012345 C1 2030-01-07.png"},
      {"%s を保存しました", "shot.png", "shot.png を保存しました"},
      {"Saved", "/tmp/a/b.png", "Saved b.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(SnapshotNoteText(c.text, c.path), c.want);
}

}  // namespace
}  // namespace viewer::test
