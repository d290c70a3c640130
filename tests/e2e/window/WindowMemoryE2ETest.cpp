// zarnex under Xvfb, three runs on one settings directory: the window moved and resized
// and the volume turned up with the wheel in the first run come back in the second (the
// first run's hint only in the first); a kept frame that no screen holds any more comes
// back on screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/window/WindowSupport.h"
#include "viewer/QdWindowMemory.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class WindowMemoryE2E : public e2e::AppWindowTest {
 protected:
  WindowMemoryE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-memory-e2e", kPassword, {"Xvfb", "xdotool"}},
                      {ZARNEX_APP_PATH, {}}) {}

  std::string MemoryFile() const { return work + "/settings/Zarnex 2012/window.json"; }
  viewer::WindowMemory Kept() const {
    std::ifstream in(MemoryFile());
    std::stringstream text;
    text << in.rdbuf();
    return viewer::DecodeWindowMemory(text.str());
  }
  // The player window once it is on screen (the largest titled window).
  std::pair<std::string, e2e::Geometry> WindowShown() {
    std::pair<std::string, e2e::Geometry> best;
    e2e::WaitUntil(
        [&] {
          for (const auto& w : TitledWindows()) {
            if (w.second.w * w.second.h > best.second.w * best.second.h) best = w;
          }
          return best.second.w > 0;
        },
        20000);
    return best;
  }
  // Ends the run as the desktop's logout does, and waits for the end.
  void EndRun() {
    app->Signal(SIGTERM);
    ASSERT_TRUE(app->WaitExit(20000)) << app->ErrText();
    std::filesystem::remove(stats());  // the next run's figures start afresh
  }
  static bool Near(double a, double b) { return std::abs(a - b) <= 2; }
};

TEST_F(WindowMemoryE2E, TheFrameAndTheVolumeStayAcrossRunsAndAFrameOffScreenComesBack) {
  // First run: playing, the hint once, then moved, resized and two wheel notches up.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frames"] > 0; }, 30000)) << app->ErrText();
  EXPECT_TRUE(AppLogged("window: the first run's hint", 5000));
  auto [id, first] = WindowShown();
  ASSERT_GT(first.w, 0);
  x->Run("xdotool windowmove --sync " + id + " 200 150");
  x->Run("xdotool windowsize --sync " + id + " 700 520");
  ASSERT_TRUE(e2e::WaitUntil(
      [&] {
        const auto w = WindowShown().second;
        return w.x == 200 && w.y == 150 && w.w == 700 && w.h == 520;
      },
      10000));
  x->Run("xdotool mousemove 450 400 click 4 click 4");
  ASSERT_NO_FATAL_FAILURE(EndRun());
  viewer::WindowMemory kept = Kept();
  ASSERT_TRUE(kept.frame) << app->ErrText();
  EXPECT_TRUE(Near(kept.frame->x, 200) && Near(kept.frame->y, 150)) << kept.frame->x << "," << kept.frame->y;
  EXPECT_EQ(kept.frame->w, 700);
  EXPECT_EQ(kept.frame->h, 520);
  EXPECT_EQ(kept.volume, 60);
  EXPECT_TRUE(kept.hintShown);

  // Second run: where the first left it, the volume too; no hint.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frames"] > 0; }, 30000)) << app->ErrText();
  const e2e::Geometry second = WindowShown().second;
  EXPECT_TRUE(Near(second.x, 200) && Near(second.y, 150)) << second.x << "," << second.y;
  EXPECT_EQ(second.w, 700);
  EXPECT_EQ(second.h, 520);
  ASSERT_NO_FATAL_FAILURE(EndRun());
  EXPECT_EQ(app->ErrText().find("window: the first run's hint"), std::string::npos);
  EXPECT_EQ(Kept().volume, 60);

  // A frame kept on a screen that is gone (far right of this 1280 x 900 one): on screen.
  kept = Kept();
  kept.frame = viewer::Rect{3000, 2000, 700, 520};
  ASSERT_TRUE(viewer::WindowMemoryFile(work + "/settings/Zarnex 2012").save(kept));
  ASSERT_NO_FATAL_FAILURE(Start());
  const e2e::Geometry third = WindowShown().second;
  EXPECT_EQ(third.x + third.w, 1280);
  EXPECT_EQ(third.y + third.h, 900);
  EXPECT_EQ(third.w, 700);
  ASSERT_NO_FATAL_FAILURE(EndRun());
}

}  // namespace
