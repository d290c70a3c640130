// The control and recording commands of the command channel without a socket: the
// frames each request puts on the wire, and what each reply stores and posts.
#include <gtest/gtest.h>

#include <functional>

#include "Net/CQD_Net_Cmd.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v least significant byte first and grows b with zeros when the four bytes don't fit. For
// example 474000 is 0x73B90, so it is stored as 90 3B 07 00.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads back what PutU32 writes; four bytes must be readable at p. Each byte is widened to 32
// unsigned bits before the shift, so a top byte of 0x80 or more never shifts into the sign of an
// int.
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Builds a frequency table reply for player type 3: a 36-byte head that starts with the count,
// then 40 bytes per entry with the channel at +0 and the frequency at +4. A count other than 0
// replaces the real number of entries, so a test can announce 201 while sending one; 0 means the
// real number.
Bytes CountTable(const std::vector<std::pair<int, int>>& entries, std::uint32_t count = 0) {
  Bytes b(36 + 40 * entries.size(), 0);
  PutU32(b, 0, count ? count : static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutU32(b, 36 + 40 * i, static_cast<std::uint32_t>(entries[i].first));
    PutU32(b, 40 + 40 * i, static_cast<std::uint32_t>(entries[i].second));
  }
  return b;
}

// Builds the box's IR table reply: a zero byte, the number of tables, then for each table a length
// byte, the name, a byte of 1 and 512 filler bytes. The count and each name's length must fit in
// one byte; the longest name used here has 102 characters.
Bytes IrBlock(const std::vector<std::string>& names) {
  Bytes b = {0, static_cast<std::uint8_t>(names.size())};
  for (const auto& n : names) {
    b.push_back(static_cast<std::uint8_t>(n.size()));
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(1);
    b.insert(b.end(), 512, 0x11);
  }
  return b;
}

// Runs a command channel with both ends in memory. Requests leave through sendSome into wire,
// where Sent() cuts them into frames; Reply() plays the box and hands a header straight to
// OnHandleRecvCmd, and codes and log collect what the channel posts and writes. SetUp() logs in a
// channel of player type 3; a test that needs another type calls Make() again, which replaces the
// channel.
class BoxCommands : public ::testing::Test {
 protected:
  // The login reply hands this mask to the channel, and the requests that follow must carry it. It
  // isn't zero, so a request that left the field empty would fail the check.
  static constexpr std::uint8_t kMask = 0x42;

  void SetUp() override { Make(3); }

  // A channel of this player type, logged in with kMask, that sends into `sent`.
  void Make(int playerType) {
    CQD_Net_Cmd::Settings settings;
    // Reporting the full length tells the channel that everything was taken at once, so partial
    // sends don't occur in these tests.
    settings.sendSome = [this](int, const std::uint8_t* data, std::size_t len) {
      wire.insert(wire.end(), data, data + len);
      return static_cast<long>(len);
    };
    cmd = std::make_unique<CQD_Net_Cmd>(settings);
    cmd->SetPlayerType(playerType);
    // The login reply carries state 200, whereas the other commands in these tests succeed with
    // 203.
    Reply(CMDID_LOG_LOGIN, 200, {}, {}, kMask);
    // What the login posted and sent is dropped here, so a test's first look at codes or Sent()
    // shows only its own traffic. The log is not cleared, so a test that needs a fresh one must do
    // that itself.
    codes.PumpFor(0);
    codes.Clear();
    wire.clear();
  }

