// Clients that are slow, idle, trickling, flooding, not reading or of another user, against
// the server while a well-behaved client fetches: none of them holds up the others, and
// none of them gets or takes a segment that is not its own.
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer/PeerOwner.h"
#include "ServerFixture.h"

namespace {

using namespace httptest;

// What a hostile client does once connected.
enum class Hostile { Idle, HalfLine, HalfHeaders, NotReading };

// The name goes into SCOPED_TRACE, so a failed check says which behaviour it belongs to; the kind
// selects what Open sends.
struct HoldUpCase {
  const char* name;
  Hostile kind;
};

class HostileClientTest : public ServerFixture {
 protected:
  // The base step runs first, since the files go below the fixture's root. This runs anew for each
  // test, so a segment that one test fetched and thereby deleted is back for the next.
  void SetUp() override {
    ServerFixture::SetUp();
    WriteFile(root / "index2.m3u8", "#EXTM3U\n");
    WriteFile(root / "big.bin", std::string(32 << 20, 'B'));  // more than the socket buffers hold
    WriteFile(root / "lumivexa10100.ts", std::string(32 << 20, 'S'));
    WriteFile(root / "small.ts", std::string(1000, 'x'));
  }
  // The lookup that the owner test installs refers to a row of that test's local table, which is
  // gone once the test body returns. It is replaced here, before the base class takes down the
  // rest.
  void TearDown() override {
    httpserver::SetPeerOwnerLookup({});
    ServerFixture::TearDown();
  }
  // Counts log texts, not occurrences: a text that holds the needle twice still adds 1.
  int LogCount(const std::string& needle) {
    int n = 0;
    for (const std::string& text : log.Texts()) n += text.find(needle) != std::string::npos;
    return n;
  }
  // Connects and does what kind says, then holds the connection.
  std::unique_ptr<Client> Open(Hostile kind) {
    // The caller owns the client and so decides how long the connection is held. The check below
    // is an EXPECT because a gtest ASSERT can only be used in a function returning void.
    auto c = std::make_unique<Client>(port);
    EXPECT_TRUE(c->connected);
    switch (kind) {
      case Hostile::Idle:
        break;
      case Hostile::HalfLine:
        // There is no line end, so the server has to go on waiting for the rest of the request
        // line.
        c->Send("GET /index2.m3");
        break;
      case Hostile::HalfHeaders:
        // The request line and a header are whole, but the empty line that closes the block never
        // comes.
        c->Send("GET /index2.m3u8 HTTP/1.1\r\nHost: x\r\n");
        break;
      case Hostile::NotReading:
        // Nobody reads the answer, so once the socket buffers are full the server cannot send the
        // rest of the 32 MiB.
        c->Send("GET /big.bin HTTP/1.1\r\n\r\n");
        break;
    }
    return c;
  }
};

TEST_F(HostileClientTest, NoClientHoldsUpAnother) {
  // Waits far longer than the test runs: a server that served one client after another
  // would never come to the well-behaved one.
  settings.readTimeoutMs = 600000;
  settings.sendTimeoutMs = 600000;
  Start();
  const HoldUpCase cases[] = {
      {"idle", Hostile::Idle},
      {"half a request line", Hostile::HalfLine},
      {"half a header block", Hostile::HalfHeaders},
      {"a large file never read", Hostile::NotReading},
  };
  for (const HoldUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Client>> hostile;
    // The vector keeps all eight connections open while the well-behaved client makes its request.
    for (int i = 0; i < 8; ++i) hostile.push_back(Open(c.kind));
    // Without this wait the request below could be served before the large transfers had even
    // begun, and the round would show nothing.
    if (c.kind == Hostile::NotReading) {
      ASSERT_TRUE(WaitFor([&] { return LogCount("c+b: ") >= 8; })) << "every transfer under way";
    }
    const Response r = Get("GET /index2.m3u8 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body, "#EXTM3U\n");
    // Readable(0) looks without waiting, and a closed connection would count as readable too, so
    // this shows the server has neither answered nor dropped them. The unread transfers are left
    // out because they do have bytes waiting.
    if (c.kind != Hostile::NotReading) {
      for (auto& h : hostile) EXPECT_FALSE(h->Readable(0)) << "still waiting for its request";
    }
    log.Clear();
  }
}

TEST_F(HostileClientTest, ATricklingRequestGetsOneDeadlineNotOnePerByte) {
  // About 15 bytes fit into these 300 ms at one every 20 ms. If each byte started the time afresh,
  // all 1000 rounds, some 20 s, would pass without the connection being closed.
  settings.readTimeoutMs = 300;
  Start();
  Client trickler(port);
  ASSERT_TRUE(trickler.connected);
  // A byte every 20 ms, never a line end: each byte comes well within 300 ms of the last.
  bool closed = false;
  for (int i = 0; i < 1000 && !closed; ++i) {
    if (!trickler.Send("G")) break;
    // This is both the pause between two bytes and the check for the end: a request line that
    // never ends gets no answer, so becoming readable means the server has closed.
    closed = trickler.Readable(20);
  }
  EXPECT_TRUE(closed) << "the server dropped the trickling client";
  char byte;
  // A result of 0 is the end of the stream; an error page would have given 1 here.
  EXPECT_EQ(::recv(trickler.Fd(), &byte, 1, 0), 0) << "without an answer";
  EXPECT_TRUE(log.Contains("--------------------http server recv select time over\n"));
}

TEST_F(HostileClientTest, AHeaderBlockIsBoundedInLinesAndBytes) {
  Start();
  struct Case {
    const char* name;
    std::string headers;
    int code;
  };
  // Builds n header lines whose values are width characters long. For example, lines(8, 1990)
  // gives 8 lines of 5 + 1990 + 2 = 1997 bytes, 15976 in all.
  const auto lines = [](int n, std::size_t width) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "X-" + std::to_string(i) + ": " + std::string(width, 'v') + "\r\n";
    return text;
  };
  // The rows separate the two bounds. With Host added, 99 lines make 100 and pass while 100 make
  // 101 and fail, at little more than 1 KB, so it is the line count that decides. The single line
  // of 20000 characters can only fail on its size.
  const Case cases[] = {
      // The Host line the client adds is one of them.
      {"100 lines", lines(99, 4), 200},
      {"101 lines", lines(100, 4), 400},
      {"many lines", lines(5000, 4), 400},
      {"16000 bytes", lines(8, 1990), 200},
      {"20000 bytes in one line", "X: " + std::string(20000, 'v') + "\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = Get("GET /index2.m3u8 HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(r.code, c.code);
  }
}

TEST_F(HostileClientTest, AClientThatStopsReadingIsDroppedAndTheServerGoesOn) {
  settings.sendTimeoutMs = 300;
  Start();
  Client stalled(port);
  // The client never reads, so the 32 MiB segment gets stuck and the 300 ms for sending run out.
  ASSERT_TRUE(stalled.Send("GET /lumivexa10100.ts HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(WaitFor([&] { return log.Contains("---Send deadline passed, connection dropped"); }));
  EXPECT_FALSE(done.load()) << "the server still runs";
  // A client that merely stalls is not a broken transfer: the state stays clear of it and the run
  // goes on, unlike after a connection reset.
  EXPECT_NE(http.GetHttpServerState(), HTTP_SERVER_TRANSFER_BROKE);
  EXPECT_TRUE(fs::exists(root / "lumivexa10100.ts")) << "a segment not taken whole stays";
  EXPECT_EQ(Get("GET /index2.m3u8 HTTP/1.1\r\n\r\n").code, 200);
}

// The segmenter restarts the server when it sees a broken transfer: another connection's
// send or playlist step, still going on when one transfer broke, must not hide it.
TEST_F(HostileClientTest, ABrokenTransferStaysVisibleUntilTheRunHasEnded) {
  Start();
  httpserver::Set_HttpServer_State(HTTP_SERVER_TRANSFER_BROKE);
  // Both values are ones that other connections may report later; neither may replace the broken
  // state.
  for (int later : {HTTP_SERVER_PLAYLIST_WAITING, HTTP_SERVER_NORMAL}) {
    httpserver::Set_HttpServer_State(later);
    EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_TRANSFER_BROKE);
  }
  // This transfer runs to its end and succeeds, and still must not clear the state that was set
  // before it.
  EXPECT_EQ(Get("GET /small.ts HTTP/1.1\r\n\r\n").code, 200);  // a counted transfer
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_TRANSFER_BROKE);
  Stop();
  Start();  // the next start begins afresh
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_NORMAL);
}

TEST_F(HostileClientTest, ASegmentBeingFetchedWholeCannotBeFetchedTwice) {
  // The first client stops reading while two other requests are served, so its stalled transfer
  // must not run into the send deadline.
  settings.sendTimeoutMs = 600000;
  Start();
  Client first(port);
  ASSERT_TRUE(first.Send("GET /lumivexa10100.ts HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(first.Readable(20000));  // its transfer is under way
  EXPECT_EQ(Get("GET /lumivexa10100.ts HTTP/1.1\r\n\r\n").code, 404);
  // A range still reads it, and leaves it.
  const Response part = Get("GET /lumivexa10100.ts HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n");
  EXPECT_EQ(part.code, 206);
  EXPECT_EQ(part.body, std::string(10, 'S'));
  // Only now is the first transfer drained, which shows that the refused request and the range
  // request did not disturb it.
  const Response whole = ParseResponse(first.ReadAll());
  EXPECT_EQ(whole.code, 200);
  EXPECT_EQ(whole.body.size(), std::size_t{32} << 20);
  // This is checked without a wait, so the server has to delete the segment before it closes the
  // connection.
  EXPECT_FALSE(fs::exists(root / "lumivexa10100.ts"));
}

TEST_F(HostileClientTest, APartialFetchNeverTakesTheSegment) {
  Start();
  // The file has 1000 bytes, offsets 0 to 999. Four of these ranges reach the last byte but not
  // the first, and 0-998 misses only the last. Reaching the end is therefore not enough to delete
  // the segment; the range has to cover all of it.
  const char* ranges[] = {"bytes=999-", "bytes=999-999", "bytes=1-", "bytes=0-998", "bytes=500-999"};
  for (const char* range : ranges) {
    SCOPED_TRACE(range);
    const Response r = Get(std::string("GET /small.ts HTTP/1.1\r\nRange: ") + range + "\r\n\r\n");
    EXPECT_EQ(r.code, 206);
    EXPECT_TRUE(fs::exists(root / "small.ts"));
  }
  EXPECT_EQ(Get("GET /small.ts HTTP/1.1\r\nRange: bytes=0-999\r\n\r\n").body.size(), 1000u);
  EXPECT_FALSE(fs::exists(root / "small.ts")) << "the whole of it was sent";
}

TEST_F(HostileClientTest, AnotherUsersClientGetsForbiddenAndTakesNothing) {
  struct Case {
    const char* name;
    // An empty optional stands for a lookup that found no owner, which must be refused just like a
    // foreign uid.
    std::optional<uid_t> owner;
    int code;
  };
  const Case owners[] = {
      {"another uid", ::geteuid() + 1, 403},
      {"owner unknown", std::nullopt, 403},
      {"the server's own uid", ::geteuid(), 200},
  };
  Start();
  for (const Case& o : owners) {
    SCOPED_TRACE(o.name);
    // The lambda refers to the current row, and the next round replaces it before moving on to its
    // own requests.
    httpserver::SetPeerOwnerLookup([&o](const sockaddr_in&, const sockaddr_in&) { return o.owner; });
    for (const char* url : {"/index2.m3u8", "/small.ts", "/index.m3u8", "/"}) {
      SCOPED_TRACE(url);
      // The row with the server's own uid really fetches the segment and so deletes it; writing it
      // again gives every request the same start.
      WriteFile(root / "small.ts", std::string(1000, 'x'));
      const Response r = Get(std::string("GET ") + url + " HTTP/1.1\r\n\r\n");
      if (o.code == 403) {
        EXPECT_EQ(r.code, 403);
        EXPECT_EQ(r.body.find("#EXTM3U"), std::string::npos);
        EXPECT_TRUE(fs::exists(root / "small.ts"));
        EXPECT_TRUE(log.Contains("----Refused \"127.0.0.1:"));
      } else {
        // The URLs lead to different answers, a listing for instance being 201, so an admitted
        // client is only checked for not being refused.
        EXPECT_NE(r.code, 403);
      }
    }
    // Otherwise the row with the unknown owner could pass on a refusal logged for the other uid.
    log.Clear();
  }
}

// The kernel's answer: a client running as "nobody" is refused, the test's own is served.
TEST_F(HostileClientTest, TheKernelTellsTheOwnerOfARealClient) {
  Start();
  EXPECT_EQ(Get("GET /index2.m3u8 HTTP/1.1\r\n\r\n").code, 200);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child gives up its groups before its user id, because after setresuid it no longer has the
  // right to change them. Each failing step has its own exit code from 2 to 5, which shows up in
  // the parent's WEXITSTATUS check.
  if (child == 0) {
    // Only system calls from here on: the test process has other threads.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    const char request[] = "GET /index2.m3u8 HTTP/1.1\r\n\r\n";
    if (::send(s, request, sizeof request - 1, 0) != static_cast<ssize_t>(sizeof request - 1)) ::_exit(4);
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) {
      if (::write(out[1], buffer, static_cast<std::size_t>(n)) != n) ::_exit(5);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent's copy of the write end has just been closed; were it still open, the read loop
  // would never see the end of the data after the child exits.
  std::string raw;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  // The child is waited for only after the pipe is drained, so it cannot be stuck writing to a
  // full pipe meanwhile.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ParseResponse(raw).code, 403) << raw;
  EXPECT_TRUE(log.Contains("its socket belongs to uid 65534"));
}

TEST(PeerOwnerTable, FindsTheOwnerOfTheClientsEndInProcNetTcp) {
  // 127.0.0.1:40000 -> 127.0.0.1:8080, owned by 1000; the server's end owned by 0.
  const std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
      "   1: 0100007F:1F90 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
      "   2: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n"
      "   3: garbage\n";
  sockaddr_in peer{}, local{};
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(40000);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(8080);
  EXPECT_EQ(httpserver::FindOwnerInProcNetTcp(text, peer, local), std::optional<uid_t>(1000));
  // No row has port 40001, so this lookup has to get past every line, the heading and the garbage
  // included, before it can say that there is no owner.
  peer.sin_port = htons(40001);
  EXPECT_EQ(httpserver::FindOwnerInProcNetTcp(text, peer, local), std::nullopt);
  EXPECT_EQ(httpserver::FindOwnerInProcNetTcp("", peer, local), std::nullopt);
}

}  // namespace
