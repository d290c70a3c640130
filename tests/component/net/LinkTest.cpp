// The port negotiation and the connector against a box on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Net/CQD_Net_Linking.h"
#include "Net/CQD_Net_RTSP.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"

namespace {

using nettest::FakeBox;

// Tests the two steps that lead to a box's working connections, against a fake box on loopback.
// The RTSP negotiation sends a description request, the setups and a play request, whose reply
// names the command and AV ports; the connector runs that negotiation and then opens both ports.
// RTSPProc therefore has to come before Connect2PortProc, which takes the ports but no address.
// Results are judged by return values and out-parameters, by the requests the box recorded and by
// log lines. The settings helpers shorten the time limits, so that cases where the box stays
// silent end quickly.
CQD_Net_RTSP::Settings FastRtsp() {
  CQD_Net_RTSP::Settings s;
  s.connectTimeoutMs = 300;
  s.replyTimeoutMs = 300;
  return s;
}

// Counts log lines, not occurrences: a line holding the needle twice adds one. Used where the
// number of tries matters, which Contains cannot show.
int CountLines(testsupport::LogCapture& log, const std::string& needle) {
  int n = 0;
  for (const auto& t : log.Texts()) n += t.find(needle) != std::string::npos;
  return n;
}

TEST(RtspNegotiation, TwoTracksGiveTwoSetupsAndThePlayReplyGivesThePorts) {
  testsupport::LogCapture log;
  FakeBox box;
  std::uint16_t av = 0, cmd = 0;
  int clientPort = 0;
  // The second round uses a new negotiator on the same box. The round is also the last argument,
  // which has to show up in the play request.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CQD_Net_RTSP rtsp(FastRtsp());
    ASSERT_TRUE(rtsp.QD_RTSP_MainProgress("127.0.0.1", box.RtspPort(), &av, &cmd, round));
    EXPECT_EQ(cmd, box.CmdPort());
    EXPECT_EQ(av, box.AvPort());

    auto requests = box.RtspRequests();
    ASSERT_EQ(requests.size(), 4u * (round + 1));
    // The box keeps the requests of both rounds, 4 and then 8, so the earlier ones are dropped to
    // make indexes 0 to 3 mean this round.
    requests.erase(requests.begin(), requests.begin() + 4 * round);
    const std::string url = "rtsp://127.0.0.1/jp2.mp4";
    EXPECT_EQ(requests[0], CQD_Net_RTSP::DescribeRequest(url, 1));
    auto at = requests[1].find("client_port=");
    ASSERT_NE(at, std::string::npos);
    // "client_port=" is 12 characters long, so the number starts there, and stoi stops at the
    // first character that is no digit.
    int p = std::stoi(requests[1].substr(at + 12));
    // RTP takes an even port and RTCP the odd one after it. The second track therefore starts at p
    // + 2: with p = 5000 the pairs are 5000/5001 and 5002/5003.
    EXPECT_EQ(p % 2, 0);
    if (round == 0) clientPort = p;
    EXPECT_EQ(p, clientPort);  // the same client port for every negotiation of the process
    EXPECT_EQ(requests[1], CQD_Net_RTSP::SetupRequest(url, '1', 2, p, false));
    EXPECT_EQ(requests[2], CQD_Net_RTSP::SetupRequest(url, '2', 3, p + 2, true, ""));
    EXPECT_EQ(requests[3], CQD_Net_RTSP::PlayRequest(url, 4, "", round));
    // The negotiation's connection stays open until the negotiator goes.
    EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 1; }));
  }
  // The negotiator of the last round went out of scope with the loop body, and its connection must
  // go with it.
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 0; }));
  EXPECT_TRUE(
      log.Contains("RTSP parserUrl:server:127.0.0.1 port: " + std::to_string(box.RtspPort()) + " filename:jp2.mp4 \n"));
  EXPECT_TRUE(log.Contains("Well Done----KR_RTSP_HandlePlayReq Success,cmdPort:" + std::to_string(box.CmdPort()) +
                           ", avPort:" + std::to_string(box.AvPort()) + "\n"));
}

