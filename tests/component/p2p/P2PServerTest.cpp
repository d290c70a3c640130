// The LAN search and the relay lookup against zarnex-boxsim (run as a child process) and
// against in-test UDP peers for byte-exact answers. Everything stays on loopback: the
// search's broadcast address is pointed at 127.0.0.1, every port is ephemeral and the
// waits are short.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Net/CQD_Net_P2PServer.h"
#include "Net/P2PMessages.h"
#include "tests/support/LogCapture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// zarnex-boxsim on ephemeral loopback ports; killed when the test ends, pass or fail.
class BoxSim {
 public:
  // Starts the child with its stdout on a pipe, waits up to 5 s for the READY line and reads the
  // port numbers from it. The caller's arguments follow the defaults, so a case can pass a second
  // --sn after the first.
  explicit BoxSim(std::vector<std::string> more) {
    std::vector<std::string> args = {ZARNEX_BOXSIM_BIN, "--rtsp-port", "0",    "--cmd-port", "0", "--av-port", "0",
                                     "--lan-port",      "0",           "--sn", "qzG0012345"};
    args.insert(args.end(), more.begin(), more.end());
    int out[2];
    // Both pipe ends close on exec, so the child keeps just the copy that dup2 puts on descriptor
    // 1, which does not inherit the flag.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 2);
      // The pointers lead into the strings of args, which must stay alive and unchanged until
      // execv; execv also needs the closing null pointer.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ZARNEX_BOXSIM_BIN, argv.data());
      // Reached only when execv fails. _exit leaves without running the exit handlers and stdio
      // flushes copied from the test process, and the closed pipe then shows the parent an end of
      // file.
      _exit(127);
    }
    // The parent must drop its write end, or a read would never see the end of file when the child
    // dies and Line would sit out its whole timeout.
    close(out[1]);
    m_out = out[0];
    auto ready = Line(5000);
    EXPECT_TRUE(ready && ready->starts_with("READY ")) << ready.value_or("(no READY line)");
    // Without a READY line the map stays empty, and looking up a port in it then gives 0.
    if (!ready) return;
    // The first word is READY itself; each later one is split at its equals sign, so lan=40001
    // becomes ports["lan"] = 40001. A word without a number after the sign makes std::stoi throw.
    std::istringstream in(*ready);
    std::string word;
    in >> word;
    while (in >> word) ports[word.substr(0, word.find('='))] = std::stoi(word.substr(word.find('=') + 1));
  }
  ~BoxSim() {
    // The guard matters after a failed fork: kill with pid -1 would signal every process the user
    // may signal. waitpid then reaps the child so that no zombie stays behind.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
  }
  BoxSim(const BoxSim&) = delete;
  BoxSim& operator=(const BoxSim&) = delete;

  // The next stdout line, or none after timeoutMs.
  std::optional<std::string> Line(int timeoutMs) {
    // The deadline is fixed once, so a line that arrives in several pieces does not get a fresh
    // timeout for each piece.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      // One read may bring several lines. The buffer is searched first, so the later ones are
      // handed out by the next calls without touching the pipe.
      if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{m_out, POLLIN, 0};
      // The check on left comes before poll because poll takes a negative timeout as a wait
      // without end.
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = read(m_out, buf, sizeof buf);
      // End of file or a read error gives none, and an unfinished last line stays in m_buffer
      // unreported.
      if (n <= 0) return std::nullopt;
      m_buffer.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Every event line that arrives within timeoutMs (the lookup has ended by then).
  std::vector<std::string> Events(int timeoutMs = 300) {
    // The timeout starts anew for each line, so this returns once the output has been quiet for
    // timeoutMs or has ended. The lines are consumed: a second call does not see them again.
    std::vector<std::string> lines;
    while (auto l = Line(timeoutMs)) lines.push_back(*l);
    return lines;
  }

  // Listening ports by the name the READY line gives them; the tests use lan, rtsp and lookup.
  std::map<std::string, int> ports;

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
};

