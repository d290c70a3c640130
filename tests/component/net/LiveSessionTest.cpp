// A whole live session against a small box on loopback that streams frames: the AV
// receiver, the segmenter and the HTTP server together. The player's view (master
// playlist, the segmenter's first playlist, then one announced segment per request),
// a transfer broken off, the restart, and a directory left clean.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "Net/CQD_Net_Manager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"
#include "tests/support/TempDir.h"
#include "tests/unit/net/AvTestFrames.h"

namespace {

using nettest::FakeBox;
using nettest::HttpGet;

std::string Playlist(std::uint16_t port, int sequence) {
  return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence) +
         "\n#EXTINF:2,\nhttp://127.0.0.1:" + std::to_string(port) + "/lumivexa" + std::to_string(sequence) + ".ts\n";
}

class LiveSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.Made()); }

  CQD_Net_Manager::Settings Settings() {
    CQD_Net_Manager::Settings s;
    s.linking.rtsp.replyTimeoutMs = 2000;
    s.linking.connectTimeoutMs = 2000;
    s.cmd.recvWaitMs = 50;
    s.httpPort = 0;  // an ephemeral port
    return s;
  }
  Login_Pm Login(std::uint16_t rtspPort) {
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    CopyField(pm.PW, "123456");
    CopyField(pm.PlayerType, "K100RZPlayer");
    pm.isDirect = 1;
    CopyField(pm.userIp, "127.0.0.1");
    pm.userPort = static_cast<std::int16_t>(rtspPort);
    CopyField(pm.lastIp, "127.0.0.1");
    CopyField(pm.dir, dir);
    return pm;
  }
  std::vector<std::string> SessionFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  // The first playlist request gets the segmenter's own playlist (10000), the next ones
  // the announced segments 10003, 10004, ...
  void ExpectPlaylistNumbering(std::uint16_t port, int announced) {
    auto master = HttpGet(port, "/index2.m3u8");
    EXPECT_EQ(master.status, 200);
    EXPECT_EQ(master.body, "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\nhttp://127.0.0.1:" +
                               std::to_string(port) + "/index.m3u8\n");
    EXPECT_EQ(HttpGet(port, "/index.m3u8").body, Playlist(port, 10000));
    for (int n = 0; n < announced; ++n) EXPECT_EQ(HttpGet(port, "/index.m3u8").body, Playlist(port, 10003 + n)) << n;
  }

  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
  testsupport::TempDir tmp{"zarnex-live", ::testing::TempDir()};
  std::string dir = tmp.Path();
};

TEST_F(LiveSession, ServesTheStreamRestartsAfterABrokenTransferAndLeavesNothing) {
  FakeBox box;
  CQD_Net_Manager manager(Settings());
  manager.NetLogin(Login(box.RtspPort()));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  ASSERT_TRUE(box.WaitUntil([&] { return box.HasAvConnection(); }));

  // Five segments and a little more, each larger (4.8 MB) than the socket buffers
  // between server and player can take at once.
  box.SendAv(avtest::LiveStream(100000, 59 + 60 * 4 + 5, 80000));
  ASSERT_TRUE(codes.WaitFor(NET_START_PLAY));
  EXPECT_EQ(manager.GetMediaPlayerState(), 0);
  const std::uint16_t port = manager.GetHttpPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(manager.PlayUrl(), "http://127.0.0.1:" + std::to_string(port) + "/index2.m3u8");
  EXPECT_EQ(manager.GetBufferPercent(), 100);
  ExpectPlaylistNumbering(port, 2);

  // A segment is served once and then deleted.
  auto segment = HttpGet(port, "/lumivexa10004.ts");
  ASSERT_EQ(segment.status, 200);
  ASSERT_GT(segment.body.size(), 4'000'000u);
  EXPECT_EQ(segment.body.size() % 188, 0u);
  EXPECT_EQ(segment.body[0], 0x47);
  EXPECT_FALSE(std::filesystem::exists(dir + "/lumivexa10004.ts"));
  EXPECT_EQ(HttpGet(port, "/lumivexa10004.ts").status, 404);

  // A player that goes in mid-transfer stops the server; the segmenter reports it once.
  nettest::BreakTransfer(port, "/lumivexa10003.ts");
  ASSERT_TRUE(codes.WaitFor(NET_HTTPSERVER_STOPPED));
  EXPECT_EQ(manager.GetMediaPlayerState(), 1);
  codes.PumpFor(100);
  EXPECT_EQ(codes.Count(NET_HTTPSERVER_STOPPED), 1);

  // The interface restarts server and segmenter: files and numbering start again.
  codes.Clear();
  EXPECT_TRUE(manager.ReStartHttpServer());
  EXPECT_FALSE(std::filesystem::exists(dir + "/lumivexa10003.ts"));  // the old run's files went
  box.SendAv(avtest::LiveStream(200000, 59 + 60 * 3 + 5, 1000));
  ASSERT_TRUE(codes.WaitFor(NET_START_PLAY));
  const std::uint16_t port2 = manager.GetHttpPort();
  ExpectPlaylistNumbering(port2, 1);
  EXPECT_EQ(codes.Count(NET_START_PLAY), 1);
  EXPECT_EQ(codes.Count(NET_HTTPSERVER_STOPPED), 0);

  // Both times the segmenter reset the numbering before the server started, which kept
  // it: the server's own start numbering (10001) never applied.
  EXPECT_FALSE(log.Contains("----InitM3U8 ---- TsSequence = 10001"));

  EXPECT_EQ(manager.NetLogOut(), 1);
  EXPECT_TRUE(SessionFiles().empty()) << ::testing::PrintToString(SessionFiles());
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  EXPECT_EQ(HttpGet(port2, "/index2.m3u8", 500).status, 0);  // nothing listens any more
}

