// The simulated cloud servers seen with raw datagrams: the relay lookup servers' two-
// message answer and its acknowledgement, per-server scripts changed at run time, and
// the program's READY line and stdin commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>

#include "tests/component/utility/CloudFixture.h"

namespace {

using namespace cloudtest;
using Bytes = std::vector<std::uint8_t>;

// A client datagram socket on 127.0.0.1 with a receive that remembers the sender.
class Udp {
 public:
  // sin_port stays 0, so the system picks a free port. EXPECT is used because ASSERT returns a
  // value-less return, which a constructor can't use in Google Test.
  Udp() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Udp() { close(m_fd); }
  // The ip argument lets one socket, and so one source port, talk to several simulated servers on
  // different loopback addresses.
  void SendTo(const Bytes& b, int port, const char* ip = "127.0.0.1") {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &to.sin_addr);
    sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // A timeout and a socket error both give nullopt, while an empty datagram gives an empty vector.
  // fromPort is written only when a datagram was received. The 2048-byte buffer is larger than the
  // messages expected here; longer ones would be cut.
  std::optional<Bytes> Recv(int timeoutMs, int* fromPort = nullptr) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Bytes b(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return b;
  }

 private:
  int m_fd = -1;
};

// The serial number starts at byte 32 and the kind at byte 40, which leaves 8 bytes for the text.
// Kind 0 asks for an address; the acknowledgement below uses the same layout with kind 521.
Bytes LookupQuery(const std::string& sn, std::int32_t kind = 0) {
  Bytes b(128, 0);
  rawbox::PutText(b, 32, sn);
  rawbox::Put32(b, 40, static_cast<std::uint32_t>(kind));
  return b;
}

// A login of 204 bytes: head at 0, type at 4, serial number at 8 and password at 20. The serial
// number therefore has 12 bytes, and the 10 characters used here fit.
Bytes CmsLogin() {
  Bytes b(204, 0);
  rawbox::Put32(b, 0, 0x00DD8808);
  rawbox::Put32(b, 4, 0x00DF8006);
  rawbox::PutText(b, 8, "qzG0012345");
  rawbox::PutText(b, 20, "123456");
  return b;
}

// Reads the same offset that LookupQuery writes, as a signed value so that it compares directly
// with the expected kinds.
std::int32_t Kind(const Bytes& b) { return static_cast<std::int32_t>(rawbox::Get32(b, 40)); }

TEST(CloudServersTest, TheLookupServerAnswersWaitThenTheAddressAndHearsTheAcknowledgement) {
  for (const char* from : {"relay", "peer"}) {
    SCOPED_TRACE(from);
    // "relay" has the address message sent from the lookup port itself, "peer" from a different
    // port. The delay separates the wait message from the address that follows it.
    CloudSim sim({std::string("lookup-address-from=") + from, "lookup-delay-ms=20", "box-port=7070"});
    Udp client;
    client.SendTo(LookupQuery("qzG001"), sim.Port("lookup"));
    auto wait = client.Recv(2000);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->size(), 128u);
    EXPECT_EQ(Kind(*wait), 2);
    EXPECT_EQ(rawbox::Get32(*wait, 20), 0u);  // no address yet
    int sender = 0;
    auto address = client.Recv(2000, &sender);
    ASSERT_TRUE(address);
    EXPECT_NE(rawbox::Get32(*address, 20), 0u);
    EXPECT_EQ(rawbox::GetText(*address, 0, 20), "127.0.0.1");
    EXPECT_EQ(rawbox::Get32(*address, 24), 7070u);
    EXPECT_EQ(rawbox::GetText(*address, 32, 8), "qzG001");
    // Compares two truth values: the sender must be the lookup port in the relay case and must not
    // be in the peer case.
    EXPECT_EQ(sender == sim.Port("lookup"), std::string(from) == "relay");
    // The acknowledgement goes back to whichever port sent the address, and the role in the event
    // tells which side heard it.
    client.SendTo(LookupQuery("qzG001", 521), sender);
    std::string ack = sim.events.WaitFor({"EV lookup-ack "});
    EXPECT_EQ(rawbox::Field(ack, "role"), std::string(from) == "relay" ? "server" : "peer");
    EXPECT_EQ(rawbox::Field(ack, "sn"), "qzG001");
  }
}

