// The RTSP negotiation's texts and the reading of the box's replies.
#include <gtest/gtest.h>

#include "Net/CQD_Net_RTSP.h"

namespace {

// Checks the texts the RTSP client sends and what it reads out of the replies, using static
// functions and no connection. Requests are compared as whole strings, so header order, spacing
// and line ends all count. Replies are parsed into a result with two flags: accepted follows the
// status line, and ok says whether the needed content was found. The last test covers the client
// port, which is kept for the life of the process.
constexpr const char* kUrl = "rtsp://192.168.1.20/jp2.mp4";

// The spelling "Rang" and the missing space in "nNetType:1" are part of the expected bytes, so
// tidying either one fails here. SETUP names a pair of ports, the given one and the next, as in
// 40002-40003. Its Session line depends on the flag and not on the text: with true and an empty
// session the line is still written.
TEST(RtspText, RequestsByteForByte) {
  EXPECT_EQ(CQD_Net_RTSP::DescribeRequest(kUrl, 1),
            "DESCRIBE rtsp://192.168.1.20/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
            "User-Agent: Hi3510 demo\r\n\r\n");
  EXPECT_EQ(CQD_Net_RTSP::SetupRequest(kUrl, '1', 2, 40002, false),
            "SETUP rtsp://192.168.1.20/jp2.mp4/trackID=1 RTSP/1.0\r\nCSeq: 2\r\n"
            "Transport: RTP/AVP;unicast;client_port=40002-40003\r\nUser-Agent: Hi3510 demo\r\n\r\n");
  // No track, or a track that is not a digit: the URL and a slash.
  for (std::optional<char> track : {std::optional<char>{}, std::optional<char>{'a'}}) {
    EXPECT_EQ(CQD_Net_RTSP::SetupRequest(kUrl, track, 2, 40002, false),
              "SETUP rtsp://192.168.1.20/jp2.mp4/ RTSP/1.0\r\nCSeq: 2\r\n"
              "Transport: RTP/AVP;unicast;client_port=40002-40003\r\nUser-Agent: Hi3510 demo\r\n\r\n");
  }
  EXPECT_EQ(CQD_Net_RTSP::SetupRequest(kUrl, '2', 3, 40004, true, ""),
            "SETUP rtsp://192.168.1.20/jp2.mp4/trackID=2 RTSP/1.0\r\nCSeq: 3\r\n"
            "Transport: RTP/AVP;unicast;client_port=40004-40005\r\nSession: \r\nUser-Agent: Hi3510 demo\r\n\r\n");
  EXPECT_EQ(CQD_Net_RTSP::PlayRequest(kUrl, 4, "", 1),
            "PLAY rtsp://192.168.1.20/jp2.mp4 RTSP/1.0\r\nCSeq: 4\r\nSession: \r\nRang: npt=0.000-\r\n"
            "nNetType:1\r\n\r\n");
}

// The last argument is a time in seconds since 1970, written out as UTC, which keeps the result
// independent of the clock and time zone of the machine. The Date and Public lines end in an extra
// "\n" before "\r\n", and that is compared as well.
TEST(RtspText, ErrorReplies) {
  // 2009-02-13 23:31:30 UTC
  EXPECT_EQ(CQD_Net_RTSP::ErrorReply(420, 2, 1234567890),
            "RTSP/1.0 420 Bad Extension \r\nDate: 13 Feb 2009 23:31:30\n\r\nCseq: 2\r\n"
            "Public: SETUP, TEARDOWN, PLAY, PAUSE\n\r\n\r\n");
  EXPECT_EQ(CQD_Net_RTSP::ErrorReply(400, 5, 0),
            "RTSP/1.0 400 Bad Request \r\nDate: 01 Jan 1970 00:00:00\n\r\nCseq: 5\r\n"
            "Public: SETUP, TEARDOWN, PLAY, PAUSE\n\r\n\r\n");
  EXPECT_EQ(CQD_Net_RTSP::ErrorReply(405, 1, 0).substr(0, 31), "RTSP/1.0 405 Invalid Method \r\nD");
}

// A media line, "m=" in either case, has to come after the status line for ok to be true. Track
// ids are optional: a reply with media but no trackID is still ok, with both tracks empty.
TEST(RtspText, DescribeReplies) {
  struct Case {
    const char* reply;
    bool accepted, ok;
    std::optional<char> track1, track2;
  } cases[] = {
      {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\nm=video 0\r\na=control:trackID=1\r\nm=audio 0\r\na=control:trackID=2\r\n",
       true, true, '1', '2'},
      {"RTSP/1.0 200 OK\r\n\r\nM=video\r\na=control:TRACKID=3\r\n", true, true, '3', std::nullopt},
      {"RTSP/1.0 200 OK\r\n\r\nm=video 0 RTP/AVP 96\r\n", true, true, std::nullopt, std::nullopt},
      {"RTSP/1.0 200 OK\r\n\r\nv=0\r\ntrackID=1\r\n", true, false, '1', std::nullopt},  // no media line
      {"RTSP/1.0 200 OK m=\r\n\r\nv=0\r\n", true, false, std::nullopt, std::nullopt},   // only in the status line
      {"RTSP/1.0 200 OK\r\nm=x trackID=", true, true, std::nullopt, std::nullopt},      // nothing after the last '='
      {"RTSP/1.0 404 Not Found\r\n\r\nm=video\r\n", false, false, std::nullopt, std::nullopt},
      {"", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto r = CQD_Net_RTSP::ParseDescribeReply(c.reply);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.ok, c.ok);
    // Tracks are compared even when ok is false, because a reply without a media line can still
    // yield one: the fourth row gives '1'.
    if (c.accepted) {
      EXPECT_EQ(r.track1, c.track1);
      EXPECT_EQ(r.track2, c.track2);
    }
  }
}

// Pieces are split at ';' and empty ones are skipped. The second piece loses its first 12
// characters, the length of "av_port_num=", whatever they are: "123456789012345" leaves 345, and
// "short" leaves nothing, so 0. Ports keep 16 bits, hence 70000 - 65536 = 4464, while 99999999999
// gives 65535 and not its own low 16 bits.
TEST(RtspText, PlayReplies) {
  struct Case {
    const char* reply;
    bool accepted, ok;
    std::uint16_t cmd, av;
  } cases[] = {
      {"RTSP/1.0 200 OK\r\nCSeq: 4\r\nvcp_ports: 5001;av_port_num=5002;\r\n\r\n", true, true, 5001, 5002},
      {"RTSP/1.0 200 OK\r\nvcp_ports:5001;abcdefghijkl5002\r\nSession: 1\r\n\r\n", true, true, 5001, 5002},
      {"RTSP/1.0 200 OK\r\nvcp_ports:;;  7000;;123456789012345;x;y;z;w\r\n", true, true, 7000, 345},
      {"RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n", true, true, 0, 0},                // no ports header
      {"RTSP/1.0 200 OK\r\nvcp_ports: 5001\r\n\r\n", true, false, 0, 0},       // no second piece
      {"RTSP/1.0 200 OK\r\nvcp_ports: 5001;", true, false, 0, 0},              // nothing after the ';'
      {"RTSP/1.0 200 OK\r\nvcp_ports: 5001;short;\r\n", true, true, 5001, 0},  // label without a number
      {"RTSP/1.0 200 OK\r\nvcp_ports: 70000;av_port_num=99999999999;", true, true, 4464, 65535},
      {"RTSP/1.0 200 OK\r\nVCP_PORTS: 5001;av_port_num=5002;", true, true, 0, 0},  // the name is case-sensitive
      {"RTSP/1.0 454 Session Not Found\r\nvcp_ports: 5001;av_port_num=5002;", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto r = CQD_Net_RTSP::ParsePlayReply(c.reply);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.ok, c.ok);
    // The ports have a meaning just when ok is true, so the zeros in the failing rows are fillers
    // and are not checked.
    if (r.ok) {
      EXPECT_EQ(r.cmdPort, c.cmd);
      EXPECT_EQ(r.avPort, c.av);
    }
  }
}

// EvenPortAbove gives the next even number strictly above its input, so 5000 becomes 5002 and not
// 5000. The result wraps at 16 bits: 65534 + 2 gives 0.
TEST(RtspText, ClientPortIsEvenAndTheSameForTheWholeProcess) {
  struct Case {
    std::uint16_t local, port;
  } cases[] = {{5000, 5002}, {5001, 5002}, {0, 2}, {65534, 0}, {65533, 65534}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(CQD_Net_RTSP::EvenPortAbove(c.local), c.port);
  }
  // This has to be the first call of ClientPortFor in the process. A test that called it earlier
  // in the same run would fix another port, and 41002 would no longer come out.
  std::uint16_t first = CQD_Net_RTSP::ClientPortFor(41001);
  EXPECT_EQ(first, 41002);
  EXPECT_EQ(CQD_Net_RTSP::ClientPortFor(50000), first);
}

}  // namespace
