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

using testsupport::Shell;

constexpr const char* kPassword = "z4rnex-e2e";

class ReconnectE2E : public e2e::AppWindowTest {
 protected:
  ReconnectE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-reconnect-e2e", kPassword, {"Xvfb", "xdotool", "import"}},
                      {ZARNEX_APP_PATH, {"--reconnect", "on", "--reconnect-pause-ms", "500"}}) {}

  // The first of the titled windows.
  std::string WindowId() {
    const auto ids = TitledWindowIds();
    return ids.empty() ? std::string() : ids.front();
  }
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

// A stream that stops: after the AV silence the viewer logs in again; the box streams
// again once the stall is cleared, and the picture comes back.
TEST_F(ReconnectE2E, AStalledStreamComesBackAfterTheSilence) {
  ASSERT_NO_FATAL_FAILURE(Start({"--av-timeout-ms", "3000"}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const std::size_t from = box->OutLines().size();
  box->WriteLine("fault stall-av");
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return app->ErrText().find("reconnect: the link is lost") != std::string::npos; }, 30000))
      << app->ErrText();
  box->WriteLine("clear");
  EXPECT_TRUE(BoxSaw({"EV login ", "result=200"}, 30000, from)) << app->ErrText();
  const double frames = e2e::ReadStats(stats())["frames"];
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frames"] > frames + 30; }, 30000));
  EXPECT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  EXPECT_FALSE(AlertShown());
  EXPECT_FALSE(app->WaitExit(0));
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

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) files.push_back(e.path().string());
  return files;
}

// A recording started on channel 1 goes on across a change to channel 2 and ends with the
// lost link; it decodes without an error to its end. A snapshot on channel 2 is a PNG of
// the picture's size with channel 2's look.
TEST_F(ReconnectE2E, ARecordingAcrossAChannelChangeAndALostLinkDecodesAndASnapshotShowsThePicture) {
  if (!e2e::HaveTool("ffmpeg") || !e2e::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is missing";
  const std::string videos = work + "/videos", pictures = work + "/pictures";
  ASSERT_NO_FATAL_FAILURE(Start({"--videos-dir", videos, "--pictures-dir", pictures}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const std::string win = WindowId();
  x->Run("xdotool windowfocus --sync " + win);
  x->Run("xdotool key r");
  ASSERT_TRUE(e2e::WaitUntil([&] { return app->ErrText().find("record: into") != std::string::npos; }, 10000));
  // Some seconds of channel 1 in stream time, then channel 2.
  const double start = e2e::ReadStats(stats())["frame_pts"];
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frame_pts"] > start + 3; }, 30000));
  x->Run("xdotool key 2");
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000)) << app->ErrText();
  const double onTwo = e2e::ReadStats(stats())["frame_pts"];
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadStats(stats())["frame_pts"] > onTwo + 3; }, 30000));
  x->Run("xdotool key p");
  ASSERT_TRUE(e2e::WaitUntil([&] { return !FilesIn(pictures).empty(); }, 10000)) << app->ErrText();

  box->WriteLine("fault close-cmd");
  ASSERT_TRUE(e2e::WaitUntil([&] { return app->ErrText().find("record: ended") != std::string::npos; }, 20000))
      << app->ErrText();
  const auto recordings = FilesIn(videos);
  ASSERT_EQ(recordings.size(), 1U);
  const std::string& rec = recordings[0];
  EXPECT_NE(rec.find("/Zarnex-qzG0012345-C"), std::string::npos) << rec;
  EXPECT_EQ(std::filesystem::file_size(rec) % 188, 0U);
  // Decodes to its end without an error. The file's own time stamps are kept (-copyts):
  // ffmpeg otherwise shifts them by the start time and rounds each frame to its output
  // rate, and when the video begins half a frame after the audio a channel of 30 fps
  // behind one of 29.97 fps rounds two frames to the same tick, which its muxer reports
  // as a time stamp that does not increase. With -copyts a stamp of the file that does
  // not increase is still reported.
  EXPECT_EQ(Shell("ffmpeg -nostdin -v error -copyts -i '" + rec + "' -f null -"), "");
  const double seconds =
      std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + rec + "'").c_str());
  EXPECT_GT(seconds, 5.0);
  const std::string size =
      Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" + rec + "'");

  const auto shots = FilesIn(pictures);
  ASSERT_EQ(shots.size(), 1U);
  EXPECT_NE(shots[0].find("-C2-"), std::string::npos) << shots[0];
  EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + shots[0] + "'"), "PNG " + size.substr(0, size.find('\n')));
  const double luma =
      std::atof(Shell("convert '" + shots[0] + "' -colorspace Rec601Luma -format '%[fx:mean*255]' info:").c_str());
  EXPECT_NEAR(luma, 98, 8);
}

// The channel list tunes the channel chosen in it; a favourite marked there is listed
// first again after zarnex starts anew with the same settings.
TEST_F(ReconnectE2E, TheChannelListTunesAndFavouritesSurviveARestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const std::string win = WindowId();
  x->Run("xdotool windowfocus --sync " + win);
  x->Run("xdotool key l");
  ASSERT_TRUE(e2e::WaitUntil([&] { return app->ErrText().find("channel list: 1") != std::string::npos; }, 10000))
      << app->ErrText();
  Shot("zarnex-channel-list");
  x->Run("xdotool key Down Return");
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000)) << app->ErrText();
  x->Run("xdotool key f");
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return app->ErrText().find("favourites: 1 channels") != std::string::npos; }, 10000));
  x->Run("xdotool key F1");
  Shot("zarnex-key-help");
  x->Run("xdotool key Escape");

  // Ended at once (the favourite was stored when it was marked) and started again with
  // the same settings directory.
  app->Kill();
  app.reset();
  box.reset();
  ASSERT_NO_FATAL_FAILURE(Start());
  // The box was left on channel 1; the login asks for the last channel, 2.
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 94, 102, 30000)) << app->ErrText();
  x->Run("xdotool windowfocus --sync " + WindowId());
  x->Run("xdotool key l");
  ASSERT_TRUE(e2e::WaitUntil([&] { return app->ErrText().find("channel list:") != std::string::npos; }, 10000))
      << app->ErrText();
  EXPECT_NE(app->ErrText().find("channel list: 2*"), std::string::npos) << app->ErrText();
}

}  // namespace