  // The box's reply, handled as the receive thread would; the codes it posted arrive.
  void Reply(std::uint32_t id, std::uint32_t state, const Bytes& data = {}, const Bytes& ext = {},
             std::uint8_t mask = 0) {
    vcp_header head = MakeVcpHeader(id, mask);
    head.proc_state = state;
    // At most 128 bytes are copied, the size of the header's data area; longer data is cut instead
    // of running past it.
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 128)),
              head.data.begin());
    head.ext_len = static_cast<std::uint32_t>(ext.size());
    // An empty ext goes in as a null pointer with length 0. This is the "no data" case that
    // several replies below depend on.
    cmd->OnHandleRecvCmd(head, head.ext_len, ext.empty() ? nullptr : ext.data());
    codes.PumpFor(0);
  }

  // The frames sent since the last call.
  std::vector<nettest::Frame> Sent() {
    std::vector<nettest::Frame> frames;
    std::size_t at = 0;
    // Walks wire frame by frame: the fixed-size header says in ext_len how many bytes follow, and
    // the two together give the step to the next header. The sends must have left whole frames,
    // because the ext bytes are taken on the header's word.
    while (wire.size() - at >= vcp::kHeaderSize) {
      nettest::Frame f;
      f.head = DecodeVcpHeader(std::span<const std::uint8_t, vcp::kHeaderSize>(wire.data() + at, vcp::kHeaderSize));
      f.raw.assign(wire.begin() + static_cast<std::ptrdiff_t>(at),
                   wire.begin() + static_cast<std::ptrdiff_t>(at + vcp::kHeaderSize + f.head.ext_len));
      f.ext.assign(f.raw.begin() + vcp::kHeaderSize, f.raw.end());
      at += f.raw.size();
      frames.push_back(std::move(f));
    }
    // Emptying wire is what makes the next call return only newer frames. Callers also use this to
    // throw away frames they don't want to check.
    wire.clear();
    return frames;
  }

  testsupport::LogCapture log;
  nettest::CodeRecorder codes;
  Bytes wire;
  // Declared last so that it is destroyed first: the channel's sendSome writes into wire through
  // the fixture, so wire has to outlive it.
  std::unique_ptr<CQD_Net_Cmd> cmd;
};

