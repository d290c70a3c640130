// zarnex under Xvfb against zarnex-boxsim with fresh settings: the remembered channel 18
// is not in the box's table, so the box plays channel 1, and that is the channel the
// window names (a recording's file name says C1), Up steps from it to channel 2, and a
// change the box refuses leaves the name at the channel the box stays on.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class ConfirmedChannelE2E : public e2e::AppWindowTest {
 protected:
  ConfirmedChannelE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-confirmed-e2e", kPassword, {"Xvfb", "xdotool"}},
                      {ZARNEX_APP_PATH, {}}) {}

  std::size_t Logged(const std::string& text) {
    const std::string err = app->ErrText();
    std::size_t n = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
    return n;
  }
  // A recording started and ended with the R key: the name it was given is logged.
  void RecordBriefly(const std::string& name) {
    const std::size_t started = Logged("record: into ");
    const std::size_t ended = Logged("record: ended");
    x->Run("xdotool key r");
    ASSERT_TRUE(e2e::WaitUntil([&] { return Logged("record: into ") > started; }, 10000)) << app->ErrText();
    const std::string err = app->ErrText();
    EXPECT_EQ(err.substr(err.rfind("record: into ") + 13, videos.size() + 1 + name.size()), videos + "/" + name);
    x->Run("xdotool key r");
    EXPECT_TRUE(e2e::WaitUntil([&] { return Logged("record: ended") > ended; }, 10000)) << app->ErrText();
  }

  std::string videos;
};

TEST_F(ConfirmedChannelE2E, TheWindowNamesTheChannelTheBoxPlays) {
  videos = work + "/videos";
  ASSERT_NO_FATAL_FAILURE(Start({"--videos-dir", videos, "--reconnect", "off"}));
  ASSERT_TRUE(BoxSaw({"EV login ", "result=200"}, 15000)) << app->ErrText();
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();  // channel 1's clip
  const std::string windowId = TitledWindowIds().empty() ? "" : TitledWindowIds().front();
  ASSERT_FALSE(windowId.empty());
  x->Run("xdotool windowfocus --sync " + windowId);
  RecordBriefly("Zarnex-qzG0012345-C1-");

  // Up from the channel the box plays.
  std::size_t from = box->OutLines().size();
  x->Run("xdotool key Up");
  EXPECT_TRUE(BoxSaw({"EV channel-request", "ch=2 ", "result=203"}, 10000, from)) << app->ErrText();
  EXPECT_TRUE(AppLogged("UI recv Net MessageType 0x2030", 10000)) << app->ErrText();
  RecordBriefly("Zarnex-qzG0012345-C2-");

  // A change the box refuses: it stays on channel 2, and so does the name.
  box->WriteLine("set result=channel=204");
  from = box->OutLines().size();
  x->Run("xdotool key 4");
  EXPECT_TRUE(BoxSaw({"EV forced-result", "command=channel", "result=204"}, 10000, from)) << app->ErrText();
  EXPECT_TRUE(AppLogged("UI recv Net MessageType 0x2031", 10000)) << app->ErrText();
  x->Run("xdotool key Return");  // the alert of the refusal goes
  x->Run("xdotool windowfocus --sync " + windowId);
  RecordBriefly("Zarnex-qzG0012345-C2-");
  EXPECT_FALSE(app->WaitExit(0));
}

}  // namespace
