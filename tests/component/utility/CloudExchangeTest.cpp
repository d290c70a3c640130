// The exchange every cloud conversation shares, driven through the CMS login against the
// simulated servers: main and backup, wrong heads and types, foreign replies, the
// clock-drawn local ports and their fallback, and cancelling.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Utility/CloudMessages.h"
#include "Utility/CmsProtocol.h"
#include "tests/component/utility/CloudFixture.h"

namespace {

using namespace cloudtest;

// Drives LinkCmsServer and the local port binding against servers running in this process. A test
// starts a CloudSim with scripted answers, installs settings built from that simulator's ports,
// stores a user request with InitLookup and then runs the exchange. Outcomes are read from three
// places: the return code, the simulator's event lines counted per server address, and the
// client's captured log. Tests about local ports replace the clock with a fixed second, because
// the port is derived from it. The settings and the cancel flag are process-wide, so the base
// fixture restores them after each test.
class CloudExchangeTest : public CloudTest {};

// Stores the request that the login is built from. The servers to contact are still the arguments
// of LinkCmsServer: a test can store kA twice here and have kB asked as the backup. ASSERT in a
// void helper leaves the helper, not the calling test.
void InitLookup(const char* cmsMain = kA, const char* cmsSecond = kA) {
  ASSERT_EQ(utility::InitUserRequest(cmsMain, cmsSecond, "qzG0012345", "123456", kA, kA, 0, "", ""), 1);
}

int SourcePort(const std::string& requestLine) {
  std::string from = rawbox::Field(requestLine, "from");
  return std::atoi(from.c_str() + from.rfind(':') + 1);
}

// A UDP socket on 127.0.0.1 that holds port without address reuse, so nobody else can bind it.
struct PortBlocker {
  // -1 means the port isn't held. A failed bind puts it back to -1, so the destructor doesn't
  // close the descriptor a second time.
  int fd = -1;
  explicit PortBlocker(int port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~PortBlocker() {
    if (fd >= 0) close(fd);
  }
  bool Holds() const { return fd >= 0; }
};

// A second of the clock whose draw r leaves r + a and r + b free on loopback, starting
// from a value of this process so that tests running side by side pick different ones.
std::int64_t FreeSecond(int a, int b) {
  // Process 1000 starts at 1,000,000 + 7,919,000 = 8,919,000; the LL suffix makes the product 64
  // bits wide. a and b must differ, because the second blocker could never bind the port of the
  // first and the loop would not end.
  for (std::int64_t s = 1'000'000 + getpid() * 7919LL;; ++s) {
    int r = utility::RandForSecond(s);
    PortBlocker pa(r + a), pb(r + b);
    // Both blockers are destroyed on return, which frees the ports for the caller's own sockets.
    if (pa.Holds() && pb.Holds()) return s;
  }
}

TEST_F(CloudExchangeTest, SilentMainServerGetsThreeSendsThenTheBackupAnswers) {
  CloudSim sim({"cms-servers=127.0.0.1,127.0.0.2", "cms-login=127.0.0.1=silent"});
  // This has to follow the simulator's construction, because FastSettings copies the ephemeral
  // ports it was given.
  utility::SetCloudSettings(FastSettings(sim));
  InitLookup();
  EXPECT_EQ(utility::LinkCmsServer(kA, kB), 1);
  EXPECT_EQ(sim.Requests("cms", kA), 3u);
  EXPECT_EQ(sim.Requests("cms", kB), 1u);
  EXPECT_TRUE(log.Contains("[Error]LinkCmsServer Select time to connect proxy server."));
}

TEST_F(CloudExchangeTest, SilentPairCostsSixSendsAndReportsNoAnswer) {
  CloudSim sim({"cms-servers=127.0.0.1,127.0.0.2", "cms-login=silent"});
  // Six unanswered sends at 60 ms keep the test well under a second.
  utility::SetCloudSettings(FastSettings(sim, 60));
  InitLookup();
  EXPECT_EQ(utility::LinkCmsServer(kA, kB), utility::kCmsNoAnswer);
  EXPECT_EQ(sim.Requests("cms", kA), 3u);
  EXPECT_EQ(sim.Requests("cms", kB), 3u);
}

TEST_F(CloudExchangeTest, WrongHeadOrTypeIsAnsweredByANewSendToTheSameServer) {
  struct Case {
    const char* step;
    const char* line;
  };
  // The first step is the faulty reply and the second accepts, so a correct client reaches the
  // main server exactly twice.
  for (const Case& c : {Case{"bad-head", "[Error]LinkCmsServer the MsgHead Error"},
                        Case{"bad-type", "[Error]LinkCmsServer the MsgType Error!"},
                        Case{"zero-type", "[Error]LinkCmsServer the MsgType Error!"}}) {
    SCOPED_TRACE(c.step);
    // The log capture belongs to the fixture and outlives an iteration; without clearing it, a
    // line from the previous case could satisfy the check.
    log.Clear();
    CloudSim sim({"cms-servers=127.0.0.1,127.0.0.2", std::string("cms-login=") + c.step + ",accept"});
    // The long wait separates the two ways of sending again: a client that waited for a timeout
    // here would log "Select time".
    utility::SetCloudSettings(FastSettings(sim, 2000));
    InitLookup(kA, kB);
    EXPECT_EQ(utility::LinkCmsServer(kA, kB), 1);
    EXPECT_EQ(sim.Requests("cms", kA), 2u);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_FALSE(log.Contains("Select time"));  // answered at once, no wait sat out
  }
}

TEST_F(CloudExchangeTest, WrongHeadsNeverMoveTheExchangeToTheBackup) {
  CloudSim sim({"cms-servers=127.0.0.1,127.0.0.2", "cms-login=bad-head"});
  utility::SetCloudSettings(FastSettings(sim));
  InitLookup(kA, kB);
  EXPECT_EQ(utility::LinkCmsServer(kA, kB), utility::kCmsNoAnswer);
  // The six sends equal those of a silent pair, but they aren't split three and three: a wrong
  // reply still proves the server alive, so the backup isn't tried.
  EXPECT_EQ(sim.Requests("cms", kA), 6u);
  EXPECT_EQ(sim.Requests("cms", kB), 0u);
}

TEST_F(CloudExchangeTest, AReplyFromAnotherPortIsIgnored) {
  CloudSim sim({"cms-login=silent,accept"});
  // 600 ms leaves room for the forged datagram to arrive during the first wait, before the second
  // send.
  utility::SetCloudSettings(FastSettings(sim, 600));
  InitLookup();
  int result = 0;
  // LinkCmsServer blocks until it has an answer, so it runs beside the test body; result is read
  // only after join.
  std::thread client([&] { result = utility::LinkCmsServer(kA, kA); });
  // The request line carries the client's source port, which is the one place the test can learn
  // where to aim the forged reply.
  std::string first = sim.events.WaitFor({"EV cloud-request ", "kind=cms"}, 3000);
  ASSERT_FALSE(first.empty());
  // A forged "accepted" that would send the viewer to another relay.
  utility::CmsMessage forged;
  forged.MsgHead = utility::kCloudMsgHead;
  forged.MsgType = utility::kCmsAccepted;
  utility::SetField(forged.attestName, "spoofed");
  utility::SetField(forged.attestIp, "10.9.9.9");
  auto bytes = utility::EncodeCmsMessage(forged);
  int spoofer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The forged message has a valid head and type and comes to the right port, so the sender's port
  // is what gives it away.
  to.sin_port = htons(static_cast<std::uint16_t>(SourcePort(first)));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  sendto(spoofer, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  client.join();
  close(spoofer);
  EXPECT_EQ(result, 1);
  // The first send was left silent and the forgery didn't end the exchange, so a second send was
  // needed. The relay name then shows that the genuine answer was stored.
  EXPECT_EQ(sim.Requests("cms", kA), 2u);
  EXPECT_EQ(utility::FieldText(utility::CmsStateCopy().g_RcvCmsInfo.attestName), "attest-relay");
  EXPECT_TRUE(log.Contains("is not from the server asked"));
}

TEST_F(CloudExchangeTest, ExchangesInTheSameSecondDrawTheSameLocalPort) {
  CloudSim sim({});
  utility::CloudSettings settings = FastSettings(sim);
  settings.drawLocalPort = true;
  // 9 is the first offset of this routine and 18 its fallback; both must be free for the
  // expectation on r + 9 to hold.
  std::int64_t second = FreeSecond(9, 18);
  // A frozen clock gives both exchanges the same draw, however long the first one takes.
  settings.clockSeconds = [second] { return second; };
  utility::SetCloudSettings(settings);
  InitLookup();
  ASSERT_EQ(utility::LinkCmsServer(kA, kA), 1);
  ASSERT_EQ(utility::LinkCmsServer(kA, kA), 1);
  auto lines = sim.RequestLines("cms");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(SourcePort(lines[0]), utility::RandForSecond(second) + 9);
  EXPECT_EQ(SourcePort(lines[1]), SourcePort(lines[0]));
}

TEST_F(CloudExchangeTest, ATakenPortIsFollowedByTheSecondOffsetNotANewDraw) {
  for (const auto& b :
       {utility::kBindLinkCmsServer, utility::kBindModifyUserPsd, utility::kBindAnswerAcktoCms,
        utility::kBindAckUsrOnDvstoCms, utility::kBindCreateLinkSocket, utility::kBindZelCreateLinkSocket,
        utility::kBindZelRequestSboxRYInfor, utility::kBindZelAckStutoSbox}) {
    SCOPED_TRACE(b.routine);
    utility::CloudSettings settings;
    // The address must match the one PortBlocker binds, or the two sockets wouldn't compete for
    // the port.
    settings.localAddress = "127.0.0.1";
    std::int64_t second = FreeSecond(b.k, b.k + b.k2);
    settings.clockSeconds = [second] { return second; };
    utility::SetCloudSettings(settings);
    int r = utility::RandForSecond(second);
    {
      // This blocker lives in the inner block, so its port is free again for the second half. With
      // r = 30000, k = 9 and k2 = 9, it holds 30009 and the socket must land on 30018.
      PortBlocker first(r + b.k);
      ASSERT_TRUE(first.Holds());
      int sock = utility::OpenBoundSocket(b, b.routine, settings);
      ASSERT_GE(sock, 0);
      sockaddr_in local{};
      socklen_t len = sizeof local;
      getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len);
      EXPECT_EQ(ntohs(local.sin_port), r + b.k + b.k2);
      // The fallback port has to be released here, because second2 binds it next.
      close(sock);
    }
    // With both candidates taken the open must fail rather than draw again. Holds isn't checked,
    // since a port somebody else holds is just as unavailable to the client.
    PortBlocker first(r + b.k), second2(r + b.k + b.k2);
    log.Clear();
    EXPECT_EQ(utility::OpenBoundSocket(b, b.routine, settings), -1);
    EXPECT_TRUE(log.Contains(std::string("[Error]") + b.routine + " Bind local port Error"));
  }
}

TEST_F(CloudExchangeTest, TheLinkSocketsBindByTheirOwnOffsets) {
  utility::CloudSettings settings;
  settings.localAddress = "127.0.0.1";
  settings.createLinkPauseMs = 0;
  // Here the two offsets belong to two different routines, not to a first try and its fallback, so
  // both first choices are known to be free.
  std::int64_t second = FreeSecond(27, 13);
  settings.clockSeconds = [second] { return second; };
  utility::SetCloudSettings(settings);
  int r = utility::RandForSecond(second);
  for (auto [make, offset] :
       {std::pair{&utility::CreateLinkSocket, 27}, std::pair{&utility::ZelCreateLinkSocket, 13}}) {
    int sock = -1;
    // The descriptor comes back through the pointer, and the return value 1 reports success.
    ASSERT_EQ(make(&sock), 1);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len);
    EXPECT_EQ(ntohs(local.sin_port), r + offset);
    close(sock);
  }
}

TEST_F(CloudExchangeTest, CancelEndsAWaitingExchangeAsUnanswered) {
  CloudSim sim({"cms-login=silent"});
  // With a wait of 60 seconds, a prompt finish can only come from the cancel and not from a
  // timeout.
  utility::SetCloudSettings(FastSettings(sim, 60'000));
  InitLookup();
  int result = 0;
  std::thread client([&] { result = utility::LinkCmsServer(kA, kA); });
  // Waiting for the silent event, not just starting the thread, ensures that the request was
  // received and left unanswered before the cancel.
  ASSERT_FALSE(sim.events.WaitFor({"EV cloud-silent ", "kind=cms"}, 3000).empty());
  utility::CancelCloudRequests();
  client.join();
  EXPECT_EQ(result, utility::kCmsNoAnswer);
  // One request shows that the cancel ends the remaining retries as well as the current wait.
  EXPECT_EQ(sim.Requests("cms", kA), 1u);
}

}  // namespace
