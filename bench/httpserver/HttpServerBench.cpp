// How fast the server turns requests around over loopback: a segment GET (with the file
// written anew each time, outside the timing), and the player's cycle per segment, the
// playlist request that announces it followed by the segment itself.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "HttpServer/HttpSvrInterface.h"
#include "Platform/Log.h"

namespace {

namespace fs = std::filesystem;

// Times requests from the benchmark thread against a server running on a thread of its own. Each
// benchmark builds one Server, writes segment files into its temporary root and calls Fetch on its
// port; the playlist benchmark also calls Announce to add each segment to the shared list first.
// Destruction stops the server, joins the thread, then frees the list and the directory.
class Server {
 public:
  Server() {
    Platform::SetLogQuiet(true);
    std::string pattern = (fs::temp_directory_path() / "zarnex-http-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) root = pattern;
    int socket = -1;
    m_http.CreateHttpServer(0, &socket);
    // Read back from the socket before the thread starts, so callers have the port once the
    // constructor returns.
    port = m_http.GetSocketPort(socket);
    m_http.SetListHead(m_http.CreateList(nullptr));
    m_thread = std::thread([this, socket] {
      m_http.startHttpServer(root.c_str(), port, socket, 2, 10003, 0);
      m_done = true;
    });
  }
  ~Server() {
    // Repeats the stop until startHttpServer has returned and m_done is set, so the join does not
    // hang on one call's timing.
    while (!m_done) {
      m_http.stopHttpServer();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
    // No lock is needed here: the joined thread can no longer read the list.
    m_http.FreeList(m_http.GetListHead());
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Announce(int number, const std::string& name) {
    auto* node = new List;
    node->number = number;
    std::snprintf(node->name, sizeof node->name, "%s", name.c_str());
    m_http.LockList();
    // The insert may return a different head, so it is stored under the same lock.
    m_http.SetListHead(m_http.ListInsert(m_http.GetListHead(), node, number));
    m_http.UnLockList();
  }

  fs::path root;
  int port = 0;

 private:
  HttpSvrInterface m_http;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// One request on a fresh connection; the bytes of the answer.
std::size_t Fetch(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::size_t total = 0;
  // Reads until the server closes the connection or recv fails; a failed connect or send gives 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<std::size_t>(n);
  }
  // A reset leaves no TIME_WAIT behind, so a long run does not use up the ports.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
  return total;
}

void BM_SegmentGet(benchmark::State& state) {
  Server server;
  const std::string segment(static_cast<std::size_t>(state.range(0)), 'S');
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(server.root / "lumivexa10003.ts", std::ios::binary) << segment;
    state.ResumeTiming();
    bytes += Fetch(server.port,
                   "GET /lumivexa10003.ts HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentGet)->Arg(200 << 10)->Arg(1 << 20)->UseRealTime();

void BM_PlaylistThenSegment(benchmark::State& state) {
  Server server;
  const std::string segment(200 << 10, 'S');
  int sequence = 10003;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = "lumivexa" + std::to_string(sequence) + ".ts";
    std::ofstream(server.root / name, std::ios::binary) << segment;
    server.Announce(sequence - 9999, name);
    state.ResumeTiming();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n";
    Fetch(server.port, "GET /index.m3u8 HTTP/1.1\r\n" + host);
    Fetch(server.port, "GET /" + name + " HTTP/1.1\r\n" + host);
    ++sequence;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaylistThenSegment)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
