// The CMS account protocol against the simulated CMS, directory and relay servers: every
// way a lookup ends, what it learns, the acknowledgements with their copied arguments,
// the link reports and the password change.
#include <gtest/gtest.h>

#include <cstring>

#include "Utility/CmsProtocol.h"
#include "Utility/QdUtility.h"
#include "tests/component/utility/CloudFixture.h"

namespace {

using namespace cloudtest;
using utility::CmsStateCopy;
using utility::FieldText;

// Runs account lookups and password changes through the QdUtility facade: a login at the CMS, the
// directory when the CMS stays silent, then a relay that hands out the box's address.
// CmsProtocolTest::Run stores the request, performs the lookup and collects its outcome in a
// Lookup, so that tests compare plain values. What went over the wire is checked separately, from
// the simulator's event lines. The lookup state behind CmsStateCopy is shared and replaced by the
// next InitUserRequest, and several tests use that to show that work on detached threads has its
// own copies. Such tests wait for the threads or their events before counting.
struct Lookup {
  int result = 0;
  std::string ip;
  int port = 0;
  // What the lookup learned: 0 for nothing new, 1 for a new CMS pair, 2 for a new relay pair. -1
  // shows that it was never filled in.
  int chg = -1;
  std::string cmsMain, cmsSecond, p2pMain, p2pSecond;
};

class CmsProtocolTest : public CloudTest {
 protected:
  // Runs a whole lookup through the facade, as the session manager does.
  Lookup Run(const char* cmsMain, const char* cmsSecond, int version = 0, const char* p2pMain = "",
             const char* p2pSecond = "", const char* password = "123456", const char* sn = "qzG0012345") {
    Lookup l;
    EXPECT_EQ(facade.InitUserRequest(cmsMain, cmsSecond, sn, password, kA, kA, version, p2pMain, p2pSecond), 1);
    // A recognisable start value, so a lookup that reports success without writing the address
    // can't pass the checks on ip.
    char ip[32] = "stale";
    int kind = 0;
    l.result = facade.RequestDvsFromCms(ip, &l.port, &kind);
    l.ip = ip;
    char m[64], s[64], p[32], q[32];
    // Asked after the lookup, because it reports the server changes that the lookup found.
    EXPECT_EQ(facade.GetCmsAnddefP2pIp(&l.chg, m, s, p, q), 1);
    l.cmsMain = m;
    l.cmsSecond = s;
    l.p2pMain = p;
    l.p2pSecond = q;
    return l;
  }
  QdUtility facade;
};

TEST_F(CmsProtocolTest, AcceptedLoginFindsTheBoxAtTheAttestRelayAndReportsTheLink) {
  CloudSim sim({});
  utility::SetCloudSettings(FastSettings(sim));
  Lookup l = Run(kA, kA);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.ip, "127.0.0.1");
  EXPECT_EQ(l.port, kBoxRtspPort);
  EXPECT_EQ(l.chg, 0);
  auto relay = sim.RequestLines("relay");
  // A single relay request means that the attest relay answered at once and the allocation relay
  // wasn't needed.
  ASSERT_EQ(relay.size(), 1u);
  EXPECT_EQ(rawbox::Field(relay[0], "type"), "0x00DF8066");
  EXPECT_EQ(rawbox::Field(relay[0], "access"), "0x00DD8B31");
  EXPECT_EQ(rawbox::Field(relay[0], "version"), "0x00000000");
  EXPECT_EQ(CmsStateCopy().g_AckDvsName, "ZarnexBox");
  EXPECT_FALSE(log.Contains("123456"));  // the password never reaches a log line

  // A link report produces two messages: one of type 0x00DF806E with the link state and box name,
  // and a notification to the CMS of type 0x00DF8137.
  EXPECT_EQ(facade.AckLinkDvsStoP2PSvr(1), 1);
  std::string report = sim.events.WaitFor({"EV cloud-request ", "type=0x00DF806E"});
  EXPECT_EQ(rawbox::Field(report, "link"), "linked");
  EXPECT_EQ(rawbox::Field(report, "name"), "ZarnexBox");
  EXPECT_EQ(rawbox::Field(report, "sn"), "qzG0012345");
  EXPECT_FALSE(sim.events.WaitFor({"EV cloud-request ", "kind=cms", "type=0x00DF8137", "password=right"}).empty());
}

