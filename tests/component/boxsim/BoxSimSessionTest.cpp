// A client session against the simulated box, driven by raw sockets: the RTSP answers,
// login with its mask, the frequency table, control and recording commands.
#include <gtest/gtest.h>

#include "tests/component/boxsim/BoxSimFixture.h"

namespace rawbox {
namespace {

// "vcp_ports: <cmd>;<12-character label><av>;" read the way the client reads it.
bool ParsePorts(const std::string& reply, int* cmdPort, int* avPort) {
  // The search text is ten characters long, so the remainder starts right after the colon; stoi
  // then skips the blank in front of the command port.
  size_t at = reply.find("vcp_ports:");
  if (at == std::string::npos) return false;
  std::string rest = reply.substr(at + 10);
  // When no semicolon is found, semi is npos and semi + 1 wraps to 0, so the second search is
  // still well defined. That is why both results can be checked together afterwards.
  size_t semi = rest.find(';');
  size_t semi2 = rest.find(';', semi + 1);
  if (semi == std::string::npos || semi2 == std::string::npos) return false;
  *cmdPort = std::stoi(rest.substr(0, semi));
  std::string second = rest.substr(semi + 1, semi2 - semi - 1);
  // The AV port follows a 12-character label with no separator. A field of 12 characters or fewer
  // holds no digits, and stoi would throw on the empty rest; a field of 16 characters gives a
  // four-digit port.
  if (second.size() <= 12) return false;
  *avPort = std::stoi(second.substr(12));
  return true;
}

// One connection carries DESCRIBE, two SETUPs and PLAY with CSeq 1 to 4, so each step depends on
// the box having counted the ones before it. The ports handed out in the PLAY answer must be the
// ones the box really listens on.
TEST(BoxSimRtsp, NegotiationGivesTracksAndBothPorts) {
  BoxSim box;
  ASSERT_TRUE(box.Started());
  auto rtsp = Socket::Connect(box.Ports().rtsp);
  ASSERT_TRUE(rtsp);
  const std::string describe =
      "DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: Hi3510 "
      "demo\r\n\r\n";
  std::string reply = rtsp->Rtsp(describe);
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 200 OK\r\nCSeq: 1\r\n")) << reply;
  // The needle has eight characters, so first + 8 is the digit behind the equals sign. The second
  // search starts at first + 1 so that it does not find the same place again.
  size_t first = reply.find("trackID=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(reply[first + 8], '1');
  size_t second = reply.find("trackID=", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(reply[second + 8], '2');
  EXPECT_NE(reply.find("\r\nm=video"), std::string::npos);
  EXPECT_NE(reply.find("\r\nm=audio"), std::string::npos);
  // The raw text is logged byte for byte (C-escaped).
  std::string raw = box.events.WaitFor({"rtsp-raw", "DESCRIBE"});
  EXPECT_EQ(Field(raw, "text"),
            "DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\\r\\nCSeq: 1\\r\\nAccept: application/sdp\\r\\n"
            "User-Agent: Hi3510 demo\\r\\n\\r\\n");

  reply = rtsp->Rtsp(
      "SETUP rtsp://127.0.0.1/jp2.mp4/trackID=1 RTSP/1.0\r\nCSeq: 2\r\n"
      "Transport: RTP/AVP;unicast;client_port=40000-40001\r\nUser-Agent: Hi3510 demo\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 200 OK\r\nCSeq: 2\r\n")) << reply;
  reply = rtsp->Rtsp(
      "SETUP rtsp://127.0.0.1/jp2.mp4/trackID=2 RTSP/1.0\r\nCSeq: 3\r\n"
      "Transport: RTP/AVP;unicast;client_port=40002-40003\r\nSession: \r\nUser-Agent: Hi3510 demo\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 200 OK\r\nCSeq: 3\r\n")) << reply;
  // The header is spelled Rang here, and the zero deviation count at the end shows that the box
  // takes the request as conforming. Correcting the spelling would change what is tested.
  reply = rtsp->Rtsp(
      "PLAY rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 4\r\nSession: \r\nRang: npt=0.000-\r\nnNetType:1\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 200 OK\r\nCSeq: 4\r\n")) << reply;
  int cmdPort = 0;
  int avPort = 0;
  ASSERT_TRUE(ParsePorts(reply, &cmdPort, &avPort)) << reply;
  EXPECT_EQ(cmdPort, box.Ports().cmd);
  EXPECT_EQ(avPort, box.Ports().av);
  // Count looks only at lines already collected and does not wait, so the wait for the event of
  // the last request has to come before it.
  EXPECT_FALSE(box.events.WaitFor({"rtsp-play", "nettype=1"}).empty());
  EXPECT_EQ(box.events.Count("EV deviation"), 0u);
}

TEST(BoxSimRtsp, ReportsRequestsThatDepartFromTheFormat) {
  struct Case {
    const char* request;
    const char* deviation;
  };
  const Case cases[] = {
      {"DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: x\r\n\r\n", "without 'Accept"},
      {"DESCRIBE rtsp://127.0.0.1:554/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: x\r\n\r\n",
       "URL carries a port"},
      {"DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 7\r\nAccept: application/sdp\r\nUser-Agent: x\r\n\r\n",
       "CSeq 7, expected 1"},
      {"SETUP rtsp://127.0.0.1/jp2.mp4/trackID=1 RTSP/1.0\r\nCSeq: 1\r\nTransport: "
       "RTP/AVP;unicast;client_port=5001-5002\r\n\r\n",
       "is odd"},
      {"PLAY rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nSession: \r\nRang: npt=0.000-\r\n\r\n", "nNetType"},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "version is 'HTTP/1.1'"},
  };
  // Every case gets a box of its own: the CSeq count starts at 1 again, and a deviation logged for
  // one case cannot satisfy the next. The fragment must stand in the same line as the two fixed
  // needles, so further deviations in the same request do no harm.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    BoxSim box;
    auto rtsp = Socket::Connect(box.Ports().rtsp);
    ASSERT_TRUE(rtsp);
    std::string reply = rtsp->Rtsp(c.request);
    // Even a request that departs from the format, the HTTP one included, must get an RTSP answer;
    // its status code is left open.
    EXPECT_TRUE(reply.starts_with("RTSP/1.0 ")) << reply;
    EXPECT_FALSE(box.events.WaitFor({"EV deviation", "area=rtsp", c.deviation}).empty());
  }
}