TEST_F(BoxCommands, EachRequestPutsItsRecordOnTheWire) {
  // The add and modify rows both send this one task, and its encoded form is what they expect
  // inside their blocks.
  RecordEntry task;
  CopyTextField(task.start_time, "2030:01:01:20:00");
  task.channel = 3;
  const auto taskBytes = rec::EncodeRecordEntry(task);

  struct Case {
    const char* name;
    std::function<void(CQD_Net_Cmd&)> send;
    std::uint32_t id;
    Bytes data;  // start of the data area; the rest is zero
    Bytes ext;
  } cases[] = {
      {"frequency table", [](CQD_Net_Cmd& c) { c.SndGetFrqTable(); }, CMDID_TV_GET_FRQ_TABLE, {}, {}},
      {"channel",
       [](CQD_Net_Cmd& c) { c.SndSetTunnerChn(12, 474000); },
       CMDID_TV_SET_CHANNEL,
       [] {
         // The call takes the channel first, but on the wire the frequency leads at offset 0 and
         // the channel follows at offset 28.
         Bytes b(36, 0);
         PutU32(b, 0, 474000);
         PutU32(b, 28, 12);
         return b;
       }(),
       {}},
      {"source",
       [](CQD_Net_Cmd& c) {
         // The letter takes a single byte, so the two numbers after it sit unaligned at offsets 1
         // and 5, each as four little-endian bytes.
         c.SndSetSource({'S', 1, 2});
       },
       CMDID_OTHER_SET_SOURCE,
       {'S', 1, 0, 0, 0, 2, 0, 0, 0},
       {}},
      {"quality 1",
       [](CQD_Net_Cmd& c) { c.SendSetAvAttr(1, 7); },
       CMDID_OTHER_SET_AV_FORMAT,
       [] {
         // The second argument, 7, is expected at offset 12; the word at offset 8 must stay zero.
         Bytes b(28, 0);
         PutU32(b, 0, 384);
         PutU32(b, 4, 25);
         PutU32(b, 12, 7);
         PutU32(b, 16, 1);
         return b;
       }(),
       {}},
      {"IR key",
       [](CQD_Net_Cmd& c) { c.SndIRRemoteEnter(36); },
       CMDID_REMOTER_NORMAL_ENTER,
       {36, 0, 0, 0, 'z', 'e', 'l', 'm', 'o', 'b', 'i', 'l', 'e', 'i', 'r', 0},
       {}},
      {"IR code tables", [](CQD_Net_Cmd& c) { c.SndGetIRTable(); }, CMDID_REMOTER_GET_CODE_TAB, {}, {}},
      {"box information", [](CQD_Net_Cmd& c) { c.GetBoxInfor(); }, CMDID_OTHER_GET_BOX_INFO, {}, {}},
      {"DVB-T", [](CQD_Net_Cmd& c) { c.SetDVBTCmd(5); }, CMDID_TV_SET_DVBT, {5, 0, 0, 0}, {}},
      {"IDR time", [](CQD_Net_Cmd& c) { c.SendIDRTime(); }, CMDID_OTHER_SET_IDR_TIME, {4, 0, 0, 0}, {}},
      {"recording block", [](CQD_Net_Cmd& c) { c.SndBoxRecUpdateInfoCmd(); }, CMDID_BOXREC_GET_INFO, {}, {}},
      {"add task",
       [&](CQD_Net_Cmd& c) { c.SndBoxRecAddTaskCmd(task, 86); },
       CMDID_BOXREC_ADD_TASK,
       {},
       [&] {
         // The recording commands with a block share one size, 190 bytes. A task starts at offset
         // 104 and fills the rest, since 104 + 86 = 190; all bytes before it stay zero.
         Bytes b(190, 0);
         std::copy(taskBytes.begin(), taskBytes.end(), b.begin() + 104);
         return b;
       }()},
      {"modify task",
       [&](CQD_Net_Cmd& c) { c.SndBoxRecModifyTaskCmd(task, 86); },
       CMDID_BOXREC_MODIFY_TASK,
       {},
       [&] {
         // Same layout as adding a task; only the command id tells the two apart.
         Bytes b(190, 0);
         std::copy(taskBytes.begin(), taskBytes.end(), b.begin() + 104);
         return b;
       }()},
      {"delete task 7",
       [](CQD_Net_Cmd& c) { c.SndBoxRecDelTaskCmd(7); },
       CMDID_BOXREC_DEL_TASK,
       {},
       [] {
         // The task's id has its own place at offset 100, just before the task record at 104. The
         // replies checked further down carry the new task's id at the same offset.
         Bytes b(190, 0);
         b[100] = 7;
         return b;
       }()},
      {"set time",
       [](CQD_Net_Cmd& c) { c.SndBoxRecModifyTimeCmd("2030", 99); },
       CMDID_BOXREC_SET_TIME,
       {},
       [] {
         // The call passes 99 along with a text of four characters; the block must still hold just
         // those four and zeros.
         Bytes b(190, 0);
         b[0] = '2', b[1] = '0', b[2] = '3', b[3] = '0';
         return b;
       }()},
      {"set time zone",
       [](CQD_Net_Cmd& c) { c.SndBoxRecModifyTimeZoneCmd(8, "CET", 0); },
       CMDID_BOXREC_SET_TIMEZONE,
       {},
       [] {
         // The zone's number sits at offset 32 and its text at 36. The 0 passed as the last
         // argument does not keep the text from being sent.
         Bytes b(190, 0);
         b[32] = 8, b[36] = 'C', b[37] = 'E', b[38] = 'T';
         return b;
       }()},
      {"cancel pre-record",
       [](CQD_Net_Cmd& c) { c.CancelPreRecord(2); },
       CMDID_BOXREC_CANCEL_PRERECORD,
       {2, 0, 0, 0},
       {}},
  };
  // All rows run on one channel, and Sent() empties wire after each, so exactly one frame per row
  // also proves that no request sends something extra.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(*cmd);
    auto frames = Sent();
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(f.head.maj_id, c.id);
    EXPECT_EQ(f.head.user_mask, kMask);
    EXPECT_EQ(f.head.proc_state, 0u);
    // The expected data is padded to the full 128 bytes, so stray bytes after the fields a row
    // names make it fail too.
    Bytes data(128, 0);
    std::copy(c.data.begin(), c.data.end(), data.begin());
    EXPECT_EQ(Bytes(f.head.data.begin(), f.head.data.end()), data);
    EXPECT_EQ(f.ext, c.ext);
    // Sent() cuts raw with vcp::kHeaderSize, so the literal 161 here pins the header's size on the
    // wire.
    EXPECT_EQ(f.raw.size(), 161 + c.ext.size());
  }
}

