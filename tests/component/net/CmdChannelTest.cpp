// The command channel against a box played by the test over a socket pair: the login
// replies, drops, frames out of step, notices, the keep-alive and the close.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "Net/CQD_Net_Cmd.h"
#include "Platform/Clock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"

namespace {

using nettest::BoxFrame;
using nettest::ReadFrame;
using nettest::WriteAll;

class CmdChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    settings.recvWaitMs = 50;
  }
  void TearDown() override {
    cmd.reset();
    Platform::SetMonotonicSource({});
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // Starts the channel and sends the login; the box side has read the login frame.
  void LogIn(int playerType = 2) {
    cmd = std::make_unique<CQD_Net_Cmd>(settings);
    cmd->SetPlayerType(playerType);
    cmd->NetCmdSetup(fds[0]);
    Login_Pm pm;
    CopyField(pm.PW, "pw");
    ASSERT_TRUE(cmd->SndLoginCmd(pm));
    auto login = ReadFrame(box(), 2000);
    ASSERT_TRUE(login);
    ASSERT_EQ(login->head.maj_id, CMDID_LOG_LOGIN);
  }
  int State() {
    int state = -1;
    cmd->GetNetState(&state);
    return state;
  }
  int box() const { return fds[1]; }
  void CloseBoxSide() {
    close(fds[1]);
    fds[1] = -1;
  }

  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
  CQD_Net_Cmd::Settings settings;
  int fds[2] = {-1, -1};
  std::unique_ptr<CQD_Net_Cmd> cmd;
};

TEST_F(CmdChannel, EachLoginResultGivesItsCodeAndState) {
  struct Case {
    std::uint32_t result;
    int code;
    int state;
    const char* line;  // nullptr: none expected
  } cases[] = {
      {200, NET_LOGIN_OK, CQD_Net_Cmd::LOGIN_OK, "++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_OK\n"},
      {201, NET_LOGIN_USER_ERR, CQD_Net_Cmd::LOGIN_FAILED, "++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_USER_ERR\n"},
      {202, NET_LOGIN_PAW_ERR, CQD_Net_Cmd::LOGIN_FAILED, "++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_PAW_ERR\n"},
      {203, NET_LOGIN_FAILED, CQD_Net_Cmd::LOGIN_FAILED, nullptr},
      {204, NET_LOGIN_FAILED, CQD_Net_Cmd::LOGIN_FAILED, nullptr},
      {205, NET_LOGIN_BOX_BUSY, CQD_Net_Cmd::LOGIN_OK, "++++++++OnHandleRecvCmd->VCP_LOG_CMD_RESPONES_BOX_BUSY\n"},
      {206, NET_LOGIN_DIF_CLI, CQD_Net_Cmd::LOGIN_FAILED, "++++++++OnHandleRecvCmd->VCP_LOG_CMD_RESPONES_DIF_CLI\n"},
      {207, NET_LOGIN_REFUSED, CQD_Net_Cmd::LOGIN_FAILED, nullptr},
      {208, NET_LOGIN_NO_LOG_WHEN_REC, CQD_Net_Cmd::LOGIN_FAILED,
       "++++++++OnHandleRecvCmd->VCP_LOG_RES_USER_NO_LOG_WHEN_REC\n"},
      {999, NET_LOGIN_FAILED, CQD_Net_Cmd::LOGIN_FAILED, nullptr},
  };
  usermanager record;
  record.rerserver1 = 2;
  record.rerserver2 = 1;
  record.rerserver3 = 4;
  record.tv_channel = 33;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    TearDown();
    SetUp();
    codes.Clear();
    log.Clear();
    LogIn();
    EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_WAIT);
    WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, c.result, 0x77, record));
    ASSERT_TRUE(codes.WaitFor(c.code));
    EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
    EXPECT_EQ(State(), c.state);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }

    usermanager got;
    cmd->GetUserManagerInfor(&got);
    bool stored = c.result == 200 || c.result == 205;
    EXPECT_EQ(got.rerserver3, stored ? 4 : 0);
    EXPECT_EQ(got.tv_channel, stored ? 33 : 0);
    // A refusal is an answer, not a timeout; a 200 reply names the channel the box plays.
    EXPECT_FALSE(cmd->LoginTimedOut());
    if (c.result == 200) {
      EXPECT_EQ(cmd->GetTunnerChn(nullptr, nullptr), 33);
    }

    // Close: logout frame unless failed; it carries the box's mask only after a 200.
    ASSERT_TRUE(cmd->CloseCmdThread());
    EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_CLOSED);
    auto next = ReadFrame(box(), c.state == CQD_Net_Cmd::LOGIN_OK ? 2000 : 100);
    if (c.state == CQD_Net_Cmd::LOGIN_OK) {
      ASSERT_TRUE(next);
      EXPECT_EQ(next->head.maj_id, CMDID_LOG_LOGOUT);
      EXPECT_EQ(next->head.user_mask, c.result == 200 ? 0x77 : 0);
    } else {
      EXPECT_FALSE(next);
    }
    if (c.result == 205) {
      EXPECT_TRUE(log.Contains("-----m_sUserManager:reserver1 = 2 reserver2 = 1 reserver3 = 4"));
    }
  }
}