// Uses two boxes because the settings are given at construction. Without tracks the description
// still has media lines, only no trackID, and the client's single SETUP on the URL with a trailing
// slash must not count as a deviation.
TEST(BoxSimRtsp, ScenarioShapesTheAnswers) {
  // No tracks: one SETUP on the URL with a slash; no ports header; a refused DESCRIBE.
  BoxSim box({"rtsp-tracks=0", "rtsp-ports-header=0"});
  auto rtsp = Socket::Connect(box.Ports().rtsp);
  std::string reply = rtsp->Rtsp(
      "DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: x\r\n\r\n");
  EXPECT_EQ(reply.find("trackID="), std::string::npos);
  EXPECT_NE(reply.find("m="), std::string::npos);
  rtsp->Rtsp(
      "SETUP rtsp://127.0.0.1/jp2.mp4/ RTSP/1.0\r\nCSeq: 2\r\nTransport: "
      "RTP/AVP;unicast;client_port=40000-40001\r\n\r\n");
  reply = rtsp->Rtsp(
      "PLAY rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 3\r\nSession: \r\nRang: npt=0.000-\r\nnNetType:0\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 200 OK")) << reply;
  EXPECT_EQ(reply.find("vcp_ports"), std::string::npos);
  EXPECT_EQ(box.events.Count("EV deviation"), 0u);

  BoxSim refusing({"rtsp-status=DESCRIBE=404"});
  auto rtsp2 = Socket::Connect(refusing.Ports().rtsp);
  reply = rtsp2->Rtsp("DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n")) << reply;
}

