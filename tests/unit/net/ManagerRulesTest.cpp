// The session manager's small rules: player type from its string, start-up progress.
#include <gtest/gtest.h>

#include "Net/CQD_Net_Manager.h"
#include "tests/support/LogCapture.h"

namespace {

// Checks the manager's static rules through tables of inputs and results, then the values a new
// manager reports before any login. The static rules need no object. The last test builds a
// manager and reads both its getters and its log, so the capture has to exist before the manager
// does.
TEST(ManagerRules, PlayerTypeFromItsString) {
  struct Case {
    const char* text;
    int type;
  } cases[] = {
      {"K100Player", 0},   {"K100RYPlayer", 2},  {"K100RZPlayer", 3}, {"K100RWPlayer", 4},
      {"K100RVPlayer", 5}, {"veskPlayer", 6},    {"K100RXPlayer", 1}, {"", 1},
      {"k100ryplayer", 1}, {"K100RYPlayerX", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CQD_Net_Manager::PlayerTypeOf(c.text), c.type);
  }
}

// Format 5 needs 30 frames per segment, and formats 4 and 0 need 25: 119 of 120 frames gives 99,
// rounded down, and 99 of 100 gives 99 too. More frames than needed stop at 100, and a count of 0
// segments also gives 100.
TEST(ManagerRules, BufferPercent) {
  struct Case {
    int frames, palNtsc, count, percent;
  } cases[] = {
      {30, 5, 1, 100}, {15, 5, 1, 50}, {0, 5, 4, 0},     {119, 5, 4, 99}, {120, 5, 4, 100},
      {50, 4, 4, 50},  {99, 0, 4, 99}, {500, 6, 4, 100}, {10, 5, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, format " << c.palNtsc << ", " << c.count << " segments");
    EXPECT_EQ(CQD_Net_Manager::BufferPercent(c.frames, c.palNtsc, c.count), c.percent);
  }
}

TEST(ManagerRules, InitialState) {
  testsupport::LogCapture log;
  CQD_Net_Manager manager;
  EXPECT_EQ(manager.GetLinkType(), 2);
  EXPECT_EQ(manager.GetHttpPort(), 8080);
  EXPECT_EQ(manager.GetBufferPercent(), 0);
  EXPECT_EQ(manager.GetSourceSystem(), 1);
  EXPECT_EQ(manager.GetAVResolution(), 6);
  EXPECT_EQ(manager.GetBandWidth(), 0);
  EXPECT_EQ(manager.getMuterDuration(), 0.0);
  // The marker -1 shows that GetNetState leaves its argument alone when it returns 0.
  int state = -1;
  EXPECT_EQ(manager.GetNetState(&state), 0);  // no command channel
  EXPECT_EQ(state, -1);
  EXPECT_EQ(manager.NetLogOut(), 0);  // nothing to end
  EXPECT_TRUE(log.Contains("+++CQD_Net_Manager init"));
  EXPECT_TRUE(log.Contains("--------NetLogOut----eLogInState = 3\n"));
}

}  // namespace