TEST_F(BoxCommands, RepliesPostTheirCodes) {
  struct Case {
    std::uint32_t id;
    std::uint32_t state;
    int code;
    const char* line;  // nullptr: none checked
  } cases[] = {
      {CMDID_TV_SET_CHANNEL, 203, NET_SET_CHANNEL_SUCCEEDED,
       "++++++++OnHandleRecvCmd->CMDID_TV_SET_CHANNEL SUCCEEDED\n"},
      {CMDID_TV_SET_CHANNEL, 219, NET_OPERATION_NOTALLOW, "++++++++OnHandleRecvCmd->CMDID_TV_SET_CHANNEL not Allow\n"},
      {CMDID_TV_SET_CHANNEL, 204, NET_SET_CHANNEL_FAILED, "++++++++OnHandleRecvCmd->CMDID_TV_SET_CHANNEL FAILED\n"},
      {CMDID_OTHER_SET_SOURCE, 203, NET_CHANGE_SOURCE_SUCCEEDED,
       "++++++++OnHandleRecvCmd->CMDID_OTHER_SET_SOURCE SUCCEEDED\n"},
      {CMDID_OTHER_SET_SOURCE, 219, NET_OPERATION_NOTALLOW,
       "++++++++OnHandleRecvCmd->CMDID_OTHER_SET_SOURCE not allow\n"},
      {CMDID_OTHER_SET_SOURCE, 0, NET_CHANGE_SOURCE_FAILED, "++++++++OnHandleRecvCmd->CMDID_OTHER_SET_SOURCE FAILED\n"},
      {CMDID_OTHER_SET_AV_FORMAT, 203, NET_SET_AV_FORMAT_SUCCEEDED,
       "++++++++OnHandleRecvCmd->CMDID_OTHER_SET_AV_FORMAT Succeeded\n"},
      {CMDID_OTHER_SET_AV_FORMAT, 219, NET_SET_AV_FORMAT_NOTALLOW,
       "++++++++OnHandleRecvCmd->CMDID_OTHER_SET_AV_FORMAT NotAllow\n"},
      {CMDID_OTHER_SET_AV_FORMAT, 204, NET_SET_AV_FORMAT_FAILED,
       "++++++++OnHandleRecvCmd->CMDID_OTHER_SET_AV_FORMAT failed\n"},
      {CMDID_REMOTER_NORMAL_ENTER, 203, NET_IR_KEY_SUCCEEDED,
       "++++++++OnHandleRecvCmd->CMDID_REMOTER_NORMAL_ENTER Succeeded\n"},
      {CMDID_REMOTER_NORMAL_ENTER, 219, NET_IR_KEY_NOTALLOW,
       "++++++++OnHandleRecvCmd->CMDID_REMOTER_NORMAL_ENTER NotAllow\n"},
      {CMDID_REMOTER_NORMAL_ENTER, 204, NET_IR_KEY_FAILED,
       "++++++++OnHandleRecvCmd->CMDID_REMOTER_NORMAL_ENTER failed\n"},
      {CMDID_REMOTER_GET_CODE_TAB, 219, NET_GET_IR_TABLE_FAILED,
       "++++++++OnHandleRecvCmd->CMDID_REMOTER_GET_CODE_TAB NotAllow\n"},
      {CMDID_REMOTER_GET_CODE_TAB, 204, NET_GET_IR_TABLE_FAILED,
       "++++++++OnHandleRecvCmd->CMDID_REMOTER_GET_CODE_TAB failed\n"},
      {CMDID_TV_GET_FRQ_TABLE, 219, NET_GET_FRQ_TABLE_NOTALLOW,
       "++++++++OnHandleRecvCmd->CMDID_TV_GET_FRQ_TABLE CMDRES_AP_CMD_OP_NOTALLOW\n"},
      {CMDID_TV_GET_FRQ_TABLE, 204, NET_GET_FRQ_TABLE_FAILED,
       "--------GetFrqTable no TUNER_FRQ_TABLE_FLAG flag failed \n"},
      {CMDID_TV_GET_FRQ_TABLE, 203, 0, "--------GetFrqTable ex_data_len <=0 failed\n"},
      {CMDID_OTHER_GET_BOX_INFO, 203, NET_GET_BOX_INFO_SUCCEEDED, nullptr},
      {CMDID_OTHER_GET_BOX_INFO, 204, NET_GET_BOX_INFO_FAILED, nullptr},
      {CMDID_OTHER_GET_BOX_INFO, 219, NET_GET_BOX_INFO_ERROR, nullptr},
      {CMDID_TV_SET_DVBT, 203, NET_SET_DVBT_SUCCEEDED, nullptr},
      {CMDID_TV_SET_DVBT, 204, NET_SET_DVBT_FAILED, nullptr},
      {CMDID_TV_SET_DVBT, 219, 0, nullptr},
      {CMDID_BOXREC_GET_INFO, 203, NET_GET_BOXREC_INFO_FAILED, nullptr},  // no data
      {CMDID_BOXREC_GET_INFO, 204, NET_GET_BOXREC_INFO_FAILED, nullptr},
      {CMDID_BOXREC_ADD_TASK, 203, NET_ADD_BOXREC_TASK_FAILED, nullptr},  // no data
      {CMDID_BOXREC_ADD_TASK, 204, NET_ADD_BOXREC_TASK_FAILED, "--------NET_ADD_BOXREC_TASK_Faild \n"},
      {CMDID_BOXREC_ADD_TASK, 219, NET_ADD_BOXREC_TASK_FAILED, "--------NET_ADD_BOXREC_TASK_NOtallow \n"},
      {CMDID_BOXREC_DEL_TASK, 203, NET_DEL_BOXREC_TASK_FAILED, nullptr},        // no data
      {CMDID_BOXREC_MODIFY_TASK, 203, NET_MODIFY_BOXREC_TASK_FAILED, nullptr},  // no data
      {CMDID_BOXREC_MODIFY_TASK, 219, NET_MODIFY_BOXREC_TASK_FAILED, "--------------NET_MODIFY_BOXREC_TASK_Failure \n"},
      {VCP_BOXREC_SEND_REMIND_ID, 0, VCP_BOXREC_SEND_REMIND, "++++++++OnHandleRecvCmd->VCP_BOXREC_SEND_REMIND\n"},
  };
  // Each row replies without data. 203 is success, 219 is a refusal, and other states count as
  // failure, as the source row with state 0 shows; the recording commands fail even with 203,
  // because their reply needs a block.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " result " << c.state);
    // One fixture serves every row, so codes and log lines of earlier rows must go first, or they
    // could satisfy this row's checks.
    codes.Clear();
    log.Clear();
    Reply(c.id, c.state);
    // The whole list is compared, so a reply must post exactly one code. A 0 in the table is a
    // code that really is posted, not the absence of one.
    EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }
  }
  // With data the recording replies succeed; an add reply names the new task.
  const std::vector<std::pair<std::uint32_t, int>> withData = {
      {CMDID_BOXREC_ADD_TASK, NET_ADD_BOXREC_TASK_SUCCESS},
      {CMDID_BOXREC_DEL_TASK, NET_DEL_BOXREC_TASK_SUCCESS},
      {CMDID_BOXREC_MODIFY_TASK, NET_MODIFY_BOXREC_TASK_SUCCESS}};
  for (auto [id, code] : withData) {
    codes.Clear();
    // A block of the recording commands' size with id 9 at offset 100, where the add reply's new
    // task id is read from.
    Bytes block(190, 0);
    block[100] = 9;
    Reply(id, 203, {}, block);
    EXPECT_EQ(codes.Codes(), std::vector<int>{code});
  }
  EXPECT_EQ(cmd->GetRecTaskNewId(), 9);
  EXPECT_TRUE(log.Contains("--------NET_ADD_BOXREC_TASK_SUCCESS new ID = 9\n"));
  // An add reply without data leaves the id as it was.
  Reply(CMDID_BOXREC_ADD_TASK, 203);
  EXPECT_EQ(cmd->GetRecTaskNewId(), 9);
}

