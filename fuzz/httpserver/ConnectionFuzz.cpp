// Whole connections against the running server on loopback: any bytes as a request to a
// root with files, a sub-directory, segments and playlists. The server answers or drops
// each one and stays up; sanitizers watch every path through it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpSvrInterface.h"
#include "Platform/Log.h"

namespace {

namespace fs = std::filesystem;

struct Server {
  fs::path root;
  int port = 0;
};

void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The root's files come back before every input, since a GET of a segment deletes it.
void Populate(const fs::path& root) {
  Put(root / "index2.m3u8",
      "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\nhttp://127.0.0.1:1/index.m3u8\n");
  Put(root / "index.m3u8", "#EXTM3U\n");
  Put(root / "lumivexa10003.ts", std::string(40000, 'T'));
  Put(root / "data.txt", "0123456789");
  Put(root / "empty.html", "");
  fs::create_directories(root / "sub");
  Put(root / "sub" / "index.html", "<p>x</p>");
}

Server& TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    Platform::SetLogQuiet(true);
    std::string pattern = (fs::temp_directory_path() / "zarnex-http-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    s->root = pattern;
    Populate(s->root);
    // The server thread idles in its accept wait at exit; its root goes with the process.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(TheServer().root, ec);
    });
    HttpSvrInterface http;
    httpserver::HttpServerSettings settings;
    settings.readTimeoutMs = 20;  // the input is all there is; a short read wait is enough
    http.SetHttpServerSettings(settings);
    // A list that always holds two nodes whose names are never announced: a playlist
    // request never waits.
    List* head = http.CreateList(nullptr);
    auto* node = new List;
    node->number = 1;
    std::snprintf(node->name, sizeof node->name, "never.ts");
    head = http.ListInsert(head, node, 1);
    http.SetListHead(head);
    int socket = -1;
    if (http.CreateHttpServer(0, &socket) != 1) std::abort();
    s->port = http.GetSocketPort(socket);
    std::thread([root = s->root.string(), port = s->port, socket] {
      HttpSvrInterface server;
      server.startHttpServer(root.c_str(), port, socket, 2, 10003, 0);
    }).detach();
    return s;
  }();
  return *server;
}

}  // namespace

// libFuzzer's timeout alarm interrupts system calls now and then: those calls go on.
int PollIn(int fd, int ms) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, ms);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Connects to the server; a connect that fails (the machine's ports busy with other
// tests) is tried again for a while before it counts as the server's fault.
int Connect(int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (result != 0 && errno == EINTR) {
      // The connection goes on being set up: wait for it.
      for (;;) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 10000) >= 0 || errno != EINTR) break;
      }
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      result = error == 0 ? 0 : -1;
      errno = error;
    }
    if (result == 0) return fd;
    const int error = errno;
    ::close(fd);
    if (error == ECONNREFUSED && !httpserver::ServerLoopRunning()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "cannot connect to the server (%s)\n", httpserver::ServerLoopRunning() ? "running" : "stopped");
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& server = TheServer();
  Populate(server.root);
  const int fd = Connect(server.port);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char buffer[65536];
  for (;;) {
    // The server answers or drops every connection well within this.
    if (PollIn(fd, 10000) <= 0) {
      std::fprintf(stderr, "no answer and no close within 10 s (state %d)\n", httpserver::Get_HttpServer_State());
      std::abort();
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  // A reset leaves no TIME_WAIT on either side, so long runs do not use up the ports.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
  if (!httpserver::ServerLoopRunning()) {
    std::fprintf(stderr, "the server stopped (state %d)\n", httpserver::Get_HttpServer_State());
    std::abort();
  }
  return 0;
}