TEST_F(CmdChannel, ABoxThatDropsTheConnectionIsReportedOnce) {
  for (bool loggedIn : {true, false}) {
    SCOPED_TRACE(loggedIn ? "after the login" : "while the login reply is awaited");
    TearDown();
    SetUp();
    codes.Clear();
    LogIn();
    if (loggedIn) {
      WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200));
      ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
    }
    CloseBoxSide();
    ASSERT_TRUE(codes.WaitFor(NET_CMD_DATA_ERROR));
    codes.PumpFor(200);  // the loop goes on: nothing more is posted
    EXPECT_EQ(codes.Count(NET_CMD_DATA_ERROR), 1);
    EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_FAILED);
    EXPECT_TRUE(log.Contains("-----Recv Cmd error len <= 0 || len > 8k and Send Message to UI\n"));
    log.Clear();
    EXPECT_TRUE(cmd->CloseCmdThread());
    EXPECT_FALSE(log.Contains("---------------Cmd_SendLogOut-------\n"));  // failed: no logout frame
  }
}

TEST_F(CmdChannel, AStreamOutOfStepEndsTheThread) {
  struct Case {
    const char* name;
    bool loggedIn;
    std::function<std::vector<std::uint8_t>()> bytes;
  } cases[] = {
      {"no magic", true, [] { return std::vector<std::uint8_t>(161, 'x'); }},
      {"no magic while waiting", false, [] { return std::vector<std::uint8_t>(200, 0); }},
      {"extension beyond the buffers", true,
       [] {
         auto f = BoxFrame(CMDID_OTHER_GET_BOX_INFO, 203);
         f[153] = 0x01;  // 0x40001: one byte more than the 256 KiB extension buffer
         f[155] = 0x04;
         return f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    codes.Clear();
    log.Clear();
    LogIn();
    if (c.loggedIn) {
      WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200));
      ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
    }
    WriteAll(box(), c.bytes());
    ASSERT_TRUE(codes.WaitFor(NET_CMD_DATA_ERROR));
    EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_FAILED);
    EXPECT_TRUE(log.Contains("---Read cmd data error from Cmd RingBuffer and Send Message to UI\n"));
    // The thread is gone: more bytes are never read, and the close has nothing to wait for.
    EXPECT_TRUE(Platform::MainQueue::Instance().PumpUntil(
        [&] { return log.Contains("+++++Cmd Thead Current ThreadID exit:CmdThread"); }, std::chrono::seconds(3)));
    WriteAll(box(), BoxFrame(CMDID_LOG_LOGOUT, 203));
    codes.PumpFor(150);
    EXPECT_EQ(codes.Count(NET_LOGOUT_ACK), 0);
    EXPECT_TRUE(cmd->CloseCmdThread());
    EXPECT_FALSE(ReadFrame(box(), 100));  // no logout frame on a failed channel
  }
}

TEST_F(CmdChannel, AfterAForcedLogoutNoticeTheDropPostsNothing) {
  LogIn();
  WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  WriteAll(box(), BoxFrame(VCP_OTHER_NOTICE_FORCE_LOGOUT_ID, 0));
  ASSERT_TRUE(codes.WaitFor(VCP_OTHER_NOTICE_FORCE_LOGOUT));
  CloseBoxSide();
  // The failure is still noticed (state), only not reported.
  ASSERT_TRUE(Platform::MainQueue::Instance().PumpUntil([&] { return State() == CQD_Net_Cmd::LOGIN_FAILED; },
                                                        std::chrono::milliseconds(3000)));
  codes.PumpFor(150);
  EXPECT_EQ(codes.Codes(), (std::vector<int>{NET_LOGIN_OK, VCP_OTHER_NOTICE_FORCE_LOGOUT}));
  EXPECT_TRUE(log.Contains("++++++++OnHandleRecvCmd->VCP_OTHER_NOTICE_FORCE_LOGOUT\n"));
}

