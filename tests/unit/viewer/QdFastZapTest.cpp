// Fast zap: where it applies, and the short buffer it gives the buffering rule.
#include <gtest/gtest.h>

#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "viewer/QdFastZap.h"

namespace viewer::test {
namespace {

using Mode = FastZapMode;

TEST(FastZapRule, WhereItApplies) {
  const struct {
    Mode mode;
    int linkType;
    const char* ip;
    int playerType;
    bool applies;
  } cases[] = {
      {Mode::Auto, 0, "203.0.113.7", 3, true},   // reached directly, wherever it is
      {Mode::Auto, 1, "203.0.113.7", 3, true},   // its remembered address
      {Mode::Auto, 2, "192.168.1.20", 3, true},  // found on the local network
      {Mode::Auto, 2, "10.1.2.3", 2, true},
      {Mode::Auto, 2, "172.16.0.1", 4, true},
      {Mode::Auto, 2, "172.32.0.1", 4, false},
      {Mode::Auto, 2, "169.254.3.3", 5, true},
      {Mode::Auto, 2, "127.0.0.1", 3, true},
      {Mode::Auto, 2, "198.51.100.4", 3, false},  // a relay on the Internet
      {Mode::Auto, 2, "", 3, false},
      {Mode::Auto, 2, "not an address", 3, false},
      {Mode::Auto, 0, "192.168.1.20", 6, false},  // the cloud line's S-boxes
      {Mode::On, 2, "198.51.100.4", 6, true},
      {Mode::Off, 0, "127.0.0.1", 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FastZapApplies(c.mode, c.linkType, c.ip, c.playerType), c.applies)
        << static_cast<int>(c.mode) << " " << c.linkType << " " << c.ip << " " << c.playerType;
  }
  EXPECT_EQ(FastZapModeOf(0), Mode::Auto);
  EXPECT_EQ(FastZapModeOf(1), Mode::On);
  EXPECT_EQ(FastZapModeOf(2), Mode::Off);
  EXPECT_EQ(FastZapModeOf(-5), Mode::Auto);
}

// At login the rule is judged from the record: the way the manager will take and the
// address it starts from.
TEST(FastZapRule, AtLoginFromTheRecord) {
  const struct {
    Mode mode;
    bool direct;
    const char* userIp;
    const char* lastIp;
    int linktype;
    int playerType;
    bool applies;
  } cases[] = {
      {Mode::Auto, true, "203.0.113.7", "127.0.0.1", 0, 3, true},    // the given address
      {Mode::Auto, false, "", "203.0.113.7", 0, 3, true},            // the remembered one
      {Mode::Auto, false, "", "127.0.0.1", 0, 3, false},             // none: a search, not known local
      {Mode::Auto, true, "203.0.113.7", "192.168.1.9", 2, 3, true},  // a forced search, judged by the last address
      {Mode::Auto, true, "192.168.1.9", "203.0.113.7", 2, 3, false},
      {Mode::Auto, true, "192.168.1.9", "127.0.0.1", 0, 6, false},  // the cloud line
      {Mode::On, false, "", "127.0.0.1", 0, 3, true},
      {Mode::Off, true, "127.0.0.1", "127.0.0.1", 0, 3, false},
  };
  for (const auto& c : cases) {
    Login_Pm pm;
    pm.isDirect = c.direct ? 1 : 0;
    CopyField(pm.userIp, c.userIp);
    CopyField(pm.lastIp, c.lastIp);
    pm.linktype = static_cast<std::int16_t>(c.linktype);
    EXPECT_EQ(FastZapAtLogin(c.mode, pm, c.playerType), c.applies)
        << static_cast<int>(c.mode) << " " << c.direct << " " << c.userIp << " " << c.lastIp << " " << c.linktype;
  }
}

class FastZap : public ControllerTest {};

// The session's segmenter is told before the login, and only when it changes: with fast
// zap off nothing is said (the manager's default).
TEST_F(FastZap, TheSessionIsToldBeforeTheLoginWhenItChanges) {
  const struct {
    Mode mode;
    std::vector<std::string> calls;
  } cases[] = {
      {Mode::Off, {"session.NetLogin linktype=0 cancelRecord=0"}},
      {Mode::On, {"session.SetFastZap 1", "session.NetLogin linktype=0 cancelRecord=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TearDown();
    SetUp();
    controller->setFastZap(c.mode);
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    controller->startLogin(pm, 3);
    EXPECT_EQ(SessionCalls(), c.calls);
  }
  // Auto at the remembered address, then found through the search at a public address:
  // the window's decision at the stream's start turns it off for the later runs.
  TearDown();
  SetUp();
  controller->setFastZap(Mode::Auto);
  Login_Pm pm;
  CopyField(pm.SN, "qzG0012345");
  CopyField(pm.lastIp, "192.168.1.9");
  controller->startLogin(pm, 3);
  EXPECT_TRUE(log.has("session.SetFastZap 1"));
  session.linkType = 2;
  session.address.ip = "198.51.100.4";
  controller->handleNetNotify(0x2000);
  log.clear();
  controller->handleNetNotify(0x2050);
  EXPECT_TRUE(log.has("session.SetFastZap 0"));
  EXPECT_FALSE(controller->fastZapActive());
}

// The movie is stopped after the start; the rule plays it when enough is buffered ahead.
TEST_F(FastZap, TheBufferingRulePlaysOnAShortBufferOnlyWhereItApplies) {
  const struct {
    Mode mode;
    int linkType;
    double bufferedSeconds;
    bool plays;
  } cases[] = {
      {Mode::Auto, 0, 3, true}, {Mode::Auto, 0, 1.5, false}, {Mode::Auto, 2, 3, false},
      {Mode::Off, 0, 3, false}, {Mode::Off, 0, 11, true},    {Mode::On, 2, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " " << c.linkType << " " << c.bufferedSeconds);
    TearDown();
    SetUp();
    controller->setFastZap(c.mode);
    session.linkType = c.linkType;
    session.address.ip = "198.51.100.4";
    LoggedIn(3);
    EXPECT_EQ(controller->fastZapActive(), FastZapApplies(c.mode, c.linkType, "198.51.100.4", 3));
    session.writtenMs = c.bufferedSeconds * 1000;
    movie.current = 0;
    log.clear();
    Tick();
    EXPECT_EQ(log.has("movie.play"), c.plays);
  }
}

// A confirmed channel change opens the movie again in fast zap (it holds the old
// channel's seconds); with the long buffer the movie plays on.
TEST_F(FastZap, AChannelChangeStartsTheMovieAgainOnlyInFastZap) {
  for (Mode mode : {Mode::On, Mode::Off}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TearDown();
    SetUp();
    controller->setFastZap(mode);
    session.httpPort = 8090;
    LoggedIn(3);
    controller->handleNetNotify(NET_SET_CHANNEL_SUCCEEDED);
    EXPECT_EQ(log.has("movie.open http://127.0.0.1:8090/index2.m3u8"), mode == Mode::On);
    // The movie starts on its short buffer in fast zap only.
    EXPECT_EQ(log.has("movie.setShortBuffer 1"), mode == Mode::On);
    EXPECT_FALSE(log.has("movie.setShortBuffer 0"));
  }
}

}  // namespace
}  // namespace viewer::test
