// zarnex under Xvfb against zarnex-boxsim: the box warns of a recording about to start
// and the viewer presses Escape on the warning. That is no answer to cancel the
// recording: the box hears that its recording goes ahead, and the viewer is logged out as
// the warning left unanswered would do.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class RecordWarningE2E : public e2e::AppWindowTest {
 protected:
  RecordWarningE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-warning-e2e", kPassword, {"Xvfb", "xdotool", "import"}},
                      {ZARNEX_APP_PATH, {}}) {}

  // The visible warning panel: a window titled with the application's name, beside the
  // player window ("Zarnex 2012…").
  std::string PanelId() {
    std::istringstream out(x->Output("xdotool search --onlyvisible --name '^Zarnex'"));
    for (std::string id; out >> id;) {
      if (x->Output("xdotool getwindowname " + id).rfind("Zarnex 2012", 0) != 0) return id;
    }
    return {};
  }
};

TEST_F(RecordWarningE2E, EscapeLetsTheRecordingStartAndNeverCancelsIt) {
  // The warning would answer by itself only after ten minutes: what happens is Escape's.
  ASSERT_NO_FATAL_FAILURE(Start({"--remind-timeout-ms", "600000"}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const std::size_t from = box->OutLines().size();
  box->WriteLine("notice remind");
  std::string panel;
  ASSERT_TRUE(e2e::WaitUntil([&] { return !(panel = PanelId()).empty(); }, 15000)) << app->ErrText();
  Shot("zarnex-recording-warning-countdown");
  x->Run("xdotool windowfocus --sync " + panel);
  x->Run("xdotool key Escape");
  EXPECT_TRUE(BoxSaw({"EV cancel-prerecord", "meaning=recording-goes-ahead"}, 15000, from)) << app->ErrText();
  EXPECT_TRUE(BoxSaw({"EV cmd-close", "reason=logout"}, 15000, from)) << app->ErrText();
  const std::vector<std::string> lines = box->OutLines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("recording-cancelled"), std::string::npos) << lines[i];
  }
  EXPECT_TRUE(e2e::WaitUntil([&] { return PanelId().empty(); }, 5000));
  EXPECT_FALSE(app->WaitExit(0));
}

}  // namespace
