// The command channel's control and recording commands against the simulated box: the
// box must execute each request (its event lines) and report no departure from the
// wire format, and each reply must give its code and state.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Net/CQD_Net_Cmd.h"
#include "tests/component/boxsim/BoxSimFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"

namespace {

// Drives the command channel over a loopback TCP connection to a simulated box and checks both
// ends: the codes and state the client reports, and the event lines the box writes. Each test
// first calls Start, which brings up the box, the socket and the channel and waits for the login.
// Expect then runs one action, waits for its code and, when asked, returns the matching event
// line. Settings passed to Start or sent through Control decide how the box answers. TearDown
// closes the channel before the box and fails the test on a logged deviation.
int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The fixture owns the socket: the channel only receives it through NetCmdSetup, and TearDown
// closes it last, once the channel and the box are gone.
class BoxControlSim : public ::testing::Test {
 protected:
  // Starts a box with these settings and logs the channel in (the source number the
  // login remembers: uLastSource).
  void Start(const std::vector<std::string>& boxSettings, int playerType, const char* sn, int lastSource = 2,
             int lastChannel = 1) {
    std::vector<std::string> s = boxSettings;
    // The box gets the same serial number that the login below sends.
    s.push_back(std::string("sn=") + sn);
    box = std::make_unique<rawbox::BoxSim>(s);
    ASSERT_TRUE(box->Started());
    sock = ConnectLoopback(box->Ports().cmd);
    ASSERT_GE(sock, 0);
    CQD_Net_Cmd::Settings settings;
    settings.recvWaitMs = 20;
    cmd = std::make_unique<CQD_Net_Cmd>(settings);
    cmd->SetPlayerType(playerType);
    cmd->NetCmdSetup(sock);
    Login_Pm pm;
    CopyField(pm.SN, sn);
    CopyField(pm.PW, "123456");
    pm.uLastSource = static_cast<std::uint32_t>(lastSource);
    pm.uLastChnID = static_cast<std::uint32_t>(lastChannel);
    // Channel 1 is remembered at 474000, the frequency the box's own table gives it, so the first
    // table causes no retune. Another channel gets 2324, which matches no entry of that table.
    pm.uLastFreq = lastChannel == 1 ? 474000 : 2324;
    ASSERT_TRUE(cmd->SndLoginCmd(pm));
    ASSERT_TRUE(codes.WaitFor(NET_LOGIN_OK));
  }
  void TearDown() override {
    // Start may have ended early at a failed ASSERT, so each part is checked before it is used.
    if (cmd) cmd->CloseCmdThread();
    cmd.reset();
    if (box) {
      // Must come before box.reset(), because the event log belongs to the box.
      EXPECT_EQ(box->events.Count("EV deviation"), 0u) << Deviations();
    }
    box.reset();
    if (sock >= 0) close(sock);
  }
  std::string Deviations() {
    std::string out;
    for (const auto& l : box->events.Lines()) {
      if (l.find("EV deviation") != std::string::npos) out += l + "\n";
    }
    return out;
  }
  // Runs an action and waits for its code; the box's event line with these needles.
  std::string Expect(const std::function<void()>& act, int code, const std::vector<std::string>& event) {
    // Codes recorded by an earlier step would otherwise satisfy the wait below.
    codes.Clear();
    act();
    EXPECT_TRUE(codes.WaitFor(code)) << "code 0x" << std::hex << code;
    // With no needles there is no wait for an event and the result is empty, so callers that pass
    // {} must not test the returned line.
    return event.empty() ? std::string() : box->events.WaitFor(event);
  }

