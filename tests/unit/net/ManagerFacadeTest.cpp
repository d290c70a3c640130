// The session manager's control facade without a session, and its channel map rules for
// the S-box product line.
#include <gtest/gtest.h>

#include "Net/CQD_Net_Manager.h"
#include "tests/support/LogCapture.h"

namespace {

using FrqTable = CQD_Net_Manager::FrqTable;

// Exercises the manager in two ways that need no network. A manager that was just built takes one
// request after another, and the return values, the log and the output arguments show that nothing
// happened. The channel map functions are static, so the other tests hand them plain tables and a
// lookup function. VeskChannelMap builds the kind of position-to-channel table that VeskUpDown
// then searches.
TEST(ManagerFacade, WithoutASessionNothingIsSent) {
  testsupport::LogCapture log;
  CQD_Net_Manager manager;
  ASSERT_EQ(manager.GetMediaPlayerState(), 3);  // never played
  EXPECT_EQ(manager.SetTunnerChn(3), 0);
  EXPECT_EQ(manager.SetTunnerUpDown(1), 0);
  EXPECT_EQ(manager.SndSetSource({'C', 0, 0}), 0);
  EXPECT_EQ(manager.SndSetIRRemote(36), 0);
  EXPECT_EQ(manager.SndGetFrqTable(), 0);
  EXPECT_EQ(manager.SendSetAvAttr(0, 9), 0);
  EXPECT_EQ(manager.SndGetBoxInfor(), 0);
  EXPECT_EQ(manager.Cmd_SendKeepLivePack(), 0);
  EXPECT_EQ(manager.GetRecTaskNewId(), 0);
  RecordDataBlock block;
  EXPECT_EQ(manager.GetBoxRecInfor(&block), 0);
  manager.OperationBoxRecord(3, nullptr, 0, 0);
  EXPECT_FALSE(log.Contains("OperationBoxRecord"));
  // The value -7 is a marker. The call returns 1 rather than 0 here, so the unchanged markers are
  // what show that no channel or frequency was written.
  int chn = -7, frq = -7;
  EXPECT_EQ(manager.GetTunnerChn(&chn, &frq), 1);
  EXPECT_EQ(chn, -7);
  EXPECT_EQ(frq, -7);
  EXPECT_TRUE(manager.GetFrqTable().empty());
}

TEST(ManagerFacade, TheChannelMapKeepsPositionsWhoseBoxChannelIsInTheTable) {
  const FrqTable table = {{"5", "474000"}, {"9", "482000"}, {"12", "490000"}};
  // Positions 0..255 of the S-box's channel table: 3 -> 5, 7 -> 9, 8 -> 44 (not tuned),
  // 10 -> 0 (none), 255 -> 12; the rest -1.
  auto boxChannelAt = [](int i) {
    switch (i) {
      case 3:
        return 5;
      case 7:
        return 9;
      case 8:
        return 44;
      case 10:
        return 0;
      case 255:
        return 12;
      default:
        return -1;
    }
  };
  // Each pair is position and box channel, and the frequency is dropped: position 7 gives channel
  // 9, "9" is in the table, so {"7", "9"} stays. Position 255 checks that the last one is
  // included.
  EXPECT_EQ(CQD_Net_Manager::VeskChannelMap(table, boxChannelAt), (FrqTable{{"3", "5"}, {"7", "9"}, {"255", "12"}}));
  EXPECT_TRUE(CQD_Net_Manager::VeskChannelMap({}, boxChannelAt).empty());
}

// The two directions differ at position 0. Going down from 0 comes back to 0, but going up from 5
// finds nothing when 0 is the sole entry.
TEST(ManagerFacade, TheChannelMapSearchWraps) {
  const FrqTable map = {{"3", "5"}, {"7", "9"}};
  struct Case {
    const char* name;
    FrqTable map;
    int current;
    bool up;
    std::optional<int> found;
  } cases[] = {
      {"up wraps from 7 to 3", map, 7, true, 3},
      {"up from 3", map, 3, true, 7},
      {"down from 7", map, 7, false, 3},
      {"down wraps from 3 to 7", map, 3, false, 7},
      {"down reaches 0 last", {{"0", "1"}}, 0, false, 0},
      {"up never starts again at 0", {{"0", "1"}}, 5, true, std::nullopt},
      {"empty map", {}, 3, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CQD_Net_Manager::VeskUpDown(c.map, c.current, c.up), c.found);
  }
}

}  // namespace
