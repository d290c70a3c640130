// What a thread costs that does nothing but take the box's records as they come, the
// least any AV receiver can cost here: a sender paces video records at 30000/1001 a
// second and audio records every 32 ms over a loopback TCP connection, one send a record,
// as the box does; the receiver waits in poll() on the socket and a wake descriptor (as
// the AV receiver does, so that a close can end the wait) and takes what came with one
// recv(). Prints the receiver's CPU seconds per minute (its own thread clock) and its
// voluntary context switches per second; idle-bench prints zarnex-cli's beside it.
//
//   receiver-floor [--seconds S] [--runs N]
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double cpuPerMinute = 0;
  double switchesPerSecond = 0;
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long ThreadVoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

bool LoopbackPair(int* client, int* server) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                  (*client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0 &&
                  connect(*client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  (*server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
  if (listener >= 0) close(listener);
  return ok;
}

Figures OneRun(int seconds) {
  int client = -1, server = -1;
  if (!LoopbackPair(&client, &server)) {
    std::perror("receiver-floor: loopback connection");
    std::_Exit(1);  // nothing runs yet that an exit would need to finish
  }
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> run{true};
  Figures figures;
  std::thread receiver([&] {
    std::vector<char> buffer(8192);
    const double cpu0 = ThreadCpuSeconds();
    const long switches0 = ThreadVoluntarySwitches();
    const auto t0 = Clock::now();
    while (run.load()) {
      pollfd fds[2] = {{wake, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 1000) <= 0 || !run.load()) continue;
      if (recv(server, buffer.data(), buffer.size(), 0) <= 0) break;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    figures.cpuPerMinute = (ThreadCpuSeconds() - cpu0) * 60 / secs;
    figures.switchesPerSecond = static_cast<double>(ThreadVoluntarySwitches() - switches0) / secs;
  });

  // Record sizes of the test media's order: video about 3.5 KB, audio about 370 bytes.
  const std::vector<char> video(3500, 'v'), audio(370, 'a');
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  long videoSent = 0, audioSent = 0;
  for (;;) {
    const auto nextVideo = start + std::chrono::microseconds(videoSent * 1001000 / 30);
    const auto nextAudio = start + std::chrono::microseconds(audioSent * 32000);
    const auto next = std::min(nextVideo, nextAudio);
    if (next >= end) break;
    std::this_thread::sleep_until(next);
    const std::vector<char>& record = nextVideo <= nextAudio ? video : audio;
    if (send(client, record.data(), record.size(), MSG_NOSIGNAL) < 0) break;
    ++(nextVideo <= nextAudio ? videoSent : audioSent);
  }
  run = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
  receiver.join();
  close(client);
  close(server);
  close(wake);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 15, runs = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::max(1, std::atoi(argv[++i]));
  }
  std::vector<double> cpu, switches;
  for (int r = 0; r < runs; ++r) {
    const Figures f = OneRun(seconds);
    cpu.push_back(f.cpuPerMinute);
    switches.push_back(f.switchesPerSecond);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(switches.begin(), switches.end());
  const auto median = [](const std::vector<double>& v) {
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  std::printf("bare receiver of the box's records (poll + recv only); %d runs of %d s; median (min-max)\n", runs,
              seconds);
  std::printf("  CPU s/min %8.3f (%.3f-%.3f)   vol. switches/s %8.1f (%.1f-%.1f)\n", median(cpu), cpu.front(),
              cpu.back(), median(switches), switches.front(), switches.back());
  return 0;
}