TEST(BoxSimLogin, AcceptsWithAMaskThatLaterRequestsMustCarry) {
  BoxSim box({"user-mask=0"});
  auto rtsp = Socket::Connect(box.Ports().rtsp);
  box.Negotiate(*rtsp);
  auto reply = box.Login();
  ASSERT_TRUE(reply);
  // 161 bytes is the fixed header alone, so the accepted login comes back without an extension.
  EXPECT_EQ(reply->size(), 161u);
  // The length 8 is passed explicitly so that the two NUL bytes behind the six visible characters
  // take part in the comparison; the mask follows at byte 8.
  EXPECT_EQ(std::string(reply->begin(), reply->begin() + 8), std::string("VCP1.0\0\0", 8));
  EXPECT_EQ(Id(*reply), kLogin);
  EXPECT_EQ(Result(*reply), 200u);
  EXPECT_NE(box.mask, 0);
  Bytes user = Data(*reply);
  // The reply uses the offsets of the login record: the name fills 33 bytes from 2, so the
  // password field starts at 2 + 33 = 35.
  EXPECT_EQ(GetText(user, 2, 33), "admin");
  EXPECT_EQ(GetText(user, 35, 33), "");  // the box never sends a password back
  EXPECT_EQ(user[69], 2);                // the tuner
  EXPECT_EQ(Get32(user, 108), 1u);       // signal present

  // The login frame was seen whole, with its fields; the password is not in any line.
  std::string frame = box.events.WaitFor({"cmd-frame", "dir=in", "maj_id=0x0101003F"});
  // 273 is the 161-byte header plus the 112-byte user record sent as extension.
  EXPECT_EQ(Field(frame, "len"), "273");
  EXPECT_EQ(Field(frame, "mask"), "0");
  EXPECT_EQ(Field(frame, "ext"), "112");
  EXPECT_FALSE(box.events.WaitFor({"login-request", "user_name=admin", "rerserver1=352", "password=right"}).empty());
  EXPECT_FALSE(box.events.WaitFor({"EV login ", "result=200", "mask=" + std::to_string(box.mask)}).empty());
  // The second needle is the password in ASCII hex, 31 for '1' up to 36 for '6', so a line that
  // dumps the frame's bytes in hex would be caught as well as one with plain text.
  for (const auto& line : box.events.Lines()) {
    EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    EXPECT_EQ(line.find("313233343536"), std::string::npos) << line;
  }

  // With the mask: served. With another mask: refused and reported.
  auto ok = box.Request(kKeepAlive);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Result(*ok), 203u);
  EXPECT_FALSE(box.events.WaitFor({"EV keepalive"}).empty());
  // The frame is built by hand to carry a wrong mask. The cast wraps 255 + 1 to 0, which still
  // differs from the right one.
  box.cmd.Send(Frame(static_cast<std::uint8_t>(box.mask + 1), kFrqTable));
  auto refused = box.cmd.RecvFrame(2000);
  ASSERT_TRUE(refused);
  EXPECT_EQ(Result(*refused), 204u);
  EXPECT_FALSE(box.events.WaitFor({"EV deviation", "area=cmd", "expected " + std::to_string(box.mask)}).empty());
  // Exactly one deviation means that the login and the keep-alive before it were taken as
  // conforming.
  EXPECT_EQ(box.events.Count("EV deviation"), 1u);

  // Logout: answered, then the box closes both connections.
  Bytes logout(112, 0);
  // Bytes 68 and 70 are the net_type and client_type places of the login record, filled with the
  // same values.
  logout[68] = 1;
  logout[70] = 2;
  auto bye = box.Request(kLogout, logout);
  ASSERT_TRUE(bye);
  EXPECT_EQ(Result(*bye), 203u);
  // RecvSome leaves eof false on a timeout, so a box that merely stays silent fails this check.
  bool eof = false;
  box.cmd.RecvSome(2000, &eof);
  EXPECT_TRUE(eof);
  EXPECT_FALSE(box.events.WaitFor({"av-close", "reason=session-end"}).empty());
}

