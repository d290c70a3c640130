// The port draw and its pickers, name resolution, and the protocol's defaults: every
// routine's wait, the server ports and the local port offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "Utility/CloudSettings.h"
#include "Utility/CloudTransport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace utility;

// Pins the clock that the port draw reads. The cloud settings outlive a single test, so TearDown
// puts the defaults back; otherwise a pinned second would carry over into the next test.
class CloudTransportTest : public testing::Test {
 protected:
  void TearDown() override { SetCloudSettings({}); }
  // The settings arrive by value, so the clock is replaced in a copy and the caller's other
  // settings are kept. The second is captured by copy because the clock is read after this
  // function has returned.
  void AtSecond(std::int64_t s, CloudSettings settings = {}) {
    settings.clockSeconds = [s] { return s; };
    SetCloudSettings(settings);
  }
  testsupport::LogCapture log;
};

TEST_F(CloudTransportTest, DrawsStayInRangeAndRepeatWithinASecond) {
  // The two start values lie outside the expected range on opposite sides, so the first draw
  // replaces both.
  int lowest = 1 << 30, highest = 0;
  // The 20,000 seconds are fixed, so the result does not depend on when the test runs, and they
  // are enough to come close to both ends of the range.
  for (std::int64_t s = 1'700'000'000; s < 1'700'020'000; ++s) {
    int r = RandForSecond(s);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_GE(lowest, 1025);
  EXPECT_LE(highest, 62557);
  EXPECT_LT(lowest, 1100);  // the draw covers its range
  EXPECT_GT(highest, 62400);

  AtSecond(1'700'000'123);
  int first = 0;
  EXPECT_EQ(Rand(&first), RandForSecond(1'700'000'123));
  // A null pointer is allowed: the draw is returned either way. With the clock pinned, the second
  // call must repeat the first.
  EXPECT_EQ(Rand(nullptr), first);
  AtSecond(1'700'000'124);
  // This holds for these two seconds and is no general promise: the range has 61,533 values, so
  // some seconds must share a draw.
  EXPECT_NE(Rand(nullptr), first);
}

TEST_F(CloudTransportTest, PickersAddTheDrawModuloTheirRange) {
  for (std::int64_t s : {0LL, 1LL, 77LL, 1'700'000'000LL, 1'700'000'001LL}) {
    SCOPED_TRACE(s);
    AtSecond(s);
    // The expected ports come from the same draw. With r = 1030, for example, r % 4 is 2 and r % 8
    // is 6, giving 2410, 1341 and 3315.
    int r = RandForSecond(s);
    int port = 0;
    EXPECT_EQ(GettheCmsDyPort(&port), 1);
    EXPECT_EQ(port, 2408 + r % 4);
    EXPECT_EQ(GetP2PSvrPort(&port), 1);
    EXPECT_EQ(port, 1339 + r % 4);
    EXPECT_EQ(ZelVeskGetP2PSvrPort(&port), 1);
    EXPECT_EQ(port, 1339 + r % 4);
    EXPECT_EQ(GetDynCmsDyPort(&port), 1);
    EXPECT_EQ(port, 3309 + r % 8);
    // Two picks in the same second name the same server port.
    int again = 0;
    GetDynCmsDyPort(&again);
    EXPECT_EQ(again, port);
  }
  EXPECT_TRUE(log.Contains("\n The time rand DynamicServer-port: "));
  EXPECT_TRUE(log.Contains("\n [S-Box]SyncAdnReg: The time rand p2p-serverUser-port: "));
}

TEST_F(CloudTransportTest, NameResolution) {
  // The marker text shows whether a failed lookup leaves the caller's buffer alone.
  char out[24] = "untouched";
  EXPECT_EQ(GetIPbyDNS("10.1.2.3", out), 1);
  EXPECT_STREQ(out, "10.1.2.3");
  EXPECT_EQ(GetIPbyDNS("localhost", out), 1);  // from the hosts file, no resolver asked
  EXPECT_STREQ(out, "127.0.0.1");
  // The successful lookups above overwrote the marker, so it is restored before the failures are
  // tried.
  std::strcpy(out, "untouched");
  for (const char* name : {"cms-main.zarnex.invalid", "INVALID", "x.Invalid.", "", "999.1.1.1.invalid"}) {
    EXPECT_EQ(GetIPbyDNS(name, out), -1) << name;
    EXPECT_STREQ(out, "untouched");
  }
  EXPECT_EQ(GetIPbyDNS(nullptr, out), -1);
  // The name's own buffer may take its address.
  char inPlace[24] = "127.0.0.9";
  // Input and output are the same buffer here, so the name has to be read before anything is
  // written over it.
  EXPECT_EQ(GetIPbyDNS(inPlace, inPlace), 1);
  EXPECT_STREQ(inPlace, "127.0.0.9");
}

TEST_F(CloudTransportTest, DefaultsAreTheProtocolsValues) {
  CloudSettings d;
  struct Wait {
    const char* routine;
    // A pointer to member lets each row name the field it checks, and the loop reads that field
    // from the defaults.
    Micros CloudWaits::*field;
    long long micros;
  };
  for (const Wait& w : {Wait{"LinkCmsServer", &CloudWaits::LinkCmsServer, 12'006'363},
                        Wait{"ModifyUserPsd", &CloudWaits::ModifyUserPsd, 12'002'363},
                        Wait{"AnswerAcktoCms", &CloudWaits::AnswerAcktoCms, 12'008'563},
                        Wait{"AckUsrOnDvstoCms", &CloudWaits::AckUsrOnDvstoCms, 12'006'556},
                        Wait{"AckLinkDvsStoP2PSvr", &CloudWaits::AckLinkDvsStoP2PSvr, 12'000'266},
                        Wait{"GetCmsAddrbyDynamicSvr", &CloudWaits::GetCmsAddrbyDynamicSvr, 12'005'589},
                        Wait{"RequestP2pServer", &CloudWaits::RequestP2pServer, 12'006'689},
                        Wait{"ZelVeskRequestP2pServer", &CloudWaits::ZelVeskRequestP2pServer, 12'006'689},
                        Wait{"ZelRequestSboxRYInfor", &CloudWaits::ZelRequestSboxRYInfor, 12'006'363},
                        Wait{"ZelAckStutoSbox", &CloudWaits::ZelAckStutoSbox, 6'000'009}}) {
    // The member dot binds tighter than the .* operator, so this reads as (d.waits).*(w.field).
    // The count is in microseconds: 12'006'363 is a little over twelve seconds.
    EXPECT_EQ((d.waits.*w.field).count(), w.micros) << w.routine;
  }
  // A first port and a count give the range a picker can reach: 2408 to 2411, 1339 to 1342 and
  // 3309 to 3316.
  EXPECT_EQ(d.cmsPorts.first, 2408);
  EXPECT_EQ(d.cmsPorts.count, 4);
  EXPECT_EQ(d.relayPorts.first, 1339);
  EXPECT_EQ(d.relayPorts.count, 4);
  EXPECT_EQ(d.directoryPorts.first, 3309);
  EXPECT_EQ(d.directoryPorts.count, 8);
  EXPECT_EQ(d.sboxPort, 80);
  EXPECT_EQ(d.localAddress, "0.0.0.0");
  EXPECT_TRUE(d.drawLocalPort);
  EXPECT_EQ(d.retryPauseMs, 10);
  EXPECT_EQ(d.createLinkPauseMs, 1000);
  EXPECT_EQ(d.ackPauseMs, 1000);
  EXPECT_EQ(d.directoryAdoptPauseMs, 10);
  EXPECT_EQ(d.sboxWaitPauseMs, 3000);
  EXPECT_EQ(d.sboxNoWaitPauseMs, 200);

  struct Offsets {
    LocalBinding b;
    int k, k2;
  };
  // Both values are compared because they differ in two of the bindings, 13 and 15 for
  // kBindZelCreateLinkSocket and 11 and 13 for kBindZelAckStutoSbox.
  for (const Offsets& o : {Offsets{kBindLinkCmsServer, 9, 9}, Offsets{kBindModifyUserPsd, 13, 13},
                           Offsets{kBindAnswerAcktoCms, 43, 43}, Offsets{kBindAckUsrOnDvstoCms, 6, 6},
                           Offsets{kBindCreateLinkSocket, 27, 27}, Offsets{kBindZelCreateLinkSocket, 13, 15},
                           Offsets{kBindZelRequestSboxRYInfor, 9, 9}, Offsets{kBindZelAckStutoSbox, 11, 13}}) {
    EXPECT_EQ(o.b.k, o.k) << o.b.routine;
    EXPECT_EQ(o.b.k2, o.k2) << o.b.routine;
  }
  // No default names a real host.
  for (const char* name : {kDefaultDynamicServerName, kDefaultDynamicServerName2}) {
    // GetIPbyDNS answers names with this ending with -1, as the name resolution test shows, so the
    // defaults lead to no server until they are set.
    EXPECT_TRUE(std::string(name).ends_with(".invalid")) << name;
  }
  EXPECT_STREQ(kDefaultRelayAddress, "127.0.0.1");
}

}  // namespace