TEST(CloudServersTest, TheLookupServerRefusals) {
  struct Case {
    const char* step;
    const char* sn;
    // The kinds expected in order of arrival; an empty list means that no answer may come.
    std::vector<std::int32_t> kinds;
  };
  // In the first case the script says "found" but the serial number is unknown to the simulator,
  // so the answer is 4 all the same. The other cases use a known number and let the script decide.
  for (const Case& c : {Case{"found", "qzX999", {4}}, Case{"offline", "qzG001", {262}}, Case{"unknown", "qzG001", {4}},
                        Case{"wait-offline", "qzG001", {2, 262}}, Case{"wait-unknown", "qzG001", {2, 4}},
                        Case{"wait", "qzG001", {2}}, Case{"silent", "qzG001", {}}}) {
    SCOPED_TRACE(c.step);
    CloudSim sim({std::string("lookup-query=") + c.step, "lookup-delay-ms=10"});
    Udp client;
    client.SendTo(LookupQuery(c.sn), sim.Port("lookup"));
    for (std::int32_t kind : c.kinds) {
      auto got = client.Recv(2000);
      ASSERT_TRUE(got);
      EXPECT_EQ(Kind(*got), kind);
    }
    // 150 ms is far beyond the 10 ms delay, so a surplus message would show up. For the silent
    // case this is the whole check.
    EXPECT_FALSE(client.Recv(150));
  }
}

TEST(CloudServersTest, ScriptsRunPerServerAndChangeAtRunTime) {
  CloudSim sim({"cms-servers=127.0.0.1,127.0.0.2", "cms-login=127.0.0.2=silent,password"});
  Udp client;
  // Sends one login and returns the type of the reply, or 0 when none comes within 300 ms. Each
  // call uses up one step of the addressed server's script.
  auto ask = [&](const char* ip) {
    client.SendTo(CmsLogin(), sim.Port("cms"), ip);
    auto got = client.Recv(300);
    return got ? static_cast<std::int32_t>(rawbox::Get32(*got, 4)) : 0;
  };
  EXPECT_EQ(ask("127.0.0.1"), 0x00DF800C);
  EXPECT_EQ(ask("127.0.0.2"), 0);           // first step: silent
  EXPECT_EQ(ask("127.0.0.2"), 0x00DF800A);  // then the last step for good
  EXPECT_EQ(ask("127.0.0.2"), 0x00DF800A);
  sim.Control("cloud cms-login expired");
  // The next login is sent only after the event confirms the change, so it can't be answered by
  // the old script.
  ASSERT_FALSE(sim.events.WaitFor({"EV cloud-set ", "key=cms-login"}).empty());
  EXPECT_EQ(ask("127.0.0.1"), 0x00DF80DD);
  EXPECT_EQ(ask("127.0.0.2"), 0x00DF800A);  // its own script still holds
  sim.Control("cloud cms-login nonsense");
  EXPECT_FALSE(sim.events.WaitFor({"EV control-error ", "from=cloud"}).empty());
}