// Runs each login against a fresh box, connecting by hand so that user, password and the cancel
// flag can vary. Depending on the expected code the box stays silent, accepts, reports itself busy
// but keeps the connection, or refuses and hangs up.
TEST(BoxSimLogin, AnswersTheScenarioResult) {
  struct Case {
    std::vector<std::string> settings;
    std::string user;
    std::string password;
    int cancelRec;
    int expected;  // -1: no answer
  };
  const Case cases[] = {
      {{}, "admin", "123456", 0, 200},
      {{}, "root", "123456", 0, 201},
      {{}, "admin", "nope", 0, 202},
      {{"login-result=205", "busy-recordings1=2", "busy-recordings2=1", "pre-recordings=0"}, "admin", "123456", 0, 205},
      {{"login-result=205", "pre-recordings=3"}, "admin", "123456", 1, 200},  // the client gives up the pre-recordings
      {{"login-result=206"}, "admin", "123456", 0, 206},
      {{"login-result=207"}, "admin", "123456", 0, 207},
      {{"login-result=208"}, "admin", "123456", 0, 208},
      {{"login-result=none"}, "admin", "123456", 0, -1},
      {{"fault=no-login-reply"}, "admin", "123456", 0, -1},
      {{"model=6", "sn=ve00012345"}, "ve00012345", "123456", 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.user << " " << c.expected);
    BoxSim box(c.settings);
    box.cmd = std::move(*Socket::Connect(box.Ports().cmd));
    // 18 and 1024 are the defaults of LoginRecord, written out only because the cancel flag comes
    // after them.
    Bytes record = LoginRecord(c.user, c.password, 18, 1024, c.cancelRec);
    // The record goes in twice, once into the data area at byte 25 and once as the extension; its
    // 112 bytes fit the 128 that Frame copies.
    box.cmd.Send(Frame(0, kLogin, record, record));
    // A case without an answer has to sit out its whole timeout, so it gets 300 ms; for the others
    // 2000 ms is only an upper bound, as RecvFrame returns once the frame is complete.
    auto reply = box.cmd.RecvFrame(c.expected < 0 ? 300 : 2000);
    if (c.expected < 0) {
      EXPECT_FALSE(reply);
      // The event shows that the box did see the login and chose not to answer, which the missing
      // reply alone cannot tell.
      EXPECT_FALSE(box.events.WaitFor({"EV login ", "result=none"}).empty());
      continue;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), static_cast<std::uint32_t>(c.expected));
    if (c.expected == 205) {
      EXPECT_EQ((*reply)[8], 0);  // no mask for a busy box
      Bytes user = Data(*reply);
      // In the answer of a busy box these places hold the two recording counts from the settings,
      // 2 and 1; in a request LoginRecord puts the video size there.
      EXPECT_EQ(Get32(user, 96), 2u);
      EXPECT_EQ(Get32(user, 100), 1u);
      // Still answered: a logout with mask 0.
      box.cmd.Send(Frame(0, kLogout));
      auto bye = box.cmd.RecvFrame(2000);
      ASSERT_TRUE(bye);
      EXPECT_EQ(Result(*bye), 203u);
    }
    // Covers 201, 202, 206, 207 and 208. A busy box, 205, is left out because it keeps the
    // connection open, as the logout above relies on.
    if (c.expected >= 201 && c.expected != 205) {
      bool eof = false;
      box.cmd.RecvSome(2000, &eof);
      EXPECT_TRUE(eof);  // the box hangs up after a refusal
    }
  }
}

TEST(BoxSimCommands, FrequencyTableInEitherLayout) {
  {
    BoxSim box({"channels=3"});  // model 3 from the default serial number: count layout
    ASSERT_TRUE(box.Login());
    auto reply = box.Request(kFrqTable);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), 203u);
    Bytes ext = Ext(*reply);
    // A 36-byte head and three entries of 40 bytes make 156.
    ASSERT_EQ(ext.size(), 36u + 40 * 3);
    EXPECT_EQ(Get32(ext, 0), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
      // Entry i starts at 36 + 40 * i with its number, and the frequency follows four bytes later:
      // 474000, 482000 and 490000 for the three entries.
      EXPECT_EQ(Get32(ext, 36 + 40 * i), i + 1);
      EXPECT_EQ(Get32(ext, 40 + 40 * i), 474000 + 8000 * i);
    }
  }
  {
    BoxSim box({"model=0", "channel-def=5,177500", "channel-def=12,226500"});
    ASSERT_TRUE(box.Login());
    auto reply = box.Request(kFrqTable);
    ASSERT_TRUE(reply);
    Bytes ext = Ext(*reply);
    ASSERT_EQ(ext.size(), 2u + 8 * 2);
    EXPECT_EQ(ext[0], 0xAA);
    // Here 18 / 8 rounds down to 2: the two leading bytes never add up to another entry, so the
    // client's division gives the right count.
    EXPECT_EQ(ext.size() / 8, 2u);  // the client reads ext length / 8 entries from offset 2
    // Entries are pairs of 32-bit values from offset 2, so the second one begins at 2 + 8 = 10.
    EXPECT_EQ(Get32(ext, 2), 5u);
    EXPECT_EQ(Get32(ext, 6), 177500u);
    EXPECT_EQ(Get32(ext, 10), 12u);
    EXPECT_EQ(Get32(ext, 14), 226500u);
  }
  {
    BoxSim box({"result=frq-table=219"});
    ASSERT_TRUE(box.Login());
    auto reply = box.Request(kFrqTable);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), 219u);
    EXPECT_TRUE(Ext(*reply).empty());
  }
}

// The command connection is opened without a login, so mask 0 is all the client can send. The
// request is still answered, with 219, and not silently dropped.
TEST(BoxSimCommands, RequestsBeforeLoginAreNotAllowed) {
  BoxSim box;
  box.cmd = std::move(*Socket::Connect(box.Ports().cmd));
  box.cmd.Send(Frame(0, kFrqTable));
  auto reply = box.cmd.RecvFrame(2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 219u);
  EXPECT_FALSE(box.events.WaitFor({"EV deviation", "before a successful login"}).empty());
}