TEST_F(CmsProtocolTest, CmsRefusalsEndTheLookupWithTheirCode) {
  struct Case {
    std::string step;
    const char* password;
    const char* sn;
    int code;
  };
  // Refusals arise in two ways. Either the script step forces one, or the script accepts and the
  // simulator itself rejects the wrong password or the unknown serial number. Both must give the
  // same code.
  for (const Case& c : {Case{"password", "123456", "qzG0012345", utility::kCmsPasswordWrong},
                        Case{"accept", "wrong", "qzG0012345", utility::kCmsPasswordWrong},
                        Case{"unregistered", "123456", "qzG0012345", utility::kCmsSnUnregistered},
                        Case{"accept", "123456", "qzG9999999", utility::kCmsSnUnregistered},
                        Case{"user-type", "123456", "qzG0012345", utility::kCmsUserTypeWrong},
                        Case{"no-relay", "123456", "qzG0012345", utility::kCmsNoRelayLeft},
                        Case{"expired", "123456", "qzG0012345", utility::kCmsAccountExpired}}) {
    SCOPED_TRACE(c.step + " " + c.password + " " + c.sn);
    CloudSim sim({"cms-login=" + c.step});
    utility::SetCloudSettings(FastSettings(sim));
    Lookup l = Run(kA, kA, 0, "", "", c.password, c.sn);
    EXPECT_EQ(l.result, c.code);
    // A refusal is a final answer, so it is neither retried nor followed by a relay request.
    EXPECT_EQ(sim.Requests("cms", kA), 1u);
    EXPECT_EQ(sim.Requests("relay", kA), 0u);
  }
}

TEST_F(CmsProtocolTest, AMovedServiceIsFollowedAndTheNewPairReported) {
  // Only the first server answers "moved". The login must then be repeated at the pair it names,
  // kB and kC, which the lookup also reports so that the caller can keep it.
  CloudSim sim({"cms-servers=127.0.0.1,127.0.0.2,127.0.0.3", "cms-login=127.0.0.1=moved"});
  utility::SetCloudSettings(FastSettings(sim));
  Lookup l = Run(kA, kA);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.chg, 1);
  EXPECT_EQ(l.cmsMain, kB);
  EXPECT_EQ(l.cmsSecond, kC);
  EXPECT_EQ(sim.Requests("cms", kA), 1u);
  EXPECT_EQ(sim.Requests("cms", kB), 1u);
  EXPECT_TRUE(log.Contains("Write New-Cms-Ip-Address to Ini.file"));
}

TEST_F(CmsProtocolTest, ASilentCmsIsLookedUpAtTheDirectory) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    int result;
    int chg;
  };
  // The directory helps only if it names a pair that hasn't been tried yet. The same pair, or one
  // already left after a move, ends the lookup as unanswered and reports no change, which also
  // keeps it from going round in circles.
  const std::vector<Case> cases = {
      {"directory names the same pair",
       {"cms-servers=127.0.0.1,127.0.0.2", "cms-login=silent", "dir-cms=127.0.0.1,127.0.0.2"},
       utility::kCmsNoAnswer,
       0},
      {"directory names another pair",
       {"cms-servers=127.0.0.1,127.0.0.2,127.0.0.3", "cms-login=127.0.0.1=silent", "cms-login=127.0.0.2=silent",
        "dir-cms=127.0.0.3,127.0.0.3"},
       1,
       1},
      {"serial number not registered",
       {"cms-login=silent", "dir-lookup=unregistered"},
       utility::kCmsDirectoryUnknownSn,
       0},
      {"directory silent", {"cms-login=silent", "dir-lookup=silent"}, utility::kCmsNoAnswer, 0},
      {"moved, then the directory names the abandoned pair",
       {"cms-servers=127.0.0.1,127.0.0.2", "cms-login=127.0.0.1=moved", "cms-login=127.0.0.2=silent",
        "cms-moved-to=127.0.0.2,127.0.0.2", "dir-cms=127.0.0.1,127.0.0.2"},
       utility::kCmsNoAnswer,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloudSim sim(c.settings);
    // Both CMS servers and the directory may be silent, and each unanswered send costs a full
    // wait, so the wait is short.
    utility::SetCloudSettings(FastSettings(sim, 60));
    Lookup l = Run(kA, kB);
    EXPECT_EQ(l.result, c.result);
    EXPECT_EQ(l.chg, c.chg);
    // Both directory names are kA, so a silent directory receives three sends as main and three as
    // backup, six at most. At least one proves that the directory was asked.
    EXPECT_LE(sim.Requests("dir", kA), 6u);
    EXPECT_GE(sim.Requests("dir", kA), 1u);
    // Among these cases only the one with a new pair has chg 1, and there the lookup must go on to
    // find the box through kC.
    if (c.chg == 1) {
      EXPECT_EQ(l.cmsMain, kC);
      EXPECT_EQ(l.ip, "127.0.0.1");
    }
  }
}