// Counts the lines that contain all the needles as plain substrings, in whatever order they stand
// in the line.
std::size_t CountWith(const std::vector<std::string>& lines, std::initializer_list<std::string> needles) {
  std::size_t n = 0;
  for (const auto& l : lines) {
    bool all = true;
    for (const auto& needle : needles) all = all && l.find(needle) != std::string::npos;
    n += all;
  }
  return n;
}

// A UDP socket bound to 127.0.0.x on an ephemeral port.
class Peer {
 public:
  explicit Peer(const char* address = "127.0.0.1") {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back, so
    // tests running side by side do not collide.
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Peer() { close(m_fd); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The next datagram and its sender, or none after timeoutMs.
  std::optional<Bytes> Recv(int timeoutMs, sockaddr_in* from) {
    pollfd p{m_fd, POLLIN, 0};
    // A timeout of 0 takes just what is already queued, which lets a test drain the socket after
    // the call it checks has returned.
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Bytes b(2048);
    socklen_t len = sizeof *from;
    ssize_t n = recvfrom(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(from), &len);
    // Zero is a valid length here: an empty datagram comes back as an empty Bytes, distinct from
    // the none of a timeout.
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return b;
  }
  template <typename Container>
  void SendTo(const sockaddr_in& to, const Container& bytes) {
    sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  std::uint16_t port = 0;

 private:
  int m_fd = -1;
};

// Settings for loopback with short waits. The two relay servers share one port and differ by
// address, so a test can tell which was asked. A test that uses one half passes 1 as the port of
// the other; what is not set here keeps its default.
CQD_Net_P2PServer::Settings Fast(int lanPort, int relayPort) {
  CQD_Net_P2PServer::Settings s;
  s.lanBroadcastAddress = "127.0.0.1";
  s.lanQueryPort = static_cast<std::uint16_t>(lanPort);
  s.lanBindAddress = "127.0.0.1";
  s.lanReplyPort = 0;
  s.lanWaitMs = 300;
  s.relayServer1 = "127.0.0.1";
  s.relayServer2 = "127.0.0.2";
  s.relayServerPort = static_cast<std::uint16_t>(relayPort);
  s.relayBindAddress = "127.0.0.1";
  s.relayLocalPort = 0;
  s.relayAnswerWaitMs = 300;
  s.relayAddressWaitMs = 150;
  return s;
}

// Reads up to the first null, so the array must hold one within its 32 characters.
std::string Text(const std::array<char, 32>& a) { return std::string(a.data()); }

// --- LAN search ---

TEST(LanSearch, FindsTheBoxAndTakesTheAddressInsideItsAnswer) {
  BoxSim box({"--advertised-ip", "127.0.0.9"});
  testsupport::LogCapture log;
  CQD_Net_P2PServer server(Fast(box.ports["lan"], 1));
  std::array<char, 32> ip{};
  int port = 0;
  ASSERT_TRUE(server.SearchLanDevice("qzG001", ip, port));
  EXPECT_EQ(Text(ip), "127.0.0.9");
  EXPECT_EQ(port, box.ports["rtsp"]);
  EXPECT_TRUE(log.Contains("---SearchLanDevice recv the local box sn back Succeeded, len = 66\n"));
  EXPECT_TRUE(log.Contains("---SearchLanDevice recv the SN:qzG001\n"));
  EXPECT_TRUE(log.Contains("---SearchLanDevice -- the box ip:127.0.0.1\n"));  // the sender
  EXPECT_FALSE(log.Contains("Can not search any box"));
  EXPECT_EQ(CountWith(box.Events(), {"EV lan-query", "answered=1"}), 1u);
}

TEST(LanSearch, SilentNetworkGivesUpAfterTheAttempts) {
  Peer quiet;  // takes the queries and never answers
  testsupport::LogCapture log;
  CQD_Net_P2PServer server(Fast(quiet.port, 1));
  std::array<char, 32> ip{};
  int port = 0;
  EXPECT_FALSE(server.SearchLanDevice("qzG001", ip, port));
  EXPECT_EQ(Text(ip), "");
  auto texts = log.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "---SearchLanDevice local select read timeout\n"), 2);
  EXPECT_EQ(texts.back(), "---SearchLanDevice Can not search any box in LAN, begin WAN verifying...\n");
  sockaddr_in from{};
  int queries = 0;
  // The search has returned, so its queries are already queued on the socket and no wait is
  // needed.
  while (auto q = quiet.Recv(0, &from)) {
    ++queries;
    // The expected query is 16 bytes: a zero, the six characters of the serial number at offsets 1
    // to 6, then zeros up to offset 15.
    Bytes want(16, 0);
    std::copy_n("qzG001", 6, want.begin() + 1);
    EXPECT_EQ(*q, want);
  }
  EXPECT_EQ(queries, 2);
}

// An in-test box answering each query with the next answer of a list (none: silence).
void AnswerQueries(Peer& box, std::vector<std::optional<Bytes>> answers) {
  // Each entry uses up one query, so a second answer goes out only after the search has asked
  // again. Two seconds without a query end the loop, so joining the thread cannot hang when the
  // search stops early.
  for (auto& a : answers) {
    sockaddr_in from{};
    if (!box.Recv(2000, &from)) return;
    if (a) box.SendTo(from, *a);
  }
}

Bytes Answer(const char* sn, const char* ip, int rtsp) {
  p2p::LanAnswer a;
  a.boxType = 3;
  a.sn = sn;
  a.name = "Box";
  a.mac = "02:00:00:00:00:01";
  a.ip = ip;
  a.rtspPort = rtsp;
  a.httpPort = 80;
  auto b = p2p::EncodeLanAnswer(a);
  return Bytes(b.begin(), b.end());
}

Bytes Cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

TEST(LanSearch, AnswersOfOtherBoxesAndBrokenAnswersAreSkipped) {
  struct Case {
    const char* name;
    std::vector<std::optional<Bytes>> answers;
    bool found;
    const char* ip;
    int port;
    const char* log;
  };
  // Sixty-six bytes without a null. The serial number reads as qzG0019, the six characters plus
  // one filler, and still matches; the address stops at 15 nines; the port is four bytes of '9'
  // (0x39), hence 0x39393939.
  Bytes unterminated(66, '9');
  std::copy_n("qzG001", 6, unterminated.begin() + 1);
  std::vector<Case> cases = {
      {"another box first, then ours",
       {Answer("qzK001", "127.0.0.3", 1), Answer("qzG001", "127.0.0.4", 5554)},
       true,
       "127.0.0.4",
       5554,
       "---SearchLanDevice recv local box ID message error!\n"},
      {"only another box",
       {Answer("qzK001", "127.0.0.3", 1), Answer("qzG00", "127.0.0.3", 1)},
       false,
       "",
       0,
       "---SearchLanDevice recv local box ID message error!\n"},
      {"empty datagram, then ours",
       {Bytes{}, Answer("qzG001", "127.0.0.5", 7)},
       true,
       "127.0.0.5",
       7,
       "---SearchLanDevice recv the SN:qzG001\n"},
      {"fields without terminators",
       {unterminated},
       true,
       "999999999999999",
       0x39393939,
       "---SearchLanDevice recv the SN:qzG0019\n"},
      {"cut short after the serial number", {Cut(Answer("qzG001", "127.0.0.6", 9), 8)}, true, "", 0, "len = 8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer box;
    testsupport::LogCapture log;
    CQD_Net_P2PServer server(Fast(box.port, 1));
    // The search blocks this thread, so the box has to answer from another. It must be joined
    // before box and c go out of scope, since it holds references to both.
    std::thread peer([&] { AnswerQueries(box, c.answers); });
    std::array<char, 32> ip{};
    // The filler shows that the search itself writes the address: in the case cut to 8 bytes the
    // text must come back empty, not as leftover '#' characters.
    ip.fill('#');
    int port = 0;
    EXPECT_EQ(server.SearchLanDevice("qzG001", ip, port), c.found);
    peer.join();
    if (c.found) {
      EXPECT_EQ(Text(ip), c.ip);
      EXPECT_EQ(port, c.port);
    }
    EXPECT_TRUE(log.Contains(c.log));
  }
}

// --- relay lookup ---

std::vector<std::string> LookupArgs(std::vector<std::string> more) {
  std::vector<std::string> args = {
      "--cloud",  "lookup",    "--lookup-port", "0",    "--lookup-servers",  "127.0.0.1,127.0.0.2",
      "--box-ip", "127.0.0.9", "--box-port",    "5554", "--lookup-delay-ms", "20"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// In the cases below, result 1 means an address was found, -2 that the box is not online, -3 that
// the serial number is unknown, and -1 that the lookup ended with none of these.
struct RelayCase {
  const char* name;
  std::vector<std::string> args;
  int result;
  const char* log;       // a line the lookup logs
  std::size_t queries1;  // queries relay server 1 and 2 received
  std::size_t queries2;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const RelayCase& c, std::ostream* os) { *os << c.name; }

class RelayLookup : public testing::TestWithParam<RelayCase> {};

TEST_P(RelayLookup, ResultLogAndServersAsked) {
  const RelayCase& c = GetParam();
  BoxSim box(LookupArgs(c.args));
  // A missing port would read as 0 from the map and send the queries nowhere, so the test stops
  // here instead of failing later in a less clear way.
  ASSERT_GT(box.ports["lookup"], 0);
  testsupport::LogCapture log;
  CQD_Net_P2PServer server(Fast(1, box.ports["lookup"]));
  std::array<char, 32> ip{};
  int port = 0;
  EXPECT_EQ(server.ConnectP2PServer("qzG001", ip, port), c.result);
  EXPECT_TRUE(log.Contains(c.log)) << c.log;
  EXPECT_TRUE(log.Contains("++++CQD_Net_P2PServer ConnectP2PServer exit the ThreadID:"));
  auto events = box.Events();
  std::string port1 = "server=127.0.0.1:" + std::to_string(box.ports["lookup"]);
  std::string port2 = "server=127.0.0.2:" + std::to_string(box.ports["lookup"]);
  EXPECT_EQ(CountWith(events, {"EV cloud-request", "kind=lookup", port1, "sn=qzG001"}), c.queries1);
  EXPECT_EQ(CountWith(events, {"EV cloud-request", "kind=lookup", port2, "sn=qzG001"}), c.queries2);
  EXPECT_EQ(CountWith(events, {"EV deviation", "area=lookup"}), 0u);
  if (c.result == 1) {
    EXPECT_EQ(Text(ip), "127.0.0.9");
    EXPECT_EQ(port, 5554);
    // A found address is acknowledged exactly once with 128 bytes; the other results must send no
    // acknowledgement.
    EXPECT_EQ(CountWith(events, {"EV lookup-ack", "len=128", "sn=qzG001"}), 1u);
  } else {
    EXPECT_EQ(Text(ip), "");
    EXPECT_EQ(CountWith(events, {"EV lookup-ack"}), 0u);
  }
}

// The query counts follow from three attempts per server. With server 1 silent, attempts 1 to 3 go
// there and attempt 4 reaches server 2, giving 3 and 1. With both silent, 3 + 3 are used up and
// the log reports failure at nCount = 7. A refusal or an unknown kind ends the lookup after one
// query.
INSTANTIATE_TEST_SUITE_P(
    Answers, RelayLookup,
    testing::Values(
        RelayCase{"found", {}, 1, "---------Connect server1 nCount=1 ip1:127.0.0.1", 1, 0},
        RelayCase{"found_from_the_box", {"--lookup-address-from", "peer"}, 1, "exit the ThreadID:", 1, 0},
        RelayCase{"not_online", {"--lookup-query", "offline"}, -2, "------box no online2---\n", 1, 0},
        RelayCase{"unknown_sn", {"--lookup-query", "unknown"}, -3, "------box sn error1---\n", 1, 0},
        RelayCase{"other_box_sn_unknown", {"--sn", "qzK0012345"}, -3, "------box sn error1---\n", 1, 0},
        RelayCase{"wait_then_not_online", {"--lookup-query", "wait-offline"}, -2, "------box no online1---\n", 1, 0},
        RelayCase{"wait_then_unknown", {"--lookup-query", "wait-unknown"}, -3, "------box sn error1---\n", 1, 0},
        RelayCase{"other_kind", {"--lookup-query", "7"}, -1, "exit the ThreadID:", 1, 0},
        RelayCase{"silent", {"--lookup-query", "silent"}, -1, "----------nCount = 7 Connect p2p server failed\n", 3, 3},
        RelayCase{"wait_forever", {"--lookup-query", "wait"}, -1, "------select2 <= 0--------\n", 3, 3},
        RelayCase{"address_for_another_sn",
                  {"--lookup-query", "other-sn"},
                  -1,
                  "----------nCount = 7 Connect p2p server failed\n",
                  3,
                  3},
        RelayCase{"server1_silent",
                  {"--lookup-query", "127.0.0.1=silent"},
                  1,
                  "---------Connect server2 nCount=4 ip2:127.0.0.2",
                  3,
                  1}),
    [](const testing::TestParamInfo<RelayCase>& test) { return std::string(test.param.name); });

// An in-test relay: answers the query through `server` with the given datagrams, each
// from the socket named by its index (0 the server, 1 a second socket at 127.0.0.1).
struct Scripted {
  int from;
  Bytes bytes;
};

// Learns the client's address from its first query, then sends the whole script back to back. The
// caller may read ack only after joining the thread that runs this.
void RunRelay(Peer& server, Peer& other, std::vector<Scripted> script, std::optional<Bytes>* ack) {
  sockaddr_in client{};
  if (!server.Recv(3000, &client)) return;
  for (const auto& s : script) (s.from == 0 ? server : other).SendTo(client, s.bytes);
  sockaddr_in from{};
  // Waits up to 500 ms on each socket and keeps the last datagram found. A repeated query would
  // land here too, so an empty ack also means that the lookup did not ask again in that time.
  for (Peer* p : {&server, &other}) {
    if (auto a = p->Recv(500, &from)) *ack = a;
  }
}

Bytes Relay(p2p::RelayMessage m) {
  auto b = p2p::EncodeRelayMessage(m);
  return Bytes(b.begin(), b.end());
}

TEST(RelayLookupPeer, RefusalsCountOnlyFromTheServerAskedTheAddressFromAnyone) {
  // A stranger's "not online" before the relay's own answer is dropped.
  {
    Peer relay, stranger;
    testsupport::LogCapture log;
    CQD_Net_P2PServer lookup(Fast(1, relay.port));
    std::optional<Bytes> ack;
    std::thread t([&] {
      RunRelay(relay, stranger,
               {{1, Relay({"", 0, 0, "qzG001", p2p::RELAY_NOT_ONLINE})},
                {0, Relay({"", 0, 0, "qzG001", p2p::RELAY_SN_UNKNOWN})}},
               &ack);
    });
    std::array<char, 32> ip{};
    int port = 0;
    EXPECT_EQ(lookup.ConnectP2PServer("qzG001", ip, port), -3);
    t.join();
    EXPECT_TRUE(log.Contains("not the relay server asked"));
  }
  // After "wait": a stranger's refusal is ignored, the address message is taken from
  // its sender, the acknowledgement goes back there, and the address is bounded.
  {
    Peer relay, boxSide;
    testsupport::LogCapture log;
    CQD_Net_P2PServer lookup(Fast(1, relay.port));
    std::optional<Bytes> ack;
    Bytes address = Relay({"", 1, 5555, "qzG001", 2});
    std::fill_n(address.begin(), 20, '7');  // no terminator in the address field
    std::thread t([&] {
      RunRelay(relay, boxSide,
               {{0, Relay({"", 0, 0, "qzG001", p2p::RELAY_WAIT})},
                {1, Relay({"", 0, 0, "qzG001", p2p::RELAY_NOT_ONLINE})},
                {1, address}},
               &ack);
    });
    std::array<char, 32> ip{};
    ip.fill('#');
    int port = 0;
    EXPECT_EQ(lookup.ConnectP2PServer("qzG001", ip, port), 1);
    t.join();
    // Twenty sevens were sent without a terminator, and nineteen come back followed by a null.
    EXPECT_EQ(Text(ip), std::string(19, '7'));
    EXPECT_EQ(port, 5555);
    ASSERT_TRUE(ack);
    auto want = p2p::RelayRequest("qzG001", p2p::RELAY_ACK);
    EXPECT_EQ(*ack, Bytes(want.begin(), want.end()));
  }
}

TEST(RelayLookupPeer, TruncatedAnswersAreReadWithinTheirBytes) {
  struct Case {
    const char* name;
    Bytes answer;
    int result;
  };
  Bytes offline = Relay({"", 0, 0, "qzG001", p2p::RELAY_NOT_ONLINE});
  Bytes oversized = offline;
  // The filler after the genuine message must not change the result, which stays -2 as for the
  // message alone.
  oversized.resize(1000, 0xEE);
  // The first 44 bytes are enough to read the kind. Cut at 41, part of the kind is lost, so the
  // value no longer means "not online" and the result is -1, as for any unknown kind.
  std::vector<Case> cases = {
      {"kind present", Cut(offline, 44), -2},
      {"cut inside the kind", Cut(offline, 41), -1},  // reads as kind 6
      {"empty", Bytes{}, -1},
      {"oversized", oversized, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer relay, other;
    testsupport::LogCapture log;
    CQD_Net_P2PServer lookup(Fast(1, relay.port));
    std::optional<Bytes> ack;
    std::thread t([&] { RunRelay(relay, other, {{0, c.answer}}, &ack); });
    std::array<char, 32> ip{};
    int port = 0;
    EXPECT_EQ(lookup.ConnectP2PServer("qzG001", ip, port), c.result);
    t.join();
    EXPECT_FALSE(ack);
  }
}

TEST(RelayLookupPeer, BusyLocalPortFailsAtBindAndCancelCutsTheWaitShort) {
  Peer taken;
  testsupport::LogCapture log;
  auto s = Fast(1, 1);
  // The peer already holds this port on the same loopback address, so the lookup's bind fails and
  // it ends before it asks a server.
  s.relayLocalPort = taken.port;
  CQD_Net_P2PServer busy(s);
  std::array<char, 32> ip{};
  int port = 0;
  EXPECT_EQ(busy.ConnectP2PServer("qzG001", ip, port), -1);
  EXPECT_TRUE(log.Contains("P2P Thread bind socket failed"));
  EXPECT_FALSE(log.Contains("Connect server1"));

  Peer quiet;
  auto slow = Fast(quiet.port, quiet.port);
  // With a wait of 60 s, finishing in under 30 s shows that Cancel ended it and not the timeout.
  // Should no query arrive, the canceller still cancels after 5 s.
  slow.relayAnswerWaitMs = 60000;
  CQD_Net_P2PServer lookup(slow);
  std::thread canceller([&] {
    sockaddr_in from{};
    quiet.Recv(5000, &from);  // the lookup is waiting once its query has arrived
    lookup.Cancel();
  });
  auto start = Clock::now();
  EXPECT_EQ(lookup.ConnectP2PServer("qzG001", ip, port), -1);
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  // Cancelling is not undone by the end of the call it interrupted: a later search on the same
  // object fails as well.
  EXPECT_FALSE(lookup.SearchLanDevice("qzG001", ip, port));  // stays cancelled
}

}  // namespace
