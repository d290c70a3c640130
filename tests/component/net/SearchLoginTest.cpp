// The login thread's search for the box (link type 2) against zarnex-boxsim on loopback:
// the LAN search, then the relay lookup, with the code each outcome ends in. The search
// is sent to 127.0.0.1 at the simulator's LAN port, never broadcast.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Net/CQD_Net_Manager.h"
#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Field;

constexpr const char* kSerial = "ab00123456";  // model 0: a "K100Player" box

// zarnex-boxsim on ephemeral loopback ports, with the relay lookup servers if asked.
class BoxSim {
 public:
  explicit BoxSim(std::vector<std::string> more) {
    m_child = std::make_unique<ChildProcess>(
        testsupport::Join(testsupport::Join(testsupport::BoxsimArgv(ZARNEX_BOXSIM_BIN), {"--sn", kSerial}), more));
    auto ready = m_child->WaitForPrefix("READY ", 5000);
    EXPECT_TRUE(ready) << m_child->ErrText();
    if (!ready) return;
    rtsp = std::stoi(Field(*ready, "rtsp"));
    lan = std::stoi(Field(*ready, "lan"));
    auto port = [&](const char* name) {
      auto text = Field(*ready, name);
      return text.empty() ? 0 : std::stoi(text);
    };
    lookup = port("lookup");
    cms = port("cms");
    dir = port("dir");
    relay = port("relay");
    sbox = port("sbox");
  }
  int rtsp = 0, lan = 0, lookup = 0, cms = 0, dir = 0, relay = 0, sbox = 0;

  // Whether an event line holding every one of parts arrives within timeoutMs.
  bool Sees(const std::vector<std::string>& parts, int timeoutMs = 5000) {
    return m_child->WaitForLine([&](const std::string& l) { return HasAll(l, parts); }, timeoutMs).has_value();
  }
  // Whether the box printed a line with all the parts, waiting up to waitMs for it (its
  // lines may still be on their way through the pipe when the client has its answer).
  bool Saw(const std::vector<std::string>& parts, int waitMs = 0) {
    if (waitMs > 0) {
      return m_child->WaitForLine([&](const std::string& l) { return HasAll(l, parts); }, waitMs).has_value();
    }
    for (const auto& l : m_child->OutLines()) {
      if (HasAll(l, parts)) return true;
    }
    return false;
  }
  std::string Events() { return m_child->OutText(); }

 private:
  static bool HasAll(const std::string& line, const std::vector<std::string>& parts) {
    for (const auto& p : parts) {
      if (line.find(p) == std::string::npos) return false;
    }
    return true;
  }
  std::unique_ptr<ChildProcess> m_child;
};

// Search settings aimed at the simulator, with short waits; lanPort/relayPort 0: a port
// where nothing answers.
CQD_Net_Manager::Settings SearchSettings(int lanPort, int relayPort) {
  CQD_Net_Manager::Settings s;
  s.linking.rtsp.replyTimeoutMs = 2000;
  s.linking.connectTimeoutMs = 2000;
  s.cmd.recvWaitMs = 50;
  s.httpPort = 0;
  s.p2p.lanBroadcastAddress = "127.0.0.1";
  s.p2p.lanQueryPort = static_cast<std::uint16_t>(lanPort ? lanPort : nettest::SilentUdpPort());
  s.p2p.lanBindAddress = "127.0.0.1";
  s.p2p.lanReplyPort = 0;
  s.p2p.lanAttempts = 1;
  s.p2p.lanWaitMs = 200;
  s.p2p.relayServer1 = "127.0.0.1";
  s.p2p.relayServer2 = "127.0.0.1";
  s.p2p.relayServerPort = static_cast<std::uint16_t>(relayPort ? relayPort : nettest::SilentUdpPort());
  s.p2p.relayBindAddress = "127.0.0.1";
  s.p2p.relayLocalPort = 0;
  s.p2p.relayAttemptsPerServer = 1;
  s.p2p.relayAnswerWaitMs = 300;
  s.p2p.relayAddressWaits = 2;
  s.p2p.relayAddressWaitMs = 500;
  return s;
}

