// The command frame's bytes: the login, logout and keep-alive frames against golden
// layouts written out by hand, the magic test, and the reassembly step over the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "Net/CQD_Net_Cmd.h"
#include "Net/CQD_Net_RingBuffer.h"
#include "Net/VcpProtocol.h"
#include "tests/support/LogCapture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the command protocol in both directions, without a socket. For sending, a channel gets a
// replacement send function that collects its bytes, and these are compared with frames built by
// offset from small helpers. For receiving, the fixture writes bytes into a ring and takes frames
// out one step at a time, watching the status and how much is left unread. A frame is a 161-byte
// header plus as many extension bytes as the header announces. Numbers are stored low byte first
// throughout.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies the characters without a closing zero, so the target has to be zero-filled already and
// long enough for the text.
void PutText(Bytes& b, std::size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// The frames a channel sends, captured through its send function (no socket).
struct Captured {
  Bytes bytes;
  // The send function keeps a pointer to this object, so the Captured must stay in place and
  // outlive the channel that uses it. Returning the full length tells the channel that everything
  // went out.
  CQD_Net_Cmd::Settings Settings() {
    CQD_Net_Cmd::Settings s;
    s.sendSome = [this](int, const std::uint8_t* data, std::size_t len) {
      bytes.insert(bytes.end(), data, data + len);
      return static_cast<long>(len);
    };
    return s;
  }
};

Login_Pm SampleLogin() {
  Login_Pm pm;
  pm.uLastSource = 2;
  pm.uLastChnID = 21;
  pm.uLastFreq = 474000;
  pm.uFlag = 1;
  CopyField(pm.SN, "qzV1234567");
  CopyField(pm.PW, "s3cret");
  pm.uNetType = 1;
  pm.cancelRecord = 1;
  CopyField(pm.PlayerType, "K100RYPlayer");
  pm.tunnerId = 0x1234;
  return pm;
}

// The same 112-byte record goes out twice, inside the header's data area from byte 25 and again as
// the extension after the header, which makes 161 + 112 = 273 bytes. Player types 6 and 1 put the
// serial number in place of the user name or the password. In these rows flag 1 goes with 480x320,
// flag 2 with 720x480, and flags 0 and 7 both with 352x240.
TEST(VcpFrames, LoginFrameIsTheHeaderAndTheUserRecordTwice) {
  struct Case {
    int playerType;
    std::uint32_t uFlag;
    const char* userName;
    const char* password;
    std::uint32_t width, height;
  } cases[] = {
      {2, 1, "admin", "s3cret", 480, 320},
      {3, 2, "admin", "s3cret", 720, 480},
      {4, 0, "admin", "s3cret", 352, 240},
      {6, 7, "qzV1234567", "s3cret", 352, 240},  // S-box line: the serial number is the user
      {1, 1, "admin", "qzV1234567", 480, 320},   // cloud-only type: the serial number is the password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playerType);
    testsupport::LogCapture log;
    Captured sent;
    CQD_Net_Cmd cmd(sent.Settings());
    cmd.SetPlayerType(c.playerType);
    Login_Pm pm = SampleLogin();
    pm.uFlag = c.uFlag;
    ASSERT_TRUE(cmd.SndLoginCmd(pm));

    Bytes record(112, 0);
    record[1] = 0x34;  // low byte of the tuner id
    PutText(record, 2, c.userName);
    PutText(record, 35, c.password);
    record[68] = 1;  // net_type
    record[69] = 2;  // video_source
    record[70] = 2;  // client_type
    Put32(record, 76, 21);
    Put32(record, 80, 474000);
    record[87] = 1;  // cancel_rec
    Put32(record, 88, 1);
    Put32(record, 96, c.width);
    Put32(record, 100, c.height);

    Bytes expected(161, 0);
    PutText(expected, 0, "VCP1.0");
    Put32(expected, 9, 0x0101003F);
    std::memcpy(expected.data() + 25, record.data(), 112);
    // The extension length at byte 153 counts the second copy of the record alone, not the one
    // inside the header.
    Put32(expected, 153, 112);
    expected.insert(expected.end(), record.begin(), record.end());

    ASSERT_EQ(sent.bytes.size(), 273u);
    EXPECT_EQ(sent.bytes, expected);
    EXPECT_TRUE(log.Contains("-------------SndLoginCmd------112\n"));
    EXPECT_TRUE(log.Contains("**********userManager lastChnId=21 lastFreq = 474000 lastsource :2\n"));
    // The login writes to the log, and the password must not show up there.
    EXPECT_FALSE(log.Contains("s3cret"));
  }
}

TEST(VcpFrames, LogoutAndKeepAliveFrames) {
  testsupport::LogCapture log;
  Captured sent;
  CQD_Net_Cmd cmd(sent.Settings());
  ASSERT_TRUE(cmd.Cmd_SendKeepLivePack());
  Bytes keepAlive(161, 0);
  PutText(keepAlive, 0, "VCP1.0");
  Put32(keepAlive, 9, 0x0806003F);
  EXPECT_EQ(sent.bytes, keepAlive);

  // Captured appends to what it has, so the keep-alive bytes must go before the logout frame can
  // be compared alone.
  sent.bytes.clear();
  ASSERT_TRUE(cmd.Cmd_SendLogOut());
  Bytes logout(161, 0);
  PutText(logout, 0, "VCP1.0");
  Put32(logout, 9, 0x0102003F);
  // Logout fills two bytes of the record area inside the header and sends no extension, so the
  // frame stays at 161 bytes. The offsets are those of the login record, moved by 25.
  logout[25 + 68] = 1;  // net_type
  logout[25 + 70] = 2;  // client_type
  EXPECT_EQ(sent.bytes, logout);
  int state = -1;
  cmd.GetNetState(&state);
  EXPECT_EQ(state, CQD_Net_Cmd::LOGIN_CLOSED);
}

TEST(VcpFrames, SendFailureAndNoHeader) {
  testsupport::LogCapture log;
  CQD_Net_Cmd::Settings s;
  // A send that returns 0 has to end the attempt with false. If it were simply tried again, this
  // function would never let it finish.
  s.sendSome = [](int, const std::uint8_t*, std::size_t) { return 0L; };
  CQD_Net_Cmd cmd(s);
  EXPECT_FALSE(cmd.SendRealCmd(nullptr, 0, nullptr));
  EXPECT_FALSE(cmd.Cmd_SendKeepLivePack());
  EXPECT_TRUE(log.Contains("-----SendRealCmd Can't Send Data------\n"));
}

TEST(VcpFrames, ShortSendsDeliverEveryByteInOrder) {
  // The frame goes out in pieces of at most `piece` bytes; the stream must be exactly
  // the frame, without gaps or repeats.
  for (std::size_t piece : {1u, 7u, 100u, 160u, 161u, 162u, 272u}) {
    SCOPED_TRACE(piece);
    testsupport::LogCapture log;
    Bytes stream;
    int calls = 0;
    CQD_Net_Cmd::Settings s;
    s.sendSome = [&](int, const std::uint8_t* data, std::size_t len) {
      ++calls;
      std::size_t n = std::min(len, piece);
      stream.insert(stream.end(), data, data + n);
      return static_cast<long>(n);
    };
    CQD_Net_Cmd cmd(s);
    Login_Pm pm = SampleLogin();
    ASSERT_TRUE(cmd.SndLoginCmd(pm));

    // A second channel whose send function takes everything at once supplies the expected stream
    // for the same login data.
    Captured whole;
    CQD_Net_Cmd reference(whole.Settings());
    reference.SndLoginCmd(pm);
    EXPECT_EQ(stream, whole.bytes);
    // This is 273 divided by piece, rounded up, so header and record must go out as one run of
    // bytes. At 100 that is 3 calls, while sending the two parts separately would take 4.
    EXPECT_EQ(calls, static_cast<int>((273 + piece - 1) / piece));
    EXPECT_EQ(log.Contains("have't send finish"), piece < 273);
  }
}

// Each multi-byte value has a different low and high byte, which shows the order: 0x11223344 puts
// 0x44 at 153 and 0x11 at 156. The data area counts up from 1, so its ends, 1 at byte 25 and 128
// at byte 152, show that it is neither shifted nor cut.
TEST(VcpFrames, HeaderAndRecordRoundTrip) {
  vcp_header head = MakeVcpHeader(0x0803003F, 0xA5);
  head.proc_state = 203;
  head.reserved1 = 0x01020304;
  head.ext_len = 0x11223344;
  std::iota(head.data.begin(), head.data.end(), std::uint8_t{1});
  auto bytes = EncodeVcpHeader(head);
  EXPECT_EQ(bytes[8], 0xA5);
  EXPECT_EQ(bytes[9], 0x3F);
  EXPECT_EQ(bytes[12], 0x08);
  EXPECT_EQ(bytes[13], 0x04);
  EXPECT_EQ(bytes[21], 203);
  EXPECT_EQ(bytes[25], 1);
  EXPECT_EQ(bytes[152], 128);
  EXPECT_EQ(bytes[153], 0x44);
  EXPECT_EQ(bytes[156], 0x11);
  vcp_header back = DecodeVcpHeader(bytes);
  EXPECT_EQ(EncodeVcpHeader(back), bytes);

  usermanager user;
  user.rerserver4 = -2;
  user.tv_channel = -1;
  CopyTextField(user.user_name, std::string(40, 'x'));  // truncated to 32 characters
  auto record = EncodeUserManager(user);
  EXPECT_EQ(record[2 + 31], 'x');
  // The name field holds 32 characters and a closing zero, bytes 2 to 34. Without the zero, the
  // text would run on into the password at 35.
  EXPECT_EQ(record[2 + 32], 0);
  EXPECT_EQ(record[108], 0xFE);
  EXPECT_EQ(record[111], 0xFF);
  usermanager decoded = DecodeUserManager(record);
  EXPECT_EQ(decoded.rerserver4, -2);
  EXPECT_EQ(decoded.tv_channel, -1);
  EXPECT_EQ(TextField(decoded.user_name), std::string(32, 'x'));
}

TEST(VcpFrames, MagicInAnyCaseWithAZeroSeventhByte) {
  struct Case {
    const char bytes[8];
    bool match;
  } cases[] = {
      {{'V', 'C', 'P', '1', '.', '0', 0, 0}, true},    {{'v', 'c', 'p', '1', '.', '0', 0, 0}, true},
      {{'V', 'c', 'P', '1', '.', '0', 0, 'x'}, true},  // the eighth byte is not looked at
      {{'V', 'C', 'P', '1', '.', '0', '1', 0}, false}, {{'V', 'C', 'P', '1', '.', '1', 0, 0}, false},
      {{'V', 'C', 'P', '1', ',', '0', 0, 0}, false},   {{0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // The length is given because the bytes contain zeros, which would otherwise end the string
    // early.
    SCOPED_TRACE(std::string(c.bytes, 8));
    EXPECT_EQ(VcpMagicMatches(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.bytes), 8)),
              c.match);
  }
  // All six visible characters are right, but the match also needs the zero in the seventh byte,
  // so a head this short is refused.
  const std::uint8_t shortHead[6] = {'V', 'C', 'P', '1', '.', '0'};
  EXPECT_FALSE(VcpMagicMatches(shortHead));
}

// --- reassembly ---

class Reassembly : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ring.RB_Init(2048)); }
  void Write(const Bytes& bytes) {
    if (!bytes.empty()) {
      ASSERT_TRUE(ring.RB_Write_X(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    }
  }
  // One step takes at most one frame from the ring and leaves its parts in head, ext and extLen.
  // The size of ext is the limit for an extension, so a test changes that limit by resizing the
  // vector.
  VcpFrameStatus Step() { return VcpTakeFrame(ring, ext, head, extLen); }
  // The announced length is taken from the extension itself, so these frames are consistent. A
  // test that needs a length without the bytes sets ext_len on its own header.
  static Bytes Frame(std::uint32_t id, Bytes extension = {}) {
    vcp_header h = MakeVcpHeader(id, 0);
    h.ext_len = static_cast<std::uint32_t>(extension.size());
    auto raw = EncodeVcpHeader(h);
    Bytes out(raw.begin(), raw.end());
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
  }

  testsupport::LogCapture log;
  CQD_Net_RingBuffer ring;
  std::vector<std::uint8_t> ext = std::vector<std::uint8_t>(512);
  vcp_header head;
  std::uint32_t extLen = 0;
};

TEST_F(Reassembly, TwoFramesInOneReceiveComeOutOneAtATime) {
  Bytes both = Frame(CMDID_LOG_LOGIN);
  Bytes second = Frame(CMDID_LOG_LOGOUT, Bytes(20, 0xEE));
  both.insert(both.end(), second.begin(), second.end());
  Write(both);
  ASSERT_EQ(Step(), VcpFrameStatus::Frame);
  EXPECT_EQ(head.maj_id, CMDID_LOG_LOGIN);
  EXPECT_EQ(extLen, 0u);
  EXPECT_TRUE(log.Contains("------------rev cmd only CmdHead\n"));
  // The second frame stayed in the ring during the first step. A receiver therefore has to keep
  // stepping until NeedMore, or frames that arrived together would wait for the next receive.
  ASSERT_EQ(Step(), VcpFrameStatus::Frame);
  EXPECT_EQ(head.maj_id, CMDID_LOG_LOGOUT);
  ASSERT_EQ(extLen, 20u);
  EXPECT_EQ(Bytes(ext.begin(), ext.begin() + 20), Bytes(20, 0xEE));
  EXPECT_EQ(Step(), VcpFrameStatus::NeedMore);
  EXPECT_EQ(ring.RB_MaxReadSize(), 0u);
}

TEST_F(Reassembly, FrameSplitAtEveryOffset) {
  // Header only, and header with extension, cut at every position of the frame.
  for (std::size_t extSize : {0u, 30u}) {
    Bytes frame = Frame(CMDID_OTHER_KEEP_ALIVE, Bytes(extSize, 0x42));
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "ext " << extSize << " cut " << cut);
      // The ring is not cleared between cuts, so each round counts on the one before having
      // drained it. Cuts up to 160 split the header, and later ones split the extension.
      Write(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
      ASSERT_EQ(Step(), VcpFrameStatus::NeedMore);
      ASSERT_EQ(ring.RB_MaxReadSize(), cut);  // nothing consumed while incomplete
      Write(Bytes(frame.begin() + static_cast<long>(cut), frame.end()));
      ASSERT_EQ(Step(), VcpFrameStatus::Frame);
      ASSERT_EQ(head.maj_id, CMDID_OTHER_KEEP_ALIVE);
      ASSERT_EQ(extLen, extSize);
      ASSERT_EQ(ring.RB_MaxReadSize(), 0u);
    }
  }
}