TEST_F(CmdChannel, FramesTogetherAndInPiecesAreHandledInOrder) {
  LogIn();
  // Login reply, logout answer and a notice in one write, then a frame in three pieces
  // cut inside the magic and inside the extension length.
  std::vector<std::uint8_t> batch = BoxFrame(CMDID_LOG_LOGIN, 200, 0x10);
  for (auto f : {BoxFrame(CMDID_LOG_LOGOUT, 203), BoxFrame(VCP_BOXREC_SEND_REMIND_ID, 0, 0, std::nullopt, {1, 2, 3})}) {
    batch.insert(batch.end(), f.begin(), f.end());
  }
  WriteAll(box(), batch);
  auto split = BoxFrame(VCP_OTHER_NOTICE_FORCE_LOGOUT_ID, 0, 0, std::nullopt, std::vector<std::uint8_t>(40, 9));
  WriteAll(box(), {split.begin(), split.begin() + 3});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  WriteAll(box(), {split.begin() + 3, split.begin() + 155});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  WriteAll(box(), {split.begin() + 155, split.end()});
  ASSERT_TRUE(codes.WaitFor(VCP_OTHER_NOTICE_FORCE_LOGOUT));
  EXPECT_EQ(codes.Codes(),
            (std::vector<int>{NET_LOGIN_OK, NET_LOGOUT_ACK, VCP_BOXREC_SEND_REMIND, VCP_OTHER_NOTICE_FORCE_LOGOUT}));
  EXPECT_TRUE(log.Contains("++++++++OnHandleRecvCmd->CMDID_LOG_LOGOUT\n"));
}

TEST_F(CmdChannel, KeepAliveOnceThreeSecondsHavePassed) {
  std::atomic<std::uint64_t> nowUs{1'000'000'000};
  Platform::SetMonotonicSource([&] { return nowUs.load(); });
  settings.recvWaitMs = 10;
  LogIn();
  WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200, 0x42));
  ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));

  nowUs += 2'999'000;
  EXPECT_FALSE(ReadFrame(box(), 150));  // several passes, not yet due
  nowUs += 1'000;
  auto keepAlive = ReadFrame(box(), 2000);
  ASSERT_TRUE(keepAlive);
  EXPECT_EQ(keepAlive->head.maj_id, CMDID_OTHER_KEEP_ALIVE);
  EXPECT_EQ(keepAlive->head.user_mask, 0x42);
  EXPECT_EQ(keepAlive->raw.size(), 161u);
  EXPECT_FALSE(ReadFrame(box(), 100));  // one per interval
  nowUs += 3'000'000;
  auto second = ReadFrame(box(), 2000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->head.maj_id, CMDID_OTHER_KEEP_ALIVE);
}

TEST_F(CmdChannel, CloseRightAfterSetupAndWithoutSetup) {
  // A close before the receive thread ever ran its loop still ends it.
  cmd = std::make_unique<CQD_Net_Cmd>(settings);
  EXPECT_TRUE(cmd->CloseCmdThread());  // never set up
  cmd->NetCmdSetup(fds[0]);
  EXPECT_TRUE(cmd->CloseCmdThread());
  EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_CLOSED);
  auto logout = ReadFrame(box(), 2000);
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->head.maj_id, CMDID_LOG_LOGOUT);
  EXPECT_TRUE(cmd->CloseCmdThread());  // a second close does nothing
  EXPECT_FALSE(ReadFrame(box(), 100));
}

}  // namespace