// The cloud servers of box, on loopback with short waits.
void AimCloud(CQD_Net_Manager::Settings& s, const BoxSim& box) {
  s.cloud.cmsPorts = {box.cms, 1};
  s.cloud.relayPorts = {box.relay, 1};
  s.cloud.directoryPorts = {box.dir, 1};
  s.cloud.sboxPort = box.sbox;
  s.cloud.sboxWaitPauseMs = 5;
  s.cloud.sboxNoWaitPauseMs = 0;
  s.cloud.localAddress = "127.0.0.1";
  s.cloud.drawLocalPort = false;
  const utility::Micros w{300'000};
  s.cloud.waits = {w, w, w, w, w, w, w, w, w, w};
  s.cloud.retryPauseMs = 1;
  s.cloud.createLinkPauseMs = 0;
  s.cloud.ackPauseMs = 0;
  s.cloud.directoryAdoptPauseMs = 0;
  s.dynamicServerName = "127.0.0.1";
}

Login_Pm SearchLoginPm(const char* playerType = "K100Player") {
  Login_Pm pm;
  pm.uLastSource = 2;
  pm.uLastChnID = 18;
  pm.uLastFreq = 2324;
  CopyField(pm.SN, kSerial);
  CopyField(pm.PW, "123456");
  pm.uNetType = 1;
  CopyField(pm.PlayerType, playerType);
  pm.isDirect = 0;
  pm.linktype = 2;
  CopyField(pm.userIp, "127.0.0.1");
  CopyField(pm.lastIp, "127.0.0.1");
  CopyField(pm.dir, nettest::SessionDir());
  CopyField(pm.CmsDnsMainName, "127.0.0.1");
  CopyField(pm.CmsDnsSecondName, "127.0.0.1");
  CopyField(pm.p2pMainIp, "127.0.0.1");
  CopyField(pm.p2pSecondIp, "127.0.0.1");
  return pm;
}

class SearchLogin : public ::testing::Test {
 protected:
  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
};

TEST_F(SearchLogin, BoxOnTheLocalNetworkLogsInWithNetTypeOne) {
  BoxSim box({});
  CQD_Net_Manager manager(SearchSettings(box.lan, 0));
  manager.NetLogin(SearchLoginPm());
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK)) << ::testing::PrintToString(codes.Codes());
  EXPECT_EQ(manager.GetNetConnectType(), 1);
  char ip[32];
  int port = 0;
  manager.GetRtspInfor(ip, &port);
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(port, box.rtsp);
  EXPECT_FALSE(log.Contains("Connect server1"));
  manager.NetLogOut();
}

TEST_F(SearchLogin, SilentLocalNetworkThenTheRelayFindsTheBox) {
  BoxSim box({"--cloud", "lookup", "--lookup-port", "0", "--lookup-delay-ms", "20"});
  ASSERT_NE(box.lookup, 0);
  CQD_Net_Manager manager(SearchSettings(0, box.lookup));
  manager.NetLogin(SearchLoginPm());
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK)) << ::testing::PrintToString(codes.Codes());
  EXPECT_EQ(manager.GetNetConnectType(), 0);
  char ip[32];
  int port = 0;
  manager.GetRtspInfor(ip, &port);
  EXPECT_EQ(port, box.rtsp);
  EXPECT_TRUE(log.Contains("---Get BoxIP:" + std::string(ip) + " and Port:" + std::to_string(box.rtsp) +
                           " from P2PServer Succeeded and state:1\n"));
  manager.NetLogOut();
}

