// The S-box protocol against the simulated S-boxes and relay servers: the information
// request with every answer, the relocation through the relays, the status reports and
// the channel table.
#include <gtest/gtest.h>

#include <initializer_list>

#include "Utility/QdUtility.h"
#include "Utility/SboxProtocol.h"
#include "tests/component/utility/CloudFixture.h"

namespace {

using namespace cloudtest;

// A Vesk box of block 1001 (number 1234): its S-boxes are named for 1001 and 1002.
constexpr const char* kSn = "ve22q4kBAz";
constexpr const char* kMainName = "ve22jTsa5J";
constexpr const char* kSecondName = "ve22jUtbFQ";

// Everything one login run leaves behind. sbox1 and sbox2 are the addresses the client holds
// afterwards, so a test can tell whether it was relocated.
struct Answer {
  int result = 0;
  std::string ip;
  int port = 0;
  std::string password;
  int tuner = 0;
  std::string sbox1, sbox2;
};

// Each test starts its simulator first, because FastSettings takes the running simulator, and
// installs those settings before the facade sends anything.
class SboxProtocolTest : public CloudTest {
 protected:
  // The S-box login as the session manager runs it. The serial number is typed with
  // wrong check symbols: the client puts the right ones in.
  Answer Run(const char* sbox1, const char* sbox2, const char* relay1 = kA, const char* relay2 = kA,
             const char* sn = "ve22q4XXXX") {
    Answer a;
    EXPECT_EQ(facade.ZelInitVeskSystemClienInfo(sn, "123456", sbox1, sbox2, relay1, relay2), 1);
    // Filled beforehand so that a call which leaves the buffers untouched cannot pass for one that
    // wrote the box's address and password.
    char ip[32] = "stale", password[32] = "stale";
    a.result = facade.ZelVeskGetRYDvsInfor(ip, &a.port, password, &a.tuner);
    a.ip = ip;
    a.password = password;
    char s1[64] = {}, s2[64] = {};
    // Read back only after the information request, which may have replaced the addresses passed
    // in with those the relays gave.
    EXPECT_EQ(facade.ZelGetVeskDefSboxAddress(s1, s2), 1);
    a.sbox1 = s1;
    a.sbox2 = s2;
    return a;
  }
  static std::vector<std::string> With(std::vector<std::string> settings) {
    // Puts the serial number and channel table ahead of the test's own settings. The four table
    // entries are the ones the main test reads back by index.
    settings.insert(settings.begin(), {std::string("sn=") + kSn, "sbox-channels=21,0,35,-1"});
    return settings;
  }
  QdUtility facade;
};

TEST_F(SboxProtocolTest, TheMainSboxAnswersWithTheBoxAndItsChannelTable) {
  CloudSim sim(With({}));
  utility::SetCloudSettings(FastSettings(sim));
  Answer a = Run(kA, kB);
  EXPECT_EQ(a.result, utility::kSboxSuccess);
  EXPECT_EQ(a.ip, "127.0.0.1");
  EXPECT_EQ(a.port, kBoxRtspPort);
  EXPECT_EQ(a.password, "123456");
  EXPECT_EQ(a.tuner, 1);
  EXPECT_EQ(a.sbox1, kA);
  EXPECT_EQ(a.sbox2, kB);
  auto req = sim.RequestLines("sbox");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(rawbox::Field(req[0], "code"), "60691");
  // The check value is the code plus 99: 60691 gives 60790, and the status report's 60702 gives
  // 60801 further down.
  EXPECT_EQ(rawbox::Field(req[0], "check"), "60790");
  EXPECT_EQ(rawbox::Field(req[0], "sbox_name"), kMainName);
  EXPECT_EQ(rawbox::Field(req[0], "sn"), kSn);
  // The simulator's event carries a verdict on the password, not its text, so a wrong encoding
  // shows up here as another word.
  EXPECT_EQ(rawbox::Field(req[0], "password"), "right");
  EXPECT_EQ(sim.events.Count("deviation"), 0u);
  EXPECT_FALSE(log.Contains("123456"));

  // Indexes 0 to 3 return the entries as stored, so the -1 at index 3 is data and not an error.
  // Indexes 255, 256 and -1, for which the settings give no entry, yield 0, the same as the stored
  // 0 at index 1.
  for (auto [index, entry] :
       std::initializer_list<std::pair<int, int>>{{0, 21}, {1, 0}, {2, 35}, {3, -1}, {255, 0}, {256, 0}, {-1, 0}}) {
    EXPECT_EQ(facade.ZelChgTvtable(index), entry) << index;
  }

  // The first argument picks the report code: -1 sends 60701, 1 sends 60702 and 2 sends 60703, as
  // the reports in the later tests show.
  EXPECT_EQ(facade.ZelAckUserLinkRYSt(1, 1), 1);
  std::string report = sim.events.WaitFor({"EV cloud-request ", "kind=sbox", "code=60702"});
  EXPECT_EQ(rawbox::Field(report, "check"), "60801");
  EXPECT_EQ(rawbox::Field(report, "label"), "zarnex-label");
  EXPECT_EQ(rawbox::Field(report, "tuner"), "1");
  // Ten characters cover the address and its colon; the port behind them is left out of the
  // comparison.
  EXPECT_EQ(rawbox::Field(report, "server").substr(0, 10), "127.0.0.1:");
}

TEST_F(SboxProtocolTest, RefusalsAreReturnedAsTheyAre) {
  for (int code : {utility::kSboxRefused94, utility::kSboxRefused95, utility::kSboxRefused96, utility::kSboxRefused97,
                   utility::kSboxRefused100}) {
    SCOPED_TRACE(code);
    CloudSim sim(With({"sbox-info=" + std::to_string(code)}));
    utility::SetCloudSettings(FastSettings(sim));
    EXPECT_EQ(Run(kA, kB).result, code);
    // A single request and no relay traffic show that a refusal is final: it is neither retried
    // nor taken as a reason to relocate.
    EXPECT_EQ(sim.Requests("sbox", kA), 1u);
    EXPECT_TRUE(sim.RequestLines("relay").empty());
  }
}

TEST_F(SboxProtocolTest, ARelocateRefusalLooksBothSboxesUpAtTheRelays) {
  CloudSim sim(With({"sbox-servers=127.0.0.1,127.0.0.2", "sbox-info=127.0.0.1=refuse",
                     std::string("relay-entry=") + kMainName + "=127.0.0.2",
                     std::string("relay-entry=") + kSecondName + "=127.0.0.1"}));
  utility::SetCloudSettings(FastSettings(sim));
  Answer a = Run(kA, kA);
  EXPECT_EQ(a.result, utility::kSboxSuccess);
  EXPECT_EQ(a.sbox1, kB);
  EXPECT_EQ(a.sbox2, kA);
  auto relay = sim.RequestLines("relay");
  // One lookup for each name, the main one first; the two checks below depend on that order.
  ASSERT_EQ(relay.size(), 2u);
  EXPECT_EQ(rawbox::Field(relay[0], "name"), kMainName);
  EXPECT_EQ(rawbox::Field(relay[1], "name"), kSecondName);
  EXPECT_EQ(rawbox::Field(relay[0], "access"), "0x00DD8861");
  EXPECT_EQ(rawbox::Field(relay[0], "version"), "0x00DF8258");
  EXPECT_EQ(sim.Requests("sbox", kB), 1u);
}

TEST_F(SboxProtocolTest, AnSboxThatAsksToWaitOnEveryTryEndsWithWaitWithoutMoving) {
  CloudSim sim(With({"sbox-servers=127.0.0.1,127.0.0.2", "sbox-info=wait"}));
  utility::SetCloudSettings(FastSettings(sim));
  // The second S-box is a different, working address here, so its count of zero proves that
  // waiting does not trigger a move.
  EXPECT_EQ(Run(kA, kB).result, utility::kSboxWait);
  EXPECT_EQ(sim.Requests("sbox", kA), 6u);
  EXPECT_EQ(sim.Requests("sbox", kB), 0u);
  EXPECT_TRUE(sim.RequestLines("relay").empty());
}

TEST_F(SboxProtocolTest, AnUnreachableMainSboxIsLocatedThroughTheRelays) {
  // The relays name the silent S-box again as main, so the second request moves on to
  // the second S-box after three sends.
  CloudSim sim(With({"sbox-servers=127.0.0.1,127.0.0.2", "sbox-info=127.0.0.1=silent",
                     std::string("relay-entry=") + kMainName + "=127.0.0.1",
                     std::string("relay-entry=") + kSecondName + "=127.0.0.2"}));
  utility::SetCloudSettings(FastSettings(sim));
  Answer a = Run(kA, kA);
  EXPECT_EQ(a.result, utility::kSboxSuccess);
  EXPECT_EQ(sim.Requests("sbox", kA), 6u);  // three alone, three before the move
  EXPECT_EQ(sim.Requests("sbox", kB), 1u);
  EXPECT_EQ(a.sbox1, kA);
  EXPECT_EQ(a.sbox2, kB);
  EXPECT_TRUE(sim.events.WaitFor({"EV cloud-answer ", "kind=sbox", "server=127.0.0.2:"}, 100).size() > 0);
  // The status report goes to the S-box that answered.
  EXPECT_EQ(facade.ZelAckUserLinkRYSt(-1, 1), 1);
  EXPECT_FALSE(sim.events.WaitFor({"EV cloud-request ", "kind=sbox", "code=60701", "server=127.0.0.2:"}).empty());
}

TEST_F(SboxProtocolTest, ZeroAddressesAreRefusedAtOnceAndLocatedThroughTheRelays) {
  CloudSim sim(With({std::string("relay-entry=") + kMainName + "=127.0.0.1",
                     std::string("relay-entry=") + kSecondName + "=127.0.0.1"}));
  utility::SetCloudSettings(FastSettings(sim));
  Answer a = Run("0.0.0.0", "0.0.0.0");
  EXPECT_EQ(a.result, utility::kSboxSuccess);
  EXPECT_EQ(sim.Requests("sbox", kA), 1u);
  EXPECT_EQ(a.sbox1, kA);
}

TEST_F(SboxProtocolTest, NoSboxToAskEndsWithNoneAnswered) {
  struct Case {
    const char* name;
    const char* relay;
    std::vector<std::string> settings;
  };
  // The first case has no usable relay address, the second has relays without any entry for the
  // names, and the third has relays that never answer. All three must end with the same result and
  // no S-box request.
  for (const Case& c : {Case{"no relays either", "0.0.0.0", {}}, Case{"the relays know no S-box", kA, {}},
                        Case{"the relays are silent", kA, {"relay-attest=silent"}}}) {
    SCOPED_TRACE(c.name);
    CloudSim sim(With(c.settings));
    utility::SetCloudSettings(FastSettings(sim, 40));
    EXPECT_EQ(Run("0.0.0.0", "", c.relay, c.relay).result, utility::kSboxNoneAnswered);
    EXPECT_TRUE(sim.RequestLines("sbox").empty());
  }
}

TEST_F(SboxProtocolTest, ASerialNumberWithoutSixCharactersAsksNobody) {
  CloudSim sim(With({}));
  utility::SetCloudSettings(FastSettings(sim));
  // The addresses are all usable, so only the short serial number can stop the request. The S-box
  // names come from it, which leaves nothing to ask the relays for either.
  EXPECT_EQ(Run(kA, kA, kA, kA, "ve22").result, utility::kSboxNoneAnswered);
  EXPECT_TRUE(sim.RequestLines("sbox").empty());
  EXPECT_TRUE(sim.RequestLines("relay").empty());
}

TEST_F(SboxProtocolTest, StatusReports) {
  CloudSim sim(With({"sbox-report=silent"}));
  utility::SetCloudSettings(FastSettings(sim, 60));
  // Before any S-box answered there is nobody to report to.
  ASSERT_EQ(facade.ZelInitVeskSystemClienInfo(kSn, "123456", kA, kA, kA, kA), 1);
  // This free function takes no facade, yet after the login below it reaches the S-box that
  // answered, so the two share state outside the facade object.
  EXPECT_EQ(utility::ZelAckStutoSbox(1, 1), -1);
  EXPECT_TRUE(sim.RequestLines("sbox").empty());

  ASSERT_EQ(Run(kA, kA).result, utility::kSboxSuccess);
  // At logout the report is sent once and nobody waits for the answer.
  EXPECT_EQ(facade.ZelAckUserLinkRYSt(2, 2), 1);
  // Waiting for the simulator to log its silence makes sure the report has arrived before it is
  // counted.
  EXPECT_FALSE(sim.events.WaitFor({"EV cloud-silent ", "kind=sbox"}).empty());
  EXPECT_EQ(sim.events.Count("code=60703"), 1u);
  // Otherwise an unanswered report is tried three times.
  EXPECT_EQ(utility::ZelAckStutoSbox(1, 1), -1);
  EXPECT_EQ(sim.events.Count("code=60702"), 3u);
}

TEST_F(SboxProtocolTest, RelayLookupOfAnSboxName) {
  struct Case {
    const char* step;
    int result;
  };
  for (const Case& c : {Case{"found", 1}, Case{"not-found", -2}, Case{"off", -3}, Case{"no-free", -4}}) {
    SCOPED_TRACE(c.step);
    // The name is registered in every case, so the result depends on the attest step alone.
    CloudSim sim(With({std::string("relay-attest=") + c.step, std::string("relay-entry=") + kMainName + "=127.0.0.7"}));
    utility::SetCloudSettings(FastSettings(sim));
    char ip[32] = {}, name[32] = {};
    EXPECT_EQ(facade.ZelVeskRequestP2pServer(kA, kA, kMainName, ip, name), c.result);
    if (c.result == 1) {
      EXPECT_STREQ(ip, "127.0.0.7");
      EXPECT_STREQ(name, kMainName);
    }
  }
  CloudSim sim(
      With({"relay-servers=127.0.0.1,127.0.0.2", "relay-attest=127.0.0.1=silent", "relay-attest=127.0.0.2=not-found"}));
  utility::SetCloudSettings(FastSettings(sim, 40));
  char ip[32] = {}, name[32] = {};
  // The main relay is silent for three sends, then the backup answers not-found. That yields -1,
  // not the -2 the same refusal gives when it comes from the main relay.
  EXPECT_EQ(facade.ZelVeskRequestP2pServer(kA, kB, kMainName, ip, name), -1);  // refused by the backup
  EXPECT_EQ(facade.ZelVeskRequestP2pServer("0.0.0.0", kB, kMainName, ip, name), -1);
  // Counted after both calls: the three sends belong to the first, as the second had a zero main
  // address.
  EXPECT_EQ(sim.Requests("relay", kA), 3u);
}

TEST_F(SboxProtocolTest, TwoSboxNamesThroughTheFacade) {
  // Ten characters of name and the terminating null.
  char a[11], b[11];
  EXPECT_EQ(facade.CalculateTwoSBoxID(kSn, a, b), 1);
  EXPECT_STREQ(a, kMainName);
  EXPECT_STREQ(b, kSecondName);
  EXPECT_EQ(facade.CalculateTwoSBoxID("ve2", a, b), -1);
  // The buffer still held the main name from the call before, so the empty string shows that a
  // failing call clears it.
  EXPECT_STREQ(a, "");
}

}  // namespace