TEST_F(BoxCommands, TheFrequencyTableOnlyGrowsAndGatesTuning) {
  // Before the table: nothing sent.
  EXPECT_FALSE(cmd->SetTunnerChn(1));
  EXPECT_TRUE(log.Contains("--------the m_bFreTableIsOK == NO\n"));
  // Without a table, stepping has nowhere to go and returns the current channel, 18 after the
  // login; a frequency lookup gives 0.
  EXPECT_EQ(cmd->SetTunnerUpDown(1), 18);
  EXPECT_EQ(cmd->GetFreFromTable(1), 0);
  EXPECT_TRUE(Sent().empty());

  Reply(CMDID_TV_GET_FRQ_TABLE, 203, {}, CountTable({{1, 474000}, {3, 490000}}));
  EXPECT_EQ(codes.Codes(), std::vector<int>{NET_GET_FRQ_TABLE_SUCCEEDED});
  EXPECT_TRUE(log.Contains("All Num Channel 2:\n"));
  EXPECT_TRUE(log.Contains("--------TunerNumber:3 Frq:490000\n"));
  // A count of 201 is refused whole; a later reply adds and overwrites.
  Reply(CMDID_TV_GET_FRQ_TABLE, 203, {}, CountTable({{9, 1}}, 201));
  Reply(CMDID_TV_GET_FRQ_TABLE, 203, {}, CountTable({{3, 498000}, {7, 522000}}));
  // The codes were not cleared in between, so the list shows all three replies in order, the
  // refused one in the middle.
  EXPECT_EQ(codes.Codes(),
            (std::vector<int>{NET_GET_FRQ_TABLE_SUCCEEDED, NET_GET_FRQ_TABLE_FAILED, NET_GET_FRQ_TABLE_SUCCEEDED}));
  // Channel 1 survives although the last table doesn't list it, 3 has its new frequency, 7 is
  // added, and 9 from the refused table is absent. Channels and frequencies are kept as text.
  EXPECT_EQ(cmd->GetFrqTable(),
            (std::map<std::string, std::string>{{"1", "474000"}, {"3", "498000"}, {"7", "522000"}}));

  // A channel that isn't in the table is refused before anything reaches the wire.
  EXPECT_FALSE(cmd->SetTunnerChn(5));
  EXPECT_TRUE(log.Contains("--------not find the chnNum =5\n"));
  EXPECT_TRUE(Sent().empty());

  struct Step {
    const char* name;
    std::function<int()> act;
    int channel;
  } steps[] = {
      {"tune 3", [&] { return cmd->SetTunnerChn(3) ? 3 : -1; }, 3},
      {"up", [&] { return cmd->SetTunnerUpDown(1); }, 7},
      {"up wraps", [&] { return cmd->SetTunnerUpDown(1); }, 1},
      {"down wraps", [&] { return cmd->SetTunnerUpDown(0); }, 7},
      {"down", [&] { return cmd->SetTunnerUpDown(-5); }, 3},
  };
  int current = 18;  // the login's, until the box confirms a change
  // The steps build on each other and can't be reordered. With channels 1, 3 and 7 they go to 3,
  // up to 7, round to 1, back round to 7 and down to 3. Both 0 and -5 step down.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.act(), s.channel);
    auto frames = Sent();
    ASSERT_EQ(frames.size(), 1u);  // exactly one change per step
    EXPECT_EQ(frames[0].head.maj_id, CMDID_TV_SET_CHANNEL);
    EXPECT_EQ(U32(frames[0].head.data.data() + 28), static_cast<std::uint32_t>(s.channel));
    const int frq = cmd->GetFreFromTable(s.channel);
    EXPECT_EQ(U32(frames[0].head.data.data()), static_cast<std::uint32_t>(frq));
    int chn = 0, f = 0;
    // Sending the request must not change the reported channel; only the box's reply with 203
    // below does. In the first step this still reads 18 after 3 was asked for.
    EXPECT_EQ(cmd->GetTunnerChn(&chn, &f), current);  // asked for, not yet played
    Reply(CMDID_TV_SET_CHANNEL, 203);
    current = s.channel;
    EXPECT_EQ(cmd->GetTunnerChn(&chn, &f), s.channel);
    // The frequency comes along with the confirmed channel, so for channel 3 it is 498000, the
    // value of the later table.
    EXPECT_EQ(f, frq);
  }
}