TEST_F(CmsProtocolTest, Version1TriesTheGivenRelaysFirst) {
  CloudSim sim({});
  utility::SetCloudSettings(FastSettings(sim));
  // The last two arguments are the relays known beforehand. When they answer, the CMS isn't
  // contacted at all, as the count of 0 shows.
  Lookup l = Run(kA, kA, 1, kA, kA);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.port, kBoxRtspPort);
  EXPECT_EQ(l.chg, 0);
  EXPECT_EQ(sim.Requests("cms", kA), 0u);
  EXPECT_EQ(rawbox::Field(sim.RequestLines("relay").at(0), "version"), "0x00DF8258");
  // With version 1 nothing is reported back.
  EXPECT_EQ(facade.AckLinkDvsStoP2PSvr(1), -1);
  // The count is still the one from the lookup, so the refused report sent nothing to the relay.
  EXPECT_EQ(sim.Requests("relay", kA), 1u);
}

TEST_F(CmsProtocolTest, Version1WithFailingGivenRelaysLearnsTheAttestPair) {
  // Silence and a definite "not-found" must have the same effect here: the lookup falls back to
  // the CMS instead of ending with a relay code.
  for (const char* failure : {"silent", "not-found"}) {
    SCOPED_TRACE(failure);
    // kA and kB fail as relays, while the CMS names kC twice. The new relay pair is therefore
    // distinct from the given one and must be reported with chg 2.
    CloudSim sim({"relay-servers=127.0.0.1,127.0.0.2,127.0.0.3", std::string("relay-attest=127.0.0.1=") + failure,
                  std::string("relay-attest=127.0.0.2=") + failure, "cms-attest=att,127.0.0.3,127.0.0.3"});
    utility::SetCloudSettings(FastSettings(sim));
    Lookup l = Run(kA, kA, 1, kA, kB);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.chg, 2);
    EXPECT_EQ(l.p2pMain, kC);
    EXPECT_EQ(l.p2pSecond, kC);
    EXPECT_EQ(sim.Requests("cms", kA), 1u);
    EXPECT_EQ(sim.Requests("relay", kC), 1u);
  }
}

TEST_F(CmsProtocolTest, RelayRefusalsMapToLookupCodes) {
  struct Case {
    const char* step;
    int code;
  };
  // With version 0 there are no given relays to fall back from, so the relay's refusal decides the
  // result of the lookup.
  for (const Case& c : {Case{"not-found", utility::kRelayDeviceNotFound}, Case{"off", utility::kRelayServiceOff}}) {
    SCOPED_TRACE(c.step);
    CloudSim sim({std::string("relay-attest=") + c.step});
    utility::SetCloudSettings(FastSettings(sim));
    EXPECT_EQ(Run(kA, kA).result, c.code);
  }
}

TEST_F(CmsProtocolTest, FoundWithAnEmptyDeviceNameIsAskedAgain) {
  // "Found" without a device name is treated like a reply of the wrong type: it is logged and the
  // same relay is asked again. The second step supplies the name, which makes two requests.
  CloudSim sim({"relay-attest=empty-name,found"});
  utility::SetCloudSettings(FastSettings(sim));
  EXPECT_EQ(Run(kA, kA).result, 1);
  EXPECT_EQ(sim.Requests("relay", kA), 2u);
  EXPECT_TRUE(log.Contains("[Error]RequestP2pServer the MsgType Error!"));
}