TEST(BoxSimCommands, ChannelSourceAndQuality) {
  BoxSim box({"source-result=refuse-rec", "signal=C=0"});
  ASSERT_TRUE(box.Login());
  Bytes change(36, 0);
  // The frequency is at offset 0 and the channel number at offset 28. Below, only the number
  // changes to 99, so the 204 is due to the number and not to the frequency.
  Put32(change, 0, 482000);
  Put32(change, 28, 2);
  auto reply = box.Request(kSetChannel, change);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 203u);
  Put32(change, 28, 99);
  reply = box.Request(kSetChannel, change);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 204u);

  // A recording blocks the switch until the client gives it up (iSysValue 1).
  Bytes source(9, 0);
  // The nine bytes are the source letter, a 32-bit value at 1 and another at 5. The refusal
  // returns 1 at offset 5, and the client puts its consent in the same place when it asks again.
  source[0] = 'C';
  reply = box.Request(kSetSource, source);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 219u);
  EXPECT_EQ(Get32(Data(*reply), 5), 1u);
  Put32(source, 5, 1);
  reply = box.Request(kSetSource, source);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 203u);
  EXPECT_EQ(Data(*reply)[0], 'C');
  EXPECT_EQ(Get32(Data(*reply), 1), 0u);  // no signal on that input

  // Quality preset 0 with resolution code 9.
  Bytes attr(28, 0);
  Put32(attr, 0, 2048);
  Put32(attr, 4, 30);
  Put32(attr, 12, 9);
  Put32(attr, 16, 1);
  reply = box.Request(kAvFormat, attr);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 203u);
  EXPECT_FALSE(box.events.WaitFor({"EV av-format", "preset=0", "applied_code=9"}).empty());
  // The 204 and 219 answers above refuse a value or a moment, not the format, so they must not be
  // logged as deviations.
  EXPECT_EQ(box.events.Count("EV deviation"), 0u);
}

TEST(BoxSimCommands, InfoAndInfraredTables) {
  BoxSim box({"model=4", "sn=qzK0012345", "firmware=2.1.3", "ir-tables=stbAV,camera", "ir-keys=3"});
  ASSERT_TRUE(box.Login());
  auto info = box.Request(kBoxInfo);
  ASSERT_TRUE(info);
  Bytes ext = Ext(*info);
  ASSERT_EQ(ext.size(), 948u);
  EXPECT_EQ(GetText(ext, 628, 80), "2.1.3");

  auto tables = box.Request(kIrTable);
  ASSERT_TRUE(tables);
  Bytes block = Ext(*tables);
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block[1], 2);
  size_t at = 2;
  std::vector<std::string> names;
  // Walks entries of varying size: a length byte, the name, a key count, then 512 bytes for each
  // key. With three keys, "stbAV" takes 1 + 5 + 1 + 1536 = 1543 bytes, so the next entry would
  // start at 1545.
  for (int t = 0; t < block[1]; ++t) {
    size_t len = block[at];
    names.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(at + 1),
                       block.begin() + static_cast<std::ptrdiff_t>(at + 1 + len));
    at += 1 + len;
    // The count is read as a signed byte, so this walk holds for at most 127 keys in a table.
    int keys = static_cast<std::int8_t>(block[at]);
    at += 1 + 512 * static_cast<size_t>(keys);
  }
  // Ending exactly at the block's size shows that the lengths add up and no bytes are left over.
  EXPECT_EQ(at, block.size());
  EXPECT_EQ(names, (std::vector<std::string>{"stbAV", "camera"}));

  Bytes key(72, 0);
  Put32(key, 0, 17);
  PutText(key, 4, "camera");
  auto sent = box.Request(kIrKey, key);
  ASSERT_TRUE(sent);
  EXPECT_EQ(Result(*sent), 203u);
  // PutText writes no terminator, so the new name must be at least as long as "camera" or the old
  // tail would remain; here 11 characters cover 6.
  PutText(key, 4, "zelmobileir");  // not a table of this box
  sent = box.Request(kIrKey, key);
  ASSERT_TRUE(sent);
  EXPECT_EQ(Result(*sent), 204u);
}