TEST_F(BoxCommands, PlayerTypeZeroTableNeedsItsFlag) {
  Make(0);
  // Player type 0 gets a compact table without the 36-byte head: the flag is the first byte,
  // channel 1 stands at offset 2 and frequency 16 (0x10) at offset 6, both little-endian.
  Bytes noFlag = {0xAB, 0, 1, 0, 0, 0, 0x10, 0, 0, 0};
  Reply(CMDID_TV_GET_FRQ_TABLE, 203, {}, noFlag);
  // Even with state 203 a table without the flag posts code 0 and stores nothing.
  EXPECT_EQ(codes.Codes(), std::vector<int>{0});
  EXPECT_TRUE(cmd->GetFrqTable().empty());
  Bytes flagged = noFlag;
  // Only the first byte differs from the refused table, so the flag alone decides.
  flagged[0] = 0xAA;
  Reply(CMDID_TV_GET_FRQ_TABLE, 203, {}, flagged);
  EXPECT_EQ(cmd->GetFrqTable(), (std::map<std::string, std::string>{{"1", "16"}}));
}

TEST_F(BoxCommands, TypeFourNamesTheIrDeviceByTheBoxTables) {
  // Type 3 sends keys under a fixed device name; type 4 takes the name from the box's tables, so
  // it can't send a key before they have arrived.
  Make(4);
  // No tables yet: the key is dropped and the tables are asked for.
  EXPECT_FALSE(cmd->SndIRRemoteEnter(27));
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].head.maj_id, CMDID_REMOTER_GET_CODE_TAB);

  struct Case {
    std::vector<std::string> tables;
    char source;
    std::string device;
  } cases[] = {
      {{"zelstbAV", "zelcam"}, 'C', "zelstbAV"},
      {{"zelstbAV", "zelcam"}, 'D', "zelcam"},
      {{"zelcam", "zelstbAV"}, 'C', "zelstbAV"},
      {{"zelcam", "zelstbAV"}, 'T', "zelcam"},
      {{std::string(100, 'n') + "AV", "x"}, 'C', std::string(67, 'n')},
  };
  // Source C picks the name ending in AV, whether it comes first or second; D and T pick the other
  // one. In the last row the chosen name has 102 characters and only the first 67 are sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tables[0] << " source " << c.source);
    codes.Clear();
    Reply(CMDID_REMOTER_GET_CODE_TAB, 203, {}, IrBlock(c.tables));
    EXPECT_EQ(codes.Codes(), std::vector<int>{NET_GET_IR_TABLE_SUCCEEDED});
    // Each reply replaces the names of the one before, unlike the frequency table, which is
    // merged; otherwise the number would grow from row to row.
    EXPECT_EQ(cmd->GetIrTableNames().size(), c.tables.size());
    cmd->SndSetSource({c.source, 0, 0});
    // Drops the frame of the source change, so that the next Sent() holds the key's frame alone.
    Sent();
    EXPECT_TRUE(cmd->SndIRRemoteEnter(27));
    frames = Sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].head.maj_id, CMDID_REMOTER_NORMAL_ENTER);
    // The name starts at offset 4, after the key number, and is read up to its first zero byte.
    // For the cut name this also shows that a zero follows the 67 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[0].head.data.data() + 4)), c.device);
  }
  // Written by the last row: 100 letters plus AV make the length 102, and that table has index 0.
  EXPECT_TRUE(log.Contains("---------tableSuffix :AV Len:102 nAVIndex = 0"));
  // Twelve tables announced: ten names kept.
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("t" + std::to_string(i));
  Reply(CMDID_REMOTER_GET_CODE_TAB, 203, {}, IrBlock(twelve));
  EXPECT_EQ(cmd->GetIrTableNames(), std::vector<std::string>(twelve.begin(), twelve.begin() + 10));
}