TEST_F(SearchLogin, EachRelayRefusalEndsInItsCode) {
  struct Case {
    const char* answer;  // --lookup-query; nullptr: no relay server at all
    int code;
    const char* line;
  } cases[] = {
      {"offline", NET_BOX_NO_ONLINE, "---Get BoxIP and Port from P2P Server failed NET_BOX_NO_ONLINE\n"},
      {"unknown", NET_BOX_SN_ERROR, "---Get Box Sn Error from P2P Server\n"},
      {"silent", NET_CONNECT_P2PSERVER_FAILED,
       "---Get BoxIP and Port from P2P Server failed NET_CONNECT_P2PSERVER_FAILED\n"},
      {nullptr, NET_CONNECT_P2PSERVER_FAILED,
       "---Get BoxIP and Port from P2P Server failed NET_CONNECT_P2PSERVER_FAILED\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "no relay server");
    log.Clear();
    codes.Clear();
    std::vector<std::string> args;
    if (c.answer) args = {"--cloud", "lookup", "--lookup-port", "0", "--lookup-query", c.answer};
    BoxSim box(args);
    CQD_Net_Manager manager(SearchSettings(0, c.answer ? box.lookup : 0));
    manager.NetLogin(SearchLoginPm());
    ASSERT_TRUE(codes.WaitFor(c.code)) << ::testing::PrintToString(codes.Codes());
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_FALSE(log.Contains("RTSPProc"));
    codes.PumpFor(50);
    EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});  // one code, no retry
  }
}

TEST_F(SearchLogin, TheSearchKeyIsTheFirstSixCharacters) {
  // The box answers only a query for its own first six characters.
  BoxSim box({});
  CQD_Net_Manager manager(SearchSettings(box.lan, 0));
  Login_Pm pm = SearchLoginPm();
  CopyField(pm.SN, "ab0012ZZZZ");  // same key, other serial number
  manager.NetLogin(pm);
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK)) << ::testing::PrintToString(codes.Codes());
  EXPECT_TRUE(log.Contains("---SearchLanDevice recv the SN:ab0012\n"));
  manager.NetLogOut();
}

TEST_F(SearchLogin, LogoutDuringTheRelayLookupCutsItsWaitsShort) {
  BoxSim box({"--cloud", "lookup", "--lookup-port", "0", "--lookup-query", "silent"});
  CQD_Net_Manager::Settings s = SearchSettings(0, box.lookup);
  s.p2p.relayAnswerWaitMs = 60000;  // a wait no test could sit out
  CQD_Net_Manager manager(s);
  manager.NetLogin(SearchLoginPm());
  // The lookup has begun once the LAN search gave up.
  for (int i = 0; i < 200 && !log.Contains("Connect server1"); ++i) codes.PumpFor(10);
  EXPECT_EQ(manager.NetLogOut(), 0);
  // Far sooner than the relay's wait: the logout ended it.
  EXPECT_TRUE(codes.WaitFor(NET_CONNECT_P2PSERVER_FAILED, 10000));
}

// --- the CMS lookup ---

const std::vector<std::string> kCms = {"--cloud", "cms,dir,relay", "--cms-port", "0", "--dir-port",
                                       "0",       "--relay-port",  "0"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(SearchLogin, TheCmsHandsOutTheBox) {
  struct Case {
    const char* playerType;
    const char* model;
    const char* line;
  } cases[] = {{"K100RXPlayer", "1", "K100RXPlayer login...\n"}, {"SomeOtherPlayer", "1", "K100RXPlayer login...\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playerType);
    log.Clear();
    codes.Clear();
    BoxSim box(With(kCms, {"--model", c.model}));
    ASSERT_NE(box.cms, 0);
    CQD_Net_Manager::Settings s = SearchSettings(0, 0);  // nothing on the local network
    AimCloud(s, box);
    CQD_Net_Manager manager(s);
    Login_Pm pm = SearchLoginPm(c.playerType);
    pm.uNetType = 1;
    manager.NetLogin(pm);
    ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK)) << ::testing::PrintToString(codes.Codes());
    EXPECT_TRUE(log.Contains(c.line));
    char ip[32];
    int port = 0;
    manager.GetRtspInfor(ip, &port);
    EXPECT_EQ(port, box.rtsp);
    EXPECT_FALSE(log.Contains("SearchLanDevice"));  // type 1 never searches the local network
    EXPECT_EQ(manager.GetNetConnectType(), 1);
    manager.NetLogOut();
  }
}

