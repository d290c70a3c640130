// zarnex under Xvfb against zarnex-boxsim: a link the box breaks while the picture plays
// (its command connection or its AV connection) is mended without a click: the box sees a
// new login and the picture comes back on the channel that played. A wrong password on
// the new login ends in the login view with its alert. Screenshots go to
// <build>/artefacts/window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/window/WindowSupport.h"

namespace {

using e2e::ChildProcess;

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kPassword = "z4rnex-e2e";

class ReconnectE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::HaveTool("Xvfb") || !e2e::HaveTool("xdotool") || !e2e::HaveTool("import")) {
      GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
    }
    std::string pattern = std::string(::testing::TempDir()) + "/zarnex-reconnect-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work = pattern;
    std::ofstream(work + "/password") << kPassword << "\n";
    x = std::make_unique<e2e::Xvfb>();
    ASSERT_TRUE(x->Ready()) << "no Xvfb";
  }
  void TearDown() override {
    app.reset();
    box.reset();
    x.reset();
    if (!work.empty()) std::filesystem::remove_all(work);
  }

  void Start() {
    box = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZARNEX_BOXSIM_PATH, "--rtsp-port", "0", "--cmd-port", "0", "--av-port", "0", "--lan-port", "0",
        "--password-file", work + "/password", "--sn", kSerial, "--channel-gap-ms", "100"});
    auto ready = box->WaitForPrefix("READY ", 5000);
    ASSERT_TRUE(ready) << box->ErrText();
    app = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/env",
                                                                  "DISPLAY=" + x->Display(),
                                                                  ZARNEX_APP_PATH,
                                                                  "--sn",
                                                                  kSerial,
                                                                  "--password-stdin",
                                                                  "--direct",
                                                                  "127.0.0.1:" + e2e::Field(*ready, "rtsp"),
                                                                  "--login",
                                                                  "--settings-dir",
                                                                  work + "/settings",
                                                                  "--http-port",
                                                                  "0",
                                                                  "--stats-file",
                                                                  stats(),
                                                                  "--audio-sink",
                                                                  "fakesink sync=true",
                                                                  "--reconnect",
                                                                  "on",
                                                                  "--reconnect-pause-ms",
                                                                  "500",
                                                                  "-v"});
    ASSERT_TRUE(app->Started());
    app->WriteLine(kPassword);
  }
  std::string stats() const { return work + "/stats"; }

  // Alerts are windows of their own titled "Zarnex 2012…" beside the player window.
  bool AlertShown() {
    std::istringstream ids(x->Output("xdotool search --onlyvisible --name '^Zarnex 2012'"));
    std::string id;
    int n = 0;
    while (ids >> id) ++n;
    return n >= 2;
  }
  std::string WindowId() {
    std::istringstream ids(x->Output("xdotool search --onlyvisible --name '^Zarnex 2012'"));
    std::string id;
    ids >> id;
    return id;
  }
  bool BoxSaw(const std::vector<std::string>& needles, int timeoutMs, std::size_t from = 0) {
    return box
        ->WaitForLine(
            [&](const std::string& l) {
              for (const auto& n : needles) {
                if (l.find(n) == std::string::npos) return false;
              }
              return true;
            },
            timeoutMs, from)
        .has_value();
  }
  void Shot(const std::string& name) { x->Screenshot(e2e::ArtefactDir() + "/" + name + ".png"); }

  std::string work;
  std::unique_ptr<e2e::Xvfb> x;
  std::unique_ptr<ChildProcess> box, app;
};

// Channel 1's clip has a mean luma of about 123, channel 2's bars about 98.
TEST_F(ReconnectE2E, ABrokenLinkComesBackOnTheSameChannelWithoutAClick) {
  for (const char* fault : {"close-cmd", "close-av"}) {
    SCOPED_TRACE(fault);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
    // Channel 2 first, so that coming back to the box's first channel would show.
    x->Run("xdotool windowfocus --sync " + WindowId());
    x->Run("xdotool key 2");
    ASSERT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000)) << app->ErrText();

    const std::size_t from = box->OutLines().size();
    box->WriteLine(std::string("fault ") + fault);
    EXPECT_TRUE(BoxSaw({"EV login ", "result=200"}, 30000, from)) << app->ErrText();
    Shot(std::string("zarnex-reconnected-") + fault);
    EXPECT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000)) << app->ErrText();
    EXPECT_FALSE(AlertShown());
    EXPECT_NE(app->ErrText().find("reconnect: attempt 1"), std::string::npos);
    EXPECT_FALSE(app->WaitExit(0));
  }
}

TEST_F(ReconnectE2E, AWrongPasswordOnTheNewLoginEndsInTheLoginViewWithItsAlert) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const std::size_t from = box->OutLines().size();
  box->WriteLine("login-result 202");
  box->WriteLine("fault close-cmd");
  EXPECT_TRUE(BoxSaw({"EV login ", "result=202"}, 30000, from)) << app->ErrText();
  EXPECT_TRUE(e2e::WaitUntil([&] { return AlertShown(); }, 10000)) << app->ErrText();
  Shot("zarnex-reconnect-refused");
  // One refused login, and the reconnection is over.
  int logins = 0;
  const auto lines = box->OutLines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find("EV login ") != std::string::npos) ++logins;
  }
  EXPECT_EQ(logins, 1);
  EXPECT_NE(app->ErrText().find("reconnect: the box refused the login"), std::string::npos);
  EXPECT_EQ(app->ErrText().find("reconnect: attempt 2"), std::string::npos);
  EXPECT_FALSE(app->WaitExit(0));
}

}  // namespace