TEST_F(LiveSession, TheServerPortIsBoundBeforeThePlaylistsNameIt) {
  // The first port is taken: the playlists name the one the server got.
  std::uint16_t taken = 0;
  int holder = nettest::ListenLoopback(&taken);
  ASSERT_GE(holder, 0);
  FakeBox box;
  auto settings = Settings();
  settings.httpPort = taken;
  CQD_Net_Manager manager(settings);
  manager.NetLogin(Login(box.RtspPort()));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  ASSERT_TRUE(box.WaitUntil([&] { return box.HasAvConnection(); }));
  box.SendAv(avtest::LiveStream(100000, 65, 100));
  ASSERT_TRUE(codes.WaitFor(NET_START_PLAY));
  const std::uint16_t port = manager.GetHttpPort();
  EXPECT_NE(port, taken);
  EXPECT_EQ(HttpGet(port, "/index.m3u8").body, Playlist(port, 10000));
  close(holder);
  EXPECT_EQ(manager.NetLogOut(), 1);
  EXPECT_TRUE(SessionFiles().empty());
}

}  // namespace

namespace {

// The stream's files are the user's alone, and the standard playlist lists finished
// segments that any number of players read, beside the one-entry playlist.
TEST_F(LiveSession, TheStandardPlaylistServesEveryReaderAndTheFilesAreTheUsersAlone) {
  FakeBox box;
  CQD_Net_Manager manager(Settings());
  manager.NetLogin(Login(box.RtspPort()));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  ASSERT_TRUE(box.WaitUntil([&] { return box.HasAvConnection(); }));
  box.SendAv(avtest::LiveStream(100000, 59 + 60 * 3 + 5, 1000));
  ASSERT_TRUE(codes.WaitFor(NET_START_PLAY));
  const std::uint16_t port = manager.GetHttpPort();
  for (const char* name : {"index.m3u8", "index2.m3u8", "lumivexa10000.ts"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  const auto live = HttpGet(port, "/live.m3u8");
  ASSERT_EQ(live.status, 200);
  EXPECT_EQ(live.body.rfind("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10000\n", 0), 0u)
      << live.body;
  ASSERT_NE(live.body.find("\nlumivexa10000.ts\n"), std::string::npos) << live.body;
  // Two players and the window's movie take the same segment; it stays for the next one.
  for (int reader = 0; reader < 3; ++reader) EXPECT_EQ(HttpGet(port, "/lumivexa10000.ts").status, 200) << reader;
  EXPECT_EQ(HttpGet(port, "/index.m3u8").body, Playlist(port, 10000));
  EXPECT_EQ(manager.NetLogOut(), 1);
  EXPECT_TRUE(SessionFiles().empty()) << ::testing::PrintToString(SessionFiles());
}

}  // namespace