// zarnex-boxsim as a child with pipes on stdin and stdout; killed when it goes.
class BoxProgram {
 public:
  // Close-on-exec keeps the original pipe descriptors out of the new program, while the dup2
  // copies on 0 and 1 survive. If a pipe can't be made, m_pid stays -1 and nothing is started.
  explicit BoxProgram(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      // execv needs a null pointer at the end of the argument list.
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit leaves without running the exit handlers and buffer
      // flushes inherited from the test process.
      _exit(127);
    }
    // The parent drops the child's ends; if it kept the write end of stdout, reading would never
    // report the end after the child exits.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~BoxProgram() {
    // WaitExit sets m_pid to -1 once it has reaped the child, so a process number that may have
    // been reused is not signalled.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_in);
    close(m_out);
  }
  void WriteLine(const std::string& line) {
    std::string text = line + "\n";
    EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next stdout line that starts with prefix, or nullopt after timeoutMs.
  std::optional<std::string> WaitForPrefix(const std::string& prefix, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      // One read can bring several lines, so the buffer is searched before polling again. Lines
      // that don't match are dropped, which means callers must wait for events in the order the
      // program prints them.
      for (size_t nl; (nl = m_buffer.find('\n')) != std::string::npos;) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        if (line.starts_with(prefix)) return line;
      }
      // The remaining time is worked out anew in each round, so unrelated output can't extend the
      // wait beyond timeoutMs.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{m_out, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = read(m_out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      // An incomplete last line stays in the buffer until a later read brings its newline.
      m_buffer.append(buf, static_cast<size_t>(n));
    }
  }
  // The exit status within timeoutMs, or -1.
  int WaitExit(int timeoutMs) {
    // Checks every 10 ms, so 5000 ms allows 500 tries and a timeout below 10 allows none. A child
    // ended by a signal also gives -1.
    for (int i = 0; i < timeoutMs / 10; ++i) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_buffer;
};

// Skips the first word and splits the others at '=', so "READY cms=40123 lookup=40124" gives two
// entries. A word without a number after it makes std::stoi throw.
std::map<std::string, int> ReadyPorts(const std::string& line) {
  std::map<std::string, int> ports;
  std::istringstream in(line);
  std::string word;
  in >> word;
  while (in >> word) ports[word.substr(0, word.find('='))] = std::stoi(word.substr(word.find('=') + 1));
  return ports;
}

TEST(CloudServersTest, TheProgramNamesTheCloudPortsOnlyWhenTheServersRun) {
  // Port 0 lets the system choose, so the test can run beside other copies; the READY line is then
  // the only source of the real numbers.
  const std::vector<std::string> box = {ZARNEX_BOXSIM_BIN, "--rtsp-port", "0",          "--cmd-port", "0",
                                        "--av-port",       "0",           "--lan-port", "0"};
  {
    BoxProgram plain(box);
    auto ready = plain.WaitForPrefix("READY ", 10000);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ReadyPorts(*ready).size(), 4u);
  }
  std::vector<std::string> args = box;
  for (const char* a : {"--cloud", "cms,lookup", "--cms-port", "0", "--lookup-port", "0"}) args.push_back(a);
  BoxProgram withCloud(args);
  auto ready = withCloud.WaitForPrefix("READY ", 10000);
  ASSERT_TRUE(ready);
  auto ports = ReadyPorts(*ready);
  // The four box ports plus the two cloud kinds that were asked for; a kind left out of --cloud
  // must not be listed.
  EXPECT_EQ(ports.size(), 6u);
  ASSERT_TRUE(ports.count("cms") && ports.count("lookup"));
  EXPECT_EQ(ports.count("sbox"), 0u);

  withCloud.WriteLine("cloud cms-login unregistered");
  // The login may go out only when the new script is confirmed, or the default answer could come
  // back instead.
  ASSERT_TRUE(withCloud.WaitForPrefix("EV cloud-set ", 3000));
  Udp client;
  client.SendTo(CmsLogin(), ports["cms"]);
  auto got = client.Recv(2000);
  ASSERT_TRUE(got);
  EXPECT_EQ(rawbox::Get32(*got, 4), 0x00DF800Du);
  ASSERT_TRUE(withCloud.WaitForPrefix("EV cloud-answer ", 3000));
  withCloud.WriteLine("quit");
  // Exit code 0 proves that the program ended by itself on "quit", since a kill would be reported
  // as -1.
  EXPECT_EQ(withCloud.WaitExit(5000), 0);
}

}  // namespace