TEST_F(SearchLogin, BoxesNotOnTheLocalNetworkAreSoughtThroughTheCms) {
  // K100RY..RV: the LAN search first, then the CMS (version 1: the given relays first).
  struct Case {
    const char* playerType;
    const char* p2p;  // the given relays
    std::vector<std::string> boxArgs;
    int code;
    bool cmsAsked;
    bool relayAsked;  // a relay of the simulator (given, or named by the CMS)
  } cases[] = {
      {"K100RYPlayer", "127.0.0.1", {}, NET_LOGIN_OK, false, true},
      {"K100RWPlayer", "127.0.0.9", {}, NET_LOGIN_OK, true, true},
      {"K100RVPlayer", "127.0.0.9", {"--relay-attest", "not-found"}, NET_CMS_DEVICE_OFFLINE, true, true},
      {"K100RZPlayer", "127.0.0.9", {"--cms-login", "silent"}, NET_CMS_NO_REPLY, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playerType);
    log.Clear();
    codes.Clear();
    BoxSim box(With(kCms, c.boxArgs));
    CQD_Net_Manager::Settings s = SearchSettings(0, 0);
    AimCloud(s, box);
    CQD_Net_Manager manager(s);
    Login_Pm pm = SearchLoginPm(c.playerType);
    CopyField(pm.p2pMainIp, c.p2p);
    CopyField(pm.p2pSecondIp, c.p2p);
    manager.NetLogin(pm);
    ASSERT_TRUE(codes.WaitFor(c.code, 10000)) << ::testing::PrintToString(codes.Codes());
    EXPECT_TRUE(log.Contains("K100RYPlayer login\n"));
    EXPECT_TRUE(log.Contains("SearchLanDevice"));
    EXPECT_EQ(manager.GetNetConnectType(), 0);
    EXPECT_EQ(box.Saw({"EV cloud-request ", "kind=cms "}, c.cmsAsked ? 3000 : 0), c.cmsAsked) << box.Events();
    // Every relay lookup says that relays were given.
    EXPECT_EQ(box.Saw({"EV cloud-request ", "kind=relay ", "version=0x00DF8258"}, c.relayAsked ? 3000 : 0),
              c.relayAsked)
        << box.Events();
    if (c.code == NET_LOGIN_OK) {
      EXPECT_EQ(codes.Count(NET_CMS_INFO_CHANGED), c.cmsAsked ? 1 : 0);
      if (c.cmsAsked) {
        // The relays the CMS named found the box: they are the relays for next time.
        char cmsMain[64], cmsSecond[64], p2pMain[32], p2pSecond[32];
        manager.GetCmsInfor(cmsMain, cmsSecond, p2pMain, p2pSecond);
        EXPECT_STREQ(p2pMain, "127.0.0.1");
        EXPECT_STREQ(p2pSecond, "127.0.0.1");
        EXPECT_TRUE(log.Contains("*********** nType = 2 "));
      }
      manager.NetLogOut();
    } else {
      codes.PumpFor(50);
      EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
    }
  }
}

TEST_F(SearchLogin, EachCmsRefusalEndsInItsCode) {
  struct Case {
    const char* answer;  // --cms-login
    int code;
  } cases[] = {
      {"password", NET_CMS_PASSWORD_ERROR},
      {"unregistered", NET_CMS_SN_NOT_REGISTERED},
      {"silent", NET_CMS_NO_REPLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    log.Clear();
    codes.Clear();
    BoxSim box(With(kCms, {"--model", "1", "--cms-login", c.answer}));
    CQD_Net_Manager::Settings s = SearchSettings(0, 0);
    AimCloud(s, box);
    CQD_Net_Manager manager(s);
    manager.NetLogin(SearchLoginPm("K100RXPlayer"));
    ASSERT_TRUE(codes.WaitFor(c.code, 10000)) << ::testing::PrintToString(codes.Codes());
    EXPECT_FALSE(log.Contains("RTSPProc"));
    codes.PumpFor(50);
    EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
  }
}

TEST_F(SearchLogin, WhatTheCmsLookupLearntIsKeptAndAnnounced) {
  // The main CMS sends the viewer to the second one, which knows the box.
  BoxSim box(With(kCms, {"--model", "1", "--cms-servers", "127.0.0.1,127.0.0.2", "--cms-login", "127.0.0.1=moved",
                         "--cms-moved-to", "127.0.0.2,127.0.0.2"}));
  CQD_Net_Manager::Settings s = SearchSettings(0, 0);
  AimCloud(s, box);
  CQD_Net_Manager manager(s);
  manager.NetLogin(SearchLoginPm("K100RXPlayer"));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK)) << ::testing::PrintToString(codes.Codes());
  EXPECT_EQ(codes.Count(NET_CMS_INFO_CHANGED), 1);
  char cmsMain[64], cmsSecond[64], p2pMain[32], p2pSecond[32];
  manager.GetCmsInfor(cmsMain, cmsSecond, p2pMain, p2pSecond);
  EXPECT_STREQ(cmsMain, "127.0.0.2");
  EXPECT_STREQ(cmsSecond, "127.0.0.2");
  EXPECT_STREQ(p2pMain, "127.0.0.1");  // the relays were not changed
  EXPECT_TRUE(log.Contains("*********** nType = 1 cmsdnsmainName:127.0.0.2 secondName:127.0.0.2"));
  manager.NetLogOut();
}

