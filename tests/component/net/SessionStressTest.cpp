// Many sessions in a row: each must leave no thread and no descriptor behind. Also run
// under ThreadSanitizer.
#include <dirent.h>
#include <gtest/gtest.h>

#include "Net/CQD_Net_Manager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"
#include "tests/unit/net/AvTestFrames.h"

namespace {

using nettest::FakeBox;

int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

Login_Pm DirectLogin(std::uint16_t rtspPort) {
  Login_Pm pm;
  CopyField(pm.SN, "qzV0000001");
  CopyField(pm.PW, "letmein");
  CopyField(pm.PlayerType, "K100RYPlayer");
  pm.isDirect = 1;
  CopyField(pm.userIp, "127.0.0.1");
  pm.userPort = static_cast<std::int16_t>(rtspPort);
  CopyField(pm.lastIp, "127.0.0.1");
  CopyField(pm.dir, nettest::SessionDir());
  return pm;
}

CQD_Net_Manager::Settings FastSettings() {
  CQD_Net_Manager::Settings s;
  s.linking.rtsp.replyTimeoutMs = 2000;
  s.linking.connectTimeoutMs = 2000;
  s.cmd.recvWaitMs = 50;
  s.httpPort = 0;  // an ephemeral port for the session's HTTP server
  return s;
}

class Manager : public ::testing::Test {
 protected:
  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
};

TEST_F(Manager, HundredSessionsLeaveNoThreadOrDescriptor) {
  FakeBox box;
  CQD_Net_Manager manager(FastSettings());
  // One session first, so that everything created once per process exists.
  manager.NetLogin(DirectLogin(box.RtspPort()));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  manager.NetLogOut();
  ASSERT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  const int fdsBefore = CountEntries("/proc/self/fd");
  const int threadsBefore = CountEntries("/proc/self/task");

  for (int i = 0; i < 100; ++i) {
    codes.Clear();
    log.Clear();
    manager.NetLogin(DirectLogin(box.RtspPort()));
    ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK)) << "session " << i;
    ASSERT_EQ(manager.NetLogOut(), 1) << "session " << i;
  }
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  EXPECT_EQ(box.FramesWithId(CMDID_LOG_LOGOUT).size(), 101u);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
  EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
}

}  // namespace

namespace {

TEST_F(Manager, StreamingSessionsWithRestartsLeaveNothingBehind) {
  // The receiver, the segmenter and the server share frames, the segment list and the
  // playlist state across threads while a player asks and the interface restarts.
  FakeBox box;
  CQD_Net_Manager manager(FastSettings());
  int fdsBefore = 0, threadsBefore = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    if (i == 1) {
      // After one session everything created once per process exists.
      ASSERT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
      fdsBefore = CountEntries("/proc/self/fd");
      threadsBefore = CountEntries("/proc/self/task");
    }
    codes.Clear();
    manager.NetLogin(DirectLogin(box.RtspPort()));
    ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
    ASSERT_TRUE(box.WaitUntil([&] { return box.HasAvConnection(); }));
    for (int run = 0; run < 2; ++run) {
      std::thread player([&, port = std::uint16_t{0}]() mutable {
        for (int tries = 0; tries < 500 && port == 0; ++tries) {
          if (manager.GetMediaPlayerState() == 0) port = manager.GetHttpPort();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (port != 0) nettest::HttpGet(port, "/index.m3u8", 2000);
      });
      box.SendAv(avtest::LiveStream(100000 + 10000 * run, 70, 500));
      ASSERT_TRUE(codes.WaitFor(NET_START_PLAY));
      player.join();
      codes.Clear();
      if (run == 0) manager.ReStartHttpServer();
    }
    ASSERT_EQ(manager.NetLogOut(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(nettest::SessionDir()));
  }
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
  EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
}

}  // namespace

namespace {

// The interface may read the box's address at any time, also while a search is writing
// it: it sees the address as it was, or as the search settled it, never half of one.
TEST_F(Manager, TheBoxAddressCanBeReadWhileTheSearchWritesIt) {
  CQD_Net_Manager::Settings s = FastSettings();
  const std::uint16_t silent = nettest::SilentUdpPort();
  s.p2p.lanBroadcastAddress = "127.0.0.1";
  s.p2p.lanQueryPort = silent;
  s.p2p.lanBindAddress = "127.0.0.1";
  s.p2p.lanReplyPort = 0;
  s.p2p.lanAttempts = 2;
  s.p2p.lanWaitMs = 20;
  s.p2p.relayServer1 = s.p2p.relayServer2 = "127.0.0.1";
  s.p2p.relayServerPort = silent;
  s.p2p.relayBindAddress = "127.0.0.1";
  s.p2p.relayLocalPort = 0;
  s.p2p.relayAttemptsPerServer = 1;
  s.p2p.relayAnswerWaitMs = 20;
  CQD_Net_Manager manager(s);
  for (int i = 0; i < 5; ++i) {
    codes.Clear();
    Login_Pm pm = DirectLogin(0);
    pm.isDirect = 0;
    CopyField(pm.PlayerType, "K100Player");  // LAN search, then the relay lookup
    manager.NetLogin(pm);
    char ip[32];
    int port = -1;
    while (codes.Codes().empty()) {
      manager.GetRtspInfor(ip, &port);
      ASSERT_EQ(std::string(ip, strnlen(ip, sizeof ip)), "") << "login " << i;
      codes.PumpFor(1);
    }
    EXPECT_EQ(codes.Codes(), std::vector<int>{NET_CONNECT_P2PSERVER_FAILED});
  }
}

}  // namespace
