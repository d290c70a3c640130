// Fast zap: where it applies, and the short buffer it gives the buffering rule.
#include <gtest/gtest.h>

#include "Net/NetCodes.h"
#include "tests/unit/viewer/FakePorts.h"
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

class FastZap : public ControllerTest {};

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

}  // namespace
}  // namespace viewer::test
