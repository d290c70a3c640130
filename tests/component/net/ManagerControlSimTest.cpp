// The session manager's control facade in a session with the simulated box: nothing is
// sent while the stream does not play, and everything once it plays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Net/CQD_Net_Manager.h"
#include "tests/component/boxsim/BoxSimFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"
#include "tests/support/TempDir.h"

namespace {

// Each test logs in to a fresh simulated box through LogIn, which builds the box first because the
// login needs its RTSP port, then starts the manager and waits for NET_LOGIN_OK. The control calls
// are then judged by their return value, by the codes recorded in codes and by the events the box
// logs. One test holds the stream back with a fault setting and the other lets it play, so the
// same channel and remote calls give 0 in the first and a nonzero result in the second.
class ManagerControlSim : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.Made()); }
  // The manager goes before the box, so its logout still has a peer. Both pointers can be null,
  // since this also runs after a failed SetUp or a LogIn that stopped early. The deviation count
  // has to be read before the reset destroys the events.
  void TearDown() override {
    if (manager) manager->NetLogOut();
    manager.reset();
    if (box) {
      EXPECT_EQ(box->events.Count("EV deviation"), 0u);
    }
    box.reset();
  }
  void LogIn(const std::vector<std::string>& boxSettings) {
    box = std::make_unique<rawbox::BoxSim>(boxSettings);
    ASSERT_TRUE(box->Started());
    CQD_Net_Manager::Settings s;
    s.linking.rtsp.replyTimeoutMs = 2000;
    s.linking.connectTimeoutMs = 2000;
    s.cmd.recvWaitMs = 50;
    s.httpPort = 0;
    manager = std::make_unique<CQD_Net_Manager>(s);
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    CopyField(pm.PW, "123456");
    CopyField(pm.PlayerType, "K100RZPlayer");
    pm.isDirect = 1;
    CopyField(pm.userIp, "127.0.0.1");
    pm.userPort = static_cast<std::int16_t>(box->Ports().rtsp);
    CopyField(pm.lastIp, "127.0.0.1");
    CopyField(pm.dir, dir);
    pm.uLastChnID = 1;
    pm.uLastFreq = 474000;
    manager->NetLogin(pm);
    ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK, 10000));
  }

  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
  testsupport::TempDir tmp{"zarnex-control", ::testing::TempDir()};
  std::string dir = tmp.Path();
  std::unique_ptr<rawbox::BoxSim> box;
  std::unique_ptr<CQD_Net_Manager> manager;
};

TEST_F(ManagerControlSim, ChangesWaitForTheStream) {
  LogIn({"fault=stall-av"});  // logged in, but no picture ever comes
  EXPECT_EQ(manager->SndGetFrqTable(), 1);
  ASSERT_TRUE(codes.WaitFor(NET_GET_FRQ_TABLE_SUCCEEDED));
  // 3 is the state of a session that is logged in without a picture; the other test sees 0 while
  // playing and 2 after logout.
  EXPECT_EQ(manager->GetMediaPlayerState(), 3);
  EXPECT_EQ(manager->SetTunnerChn(2), 0);
  EXPECT_EQ(manager->SetTunnerUpDown(1), 0);
  EXPECT_EQ(manager->SndSetSource({'C', 0, 0}), 0);
  EXPECT_EQ(manager->SndSetIRRemote(36), 0);
  // Needs only the channel: the quality, the recording block.
  EXPECT_EQ(manager->SendSetAvAttr(2, 6), 1);
  ASSERT_TRUE(codes.WaitFor(NET_SET_AV_FORMAT_SUCCEEDED));
  // Task 4 is seen in the log alone. The single rec-info event counted at the end belongs to task
  // 3, so task 4 must not cause one.
  manager->OperationBoxRecord(4, nullptr, 0, 0);
  EXPECT_TRUE(log.Contains("----------OperationBoxRecord task id = 4\n"));
  manager->OperationBoxRecord(3, nullptr, 0, 0);
  ASSERT_TRUE(codes.WaitFor(NET_GET_BOXREC_INFO_SUCCEEDED));
  // The counts are taken after a later request has been answered, which gives anything sent by the
  // refused calls time to arrive.
  EXPECT_EQ(box->events.Count("EV channel-request"), 0u);
  EXPECT_EQ(box->events.Count("EV source-request"), 0u);
  EXPECT_EQ(box->events.Count("EV ir-key"), 0u);
  EXPECT_EQ(box->events.Count("EV rec-info"), 1u);
}

TEST_F(ManagerControlSim, WhilePlayingTheBoxIsSteered) {
  LogIn({});
  ASSERT_TRUE(codes.WaitFor(NET_START_PLAY, 15000));
  ASSERT_EQ(manager->GetMediaPlayerState(), 0);
  EXPECT_EQ(manager->SndGetFrqTable(), 1);
  ASSERT_TRUE(codes.WaitFor(NET_GET_FRQ_TABLE_SUCCEEDED));
  EXPECT_EQ(manager->GetFrqTable().size(), 4u);
  EXPECT_EQ(manager->SetTunnerChn(2), 1);
  ASSERT_TRUE(codes.WaitFor(NET_SET_CHANNEL_SUCCEEDED));
  manager->ChangeChannel(true, 12.5f);
  // WaitFor leaves codes in the recorder. Without this, the confirmation of channel 2 would
  // satisfy the next wait before the box has confirmed channel 3.
  codes.Clear();
  // Unlike SetTunnerChn, which returns 1, a step returns the channel it leads to: up from 2 gives
  // 3.
  EXPECT_EQ(manager->SetTunnerUpDown(1), 3);
  int chn = 0, frq = 0;
  ASSERT_TRUE(codes.WaitFor(NET_SET_CHANNEL_SUCCEEDED));  // current once the box has confirmed it
  EXPECT_EQ(manager->GetTunnerChn(&chn, &frq), 1);
  EXPECT_EQ(chn, 3);
  EXPECT_EQ(frq, 490000);
  EXPECT_EQ(manager->SndSetIRRemote(36), 1);
  ASSERT_TRUE(codes.WaitFor(NET_IR_KEY_SUCCEEDED));
  EXPECT_FALSE(box->events.WaitFor({"EV channel ", "ch=3", "reason=request"}).empty());

  // The calls after this one show that a logout shuts the control calls off again. TearDown logs
  // out a second time, which has to be harmless.
  manager->NetLogOut();
  EXPECT_EQ(manager->GetMediaPlayerState(), 2);
  EXPECT_EQ(manager->SetTunnerChn(1), 0);
  EXPECT_EQ(manager->SetTunnerUpDown(0), 0);
}

}  // namespace