  testsupport::LogCapture log;  // keeps the channel's lines off the test output
  nettest::CodeRecorder codes;
  std::unique_ptr<rawbox::BoxSim> box;
  std::unique_ptr<CQD_Net_Cmd> cmd;
  int sock = -1;
};

TEST_F(BoxControlSim, TuningSourceQualityAndKeys) {
  Start({}, 3, "qzG0012345");
  // The remembered channel 1 is at its frequency: no restore.
  Expect([&] { cmd->SndGetFrqTable(); }, NET_GET_FRQ_TABLE_SUCCEEDED, {"EV frq-table", "layout=count", "channels=4"});
  EXPECT_EQ(cmd->GetFrqTable(),
            (std::map<std::string, std::string>{{"1", "474000"}, {"2", "482000"}, {"3", "490000"}, {"4", "498000"}}));
  // The steps depend on their order, since up and down start from the channel the step before
  // left: 3, up to 4, up past the last to 1, down past the first to 4.
  struct Step {
    const char* name;
    std::function<void()> act;
    int channel;
  } steps[] = {
      {"tune 3", [&] { EXPECT_TRUE(cmd->SetTunnerChn(3)); }, 3},
      {"up", [&] { EXPECT_EQ(cmd->SetTunnerUpDown(1), 4); }, 4},
      {"up wraps", [&] { EXPECT_EQ(cmd->SetTunnerUpDown(1), 1); }, 1},
      {"down wraps", [&] { EXPECT_EQ(cmd->SetTunnerUpDown(0), 4); }, 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // The needle gets a space after the number, so that "ch=1 " cannot match a line with ch=10.
    // The space in "EV channel " likewise keeps out the "EV channel-request" lines.
    const std::string ch = "ch=" + std::to_string(s.channel);
    std::string line = Expect(s.act, NET_SET_CHANNEL_SUCCEEDED, {"EV channel ", ch + " ", "reason=request"});
    EXPECT_FALSE(line.empty());
  }
  // One request for each of the four steps; a restore after the table would have made a fifth.
  EXPECT_EQ(box->events.Count("EV channel-request"), 4u);

  EXPECT_FALSE(Expect(
                   [&] {
                     cmd->SndSetSource({'C', 0, 0});
                   },
                   NET_CHANGE_SOURCE_SUCCEEDED, {"EV source-request", "letter=C"})
                   .empty());
  CMD_Setsource reply;
  cmd->GetSourceInfor(&reply);
  EXPECT_NE(reply.iSysFlay, 0);  // the input has a signal
  EXPECT_FALSE(
      Expect([&] { cmd->SendSetAvAttr(1, 7); }, NET_SET_AV_FORMAT_SUCCEEDED, {"EV av-format", "preset=1", "code=7"})
          .empty());
  EXPECT_FALSE(
      Expect([&] { cmd->SndIRRemoteEnter(36); }, NET_IR_KEY_SUCCEEDED, {"EV ir-key", "code=36", "device=zelmobileir"})
          .empty());
  Expect([&] { cmd->GetBoxInfor(); }, NET_GET_BOX_INFO_SUCCEEDED, {"EV box-info"});
  EXPECT_EQ(cmd->GetBoxVersion(), "2.1.5");
  // Expect cleared the codes before the request, so this covers just the box info exchange. The
  // 2.1.3 box further down does post this code, ahead of the success.
  EXPECT_EQ(codes.Count(NET_BOX_VERSION_OLDER), 0);
  Expect([&] { cmd->SetDVBTCmd(1); }, NET_SET_DVBT_SUCCEEDED, {"EV dvbt", "value=1"});
}

// The current channel is the one the box plays: its login reply's when it lacks the one
// asked for, then each change it confirms; a refused change leaves it, and up and down
// step from it.
TEST_F(BoxControlSim, TheCurrentChannelIsTheOneTheBoxConfirms) {
  Start({}, 3, "qzG0012345", 2, 18);  // a remembered 18 the box does not have: it stays on 1
  // Read before the table is fetched, so the value can only stem from the login.
  EXPECT_EQ(cmd->GetTunnerChn(nullptr, nullptr), 1);
  Expect([&] { cmd->SndGetFrqTable(); }, NET_GET_FRQ_TABLE_SUCCEEDED, {"EV frq-table"});
  // Each step builds on the last: up moves 1 to 2, both refusals leave 2, and down then gives 1.
  // Had a refused 4 or 3 been taken over, the last step would end on 3 or 2.
  struct Step {
    const char* name;
    const char* result;  // the box's answer to a channel change
    std::function<void()> act;
    int code;
    std::vector<std::string> event;  // the box's line for the request
    int current;                     // GetTunnerChn afterwards
  } steps[] = {
      {"up from the channel the box plays",
       "203",
       [&] { EXPECT_EQ(cmd->SetTunnerUpDown(1), 2); },
       NET_SET_CHANNEL_SUCCEEDED,
       {"EV channel-request", "ch=2 "},
       2},
      {"refused (204)",
       "204",
       [&] { EXPECT_TRUE(cmd->SetTunnerChn(4)); },
       NET_SET_CHANNEL_FAILED,
       {"EV forced-result", "command=channel", "result=204"},
       2},
      {"not allowed (219)",
       "219",
       [&] { EXPECT_TRUE(cmd->SetTunnerChn(3)); },
       NET_OPERATION_NOTALLOW,
       {"EV forced-result", "command=channel", "result=219"},
       2},
      {"down after the refusals",
       "203",
       [&] { EXPECT_EQ(cmd->SetTunnerUpDown(0), 1); },
       NET_SET_CHANNEL_SUCCEEDED,
       {"EV channel-request", "ch=1 "},
       1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Set anew before each step, because the forced answer of the step before would otherwise
    // still apply; 203 makes the box accept again.
    box->Control(std::string("set result=channel=") + s.result);
    // The log keeps the lines of earlier steps, and two steps share each first needle, so only a
    // rise by exactly one proves that this step sent one request.
    const std::size_t before = box->events.Count(s.event[0]);
    Expect(s.act, s.code, {});
    EXPECT_EQ(box->events.Count(s.event[0]), before + 1);
    EXPECT_FALSE(box->events.WaitFor(s.event).empty());
    int channel = 0, frequency = 0;
    EXPECT_EQ(cmd->GetTunnerChn(&channel, &frequency), s.current);
    // Channels lie 8000 apart from 474000, so channel 2 gives 474000 + 8000 * 1 = 482000.
    EXPECT_EQ(frequency, 474000 + 8000 * (s.current - 1));
  }
}

TEST_F(BoxControlSim, ModelZeroTableAndAnOlderBox) {
  Start({"firmware=2.1.3"}, 0, "ab00123456");
  Expect([&] { cmd->SndGetFrqTable(); }, NET_GET_FRQ_TABLE_SUCCEEDED, {"EV frq-table", "layout=aa"});
  EXPECT_EQ(cmd->GetFrqTable().size(), 4u);
  Expect([&] { cmd->GetBoxInfor(); }, NET_GET_BOX_INFO_SUCCEEDED, {});
  // The whole list is compared, so the order counts too: the version warning comes before the
  // success that Expect waited for.
  EXPECT_EQ(codes.Codes(), (std::vector<int>{NET_BOX_VERSION_OLDER, NET_GET_BOX_INFO_SUCCEEDED}));
}

TEST_F(BoxControlSim, TypeFourKeysNameTheBoxTables) {
  Start({}, 4, "qzK0012345", 3);  // on the camera input
  codes.Clear();
  // Called outside Expect because the key itself yields no code; what arrives is the code of the
  // table request it sets off.
  EXPECT_FALSE(cmd->SndIRRemoteEnter(27));  // dropped: the tables are asked for
  ASSERT_TRUE(codes.WaitFor(NET_GET_IR_TABLE_SUCCEEDED));
  EXPECT_EQ(cmd->GetIrTableNames(), (std::vector<std::string>{"zelstbAV", "zelcam"}));
  // Proves that the first key never reached the box and was not sent later, once the tables had
  // come.
  EXPECT_EQ(box->events.Count("EV ir-key"), 0u);
  EXPECT_FALSE(
      Expect([&] { cmd->SndIRRemoteEnter(27); }, NET_IR_KEY_SUCCEEDED, {"EV ir-key", "device=zelcam", "result=203"})
          .empty());
  cmd->SndSetSource({'C', 0, 0});
  // The next key must wait for this confirmation, as the device it names follows the current
  // source: zelcam before the change, zelstbAV after it.
  ASSERT_TRUE(codes.WaitFor(NET_CHANGE_SOURCE_SUCCEEDED));
  EXPECT_FALSE(
      Expect([&] { cmd->SndIRRemoteEnter(28); }, NET_IR_KEY_SUCCEEDED, {"EV ir-key", "device=zelstbAV", "result=203"})
          .empty());
}

TEST_F(BoxControlSim, ASourceRefusedForARecordingAndGivenUp) {
  Start({"source-result=refuse-rec"}, 3, "qzG0012345");
  Expect([&] { cmd->SndSetSource({'C', 0, 0}); }, NET_OPERATION_NOTALLOW, {"EV source-request", "result=219"});
  CMD_Setsource reply;
  cmd->GetSourceInfor(&reply);
  EXPECT_EQ(reply.iSysValue, 1);
  // The same request with 1 instead of 0 in the last field: the box now stops its recording and
  // changes the source.
  Expect([&] { cmd->SndSetSource({'C', 0, 1}); }, NET_CHANGE_SOURCE_SUCCEEDED, {"EV recording-stopped"});
}

TEST_F(BoxControlSim, TheScheduleChangesOnTheBox) {
  Start({"task=2030:01:01:20:00,2030:01:01:21:00,1,C1_news.ts,4,2,1,474000,64,1"}, 3, "qzG0012345");
  Expect([&] { cmd->SndBoxRecUpdateInfoCmd(); }, NET_GET_BOXREC_INFO_SUCCEEDED, {"EV rec-info", "tasks=1"});
  RecordDataBlock block;
  cmd->GetBoxRecInfor(&block);
  ASSERT_EQ(rec::TaskCount(block), 1u);
  ASSERT_EQ(rec::DiskCount(block), 1u);
  EXPECT_EQ(TextField(block.disk_desc.disks[0].name), "USB-DISK1");
  EXPECT_EQ(TextField(block.schedules.tasks[0].record_file), "C1_news.ts");

  // Copying the box's own task keeps the fields not set below at values the box already holds.
  RecordEntry task = block.schedules.tasks[0];
  task.Id = 0;
  CopyTextField(task.start_time, "2030:01:02:20:00");
  CopyTextField(task.end_time, "2030:01:02:20:30");
  CopyTextField(task.record_file, "C1_later.ts");
  Expect([&] { cmd->SndBoxRecAddTaskCmd(task, 86); }, NET_ADD_BOXREC_TASK_SUCCESS,
         {"EV rec-add", "result=203", "file=C1_later.ts"});
  // The box assigns the number: the task from the settings has 1, so the new one gets 2, and the
  // change below must carry it.
  const int id = cmd->GetRecTaskNewId();
  EXPECT_EQ(id, 2);
  task.Id = static_cast<std::uint8_t>(id);
  CopyTextField(task.record_file, "C1_renamed.ts");
  Expect([&] { cmd->SndBoxRecModifyTaskCmd(task, 86); }, NET_MODIFY_BOXREC_TASK_SUCCESS,
         {"EV rec-modify", "result=203", "file=C1_renamed.ts"});
  Expect([&] { cmd->SndBoxRecDelTaskCmd(1); }, NET_DEL_BOXREC_TASK_SUCCESS, {"EV rec-del", "id=1", "result=203"});
  // Task 1 is already gone, so the same request now fails with 204.
  Expect([&] { cmd->SndBoxRecDelTaskCmd(1); }, NET_DEL_BOXREC_TASK_FAILED, {"EV rec-del", "id=1", "result=204"});
  Expect([&] { cmd->SndBoxRecUpdateInfoCmd(); }, NET_GET_BOXREC_INFO_SUCCEEDED, {});
  cmd->GetBoxRecInfor(&block);
  // One task at the start, one added and one deleted leave one, and its name shows that the change
  // reached the box.
  ASSERT_EQ(rec::TaskCount(block), 1u);
  EXPECT_EQ(TextField(block.schedules.tasks[0].record_file), "C1_renamed.ts");

  // Here the box speaks first: Control makes it send the notice, and the channel must post the
  // code without a request of its own.
  Expect([&] { box->Control("notice remind"); }, VCP_BOXREC_SEND_REMIND, {"EV notice", "kind=remind", "sent=1"});
  cmd->CancelPreRecord(1);
  EXPECT_FALSE(box->events.WaitFor({"EV cancel-prerecord", "answer=1", "meaning=recording-cancelled"}).empty());
}

}  // namespace