TEST_F(CmsProtocolTest, ARefusalFromTheBackupRelayCountsAsFailure) {
  CloudSim sim(
      {"relay-servers=127.0.0.1,127.0.0.2", "relay-attest=127.0.0.1=silent", "relay-attest=127.0.0.2=not-found"});
  utility::SetCloudSettings(FastSettings(sim));
  ASSERT_EQ(facade.InitUserRequest(kA, kA, "qzG0012345", "123456", kA, kA, 0, "", ""), 1);
  char ip[32] = {};
  int port = 0, kind = 0;
  // Called directly to see the result before the lookup interprets it. The main relay gets three
  // unanswered sends and the backup one; the backup's "not-found" comes back as -1, not as
  // kRelayDeviceNotFound.
  EXPECT_EQ(
      utility::RequestP2pServer(kA, kB, "qzG0012345", utility::kAccessAttest, ip, &port, &kind, utility::kAccessAttest),
      -1);
  EXPECT_EQ(sim.Requests("relay", kA), 3u);
  EXPECT_EQ(sim.Requests("relay", kB), 1u);
}

TEST_F(CmsProtocolTest, NoFreeDeviceWithKind60GoesStraightToTheAllocationRelay) {
  // kA refuses as attest relay and names a kind in its refusal, and kB is the allocation relay.
  // With different addresses the order of the two requests can be told apart.
  CloudSim sim({"relay-servers=127.0.0.1,127.0.0.2", "cms-attest=att,127.0.0.1,127.0.0.1",
                "cms-alloc=alloc,127.0.0.2,127.0.0.2", "relay-attest=127.0.0.1=no-free",
                "relay-kind=127.0.0.1=0xDD8860"});
  utility::SetCloudSettings(FastSettings(sim));
  Lookup l = Run(kA, kA);
  EXPECT_EQ(l.result, 1);
  auto relay = sim.RequestLines("relay");
  ASSERT_EQ(relay.size(), 2u);
  EXPECT_EQ(rawbox::Field(relay[1], "type"), "0x00DF8068");
  // The CMS's request kind (attest) passes on the kind the refusal named.
  EXPECT_EQ(rawbox::Field(relay[1], "access"), "0x00DD8860");
  EXPECT_EQ(CmsStateCopy().g_P2PSvripM, kB);
  // An acknowledgement would be sent from a detached thread, so counting zero means something only
  // after those threads have finished.
  ASSERT_TRUE(utility::WaitDetachedIdle(std::chrono::seconds(5)));
  EXPECT_EQ(sim.events.Count("type=0x00DF8007"), 0u);
}

TEST_F(CmsProtocolTest, NoFreeDeviceAcknowledgesOnADetachedThreadWithCopiedArguments) {
  // Same servers as in the test above but without a kind in the refusal, and this is what makes
  // the client acknowledge to the CMS.
  CloudSim sim({"relay-servers=127.0.0.1,127.0.0.2", "cms-attest=att,127.0.0.1,127.0.0.1",
                "cms-alloc=alloc,127.0.0.2,127.0.0.2", "relay-attest=127.0.0.1=no-free"});
  utility::CloudSettings settings = FastSettings(sim);
  settings.ackPauseMs = 300;  // the next lookup starts before the acknowledgement goes out
  utility::SetCloudSettings(settings);
  Lookup l = Run(kA, kA);
  EXPECT_EQ(l.result, 1);
  // Replaces the serial number, password and servers during the 300 ms pause. A thread reading the
  // shared state would now send qzK7777777 to kD.
  ASSERT_EQ(facade.InitUserRequest(kD, kD, "qzK7777777", "other", kD, kD, 0, "", ""), 1);
  std::string ack = sim.events.WaitFor({"EV cloud-request ", "kind=cms", "type=0x00DF8007"}, 5000);
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(rawbox::Field(ack, "server").substr(0, 10), "127.0.0.1:");
  EXPECT_EQ(rawbox::Field(ack, "sn"), "qzG0012345");
  EXPECT_EQ(rawbox::Field(ack, "password"), "right");
  EXPECT_EQ(rawbox::Field(ack, "sub"), "0x00000000");
  EXPECT_EQ(rawbox::Field(ack, "relay_name"), "att");
}

TEST_F(CmsProtocolTest, ASilentAttestRelayIsAcknowledgedAndTheLookupGivesUp) {
  CloudSim sim({"relay-attest=silent"});
  utility::SetCloudSettings(FastSettings(sim, 60));
  EXPECT_EQ(Run(kA, kA).result, utility::kCmsNoAnswer);
  // The short wait suffices because this acknowledgement isn't left to a detached thread that
  // outlasts the lookup.
  std::string ack = sim.events.WaitFor({"EV cloud-request ", "kind=cms", "type=0x00DF8008"}, 100);
  ASSERT_FALSE(ack.empty());  // sent before the lookup returned
  EXPECT_EQ(rawbox::Field(ack, "sub"), "0x00000000");
  // The attest pair is kA twice, which gives three sends as main and three as backup.
  EXPECT_EQ(sim.Requests("relay", kA), 6u);
}

