// The session manager: link type choice, the login against a box on loopback, the
// failures of each step, logout, and what a session leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Net/CQD_Net_Manager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"

namespace {

using nettest::FakeBox;

// The tests run a manager against loopback peers and compare what it reports with what the log and
// the box saw. FastSettings cuts the waits and sends searches to silent local ports, and
// DirectLogin fills a login that takes the direct path unless a case changes a field. The outcome
// of NetLogin arrives later as a code, so a test waits for that code, or for the login frame at
// the box, before it reads the state that depends on it. Cases that share a fixture clear its
// recorders first, as old codes would satisfy a new wait.
CQD_Net_Manager::Settings FastSettings() {
  CQD_Net_Manager::Settings s;
  s.linking.rtsp.connectTimeoutMs = 300;
  s.linking.rtsp.replyTimeoutMs = 500;
  s.linking.connectTimeoutMs = 300;
  s.cmd.recvWaitMs = 50;
  s.httpPort = 0;  // an ephemeral port for the session's HTTP server
  // A search goes to a loopback port that never answers, and gives up quickly.
  s.p2p.lanBroadcastAddress = "127.0.0.1";
  s.p2p.lanQueryPort = nettest::SilentUdpPort();
  s.p2p.lanBindAddress = "127.0.0.1";
  s.p2p.lanReplyPort = 0;
  s.p2p.lanAttempts = 1;
  s.p2p.lanWaitMs = 50;
  s.p2p.relayServer1 = "127.0.0.1";
  s.p2p.relayServer2 = "127.0.0.1";
  s.p2p.relayServerPort = nettest::SilentUdpPort();
  s.p2p.relayBindAddress = "127.0.0.1";
  s.p2p.relayLocalPort = 0;
  s.p2p.relayAttemptsPerServer = 1;
  s.p2p.relayAnswerWaitMs = 50;
  // The cloud directory too: loopback servers that never answer, short waits.
  const int silent = nettest::SilentUdpPort();
  s.cloud.cmsPorts = {silent, 1};
  s.cloud.relayPorts = {silent, 1};
  s.cloud.directoryPorts = {silent, 1};
  s.cloud.sboxPort = silent;
  s.cloud.localAddress = "127.0.0.1";
  s.cloud.drawLocalPort = false;
  // 30'000 microseconds are 30 ms, given to each of the ten waits. With the pauses below at 0,
  // these waits set the pace of a failing directory search.
  const utility::Micros w{30'000};
  s.cloud.waits = {w, w, w, w, w, w, w, w, w, w};
  s.cloud.retryPauseMs = 0;
  s.cloud.createLinkPauseMs = 0;
  s.cloud.ackPauseMs = 0;
  s.cloud.directoryAdoptPauseMs = 0;
  s.cloud.sboxWaitPauseMs = 0;
  s.cloud.sboxNoWaitPauseMs = 0;
  s.dynamicServerName = "127.0.0.1";
  return s;
}

// The default type is one that uses a given address. Since userIp and lastIp are both filled, a
// case can switch to the last address by clearing isDirect alone.
Login_Pm DirectLogin(std::uint16_t rtspPort, const char* playerType = "K100RYPlayer") {
  Login_Pm pm;
  pm.uLastSource = 2;
  pm.uLastChnID = 18;
  pm.uLastFreq = 2324;
  CopyField(pm.SN, "qzV0000001");
  CopyField(pm.PW, "letmein");
  pm.uNetType = 1;
  CopyField(pm.PlayerType, playerType);
  pm.isDirect = 1;
  CopyField(pm.userIp, "127.0.0.1");
  // The field is a signed 16-bit number, so a port above 32767 is stored as a negative one: 40000
  // becomes -25536. Casting back to uint16_t gives 40000 again.
  pm.userPort = static_cast<std::int16_t>(rtspPort);
  CopyField(pm.lastIp, "127.0.0.1");
  CopyField(pm.dir, nettest::SessionDir());
  pm.lastPort = 554;
  // Numeric addresses in the name fields keep any lookup on this machine.
  CopyField(pm.CmsDnsMainName, "127.0.0.1");
  CopyField(pm.CmsDnsSecondName, "127.0.0.1");
  CopyField(pm.p2pMainIp, "127.0.0.1");
  CopyField(pm.p2pSecondIp, "127.0.0.1");
  return pm;
}

// As fixture members, both recorders exist before a test's manager starts and outlive it, so
// nothing reported at its start or end is missed.
class Manager : public ::testing::Test {
 protected:
  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
};

// The choice of link can be seen without a box. An address that is used leads to a refused port
// and NET_LINK_FAILED, while a search runs into silence and ends with NET_CMS_NO_REPLY. Each case
// changes just the fields that move the choice away from the direct login.
TEST_F(Manager, LinkTypeChoice) {
  const std::uint16_t refused = nettest::RefusingPort();
  struct Case {
    const char* name;
    std::function<void(Login_Pm&)> change;
    int linkType;
    const char* line;
    const char* boxIp;  // nullptr: no address is used
  } cases[] = {
      {"direct", [](Login_Pm&) {}, 0, "******************** user ip link************\n", "127.0.0.1"},
      {"search wins over direct", [](Login_Pm& pm) { pm.linktype = 2; }, 2,
       "******************** p2p ip link 2************\n", nullptr},
      {"last address",
       [](Login_Pm& pm) {
         pm.isDirect = 0;
         // This differs from userIp, so the address read back later proves which of the two fields
         // was used.
         CopyField(pm.lastIp, "127.0.0.2");
       },
       1, "******************** last ip link************\n", "127.0.0.2"},
      {"nothing known",
       [](Login_Pm& pm) {
         pm.isDirect = 0;
         // lastIp is still filled here; with isDirect off, this port alone turns the last address
         // link into a search. It is stored as -29717 and has to be logged as 35819.
         pm.lastPort = static_cast<std::int16_t>(35819);
       },
       2, "******************** p2p ip link************\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    codes.Clear();
    CQD_Net_Manager manager(FastSettings());
    Login_Pm pm = DirectLogin(refused);
    // Set before the case's own change, so that a case can replace it. The last address case keeps
    // it and needs a port that refuses.
    pm.lastPort = static_cast<std::int16_t>(refused);
    c.change(pm);
    // The 0 comes back although the link is going to fail: the return value says nothing about the
    // outcome.
    EXPECT_EQ(manager.NetLogin(pm), 0);
    // A K100RY box not on the local network is sought through the CMS, silent here.
    const int code = c.boxIp ? NET_LINK_FAILED : NET_CMS_NO_REPLY;
    ASSERT_TRUE(codes.WaitFor(code)) << ::testing::PrintToString(codes.Codes());
    EXPECT_EQ(manager.GetLinkType(), c.linkType);
    EXPECT_TRUE(log.Contains(c.line));
    // A port above 32767 is logged as the number it is.
    EXPECT_TRUE(log.Contains("---last ip " + std::string(FieldText(pm.lastIp)) +
                             " last port = " + std::to_string(static_cast<std::uint16_t>(pm.lastPort))));
    if (c.boxIp) {
      EXPECT_TRUE(log.Contains("---RTSPProc Failed"));
      char ip[32];
      int port = 0;
      manager.GetRtspInfor(ip, &port);
      EXPECT_STREQ(ip, c.boxIp);
      EXPECT_EQ(port, refused);
    } else {
      EXPECT_TRUE(log.Contains("SearchLanDevice"));
      // No link was made, so the type stays 0; a direct login that succeeds gives 1.
      EXPECT_EQ(manager.GetNetConnectType(), 0);
      EXPECT_FALSE(log.Contains("RTSPProc"));
    }
    // The extra time lets a second code show up, and the comparison of the whole list then fails
    // on it.
    codes.PumpFor(50);
    EXPECT_EQ(codes.Codes(), std::vector<int>{code});
  }
}

// A box does listen at the given address here, so zero accepted connections show that the address
// was not even tried. An unknown type name is handled like K100RXPlayer, with the same code and
// player type 1.
TEST_F(Manager, PlayerTypesThatAlwaysAskTheDirectoryIgnoreAGivenAddress) {
  struct Case {
    const char* type;
    int code;
  } cases[] = {
      {"veskPlayer", NET_VESK_MSG4}, {"K100RXPlayer", NET_CMS_NO_REPLY}, {"SomeOtherPlayer", NET_CMS_NO_REPLY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    codes.Clear();
    FakeBox box;
    CQD_Net_Manager manager(FastSettings());
    manager.NetLogin(DirectLogin(box.RtspPort(), c.type));
    ASSERT_TRUE(codes.WaitFor(c.code)) << ::testing::PrintToString(codes.Codes());
    EXPECT_EQ(box.AcceptedConnections(), 0);
    EXPECT_EQ(manager.getPlayerType(), c.code == NET_VESK_MSG4 ? 6 : 1);
  }
}

TEST_F(Manager, LoginAndLogout) {
  FakeBox box;
  CQD_Net_Manager manager(FastSettings());
  manager.NetLogin(DirectLogin(box.RtspPort()));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  EXPECT_EQ(manager.getPlayerType(), 2);
  EXPECT_EQ(manager.GetNetConnectType(), 1);
  char ip[32];
  int port = 0;
  manager.GetRtspInfor(ip, &port);
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(port, box.RtspPort());
  int state = -1;
  EXPECT_EQ(manager.GetNetState(&state), 1);
  EXPECT_EQ(state, CQD_Net_Cmd::LOGIN_OK);

  auto requests = box.RtspRequests();
  // The assertion guards the index 3 below: the header under test is in the fourth request.
  ASSERT_EQ(requests.size(), 4u);
  // DirectLogin sets uNetType to 1, so the 0 shows that the header is not copied from that field.
  EXPECT_NE(requests[3].find("\r\nnNetType:0\r\n"), std::string::npos);  // a given address: not a LAN find
  auto logins = box.FramesWithId(CMDID_LOG_LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].raw.size(), 273u);
  // The span has a fixed length, so the frame's extension must hold at least 112 bytes.
  usermanager sent = DecodeUserManager(std::span<const std::uint8_t, 112>(logins[0].ext.data(), 112));
  // The login supplies a serial number and a password but no user name; the name sent is this
  // fixed one.
  EXPECT_EQ(TextField(sent.user_name), "admin");
  EXPECT_EQ(TextField(sent.password), "letmein");
  // The password has just been found in the frame, so it was in use and still must not reach the
  // log.
  EXPECT_FALSE(log.Contains("letmein"));
  EXPECT_TRUE(log.Contains("++++SendLoginCmd succeeded\n"));
  EXPECT_EQ(box.OpenConnections(), 3);  // RTSP, command and AV
  // The segmenter has written its playlists and the HTTP server serves them.
  const std::string master = nettest::SessionDir() + "/index2.m3u8";
  // A successful login does not mean that the playlist is written yet, so the file is awaited
  // before it is requested.
  ASSERT_TRUE(nettest::WaitFor([&] { return std::filesystem::exists(master); }));
  EXPECT_EQ(nettest::HttpGet(manager.GetHttpPort(), "/index2.m3u8").status, 200);

  EXPECT_EQ(manager.NetLogOut(), 1);
  // Checked without waiting: the files have to be gone by the time NetLogOut returns. What the box
  // receives may lag behind and is polled for.
  EXPECT_TRUE(std::filesystem::is_empty(nettest::SessionDir()));
  // The number is the login state at the moment of logout: 0 after a successful login, 2 while the
  // reply is still awaited.
  EXPECT_TRUE(log.Contains("--------NetLogOut----eLogInState = 0\n"));
  EXPECT_TRUE(box.WaitUntil([&] { return box.FramesWithId(CMDID_LOG_LOGOUT).size() == 1; }));
  auto logout = box.FramesWithId(CMDID_LOG_LOGOUT)[0];
  EXPECT_EQ(logout.head.user_mask, 0x5A);
  // Every connection of the session is closed.
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  EXPECT_EQ(manager.GetNetState(&state), 0);
  EXPECT_EQ(manager.NetLogOut(), 0);  // nothing left to end
  EXPECT_EQ(box.FramesWithId(CMDID_LOG_LOGOUT).size(), 1u);
}

// The link stands in all three cases and just the login is turned down, so NetLogOut returns 1.
// What differs is the logout frame: 205 gets one, while 202 and 206 end with the connections
// simply closed.
TEST_F(Manager, BusyAndRefusedLogins) {
  struct Case {
    std::uint32_t result;
    int code;
    bool logoutFrame;
  } cases[] = {{205, NET_LOGIN_BOX_BUSY, true}, {202, NET_LOGIN_PAW_ERR, false}, {206, NET_LOGIN_DIF_CLI, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    codes.Clear();
    FakeBox::Options options;
    options.loginResult = c.result;
    FakeBox box(options);
    CQD_Net_Manager manager(FastSettings());
    manager.NetLogin(DirectLogin(box.RtspPort()));
    ASSERT_TRUE(codes.WaitFor(c.code));
    usermanager record;
    manager.GetUserManagerInfor(&record);
    // Result 205 must bring the box's record with it, here with a 3 in this field; after the other
    // refusals it stays 0.
    EXPECT_EQ(record.rerserver3, c.result == 205 ? 3 : 0);  // a busy box's counts are readable
    EXPECT_EQ(manager.NetLogOut(), 1);
    EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
    EXPECT_EQ(box.FramesWithId(CMDID_LOG_LOGOUT).size(), c.logoutFrame ? 1u : 0u);
  }
}

// A box that takes the login and never answers it: the user's logout ends the wait at
// once, and the login-reply timeout ends it by itself with the login failure; either way
// the session goes and leaves its directory clean.
TEST_F(Manager, ALoginTheBoxNeverAnswersEndsCleanly) {
  for (bool userLogsOut : {true, false}) {
    SCOPED_TRACE(userLogsOut ? "the user logs out" : "the reply timeout passes");
    codes.Clear();
    log.Clear();
    FakeBox::Options options;
    options.loginResult = 0;  // the box never answers
    FakeBox box(options);
    CQD_Net_Manager::Settings settings = FastSettings();
    // Ten minutes rule out the timeout in the first round, so only the logout can end the wait. In
    // the second round 300 ms let it expire by itself.
    settings.cmd.loginReplyTimeoutMs = userLogsOut ? 600000 : 300;
    CQD_Net_Manager manager(settings);
    manager.NetLogin(DirectLogin(box.RtspPort()));
    // The login must have reached the box before the logout is tried; otherwise the logout could
    // hit an earlier step than the wait for the reply.
    ASSERT_TRUE(box.WaitUntil([&] { return box.FramesWithId(CMDID_LOG_LOGIN).size() == 1; }));
    // The segmenter has begun its files.
    const std::string master = nettest::SessionDir() + "/index2.m3u8";
    ASSERT_TRUE(nettest::WaitFor([&] { return std::filesystem::exists(master); }));
    if (userLogsOut) {
      EXPECT_EQ(manager.NetLogOut(), 1);
      EXPECT_TRUE(log.Contains("--------NetLogOut----eLogInState = 2\n"));
    } else {
      ASSERT_TRUE(codes.WaitFor(NET_LOGIN_FAILED));
      EXPECT_EQ(codes.Codes(), std::vector<int>{NET_LOGIN_FAILED});
      EXPECT_TRUE(log.Contains("-----the box did not answer the login within 300 ms"));
      manager.NetLogOut();
    }
    int state = -1;
    EXPECT_EQ(manager.GetNetState(&state), 0) << "no command channel left";
    EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
    EXPECT_TRUE(std::filesystem::is_empty(nettest::SessionDir()));
    codes.PumpFor(50);
    const auto& got = codes.Codes();
    // Ending the wait must not be mistaken for a stream without data, and a logout by the user
    // must not be reported as a failed login.
    EXPECT_EQ(std::count(got.begin(), got.end(), NET_AV_NO_DATA), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), NET_LOGIN_FAILED), userLogsOut ? 0 : 1);
  }
}

TEST_F(Manager, EachFailingStepGivesOneLinkFailure) {
  struct Case {
    const char* name;
    // Applied to the options before the box is built from them, because its ports are set up at
    // construction.
    std::function<void(FakeBox::Options&)> change;
    const char* line;
  } cases[] = {
      {"RTSP port closed", [](auto& o) { o.rtsp = false; }, "---RTSPProc Failed"},
      {"no ports in the PLAY reply", [](auto& o) { o.portsHeader = false; }, "+++Connect2PortProc Failed\n"},
      {"command port refused", [](auto& o) { o.cmd = false; }, "+++Connect2PortProc Failed\n"},
      {"AV port refused", [](auto& o) { o.av = false; }, "+++Connect2PortProc Failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    codes.Clear();
    FakeBox::Options options;
    c.change(options);
    FakeBox box(options);
    {
      // The inner scope destroys the manager while the box still lives. NetLogOut ends nothing
      // here and the RTSP connection may stay open after it, so the final count of zero depends on
      // the destructor.
      CQD_Net_Manager manager(FastSettings());
      manager.NetLogin(DirectLogin(box.RtspPort()));
      ASSERT_TRUE(codes.WaitFor(NET_LINK_FAILED));
      EXPECT_TRUE(log.Contains(c.line));
      codes.PumpFor(50);
      EXPECT_EQ(codes.Codes(), std::vector<int>{NET_LINK_FAILED});
      // Both channels have to stand before the login is sent, so a refused AV port also means no
      // login frame.
      EXPECT_TRUE(box.FramesWithId(CMDID_LOG_LOGIN).empty());
      EXPECT_EQ(manager.NetLogOut(), 0);  // no channel: nothing to end
      // A half that did connect is not left open.
      EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() <= 1; }));  // at most the RTSP one
    }
    EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  }
}

TEST_F(Manager, ADroppedCommandConnectionIsReportedOnce) {
  FakeBox box;
  CQD_Net_Manager manager(FastSettings());
  manager.NetLogin(DirectLogin(box.RtspPort()));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  box.CloseCmd();
  ASSERT_TRUE(codes.WaitFor(NET_CMD_DATA_ERROR));
  // A loop that reported the same broken connection again would add to the count within these 200
  // ms.
  codes.PumpFor(200);
  EXPECT_EQ(codes.Count(NET_CMD_DATA_ERROR), 1);
  // The dropped connection does not end the session by itself: there is still a channel to log out
  // from, unlike after a failed link, where the result is 0.
  EXPECT_EQ(manager.NetLogOut(), 1);
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
}

}  // namespace