namespace {

std::vector<std::uint8_t> TableOf(std::uint32_t channel, std::uint32_t freq) {
  std::vector<std::uint8_t> ext(36 + 40, 0);
  ext[0] = 1;
  for (int i = 0; i < 4; ++i) {
    ext[36 + i] = static_cast<std::uint8_t>(channel >> (8 * i));
    ext[40 + i] = static_cast<std::uint8_t>(freq >> (8 * i));
  }
  return ext;
}

// After the login the box is retuned once, and only when the remembered channel's
// frequency is not the table's.
TEST_F(CmdChannel, TheChannelIsRestoredOnceWhenItsFrequencyMoved) {
  struct Case {
    std::uint32_t tableFreq;
    bool retuned;
  } cases[] = {{482000, true}, {474000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tableFreq);
    TearDown();
    SetUp();
    cmd = std::make_unique<CQD_Net_Cmd>(settings);
    cmd->SetPlayerType(3);
    cmd->NetCmdSetup(fds[0]);
    Login_Pm pm;
    pm.uLastChnID = 5;
    pm.uLastFreq = 474000;
    ASSERT_TRUE(cmd->SndLoginCmd(pm));
    ASSERT_TRUE(ReadFrame(box(), 2000));
    WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200, 0x21));
    ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
    WriteAll(box(), BoxFrame(CMDID_TV_GET_FRQ_TABLE, 203, 0x21, std::nullopt, TableOf(5, c.tableFreq)));
    ASSERT_TRUE(codes.WaitFor(NET_GET_FRQ_TABLE_SUCCEEDED));
    // A second table must not restore again.
    WriteAll(box(), BoxFrame(CMDID_TV_GET_FRQ_TABLE, 203, 0x21, std::nullopt, TableOf(5, c.tableFreq + 8000)));
    codes.PumpFor(150);
    std::vector<std::uint32_t> changes;
    while (auto f = ReadFrame(box(), 100)) {
      if (f->head.maj_id == CMDID_TV_SET_CHANNEL) changes.push_back(f->head.data[28]);
    }
    EXPECT_EQ(changes, c.retuned ? std::vector<std::uint32_t>{5} : std::vector<std::uint32_t>{});
  }
}

// A box that stays silent: the login it never answers fails after the reply timeout,
// and a box that has answered no keep-alive for the silence limit has lost the link. Each
// limit is met to the millisecond on an injected clock, and each is reported once.
TEST_F(CmdChannel, ASilentBoxIsReportedOnceItsLimitHasPassed) {
  struct Case {
    const char* name;
    bool loggedIn;  // false: the login reply is what never comes
    int code;
  } cases[] = {
      {"the login reply", false, NET_LOGIN_FAILED},
      {"the keep-alive answers", true, NET_CMD_DATA_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    codes.Clear();
    log.Clear();
    std::atomic<std::uint64_t> nowUs{1'000'000'000};
    Platform::SetMonotonicSource([&] { return nowUs.load(); });
    settings.recvWaitMs = 10;
    settings.loginReplyTimeoutMs = 12000;
    settings.linkSilenceMs = 20000;
    LogIn();
    if (c.loggedIn) {
      WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200, 0x42));
      ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
      // The box answers the keep-alives for a while: a link that speaks is no lost link.
      for (int i = 0; i < 10; ++i) {
        nowUs += 3'000'000;
        auto keepAlive = ReadFrame(box(), 2000);
        ASSERT_TRUE(keepAlive);
        ASSERT_EQ(keepAlive->head.maj_id, CMDID_OTHER_KEEP_ALIVE);
        WriteAll(box(), BoxFrame(CMDID_OTHER_KEEP_ALIVE, CMDRES_OK, 0x42));
        codes.PumpFor(20);
      }
      codes.Clear();
    }
    const std::uint64_t limitUs = c.loggedIn ? 20'000'000 : 12'000'000;
    // The last answer has been taken in; from now on the box says nothing.
    codes.PumpFor(50);
    nowUs += limitUs - 1'000;
    codes.PumpFor(100);
    EXPECT_TRUE(codes.Codes().empty());
    EXPECT_NE(State(), CQD_Net_Cmd::LOGIN_FAILED);
    nowUs += 1'000;
    ASSERT_TRUE(codes.WaitFor(c.code));
    EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_FAILED);
    if (!c.loggedIn) {
      // An answer that comes too late changes nothing.
      WriteAll(box(), BoxFrame(CMDID_LOG_LOGIN, 200, 0x42));
    }
    nowUs += limitUs * 2;
    codes.PumpFor(100);
    EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
    EXPECT_EQ(State(), CQD_Net_Cmd::LOGIN_FAILED);
    // The window tells a login without an answer from a refused one.
    EXPECT_EQ(cmd->LoginTimedOut(), !c.loggedIn);
  }
}

}  // namespace