TEST_F(Reassembly, BadMagicAndItsLogLine) {
  Bytes frame = Frame(CMDID_LOG_LOGIN);
  frame[6] = '1';  // "VCP1.01"
  Write(frame);
  EXPECT_EQ(Step(), VcpFrameStatus::BadMagic);
  EXPECT_TRUE(log.Contains("----error str = VCP1.01\n"));
  // All 161 bytes remain, so another step would meet the same bad header. The caller has to deal
  // with the stream rather than step again.
  EXPECT_EQ(ring.RB_MaxReadSize(), 161u);  // nothing consumed: the stream is out of step
}

TEST_F(Reassembly, ExtensionLimitsOfTheBuffers) {
  struct Case {
    std::uint32_t ext;
    VcpFrameStatus status;
  } cases[] = {
      {512, VcpFrameStatus::NeedMore},  // fits the extension buffer: waits for its bytes
      {513, VcpFrameStatus::Oversize},  // one byte more than the extension buffer
      {0xFFFFFFFF, VcpFrameStatus::Oversize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    // Neither NeedMore nor Oversize removes the header, so it must be cleared away before the next
    // row writes its own.
    ring.RB_Clear();
    vcp_header h = MakeVcpHeader(CMDID_LOG_LOGIN, 0);
    h.ext_len = c.ext;
    auto raw = EncodeVcpHeader(h);
    Write(Bytes(raw.begin(), raw.end()));
    // Just the header has been written at this point, so Oversize is decided from the announced
    // length alone, before any extension byte arrives.
    EXPECT_EQ(Step(), c.status);
  }

  // The ring holds at most its capacity less one byte: 2047 = 161 + 1886 can complete,
  // one byte more never could.
  ext.assign(4096, 0);
  // With ext at 4096 bytes its own limit no longer decides, which leaves the ring's capacity as
  // the one being tested.
  for (std::uint32_t e : {1886u, 1887u}) {
    SCOPED_TRACE(e);
    ring.RB_Clear();
    Bytes frame = Frame(CMDID_LOG_LOGIN, Bytes(e, 1));
    // The header goes in first because the larger frame, 161 + 1887 = 2048 bytes, would not fit
    // into the ring as a whole.
    Write(Bytes(frame.begin(), frame.begin() + 161));
    if (e == 1886) {
      EXPECT_EQ(Step(), VcpFrameStatus::NeedMore);
      Write(Bytes(frame.begin() + 161, frame.end()));
      EXPECT_EQ(Step(), VcpFrameStatus::Frame);
    } else {
      EXPECT_EQ(Step(), VcpFrameStatus::Oversize);
    }
  }
}

}  // namespace