TEST_F(BoxCommands, TheSourceReplyIsKeptWhateverItsResult) {
  cmd->SndSetSource({'X', 0, 0});  // an unknown letter leaves the source number
  EXPECT_TRUE(log.Contains("-------SndSetSource m_nCurSourceType = 0\n"));
  cmd->SndSetSource({'T', 0, 0});
  EXPECT_TRUE(log.Contains("-------SndSetSource m_nCurSourceType = 2\n"));
  // The reply is a refusal and names C, not the T that was asked for. Its letter and two numbers,
  // at offsets 1 and 5, are still stored and handed out below.
  Reply(CMDID_OTHER_SET_SOURCE, 219, {'C', 0, 0, 0, 0, 1, 0, 0, 0});
  CMD_Setsource got;
  cmd->GetSourceInfor(&got);
  EXPECT_EQ(got.source, 'C');
  EXPECT_EQ(got.iSysFlay, 0);
  EXPECT_EQ(got.iSysValue, 1);
  // A null target must be accepted; the test passes if this call simply returns.
  cmd->GetSourceInfor(nullptr);
}

TEST_F(BoxCommands, BoxVersionComparedAsText) {
  struct Case {
    int playerType;
    std::string version;
    std::vector<int> codes;
    const char* line;
  } cases[] = {
      {0, "2.1.3", {NET_BOX_VERSION_OLDER, NET_GET_BOX_INFO_SUCCEEDED}, "---------phone version > box version---\n"},
      {0, "2.1.10", {NET_BOX_VERSION_OLDER, NET_GET_BOX_INFO_SUCCEEDED}, "---------phone version > box version---\n"},
      {3, "2.1.3", {NET_GET_BOX_INFO_SUCCEEDED}, nullptr},
      {0, "2.1.4", {NET_GET_BOX_INFO_SUCCEEDED}, "-----------phone version equal box version---\n"},
      {0, "2.1.5", {NET_GET_BOX_INFO_SUCCEEDED}, "---------phone version < box version---\n"},
      {0, std::string(90, '9'), {NET_GET_BOX_INFO_SUCCEEDED}, "---------phone version < box version---\n"},
  };
  // The row for 2.1.4 shows the version compared against. The comparison goes character by
  // character, so 2.1.10 counts as older: at the fifth character, 1 is less than 4. For an older
  // box the warning code comes before the success code, and type 3 doesn't get it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Make(c.playerType);
    // Make() leaves the log alone, and several rows expect the same line, so it is cleared for
    // each row.
    log.Clear();
    // The version's field covers bytes 628 to 707. The 90 nines run ten bytes past it but stay
    // within the block, so the getter must stop at 80 characters by itself.
    Bytes block(948, 0);
    // A text as long as the block allows: it ends with its 80-byte field.
    std::copy(c.version.begin(), c.version.end(), block.begin() + 628);
    Reply(CMDID_OTHER_GET_BOX_INFO, 203, {}, block);
    EXPECT_EQ(codes.Codes(), c.codes);
    EXPECT_EQ(cmd->GetBoxVersion(), c.version.substr(0, 80));
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }
  }
}

