// Real clients against the server: ffmpeg and GStreamer follow a short live sequence the
// way the player does (master playlist, then one playlist per segment, each segment
// once), with the segmenter's part played by the test; curl reads the header details.
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "tools/media/MediaSplitter.h"

namespace {

using namespace httptest;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveTool(const std::string& check) { return RunCommand(check + " >/dev/null").status == 0; }

class PlayerTest : public ServerFixture {
 protected:
  static constexpr int kSegmentSeconds = 1;  // short segments keep the run short
  static constexpr int kLastSegment = 10005;

  // Segment files 10000.. of one second each (a key frame every second) from the test
  // media, with timestamps running on across files as the segmenter writes them.
  void MakeSegments() {
    const fs::path media = media::MediaDir();
    const CommandResult made = RunCommand(
        "ffmpeg -nostdin -hide_banner -loglevel error -y -r 25 -i " + (media / "ch1_25.h264").string() + " -i " +
        (media / "audio_32k.aac").string() + " -t 6 -map 0:v -map 1:a -c copy -f segment -segment_time 1 " +
        "-segment_format mpegts -segment_start_number 10000 " + (root / "lumivexa%d.ts").string());
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_TRUE(fs::exists(root / ("lumivexa" + std::to_string(kLastSegment) + ".ts")));
  }

  // The segmenter's start: its playlists, its reset, its list; then the server.
  void StartSession() {
    MakeSegments();
    Start(10001, 2, 1);
    const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";
    WriteFile(root / "index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:10000\n#EXTINF:1,\n" +
                                       host + "lumivexa10000.ts\n");
    WriteFile(root / "index2.m3u8",
              "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\n" + host + "index.m3u8\n");
    http.SetSegmentDuration(kSegmentSeconds);
    CreateSegmentList();
  }

  // Plays the player's command against the live sequence: the segmenter's nodes for
  // 10003.. come in at about real time; once the last one is fetched and the player
  // waits for the next playlist, the session ends (the server stops, as at logout) and
  // the player gives up by itself.
  CommandResult Play(const std::string& command) {
    auto player = std::async(std::launch::async, [command] { return RunCommand(command); });
    for (int n = 10003; n <= kLastSegment; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      AnnounceSegment(n - 9999, "lumivexa" + std::to_string(n) + ".ts");
    }
    const fs::path last = root / ("lumivexa" + std::to_string(kLastSegment) + ".ts");
    const bool fetched = WaitFor([&] { return !fs::exists(last); }, std::chrono::seconds(40));
    EXPECT_TRUE(fetched) << "the player never fetched the last segment";
    if (fetched) WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; });
    Stop();
    return player.get();
  }

  // The player asked for exactly this, in this order.
  void ExpectTheLiveSequenceWasFollowed() {
    std::vector<std::string> asked;
    for (const auto& line : log.Texts()) {
      if (line.rfind("GetHead request new fileName:", 0) == 0) asked.push_back(line.substr(29, line.size() - 30));
    }
    const std::vector<std::string> expected = {
        ".//index2.m3u8", ".//index.m3u8",       ".//lumivexa10000.ts", ".//index.m3u8",       ".//lumivexa10003.ts",
        ".//index.m3u8",  ".//lumivexa10004.ts", ".//index.m3u8",       ".//lumivexa10005.ts",
    };
    ASSERT_GE(asked.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + expected.size()), expected);
    for (int n : {10000, 10003, 10004, 10005}) {
      EXPECT_FALSE(fs::exists(root / ("lumivexa" + std::to_string(n) + ".ts"))) << n << " was sent and deleted";
    }
    EXPECT_TRUE(fs::exists(root / "lumivexa10001.ts")) << "never announced";
    EXPECT_FALSE(log.Contains("Transmission ended prematurely"));
  }

  // Video frames in a transport stream, as ffprobe counts them.
  static int VideoFrames(const fs::path& file) {
    const CommandResult probe = RunCommand(
        "ffprobe -v error -count_frames -select_streams v -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        file.string());
    return probe.status == 0 ? std::atoi(probe.output.c_str()) : -1;
  }
};

TEST_F(PlayerTest, FfmpegFollowsTheLivePlaylistSegmentBySegment) {
  StartSession();
  const fs::path out = root / "played.mkv";
  const CommandResult played =
      Play("timeout 60 ffmpeg -nostdin -hide_banner -loglevel warning -i http://127.0.0.1:" + std::to_string(port) +
           "/index2.m3u8 -map 0 -c copy -y " + out.string());
  ExpectTheLiveSequenceWasFollowed();
  EXPECT_NE(played.status, 124) << "ffmpeg hung:\n" << played.output;
  EXPECT_EQ(VideoFrames(out), 4 * 25) << played.output;  // 10000, 10003, 10004, 10005
  EXPECT_EQ(played.output.find("HTTP error"), std::string::npos) << played.output;
}

TEST_F(PlayerTest, GStreamerFollowsTheLivePlaylistSegmentBySegment) {
  if (!HaveTool("gst-inspect-1.0 hlsdemux") || !HaveTool("gst-inspect-1.0 souphttpsrc")) {
    GTEST_SKIP() << "GStreamer with hlsdemux and souphttpsrc is not installed";
  }
  StartSession();
  const fs::path out = root / "played.ts";
  // hlsdemux reloads the playlist on a timer of its own, as in the desktop player.
  const CommandResult played =
      Play("timeout 60 gst-launch-1.0 -q souphttpsrc location=http://127.0.0.1:" + std::to_string(port) +
           "/index2.m3u8 ! hlsdemux ! filesink location=" + out.string());
  ExpectTheLiveSequenceWasFollowed();
  EXPECT_NE(played.status, 124) << "GStreamer hung:\n" << played.output;
  EXPECT_EQ(VideoFrames(out), 4 * 25) << played.output;
}

TEST_F(PlayerTest, CurlReadsTheHeadersAndBodiesAsSent) {
  Start();
  WriteFile(root / "lumivexa10100.ts", std::string(70000, 'S'));
  WriteFile(root / "data.bin", "abcdefghij");
  const std::string base = "curl -sS --http1.1 --max-time 20 http://127.0.0.1:" + std::to_string(port);
  const fs::path headers = root / "headers.txt";
  const fs::path body = root / "body.bin";

  const CommandResult segment = RunCommand(base + "/lumivexa10100.ts -D " + headers.string() + " -o " + body.string());
  EXPECT_EQ(segment.status, 0) << segment.output;
  EXPECT_EQ(ReadFile(body), std::string(70000, 'S'));
  // The server lets the segment go once its transfer has ended, a moment after curl has
  // read the last byte.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(root / "lumivexa10100.ts"); }, std::chrono::seconds(5)));
  const std::string head = ReadFile(headers);
  EXPECT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Length: 70000\r\n"), std::string::npos);
  EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);

  const CommandResult range = RunCommand(base + "/data.bin -r 2-4");
  EXPECT_EQ(range.status, 0);
  EXPECT_EQ(range.output, "cde");
  const CommandResult headOnly = RunCommand(base + "/data.bin -I");
  EXPECT_EQ(headOnly.status, 0);
  EXPECT_NE(headOnly.output.find("Content-Length: 10"), std::string::npos) << headOnly.output;
  EXPECT_EQ(RunCommand(base + "/nothere -f -o /dev/null").status, 22) << "curl sees the 404";
  fs::create_directory(root / "sub2");
  const CommandResult follow = RunCommand(base + "/sub2 -L -o /dev/null -w %{http_code}");
  EXPECT_EQ(follow.output, "201") << "curl follows the 301 to the listing";
}

}  // namespace
