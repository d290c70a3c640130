// zarnex-boxsim: the simulated box as a process. Prints "READY ..." once bound, then one
// "EV ..." line per event on stdout; takes control commands on stdin (and on the
// control socket when one is given); ends on "quit", SIGINT, SIGTERM, or the end of
// stdin with --exit-on-eof.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "tools/boxsim/BoxSimulator.h"
#include "tools/boxsim/CloudServers.h"

int main(int argc, char** argv) {
  boxsim::BoxConfig config;
  std::string error;
  bool help = false;
  bool version = false;
  if (!boxsim::ParseCommandLine(config, argc, argv, &error, &help, &version)) {
    std::fprintf(stderr, "zarnex-boxsim: %s\n%s", error.c_str(), boxsim::UsageText().c_str());
    return 2;
  }
  if (help) {
    std::fputs(boxsim::UsageText().c_str(), stdout);
    return 0;
  }
  if (version) {
    std::printf("zarnex-boxsim %s\n", ZARNEX_VERSION);
    return 0;
  }
  if (!boxsim::FinalizeConfig(config, &error)) {
    std::fprintf(stderr, "zarnex-boxsim: %s\n", error.c_str());
    return 2;
  }

  // Signals are read from a descriptor; every thread started later inherits the mask.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int sigfd = signalfd(-1, &mask, SFD_CLOEXEC);

  std::mutex outMutex;
  auto sink = [&outMutex](const std::string& line) {
    std::lock_guard lock(outMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  // The cloud servers bind first, so that the READY line can name their ports too.
  boxsim::CloudServers cloud(config, sink);
  if (cloud.Enabled() && !cloud.Bind(&error)) {
    std::fprintf(stderr, "zarnex-boxsim: %s\n", error.c_str());
    return 1;
  }
  auto boxSink = [&sink, &cloud](const std::string& line) {
    sink(line.starts_with("READY ") ? line + cloud.ReadySuffix() : line);
  };
  boxsim::BoxSimulator sim(config, boxSink);
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "zarnex-boxsim: %s\n", error.c_str());
    return 1;
  }
  if (cloud.Enabled()) cloud.Start(sim.Ports().rtsp);
  // Lines for the cloud servers start with "cloud"; every other line is the box's (and
  // so are cloud lines when no cloud server runs: the box reports them as unknown).
  auto control = [&](const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    if (cloud.Enabled() && first != std::string::npos && line.compare(first, 5, "cloud") == 0 &&
        (line.size() == first + 5 || line[first + 5] == ' ' || line[first + 5] == '\t')) {
      cloud.Control(line);
    } else {
      sim.Control(line, {}, "stdin");
    }
  };

  bool stdinOpen = true;
  std::string pending;
  while (true) {
    pollfd fds[3] = {{sim.StoppedFd(), POLLIN, 0}, {sigfd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents) {
      signalfd_siginfo info{};
      if (read(sigfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        sink(boxsim::Event("signal").Raw("name", info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM").Line());
      }
      break;
    }
    if (fds[2].revents) {
      char buf[4096];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        stdinOpen = false;
        if (!pending.empty()) control(pending);
        pending.clear();
        if (config.exitOnEof) {
          sink(boxsim::Event("stdin-eof").Raw("action", "quit").Line());
          sim.Control("quit", {}, "stdin");
        }
        continue;
      }
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        control(line);
      }
      if (pending.size() > 65536) pending.clear();  // no line is that long
    }
  }
  sim.Stop();
  cloud.Stop();
  return 0;
}