TEST_F(CmsProtocolTest, AFailedAllocationAsksTheCmsForOtherRelays) {
  struct Case {
    const char* name;
    std::vector<std::string> ack;
    int result;
  };
  // After the allocation relay kB fails, the CMS is asked for others. Naming kB again or naming
  // nothing exhausts the allocation; naming kC lets the lookup succeed.
  const std::vector<Case> cases = {
      {"the CMS names the failed server again",
       {"cms-ack-attest=x,127.0.0.2,127.0.0.2", "cms-ack-alloc=y,127.0.0.2,127.0.0.2"},
       utility::kCmsAllocationExhausted},
      {"the CMS has nothing new", {"cms-ack=received"}, utility::kCmsAllocationExhausted},
      {"the CMS names new relays", {"cms-ack-attest=new,127.0.0.3,127.0.0.3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal names a kind, so the client goes from kA to kB without acknowledging first. The
    // acknowledgement found below is therefore the one for the failed allocation, as its relay
    // name "alloc" confirms.
    std::vector<std::string> settings = {"relay-servers=127.0.0.1,127.0.0.2,127.0.0.3",
                                         "cms-attest=att,127.0.0.1,127.0.0.1",
                                         "cms-alloc=alloc,127.0.0.2,127.0.0.2",
                                         "relay-attest=127.0.0.1=no-free",
                                         "relay-kind=127.0.0.1=0xDD8860",
                                         "relay-alloc=127.0.0.2=no-free"};
    settings.insert(settings.end(), c.ack.begin(), c.ack.end());
    CloudSim sim(settings);
    utility::SetCloudSettings(FastSettings(sim));
    Lookup l = Run(kA, kA);
    EXPECT_EQ(l.result, c.result);
    std::string ack = sim.events.WaitFor({"EV cloud-request ", "kind=cms", "type=0x00DF8007"}, 100);
    EXPECT_EQ(rawbox::Field(ack, "sub"), "0x00DF800E");
    EXPECT_EQ(rawbox::Field(ack, "relay_name"), "alloc");
    if (c.result == 1) {
      // The new relay is asked once and becomes the current one in the shared state.
      EXPECT_EQ(sim.Requests("relay", kC), 1u);
      EXPECT_EQ(CmsStateCopy().g_P2PSvripM, kC);
    } else {
      EXPECT_EQ(FieldText(CmsStateCopy().g_RcvCmsInfo.attestIp), kA);  // left as the login gave it
    }
  }
}

TEST_F(CmsProtocolTest, LinkReport99OnlyNotifiesTheCmsWithCopiesOfItsArguments) {
  // The first notification is left unanswered, so a retry follows after the 300 ms wait and gives
  // the test time to change the shared state in between.
  CloudSim sim({"cms-notify=silent,ok"});
  utility::SetCloudSettings(FastSettings(sim, 300));
  ASSERT_EQ(Run(kA, kA).result, 1);
  // 99 is handled apart from an ordinary link report: the call returns -1 while the notification
  // still goes out on its own thread.
  EXPECT_EQ(facade.AckLinkDvsStoP2PSvr(99), -1);
  // The next lookup replaces the state while the notification is still being retried.
  ASSERT_EQ(facade.InitUserRequest(kD, kD, "qzK7777777", "other", kD, kD, 0, "", ""), 1);
  ASSERT_TRUE(utility::WaitDetachedIdle(std::chrono::seconds(5)));
  size_t sent = 0;
  for (const auto& line : sim.RequestLines("cms")) {
    // The login of the lookup is also a CMS request and has to be left out of the count.
    if (rawbox::Field(line, "type") != "0x00DF8137") continue;
    ++sent;
    EXPECT_EQ(rawbox::Field(line, "sn"), "qzG0012345");
    EXPECT_EQ(rawbox::Field(line, "password"), "right");
  }
  // One silent send and one answered retry, both still carrying the first lookup's serial number
  // and password.
  EXPECT_EQ(sent, 2u);
  EXPECT_EQ(sim.events.Count("type=0x00DF806E"), 0u);
}

TEST_F(CmsProtocolTest, PasswordChange) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    const char* oldPassword;
    const char* newPassword;
    int result;
    const char* server;  // where the change request ends
  };
  // The server column shows where the last request must have gone: kB only after a move. In the
  // silent case the directory repeats the stored pair kA, so the change ends unanswered. The last
  // password has 21 characters and is rejected before anything is sent.
  const std::vector<Case> cases = {
      {"changed", {}, "123456", "654321", utility::kCmsPasswordChanged, kA},
      {"refused", {"cms-password=failed"}, "123456", "654321", utility::kCmsPasswordChangeFailed, kA},
      {"old password wrong", {}, "nope", "654321", utility::kCmsPasswordWrong, kA},
      {"moved, then changed",
       {"cms-servers=127.0.0.1,127.0.0.2", "cms-password=127.0.0.1=moved", "cms-moved-to=127.0.0.2,127.0.0.2"},
       "123456",
       "654321",
       utility::kCmsPasswordChanged,
       kB},
      {"silent, the directory names the same pair",
       {"cms-password=silent", "dir-cms=127.0.0.1,127.0.0.1"},
       "123456",
       "654321",
       utility::kCmsNoAnswer,
       kA},
      {"new password too long for the request", {}, "123456", "123456789012345678901", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloudSim sim(c.settings);
    utility::SetCloudSettings(FastSettings(sim, 60));
    ASSERT_EQ(facade.InitUserRequest(kA, kA, "qzG0012345", "123456", kA, kA, 0, "", ""), 1);
    EXPECT_EQ(facade.UpdateUsrPassword("qzG0012345", c.oldPassword, c.newPassword), c.result);
    auto lines = sim.RequestLines("cms");
    // A null server marks the case where no request may leave the client.
    if (!c.server) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(rawbox::Field(lines.back(), "type"), "0x00DF8134");
    EXPECT_EQ(rawbox::Field(lines.back(), "server").substr(0, 10), std::string(c.server) + ":");
    // The simulator logs the length of the new password, not its text, so a cut password would
    // show here: "654321" must arrive as 6.
    EXPECT_EQ(rawbox::Field(lines.back(), "new_password_len"), std::to_string(std::strlen(c.newPassword)));
    EXPECT_FALSE(log.Contains(c.newPassword));
  }
}

TEST_F(CmsProtocolTest, ASerialNumberLongerThanTheRequestFieldIsNeverSent) {
  CloudSim sim({});
  utility::SetCloudSettings(FastSettings(sim));
  // The number has 13 characters, one more than the field holds. Cutting it to 12 would ask for a
  // different box, so the whole request is refused.
  EXPECT_EQ(facade.InitUserRequest(kA, kA, "qzG0012345678", "123456", kA, kA, 0, "", ""), -1);
  char ip[32] = {};
  int port = 0, kind = 0;
  // The lookup is tried anyway to show that a rejected request leaves nothing behind that could
  // still be sent.
  EXPECT_NE(facade.RequestDvsFromCms(ip, &port, &kind), 1);
  EXPECT_TRUE(sim.RequestLines("cms").empty());
  EXPECT_TRUE(log.Contains("is longer than 12 characters"));
}

TEST_F(CmsProtocolTest, ServerNamesAreKeptWholeAndInvalidNamesNeverResolve) {
  CloudSim sim({});
  utility::SetCloudSettings(FastSettings(sim));
  // The .invalid domain is reserved and never resolves, so the outcome doesn't depend on the
  // network. At 25 characters the name is also longer than a dotted IPv4 address, which has at
  // most 15.
  const std::string longName = "cms-backup.zarnex.invalid";  // 25 characters, the settings' default
  ASSERT_EQ(facade.InitUserRequest(longName.c_str(), longName.c_str(), "qzG0012345", "123456", longName.c_str(),
                                   longName.c_str(), 0, "", ""),
            1);
  EXPECT_EQ(CmsStateCopy().g_CmsSvrMainIp, longName);
  EXPECT_EQ(CmsStateCopy().g_DynamicSvrSip, longName);
  // Nothing resolves, so nothing is sent: every send fails at once.
  EXPECT_EQ(utility::ConnectCmsAttest(), utility::kCmsNoAnswer);
  EXPECT_TRUE(log.Contains("[Error]LinkCmsServer Send to CMS Error"));
  EXPECT_TRUE(log.Contains("[Error]Connect the Dynamic-Server Failed !"));
  EXPECT_TRUE(sim.RequestLines("cms").empty());
}

}  // namespace