// A recording task as the schedule editor builds it.
Bytes Task(const std::string& start, const std::string& end, std::uint8_t id = 0) {
  // The 86-byte task is copied to offset 104 and so ends exactly at 190. Id 0 is the default, for
  // a task that the box has yet to number.
  Bytes block(190, 0);
  Bytes t(86, 0);
  t[0] = id;
  // Start and end have 20 bytes each, from 1 and from 21, which leaves byte 41 for the next field.
  // A time such as "2030:02:01:20:00" is 16 characters, so zeros follow it.
  PutText(t, 1, start);
  PutText(t, 21, end);
  t[41] = 1;  // disk
  PutText(t, 42, "C1_rec.ts");
  t[75] = 4;  // D1
  t[76] = 2;  // tuner
  t[77] = 1;  // channel 1
  Put32(t, 79, 474000);
  t[83] = 0x40;
  t[85] = 1;  // once
  std::copy(t.begin(), t.end(), block.begin() + 104);
  return block;
}

TEST(BoxSimRecording, TheBoxKeepsTheScheduleAndAssignsIds) {
  BoxSim box({"task=2030:01:01:20:00,2030:01:01:21:00,1,news.ts,4,2,1,474000,64,1"});
  ASSERT_TRUE(box.Login());
  auto added = box.Request(kRecAdd, {}, Task("2030:02:01:20:00", "2030:02:01:21:30"));
  ASSERT_TRUE(added);
  EXPECT_EQ(Result(*added), 203u);
  // The box returns the new id at offset 100, just in front of the task, and the delete request
  // below sends it in that same place. The task from the settings is already there, so the added
  // one gets 2.
  std::uint32_t newId = Get32(Ext(*added), 100);
  EXPECT_EQ(newId, 2u);

  auto info = box.Request(kRecInfo);
  ASSERT_TRUE(info);
  Bytes block = Ext(*info);
  ASSERT_EQ(block.size(), 1792u);
  EXPECT_EQ(block[74], 1);   // one disk
  EXPECT_EQ(block[243], 2);  // two tasks
  // The count at 243 is followed by the tasks, 86 bytes each, so the second begins at 330 with its
  // id and has its start time one byte further on.
  size_t second = 243 + 1 + 86;
  EXPECT_EQ(block[second], newId);
  EXPECT_EQ(GetText(block, second + 1, 20), "2030:02:01:20:00");

  auto modified =
      box.Request(kRecModify, {}, Task("2030:02:01:19:00", "2030:02:01:21:30", static_cast<std::uint8_t>(newId)));
  ASSERT_TRUE(modified);
  EXPECT_EQ(Result(*modified), 203u);
  EXPECT_FALSE(box.events.WaitFor({"EV rec-modify", "result=203", "start=2030:02:01:19:00"}).empty());

  Bytes del(190, 0);
  Put32(del, 100, newId);
  auto deleted = box.Request(kRecDel, {}, del);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(Result(*deleted), 203u);
  // Repeating the same request shows that the first one really removed the task: the id is no
  // longer known.
  deleted = box.Request(kRecDel, {}, del);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(Result(*deleted), 204u);  // already gone

  auto bad = box.Request(kRecAdd, {}, Task("2030:02:01:21:00", "2030:02:01:20:00"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(Result(*bad), 204u);
  EXPECT_FALSE(box.events.WaitFor({"EV rec-add", "why=end-not-after-start"}).empty());

  info = box.Request(kRecInfo);
  ASSERT_TRUE(info);
  // One task from the settings plus one added, less the one deleted, leaves 1; the task whose end
  // lay before its start was not stored.
  EXPECT_EQ(Ext(*info)[243], 1);
}

TEST(BoxSimRecording, ScheduleHoldsAtMostEighteenTasks) {
  BoxSim box;
  ASSERT_TRUE(box.Login());
  // Each task has a day of its own, 1 to 19 March, so none overlaps another and only the number of
  // tasks can cause the refusal. The first 18 are accepted and the nineteenth gets 204.
  for (int i = 0; i < 19; ++i) {
    char start[32];
    std::snprintf(start, sizeof start, "2030:03:%02d:20:00", i + 1);
    // In "2030:03:01:20:00" the hour stands at index 11, so the end is one hour after the start.
    std::string end = std::string(start).replace(11, 2, "21");
    auto reply = box.Request(kRecAdd, {}, Task(start, end));
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), i < 18 ? 203u : 204u) << i;
  }
  EXPECT_FALSE(box.events.WaitFor({"EV rec-add", "why=schedule-full"}).empty());
}

}  // namespace
}  // namespace rawbox
