// The zarnex-boxsim program as other tests use it: command line, the READY line, event
// lines on stdout, control commands on stdin and on the control socket, and its ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/component/boxsim/RawBoxClient.h"

namespace {

using rawbox::Socket;

// Starts the simulator binary as a child process with pipes on its three standard streams and
// checks it purely from outside. A test builds its arguments with With, reads the READY line
// first, takes the ports from it through ReadyPorts, and then follows the event lines on stdout.
// Line and WaitFor share one buffer and use up what they read, so events have to be awaited in the
// order they are printed. Wait collects the exit status and tells the destructor whether there is
// still a child to kill.
class BoxProcess {
 public:
  explicit BoxProcess(std::vector<std::string> args) {
    int in[2];
    int out[2];
    int err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own stdin, it would never see end of input. The copies made by dup2 do not
    // carry the flag, so streams 0 to 2 survive execv.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv{const_cast<char*>(ZARNEX_BOXSIM_BIN)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ZARNEX_BOXSIM_BIN, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process.
      _exit(127);
    }
    // With the child's ends closed here, reading its output reports end of file once the child is
    // gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
  }
  ~BoxProcess() {
    // A child that Wait has already collected must not be signalled, since its process ID may have
    // been reused. The waitpid after SIGKILL leaves no zombie behind.
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    CloseStdin();
    close(m_out);
    close(m_err);
  }

  void Write(const std::string& text) {
    EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseStdin() {
    if (m_in >= 0) close(m_in);
    // Marks the pipe as closed, so the destructor's second call does nothing.
    m_in = -1;
  }
  // The next stdout line (without its newline), or nullopt after timeoutMs.
  std::optional<std::string> Line(int timeoutMs = 3000) {
    // One deadline covers all reads for this line, however many pieces it arrives in.
    auto deadline = rawbox::Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      // A single read may bring several lines; the rest stays in m_buffer for later calls, which
      // are then served without touching the pipe.
      size_t nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - rawbox::Clock::now()).count());
      pollfd p{m_out, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = read(m_out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      m_buffer.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads lines until one contains needle; returns it (empty on timeout).
  std::string WaitFor(const std::string& needle, int timeoutMs = 3000) {
    // The timeout applies to each line anew, so a chatty child can make the total wait longer than
    // timeoutMs.
    while (auto line = Line(timeoutMs)) {
      if (line->find(needle) != std::string::npos) return *line;
    }
    return "";
  }
  // Waits for the exit; returns the exit status (-1 on timeout or a signal).
  int Wait(int timeoutMs = 5000) {
    // Polls about every 10 ms without blocking, so Wait(300) makes 30 attempts before it returns
    // -1.
    for (int i = 0; i < timeoutMs / 10; ++i) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }
  std::string Stderr() {
    std::string text;
    char buf[4096];
    pollfd p{m_err, POLLIN, 0};
    // Stops at end of file or after 100 ms of silence, so it also returns while the child still
    // runs.
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(m_err, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_err = -1;
  bool m_exited = false;
  std::string m_buffer;
};

std::map<std::string, int> ReadyPorts(const std::string& line) {
  std::map<std::string, int> ports;
  std::istringstream in(line);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "READY");
  while (in >> word) ports[word.substr(0, word.find('='))] = std::stoi(word.substr(word.find('=') + 1));
  return ports;
}

// Port 0 lets the system pick free ports, so runs do not collide; the READY line tells which ones
// were chosen.
const std::vector<std::string> kEphemeral = {"--rtsp-port", "0", "--cmd-port", "0",
                                             "--av-port",   "0", "--lan-port", "0"};

std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> args = kEphemeral;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(BoxSimProcess, ReadyLineEventsAndControl) {
  // The process ID in the name keeps test processes running side by side from sharing a socket
  // file.
  auto sock = std::filesystem::temp_directory_path() / ("zarnex-boxsim-" + std::to_string(getpid()) + ".sock");
  BoxProcess box(With({"--control-socket", sock.string(), "--sn", "qzV1112223"}));
  auto ready = box.Line();
  ASSERT_TRUE(ready);
  auto ports = ReadyPorts(*ready);
  ASSERT_EQ(ports.size(), 4u) << *ready;
  for (const auto& [name, port] : ports) EXPECT_GT(port, 0) << name;

  auto rtsp = Socket::Connect(ports["rtsp"]);
  ASSERT_TRUE(rtsp);
  rtsp->Rtsp("DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
  std::string raw = box.WaitFor("EV rtsp-raw");
  EXPECT_EQ(rawbox::Field(raw, "text"),
            "DESCRIBE rtsp://127.0.0.1/jp2.mp4 RTSP/1.0\\r\\nCSeq: 1\\r\\nAccept: application/sdp\\r\\n\\r\\n");
  EXPECT_FALSE(box.WaitFor("DESCRIBE without User-Agent").empty());

  // The control socket answers each line.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the array holds leaves the final zero of the cleared structure as
  // terminator.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Socket control(fd);
  control.Send(std::string("status\nno such thing\n"));
  std::string replies;
  // The two replies may arrive in pieces or together, so reading goes on until two newlines are in
  // or 20 tries are used up.
  for (int i = 0; i < 20 && std::count(replies.begin(), replies.end(), '\n') < 2; ++i) {
    auto b = control.RecvSome(200);
    replies.append(b.begin(), b.end());
  }
  EXPECT_TRUE(replies.starts_with("OK\nERR ")) << replies;
  EXPECT_FALSE(box.WaitFor("EV status").empty());

  box.Write("fault stall-av\n");
  EXPECT_FALSE(box.WaitFor("EV fault").empty());
  box.Write("quit\n");
  EXPECT_FALSE(box.WaitFor("EV quit").empty());
  EXPECT_EQ(box.Wait(), 0);
  // An orderly quit has to remove the socket file as well.
  EXPECT_FALSE(std::filesystem::exists(sock));
}

TEST(BoxSimProcess, EndsOnSignalsAndOnEndOfInputOnlyWhenAsked) {
  {
    BoxProcess box(kEphemeral);
    ASSERT_TRUE(box.Line());
    box.CloseStdin();  // keeps running by default
    // Here -1 is the wanted result: the child is still running after about 300 ms without stdin.
    EXPECT_EQ(box.Wait(300), -1);
    kill(box.Pid(), SIGTERM);
    EXPECT_FALSE(box.WaitFor("EV signal").empty());
    EXPECT_EQ(box.Wait(), 0);
  }
  {
    BoxProcess box(With({"--exit-on-eof"}));
    ASSERT_TRUE(box.Line());
    box.CloseStdin();
    EXPECT_EQ(box.Wait(), 0);
  }
  {
    BoxProcess box(kEphemeral);
    // Waiting for READY ensures that startup is finished before the signal is sent.
    ASSERT_TRUE(box.Line());
    kill(box.Pid(), SIGINT);
    EXPECT_EQ(box.Wait(), 0);
  }
}

TEST(BoxSimProcess, RefusesUnsafeSettings) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bind", "192.0.2.1"}, "not a loopback address"},
      {{"--password", "secret"}, "password-file"},
      {{"--fault", "explode"}, "unknown fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    BoxProcess box(With(c.args));
    // Refused settings end the program with status 2, distinct from the 127 of a failed execv. Its
    // message stays in the pipe and can be read after the exit.
    EXPECT_EQ(box.Wait(), 2);
    std::string err = box.Stderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << "the password is never echoed";
  }
}

}  // namespace