TEST_F(BoxCommands, AShortRecordingReplyChangesOnlyItsBytes) {
  RecordDataBlock first;
  CopyTextField(first.time_str, "2030:01:01:10:00");
  first.schedules.task_num = 2;
  first.schedules.tasks[1].Id = 4;
  CopyTextField(first.schedules.tasks[1].record_file, "kept.ts");
  auto bytes = rec::EncodeRecordDataBlock(first);
  Reply(CMDID_BOXREC_GET_INFO, 203, {}, Bytes(bytes.begin(), bytes.end()));
  EXPECT_TRUE(log.Contains("-----box recording infor len = 1792 sizeof(mBoxRecInfor)=1792"));
  // Only the id and the file name of this task were set, so both times are logged empty.
  EXPECT_TRUE(log.Contains("id:4 startTime: endTime:\n"));

  // The 100 bytes cover the time text, which starts at offset 1, but end well before the
  // schedules. Those must keep what the full block stored: two tasks, and the file name of the
  // second.
  Bytes shortReply(100, 0);
  const std::string t = "2030:02:02:22:22";
  std::copy(t.begin(), t.end(), shortReply.begin() + 1);
  Reply(CMDID_BOXREC_GET_INFO, 203, {}, shortReply);
  EXPECT_EQ(codes.Codes(), (std::vector<int>{NET_GET_BOXREC_INFO_SUCCEEDED, NET_GET_BOXREC_INFO_SUCCEEDED}));
  RecordDataBlock got;
  ASSERT_TRUE(cmd->GetBoxRecInfor(&got));
  EXPECT_EQ(TextField(got.time_str), "2030:02:02:22:22");
  EXPECT_EQ(got.schedules.task_num, 2);
  EXPECT_EQ(TextField(got.schedules.tasks[1].record_file), "kept.ts");

  // A longer reply is cut to the block.
  Bytes longReply(5000, 0);
  // Byte 243 belongs to task_num, which is past the short reply's 100 bytes but inside the 1792 of
  // the block. So the new count of 1 is taken over while the bytes from 1792 on are dropped.
  longReply[243] = 1;
  Reply(CMDID_BOXREC_GET_INFO, 203, {}, longReply);
  cmd->GetBoxRecInfor(&got);
  EXPECT_EQ(got.schedules.task_num, 1);
}

}  // namespace
