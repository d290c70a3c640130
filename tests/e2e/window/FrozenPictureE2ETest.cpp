// zarnex under Xvfb against zarnex-boxsim: a slow link from the box (its AV stream one
// byte at a time) long enough for the player to stand still, then the link is fast again:
// the window gets the picture back by itself, told in its log, and its figures show the
// freeze the viewer saw.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class FrozenPictureE2E : public e2e::AppWindowTest {
 protected:
  FrozenPictureE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-frozen-e2e", kPassword, {"Xvfb"}}, {ZARNEX_APP_PATH, {}}) {}

  double Stat(const char* key) { return e2e::ReadStats(stats())[key]; }
};

TEST_F(FrozenPictureE2E, ASlowLinkThenClearedBringsThePictureBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stat("shown_s") >= 3; }, 60000)) << app->ErrText();

  // The box drips its stream for 30 s: the player runs dry and stops.
  box->WriteLine("fault drip=av");
  std::this_thread::sleep_for(std::chrono::seconds(30));
  box->WriteLine("clear");

  // Back: five seconds of stream time more, in frames at the sink, of channel 1's picture.
  const double shownAtClear = Stat("shown_s");
  const double framesAtClear = Stat("frames");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Stat("shown_s") >= shownAtClear + 5; }, 90000))
      << "the picture stands at " << Stat("shown_s") << " s of stream time\n"
      << app->ErrText();
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 10000));
  const auto s = e2e::ReadStats(stats());
  RecordProperty("opens", std::to_string(s.at("opens")));
  RecordProperty("longest_gap_ms", std::to_string(s.at("longest_gap_ms")));
  // Every frame stands for its own stream time (about 30 a second, none counted twice).
  const double perSecond = (s.at("frames") - framesAtClear) / (s.at("shown_s") - shownAtClear);
  EXPECT_GT(perSecond, 25);
  EXPECT_LT(perSecond, 35);
  // The viewer saw a freeze, and the figures say so.
  EXPECT_GE(s.at("stalls"), 1);
  EXPECT_GT(s.at("longest_gap_ms"), 5000);
  // A movie opened again is told in the log, and its gap is the zap's.
  if (s.at("opens") >= 2) {
    EXPECT_NE(app->ErrText().find("opening the stream again"), std::string::npos);
    EXPECT_GT(s.at("last_zap_gap_ms"), 5000);
  }
}

}  // namespace