TEST_F(SearchLogin, ALookupThatCannotStartIsReportedToTheCms) {
  BoxSim box(With(kCms, {"--model", "1"}));
  CQD_Net_Manager::Settings s = SearchSettings(0, 0);
  AimCloud(s, box);
  CQD_Net_Manager manager(s);
  Login_Pm pm = SearchLoginPm("K100RXPlayer");
  CopyField(pm.SN, "ab001234567890");  // longer than a CMS request carries
  manager.NetLogin(pm);
  ASSERT_TRUE(codes.WaitFor(NET_CMS_DEVICE_OFFLINE)) << ::testing::PrintToString(codes.Codes());
  EXPECT_FALSE(log.Contains("RTSPProc"));
}

TEST_F(SearchLogin, TheLinkIsReportedToTheDirectory) {
  // What the directory hears of the link: a found box that logs in, one whose negotiation
  // fails (the relays and S-boxes hand out a port where nothing listens), and one whose
  // ports cannot be connected (told nothing). Box families other than the CMS (version
  // 0) and S-box ones report nothing.
  const std::string refusing = std::to_string(nettest::RefusingPort());
  const std::vector<std::string> sboxBox = {"--sn", "ve22q4kBAz",   "--cloud", "sbox,relay",     "--sbox-port",
                                            "0",    "--relay-port", "0",       "--sbox-servers", "127.0.0.2"};
  const std::vector<std::string> cmsBox = With(kCms, {"--model", "1"});
  const std::vector<std::string> kRelayReport = {"EV cloud-request ", "kind=relay ", "type=0x00DF806E "};
  const std::vector<std::string> kSboxReport = {"EV cloud-request ", "kind=sbox ", "code=607"};
  struct Case {
    const char* name;
    const char* playerType;
    std::vector<std::string> boxArgs;
    int code;
    std::vector<std::vector<std::string>> sees;  // after the code (and after the logout)
    std::vector<std::vector<std::string>> never;
  } cases[] = {
      {"CMS box logged in",
       "K100RXPlayer",
       cmsBox,
       NET_LOGIN_OK,
       {With(kRelayReport, {"link=linked"}), {"EV cloud-request ", "kind=cms ", "type=0x00DF8137 "}},
       {}},
      {"CMS box, negotiation failed",
       "K100RXPlayer",
       With(cmsBox, {"--box-port", refusing}),
       NET_LINK_FAILED,
       {With(kRelayReport, {"link=not-linked"})},
       {}},
      {"CMS box, ports refused",
       "K100RXPlayer",
       With(cmsBox, {"--fault", "refuse-av"}),
       NET_LINK_FAILED,
       {},
       {kRelayReport}},
      {"S-box box logged in and out",
       "veskPlayer",
       sboxBox,
       NET_LOGIN_OK,
       {With(kSboxReport, {"code=60702 "}), With(kSboxReport, {"code=60703 "})},
       {}},
      {"S-box box, negotiation failed",
       "veskPlayer",
       With(sboxBox, {"--box-port", refusing}),
       NET_LINK_FAILED,
       {With(kSboxReport, {"code=60701 "})},
       {}},
      {"S-box box, ports refused",
       "veskPlayer",
       With(sboxBox, {"--fault", "refuse-av"}),
       NET_LINK_FAILED,
       {},
       {kSboxReport}},
      {"K100RZ box through the CMS",
       "K100RZPlayer",
       With(kCms, {"--sn", "qzG0012345"}),
       NET_LOGIN_OK,
       {},
       {kRelayReport, {"EV cloud-request ", "type=0x00DF8137 "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    codes.Clear();
    BoxSim box(c.boxArgs);
    CQD_Net_Manager::Settings s = SearchSettings(0, 0);
    AimCloud(s, box);
    CQD_Net_Manager manager(s);
    Login_Pm pm = SearchLoginPm(c.playerType);
    if (std::string(c.playerType) == "veskPlayer") {
      CopyField(pm.SN, "ve22q4kBAz");
      CopyField(pm.CmsDnsMainName, "127.0.0.2");
      CopyField(pm.CmsDnsSecondName, "127.0.0.2");
    }
    if (std::string(c.playerType) == "K100RZPlayer") {
      CopyField(pm.SN, "qzG0012345");
      CopyField(pm.p2pMainIp, "127.0.0.9");  // the given relays fail: the CMS is asked
      CopyField(pm.p2pSecondIp, "127.0.0.9");
    }
    manager.NetLogin(pm);
    ASSERT_TRUE(codes.WaitFor(c.code, 10000)) << ::testing::PrintToString(codes.Codes());
    if (c.code == NET_LOGIN_OK) manager.NetLogOut();
    for (const auto& parts : c.sees) EXPECT_TRUE(box.Sees(parts)) << box.Events();
    if (!c.never.empty()) codes.PumpFor(100);  // a report would have been sent before the code
    for (const auto& parts : c.never) EXPECT_FALSE(box.Saw(parts)) << box.Events();
    // The detached notifications end at this box, not at the next case's.
    EXPECT_TRUE(QdUtility().WaitForAcks(std::chrono::seconds(10)));
    if (c.code == NET_LINK_FAILED) {
      EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
    }
  }
}

// --- the S-boxes ---

TEST_F(SearchLogin, TheSboxesHandOutTheBoxOrTheirRefusal) {
  struct Case {
    const char* answer;  // --sbox-info
    int code;
  } cases[] = {{"ok", NET_LOGIN_OK}, {"refuse", NET_VESK_MSG4}, {"60695", NET_VESK_MSG1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    log.Clear();
    codes.Clear();
    BoxSim box({"--sn", "ve22q4kBAz", "--cloud", "sbox,relay", "--sbox-port", "0", "--relay-port", "0",
                "--sbox-servers", "127.0.0.2,127.0.0.3", "--sbox-info", c.answer});
    ASSERT_NE(box.sbox, 0);
    CQD_Net_Manager::Settings s = SearchSettings(0, 0);
    AimCloud(s, box);
    CQD_Net_Manager manager(s);
    Login_Pm pm = SearchLoginPm("veskPlayer");
    CopyField(pm.SN, "ve22q4kBAz");
    CopyField(pm.CmsDnsMainName, "127.0.0.2");
    CopyField(pm.CmsDnsSecondName, "127.0.0.3");
    manager.NetLogin(pm);
    ASSERT_TRUE(codes.WaitFor(c.code, 10000)) << ::testing::PrintToString(codes.Codes());
    EXPECT_TRUE(log.Contains("veskplayer login....sboxip1 127.0.0.2 sboxip2 127.0.0.3\n"));
    EXPECT_EQ(log.Contains("RTSPProc"), c.code == NET_LOGIN_OK);
    if (c.code == NET_LOGIN_OK) {
      char ip[32];
      int port = 0;
      manager.GetRtspInfor(ip, &port);
      EXPECT_EQ(port, box.rtsp);
      manager.NetLogOut();
    }
  }
}

}  // namespace
