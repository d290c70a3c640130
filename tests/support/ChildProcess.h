#pragma once
// A child process with pipes on its standard streams, for tests that run the programs:
// lines of its standard output are collected by a thread and waited for with a deadline;
// the child is killed when the object goes, pass or fail.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Deadline.h"

namespace testsupport {

class ChildProcess {
 public:
  // env: NAME=VALUE entries set in the child on top of the test's environment.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    // A child that has ended must not take the test down with it when written to.
    signal(SIGPIPE, SIG_IGN);
    // The child's argument and environment lists are made before the fork: the child
    // of a threaded process may only exec.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& extra : env) replaced = replaced || extra.rfind(name, 0) == 0;
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    m_stdin = in[1];
    m_outReader = std::thread([this, fd = out[0]] { Drain(fd, m_outLines, m_outText); });
    m_errReader = std::thread([this, fd = err[0]] { Drain(fd, m_errLines, m_errText); });
  }
  ~ChildProcess() {
    Kill();
    CloseStdin();
    if (m_outReader.joinable()) m_outReader.join();
    if (m_errReader.joinable()) m_errReader.join();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  void WriteLine(const std::string& line) {
    std::string text = line + "\n";
    if (m_stdin >= 0) {
      [[maybe_unused]] ssize_t n = write(m_stdin, text.data(), text.size());
    }
  }
  // Asks a program that reads commands to quit, and waits up to timeoutMs for its end.
  void Quit(int timeoutMs) {
    WriteLine("quit");
    WaitExit(timeoutMs);
  }
  void CloseStdin() {
    if (m_stdin >= 0) close(m_stdin);
    m_stdin = -1;
  }

  // The first stdout line (from index `from` on) that pred accepts, within the timeout.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& pred, int timeoutMs,
                                         std::size_t from = 0) {
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    auto seen = [&] {
      for (std::size_t i = from; i < m_outLines.size(); ++i) {
        if (pred(m_outLines[i])) {
          found = m_outLines[i];
          return true;
        }
      }
      return m_outClosed;
    };
    Deadline deadline(timeoutMs);
    while (!seen() && !deadline.Passed()) m_changed.wait_for(lock, deadline.Step());
    return found;
  }
  std::optional<std::string> WaitForPrefix(const std::string& prefix, int timeoutMs, std::size_t from = 0) {
    return WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeoutMs, from);
  }
  // The first stdout line (from index `from` on) that holds every one of needles.
  std::optional<std::string> WaitForAll(const std::vector<std::string>& needles, int timeoutMs, std::size_t from = 0) {
    return WaitForLine(
        [&](const std::string& l) {
          for (const auto& n : needles) {
            if (l.find(n) == std::string::npos) return false;
          }
          return true;
        },
        timeoutMs, from);
  }

  // Waits until n stdout lines start with prefix.
  bool WaitForCount(const std::string& prefix, std::size_t n, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto count = [&] {
      std::size_t c = 0;
      for (const auto& l : m_outLines) c += l.rfind(prefix, 0) == 0;
      return c;
    };
    Deadline deadline(timeoutMs);
    while (count() < n && !m_outClosed && !deadline.Passed()) m_changed.wait_for(lock, deadline.Step());
    return count() >= n;
  }

  std::vector<std::string> OutLines() {
    std::lock_guard lock(m_mutex);
    return m_outLines;
  }
  // How many stdout lines so far are exactly line.
  int CountLine(const std::string& line) {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_outLines.begin(), m_outLines.end(), line));
  }
  // How many stdout lines so far hold needle.
  int CountContaining(const std::string& needle) {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_outLines.begin(), m_outLines.end(),
                                          [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
  }
  std::string ErrText() {
    std::lock_guard lock(m_mutex);
    return m_errText;
  }
  std::string OutText() {
    std::lock_guard lock(m_mutex);
    return m_outText;
  }

  // The exit status, once the child has ended within the timeout; -1 for a signal.
  std::optional<int> WaitExit(int timeoutMs) {
    if (m_status) return m_status;
    Deadline deadline(timeoutMs, std::chrono::milliseconds(10));
    while (m_pid > 0) {
      int status = 0;
      pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Everything it wrote is in once its pipes have closed.
        if (m_outReader.joinable()) m_outReader.join();
        if (m_errReader.joinable()) m_errReader.join();
        return m_status;
      }
      if (deadline.Passed()) return std::nullopt;
      std::this_thread::sleep_for(deadline.Step());
    }
    return m_status;
  }

  // Sends sig to the child while it runs.
  void Signal(int sig) {
    if (m_pid > 0) kill(m_pid, sig);
  }

  void Kill() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      int status = 0;
      waitpid(m_pid, &status, 0);
      m_pid = -1;
    }
  }

 private:
  void Drain(int fd, std::vector<std::string>& lines, std::string& text) {
    std::string partial;
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(m_mutex);
      text.append(buf, static_cast<std::size_t>(n));
      partial.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
        lines.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
      m_changed.notify_all();
    }
    close(fd);
    std::lock_guard lock(m_mutex);
    if (&lines == &m_outLines) m_outClosed = true;
    m_changed.notify_all();
  }

  pid_t m_pid = -1;
  int m_stdin = -1;
  std::optional<int> m_status;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_outLines, m_errLines;
  std::string m_outText, m_errText;
  bool m_outClosed = false;
  std::thread m_outReader, m_errReader;
};

// A shell command's standard output and error; a failed command's text ends with its
// exit status.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* f = popen((command + " 2>&1").c_str(), "r");
  if (!f) return "popen failed";
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int status = pclose(f);
  return status == 0 ? out : out + "\n(exit " + std::to_string(status) + ")";
}

}  // namespace testsupport