TEST(RtspNegotiation, RepliesTheClientRejectsOrNeverGets) {
  const std::string url = "rtsp://127.0.0.1/jp2.mp4";
  struct Case {
    const char* name;
    FakeBox::Options options;
    bool ok;
    std::vector<std::string> requestHeads;  // start of each request the box saw
    const char* logLine;
  };
  // Builds a box's options from the defaults with a single change, so each case shows only what
  // differs from a well-behaved box.
  auto with = [](auto change) {
    FakeBox::Options o;
    change(o);
    return o;
  };
  // Texts the client sends to reject a reply use up sequence numbers as well. When both setups are
  // refused, the description is 1, the setups 2 and 4, the rejections 3 and 5, and the play
  // request is therefore 6. Without a track there is one setup on the bare address, and play is 3.
  const std::vector<Case> cases = {
      {"no track in the description",
       with([](auto& o) { o.describeReply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\nm=video 0 RTP/AVP 96\r\n"; }),
       true,
       {"DESCRIBE", "SETUP " + url + "/ RTSP/1.0\r\nCSeq: 2\r\n", "PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\n"},
       "Well Done"},
      {"description refused",
       with([](auto& o) { o.describeReply = "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n"; }),
       false,
       {"DESCRIBE", "RTSP/1.0 420 Bad Extension \r\nDate: "},
       "Error--KR_RTSP_HandleDescribeReply error\n"},
      {"description without media",
       with([](auto& o) { o.describeReply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"; }),
       false,
       {"DESCRIBE"},
       "Error--KR_RTSP_HandleDescribeReply error\n"},
      {"no description reply",
       with([](auto& o) { o.describeReply = ""; }),
       false,
       {"DESCRIBE"},
       "Error--KR_RTSP_SendSetupReq \xC2\xA0no response ,KR_RTSP_ReadIO error\n"},
      {"setup refused: the negotiation goes on",
       with([](auto& o) { o.setupReply = "RTSP/1.0 461 Unsupported Transport\r\n\r\n"; }),
       true,
       {"DESCRIBE", "SETUP " + url + "/trackID=1", "RTSP/1.0 400 Bad Request \r\n", "SETUP " + url + "/trackID=2",
        "RTSP/1.0 400 Bad Request \r\n", "PLAY " + url + " RTSP/1.0\r\nCSeq: 6\r\n"},
       "Well Done"},
      {"play refused",
       with([](auto& o) { o.playReply = "RTSP/1.0 454 Session Not Found\r\n\r\n"; }),
       false,
       {"DESCRIBE", "SETUP", "SETUP", "PLAY", "RTSP/1.0 400 Bad Request \r\n"},
       "Error--KR_RTSP_HandlePlayReple error\n"},
      {"no play reply",
       with([](auto& o) { o.answerPlay = false; }),
       false,
       {"DESCRIBE", "SETUP", "SETUP", "PLAY"},
       "Error--KR_RTSP_SendPlayReq \xC2\xA0no response ,KR_RTSP_ReadIO error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    FakeBox box(c.options);
    CQD_Net_RTSP rtsp(FastRtsp());
    // Starting at 1 tells an untouched out-parameter from one that was set to 0.
    std::uint16_t av = 1, cmd = 1;
    EXPECT_EQ(rtsp.QD_RTSP_MainProgress("127.0.0.1", box.RtspPort(), &av, &cmd, 0), c.ok);
    EXPECT_TRUE(log.Contains(c.logLine));
    // The box may still be reading the last text the client sent.
    box.WaitUntil([&] { return box.RtspRequests().size() >= c.requestHeads.size(); }, 1000);
    auto requests = box.RtspRequests();
    // Equal sizes show that the client sent nothing beyond the expected texts. This also reports a
    // wait above that ran out, whose result is not looked at.
    ASSERT_EQ(requests.size(), c.requestHeads.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Only the start is compared, because the rest can vary, as the date in the 420 text does.
      EXPECT_EQ(requests[i].substr(0, c.requestHeads[i].size()), c.requestHeads[i]) << i;
    }
    if (!c.ok) {
      EXPECT_EQ(av, 1);  // out-parameters untouched on failure
      EXPECT_EQ(cmd, 1);
    }
  }
}

// A play reply without the ports header is still a success, so the caller has to look for zero
// ports itself. Unlike a failure, it does write both out-parameters: they go from 1 to 0.
TEST(RtspNegotiation, PlayReplyWithoutPortsSucceedsWithZeroPorts) {
  testsupport::LogCapture log;
  FakeBox::Options options;
  options.portsHeader = false;
  FakeBox box(options);
  CQD_Net_RTSP rtsp(FastRtsp());
  std::uint16_t av = 1, cmd = 1;
  ASSERT_TRUE(rtsp.QD_RTSP_MainProgress("127.0.0.1", box.RtspPort(), &av, &cmd, 0));
  EXPECT_EQ(av, 0);
  EXPECT_EQ(cmd, 0);
}

TEST(RtspNegotiation, ARefusedConnectionIsNotTriedTwice) {
  testsupport::LogCapture log;
  CQD_Net_RTSP rtsp(FastRtsp());
  std::uint16_t av = 0, cmd = 0;
  EXPECT_FALSE(rtsp.QD_RTSP_MainProgress("127.0.0.1", nettest::RefusingPort(), &av, &cmd, 0));
  EXPECT_EQ(CountLines(log, "connect box ip: 127.0.0.1, port: "), 1);
  // 111 is ECONNREFUSED on Linux: the wait ended because the socket had a pending error, not
  // because time ran out.
  EXPECT_TRUE(log.Contains("KR_RTSP_OpenTcp--Connect Successful ret2 = 1 error = 111 sock = "));
  EXPECT_FALSE(log.Contains("Timeout"));
  EXPECT_TRUE(log.Contains("Error--KR_RTSP_ServerConnect error!\n"));
  // Not an IPv4 address: no connection is even tried.
  EXPECT_FALSE(rtsp.QD_RTSP_MainProgress("box.example", 554, &av, &cmd, 0));
  // Still one line from the first call, so the second gave up before it tried to connect.
  EXPECT_EQ(CountLines(log, "connect box ip:"), 1);
}

// --- the connector ---

CQD_Net_Linking::Settings FastLinking() {
  CQD_Net_Linking::Settings s;
  // The connector carries its own negotiator settings, so both sets of limits have to be
  // shortened.
  s.rtsp = FastRtsp();
  s.connectTimeoutMs = 200;
  return s;
}

// Should fcntl fail, its -1 has every bit set, so the answer is false and the caller's check
// fails.
bool Blocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

TEST(PortConnector, NegotiatesThenConnectsBothPortsInBlockingMode) {
  testsupport::LogCapture log;
  FakeBox box;
  CQD_Net_Linking linking(FastLinking());
  std::uint16_t cmdPort = 0, avPort = 0;
  // Mind the argument order: this call takes the command port before the AV port, while
  // Connect2PortProc takes AV first in both of its pairs.
  ASSERT_TRUE(linking.RTSPProc("127.0.0.1", box.RtspPort(), &cmdPort, &avPort, 0));
  EXPECT_TRUE(log.Contains("+++CQD_Net_Linking RTSPProc inBoxIP:127.0.0.1 inPort:" + std::to_string(box.RtspPort())));
  int avSock = -1, cmdSock = -1;
  ASSERT_TRUE(linking.Connect2PortProc(&avSock, &cmdSock, avPort, cmdPort));
  ASSERT_GT(cmdSock, 0);
  ASSERT_GT(avSock, 0);
  // Callers get sockets whose reads and writes wait, whatever mode was used to limit the time of
  // the connect.
  EXPECT_TRUE(Blocking(cmdSock));
  EXPECT_TRUE(Blocking(avSock));
  // Three connections: the negotiation's, which the connector keeps open, and the two ports.
  EXPECT_TRUE(box.WaitUntil([&] { return box.OpenConnections() == 3; }));
  EXPECT_TRUE(log.Contains("connect box ip: 127.0.0.1, Cmd port: " + std::to_string(cmdPort)));
  EXPECT_TRUE(log.Contains("+++Connect2PortProc--Connect Cmd Port Successful"));
  EXPECT_TRUE(log.Contains("+++Connect2PortProc--Connect AV Port Successful"));
  EXPECT_TRUE(log.Contains("Connect2PortProc return\n"));
  // After a connect the sockets belong to the caller, who has to close them.
  close(cmdSock);
  close(avSock);
}

TEST(PortConnector, AHalfThatFailsLeavesTheOtherToTheCaller) {
  // A refused port is a failed half (the socket reports its pending error), tried twice.
  for (bool cmdRefused : {true, false}) {
    SCOPED_TRACE(cmdRefused ? "command port refused" : "AV port refused");
    testsupport::LogCapture log;
    FakeBox::Options options;
    (cmdRefused ? options.cmd : options.av) = false;
    FakeBox box(options);
    CQD_Net_Linking linking(FastLinking());
    std::uint16_t cmdPort = 0, avPort = 0;
    ASSERT_TRUE(linking.RTSPProc("127.0.0.1", box.RtspPort(), &cmdPort, &avPort, 0));
    int avSock = -1, cmdSock = -1;
    // One refused port makes the whole call fail, although the other half is connected and its
    // socket is handed over.
    EXPECT_FALSE(linking.Connect2PortProc(&avSock, &cmdSock, avPort, cmdPort));
    const char* failed = cmdRefused ? "Cmd" : "AV";
    EXPECT_TRUE(log.Contains(std::string("+++Connect2PortProc--connect ") + failed + " Port error 2 times\n"));
    // One line for each of the two tries.
    EXPECT_EQ(CountLines(log, std::string("+++Connect2PortProc--Connect ") + failed + " Port failed error = "), 2);
    int other = cmdRefused ? avSock : cmdSock;
    EXPECT_EQ(cmdRefused ? cmdSock : avSock, -1);  // written only by a successful half
    ASSERT_GT(other, 0);
    EXPECT_TRUE(Blocking(other));
    // A false result does not mean there is nothing to release: the half that succeeded is still
    // the caller's to close.
    close(other);
  }
}

TEST(PortConnector, APortThatNeverAnswersTimesOutTwiceAndTheOtherIsStillTried) {
  testsupport::LogCapture log;
  // A listener whose accept queue is full drops further connection requests unanswered.
  std::uint16_t silentPort = 0;
  int silent = nettest::ListenLoopback(&silentPort, 0);
  ASSERT_GE(silent, 0);
  std::vector<int> fillers;
  // Nothing accepts on this listener, so connections stay in its queue. Linux lets a queue with a
  // backlog of 0 hold one, so three attempts more than fill it.
  for (int i = 0; i < 3; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(silentPort);
    // Non-blocking: each attempt stays in progress and takes a place in the backlog.
    static_cast<void>(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    fillers.push_back(fd);
  }
  // The attempts above return at once; this gives the kernel time to finish the handshakes, so the
  // queue is full before the connector tries.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  FakeBox box;
  CQD_Net_Linking linking(FastLinking());
  std::uint16_t cmdPort = 0, avPort = 0;
  ASSERT_TRUE(linking.RTSPProc("127.0.0.1", box.RtspPort(), &cmdPort, &avPort, 0));
  int avSock = -1, cmdSock = -1;
  // The silent port stands in for the negotiated command port, while the AV port is the box's real
  // one.
  EXPECT_FALSE(linking.Connect2PortProc(&avSock, &cmdSock, avPort, silentPort));
  // The log text always says 5 sec; the limit set here is 200 ms, so the two tries take about 400
  // ms.
  EXPECT_EQ(CountLines(log, "+++Connect2PortProc--Connect Cmd Port Timeout in 5 sec"), 2);
  EXPECT_TRUE(log.Contains("+++Connect2PortProc--connect Cmd Port error 2 times\n"));
  EXPECT_EQ(cmdSock, -1);
  // The command half ran out of time twice and the AV half was connected all the same.
  ASSERT_GT(avSock, 0);
  close(avSock);
  for (int fd : fillers) close(fd);
  close(silent);
}

}  // namespace
