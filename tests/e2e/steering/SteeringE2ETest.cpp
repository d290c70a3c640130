// zarnex-cli steering zarnex-boxsim: channels by number, up, down and return while ffmpeg
// plays the stream across each change; a source switch and its refusal; the quality;
// an IR key; the frequency table's repeated requests; the recording schedule read,
// added to, modified and deleted from; the recording warning answered or left; and the
// snapshot of the stream's picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Field;
using testsupport::Shell;

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kPassword = "st33r-e2e";

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// The mean luma ffmpeg's showinfo reports for a frame line; -1 for other lines. The
// box shows a picture of its own on each channel (1: 123, 2: 98, 3: 145, 4: 125).
int MeanLuma(const std::string& line) {
  // "mean:[123 " (std::regex would not build under the sanitizers with -Werror).
  if (line.find("Parsed_showinfo") == std::string::npos) return -1;
  const std::size_t at = line.find("mean:[");
  if (at == std::string::npos) return -1;
  const std::size_t first = at + 6;
  std::size_t end = first;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == first || end - first > 6 || end >= line.size() || line[end] != ' ') return -1;
  return std::stoi(line.substr(first, end - first));
}

class SteeringE2E : public testsupport::BoxAndCliTest {
 protected:
  SteeringE2E()
      : BoxAndCliTest({ZARNEX_BOXSIM_PATH,
                       ZARNEX_CLI_PATH,
                       "zarnex-steering-e2e",
                       kPassword,
                       kSerial,
                       {"--channel", "1", "--freq", "474000"}}) {}
  void TearDown() override {
    player.reset();
    QuitCli();
    BoxAndCliTest::TearDown();
  }

  // A command to the CLI and the stdout line it leads to (looked for after the lines
  // printed so far).
  std::optional<std::string> Command(const std::string& line, const std::function<bool(const std::string&)>& pred,
                                     int timeoutMs = 5000) {
    const std::size_t from = cli->OutLines().size();
    cli->WriteLine(line);
    auto got = cli->WaitForLine(pred, timeoutMs, from);
    EXPECT_TRUE(got) << line << "\ncli stdout:\n" << cli->OutText() << "cli stderr:\n" << cli->ErrText();
    return got;
  }
  static std::function<bool(const std::string&)> Is(const std::string& text) {
    return [text](const std::string& l) { return l == text; };
  }
  static std::function<bool(const std::string&)> StartsWith(const std::string& text) {
    return [text](const std::string& l) { return l.rfind(text, 0) == 0; };
  }

  std::unique_ptr<ChildProcess> player;
};

TEST_F(SteeringE2E, ChannelsChangeWhileFfmpegPlays) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_NO_FATAL_FAILURE(StartBox({"--speed", "2", "--channel-gap-ms", "100"}));
  ASSERT_NO_FATAL_FAILURE(StartCli());
  const std::string url = WaitForPlay();
  ASSERT_FALSE(url.empty());
  player = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c",
                               "exec ffmpeg -nostdin -hide_banner -nostats -loglevel level+info -i '" + url +
                                   "' -map 0:v:0 -vf showinfo -f null - 2>&1"});
  // ffmpeg shows a picture once it has decoded a few frames of it in a row.
  // The mean luma of each channel's pictures: channel 1 about 123, channel 2's bars 98;
  // channel 3's zoom runs from 145 down to 100 over its clip, and the box resumes a
  // channel where its clip stands.
  auto shows = [&](int lo, int hi) {
    int run = 0;
    auto line = player->WaitForLine(
        [&](const std::string& l) {
          int m = MeanLuma(l);
          if (m < 0) return false;
          run = m >= lo && m <= hi ? run + 1 : 0;
          return run >= 5;
        },
        25000);
    return line.has_value();
  };
  ASSERT_TRUE(shows(120, 126)) << player->OutText();

  struct Step {
    const char* command;
    int channel;
    int lumaLow, lumaHigh;
  } steps[] = {{"channel 2", 2, 95, 101}, {"up", 3, 104, 146}, {"down", 2, 95, 101}, {"return", 3, 104, 146}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    const std::size_t boxFrom = box->OutLines().size();
    ASSERT_TRUE(Command(s.command, StartsWith("channel " + std::to_string(s.channel) + " ")));
    // The box tuned and its frames now carry the new channel number.
    auto tuned = box->WaitForLine(
        [&](const std::string& l) {
          return l.rfind("EV av-switch ", 0) == 0 && Field(l, "ch") == std::to_string(s.channel);
        },
        5000, boxFrom);
    EXPECT_TRUE(tuned);
    EXPECT_TRUE(shows(s.lumaLow, s.lumaHigh)) << "ffmpeg did not show channel " << s.channel;
  }
  // One playback all along: ffmpeg never stopped or failed to decode.
  EXPECT_FALSE(player->WaitExit(0));
  for (const auto& l : player->OutLines()) {
    EXPECT_EQ(l.find("[error]"), std::string::npos) << l;
  }
  EXPECT_EQ(BoxCount("EV channel-request"), 4);
  EXPECT_EQ(BoxCount("EV deviation"), 0) << box->OutText();
}

TEST_F(SteeringE2E, SourceQualityAndKeys) {
  ASSERT_NO_FATAL_FAILURE(StartBox({"--speed", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartCli({"--quality", "1"}));
  ASSERT_FALSE(WaitForPlay().empty());
  // The stored quality went to the box right after the login, the table after it.
  EXPECT_TRUE(BoxEvent({"EV av-format", "preset=1", "code=7", "result=203"}));
  EXPECT_TRUE(BoxEvent({"EV frq-table"}));

  ASSERT_TRUE(Command("source C", Is("source C signal=1 reason=0")));
  EXPECT_TRUE(BoxEvent({"EV source ", "letter=C", "reason=request"}));
  box->WriteLine("set source-result=refuse-rec");
  ASSERT_TRUE(BoxEvent({"EV set ", "source-result"}));
  ASSERT_TRUE(Command("source T", StartsWith("0x2035 ")));
  EXPECT_TRUE(cli->WaitForLine(
      [](const std::string& l) { return l.rfind("source ", 0) == 0 && Field(" " + l, "reason") == "1"; }, 3000));
  ASSERT_TRUE(Command("source T 1", StartsWith("0x2033 ")));
  EXPECT_TRUE(BoxEvent({"EV recording-stopped"}));
  EXPECT_TRUE(BoxEvent({"EV source ", "letter=T", "reason=request"}));

  ASSERT_TRUE(Command("quality 0", StartsWith("0x2046 ")));
  EXPECT_TRUE(BoxEvent({"EV av-format", "preset=0", "rate=2048", "code=9"}));
  ASSERT_TRUE(Command("ir 36", StartsWith("0x2036 ")));
  EXPECT_TRUE(BoxEvent({"EV ir-key", "code=36", "device=zelmobileir", "result=203"}));
  ASSERT_TRUE(Command("frqtable", Is("frqtable 4")));
  EXPECT_EQ(BoxCount("EV deviation"), 0) << box->OutText();
}

TEST_F(SteeringE2E, TheTableIsAskedForThreeTimesMoreAtMost) {
  ASSERT_NO_FATAL_FAILURE(StartBox({"--result", "frq-table=204"}));
  ASSERT_NO_FATAL_FAILURE(StartCli());
  ASSERT_TRUE(cli->WaitForCount("0x2044 ", 4, 10000)) << cli->OutText();
  ASSERT_TRUE(Command("frqtable", Is("frqtable 0")));
  // The box's lines may lag behind the CLI's: wait for its fourth refusal.
  EXPECT_TRUE(box->WaitForCount("EV forced-result ", 4, 5000));
  int requests = 0;
  for (const auto& l : box->OutLines()) {
    requests += l.find("EV cmd-frame") != std::string::npos && l.find("dir=in") != std::string::npos &&
                l.find("maj_id=0x0204003F") != std::string::npos;
  }
  EXPECT_EQ(requests, 4);
  EXPECT_EQ(BoxCount("command=frq-table"), 4);
}

TEST_F(SteeringE2E, TheScheduleChangesOnTheBox) {
  ASSERT_NO_FATAL_FAILURE(StartBox({"--task", "2030:01:01:20:00,2030:01:01:21:00,1,C1_news.ts,4,2,1,474000,64,1"}));
  ASSERT_NO_FATAL_FAILURE(StartCli());
  ASSERT_TRUE(cli->WaitForPrefix("0x2043 ", 10000));
  ASSERT_TRUE(Command("schedule", StartsWith("schedule ")));
  auto first = cli->WaitForPrefix("task id=1 ", 3000);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            "task id=1 start=2030:01:01:20:00 end=2030:01:01:21:00 disk=1 file=C1_news.ts format=4 source=2 "
            "channel=1 freq=474000 mark=0x40 cover=0 repeat=1");
  EXPECT_TRUE(cli->WaitForPrefix("disk id=1 name=USB-DISK1 ", 3000));

  ASSERT_TRUE(
      Command("schedule add --start 2030:01:02:20:00 --end 2030:01:02:20:30 --file C2_film.ts --channel 2 "
              "--freq 482000 --mark 0x41 --repeat 2",
              Is("task-added 2")));
  EXPECT_TRUE(BoxEvent({"EV rec-add", "result=203", "file=C2_film.ts", "channel=2", "mark=65", "dayweek=2"}));
  // Every change is followed by the block read again.
  ASSERT_TRUE(cli->WaitForPrefix("task id=2 ", 3000));
  ASSERT_TRUE(Command("schedule modify 2 --file C2_late.ts --end 2030:01:02:21:00",
                      StartsWith("task id=2 start=2030:01:02:20:00 end=2030:01:02:21:00 disk=1 file=C2_late.ts")));
  EXPECT_TRUE(BoxEvent({"EV rec-modify", "result=203", "file=C2_late.ts"}));
  ASSERT_TRUE(
      Command("schedule delete 1", [](const std::string& l) { return l.find(" tasks=1") != std::string::npos; }));
  EXPECT_TRUE(BoxEvent({"EV rec-del", "id=1", "result=203"}));
  ASSERT_TRUE(Command("schedule delete 1", StartsWith("0x2067 ")));
  EXPECT_EQ(BoxCount("EV deviation"), 0) << box->OutText();
}

TEST_F(SteeringE2E, TheRecordingWarningIsAnswered) {
  struct Case {
    const char* name;
    std::vector<std::string> cliArgs;
    const char* answer;  // nullptr: left unanswered
    const char* meaning;
    bool sessionEnds;
  } cases[] = {
      {"cancelled", {}, "cancel-prerecord 1", "answer=1", false},
      {"let go ahead", {}, "cancel-prerecord 2", "answer=2", true},
      {"unanswered", {"--remind-timeout-ms", "300"}, nullptr, "answer=2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(StartBox({"--task", "2030:01:01:20:00,2030:01:01:21:00,1,C1_news.ts,4,2,1,474000,64,1"}));
    ASSERT_NO_FATAL_FAILURE(StartCli(c.cliArgs));
    ASSERT_TRUE(cli->WaitForPrefix("0x2043 ", 10000));
    box->WriteLine("notice remind");
    ASSERT_TRUE(cli->WaitForLine(
        [](const std::string& l) { return l.find("VCP_BOXREC_SEND_REMIND") != std::string::npos; }, 5000));
    if (c.answer) cli->WriteLine(c.answer);
    EXPECT_TRUE(BoxEvent({"EV cancel-prerecord", c.meaning}));
    if (c.sessionEnds) {
      auto exit = cli->WaitExit(5000);
      ASSERT_TRUE(exit);
      EXPECT_EQ(*exit, 0);
      EXPECT_TRUE(BoxEvent({"EV logout"}));
    } else {
      EXPECT_FALSE(cli->WaitExit(300));
    }
  }
}

// The mean luma of a picture file, as ImageMagick reckons it (Rec. 601 weights).
double PictureLuma(const std::string& file) {
  return std::atof(Shell("convert '" + file + "' -colorspace Rec601Luma -format '%[fx:mean*255]' info:").c_str());
}

// "snapshot FILE": the newest key frame of the stream as a new PNG file of the stream's
// size with the look of the channel that plays (1 about 123, 2 about 98); refused before
// the picture plays and over a file that exists, which stays as it was.
TEST_F(SteeringE2E, ASnapshotIsAPngOfTheStreamsSizeWithTheChannelsLook) {
  if (!HaveFfmpeg() || std::system("convert -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg or ImageMagick is missing";
  }
  ASSERT_NO_FATAL_FAILURE(StartBox({"--channel-gap-ms", "100"}));
  const std::string session = work + "/session", pictures = work + "/pictures";
  std::filesystem::create_directories(session);
  ASSERT_NO_FATAL_FAILURE(StartCli({"--dir", session}));
  // Sent with the password: the login has not even begun to stream.
  cli->WriteLine("snapshot " + pictures + "/early.png");
  auto errSays = [&](const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (cli->ErrText().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  EXPECT_TRUE(errSays("zarnex-cli: no snapshot: not playing")) << cli->ErrText();
  ASSERT_FALSE(WaitForPlay().empty());
  EXPECT_FALSE(std::filesystem::exists(pictures + "/early.png"));

  const std::string one = pictures + "/one.png";
  auto reply = Command("snapshot " + one, StartsWith("snapshot "), 10000);
  ASSERT_TRUE(reply);
  // The stream's size from the newest segment that holds a picture (the newest of all may
  // have been opened a moment ago and hold nothing yet).
  const std::string size =
      Shell("for f in $(ls -t '" + session +
            "'/lumivexa*.ts); do ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
            "-of csv=s=x:p=0 \"$f\" 2>/dev/null | grep x && break; done");
  const std::string wxh = size.substr(0, size.find('\n'));
  ASSERT_NE(wxh.find('x'), std::string::npos) << size;
  EXPECT_EQ(*reply, "snapshot " + one + " " + wxh);
  EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + one + "'"), "PNG " + wxh);
  EXPECT_NEAR(PictureLuma(one), 123, 8);

  // The user's file is never overwritten.
  auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes(one);
  const std::size_t outFrom = cli->OutLines().size();
  cli->WriteLine("snapshot " + one);
  EXPECT_TRUE(errSays("zarnex-cli: no snapshot: cannot make " + one)) << cli->ErrText();
  EXPECT_EQ(bytes(one), before);
  for (std::size_t i = outFrom; i < cli->OutLines().size(); ++i) {
    EXPECT_NE(cli->OutLines()[i].rfind("snapshot ", 0), 0u) << cli->OutLines()[i];
  }

  // After a channel change the newest key frame comes to be the new channel's.
  ASSERT_TRUE(Command("channel 2", StartsWith("channel 2 ")));
  double luma = 0;
  for (int i = 0; i < 40 && !(luma > 94 && luma < 102); ++i) {
    const std::string two = pictures + "/two-" + std::to_string(i) + ".png";
    ASSERT_TRUE(Command("snapshot " + two, StartsWith("snapshot " + two + " "), 10000));
    luma = PictureLuma(two);
    if (!(luma > 94 && luma < 102)) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_NEAR(luma, 98, 4);
}

}  // namespace
