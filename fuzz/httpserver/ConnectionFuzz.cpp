// Whole connections against the running server: any bytes as a request to a root with
// files, a sub-directory, segments and playlists. Each input is one connection, handed
// to the server's connection handler over a socket pair on this thread (no network, no
// waits), while the server itself runs; it answers or drops each one and stays up, and
// sanitizers watch every path through it.
#include <arpa/inet.h>
#include <fcntl.h>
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
#include <optional>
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

// The root's files; the segment comes back before every input that took it.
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
    settings.readTimeoutMs = 20;   // the input is all there is; a short read wait is enough
    settings.sendTimeoutMs = 200;  // an answer larger than the socket pair holds is dropped
    http.SetHttpServerSettings(settings);
    // The socket pair has no TCP owner to look up: it is this process's own.
    httpserver::SetPeerOwnerLookup([](const sockaddr_in&, const sockaddr_in&) { return std::optional(::geteuid()); });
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
      HttpSvrInterface serving;
      serving.startHttpServer(root.c_str(), port, socket, 2, 10003, 0);
    }).detach();
    while (!httpserver::ServerLoopRunning()) std::this_thread::yield();
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& server = TheServer();
  if (!fs::exists(server.root / "lumivexa10003.ts")) Put(server.root / "lumivexa10003.ts", std::string(40000, 'T'));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int big = 1 << 20;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  // What the socket pair does not take at once is cut off, as a client that stopped.
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  auto* conn = new httpserver::HttpConnection;
  conn->sock = pair[0];
  conn->clientAddr.s_addr = htonl(INADDR_LOOPBACK);
  conn->clientPort = htons(40000);
  httpserver::server(conn);  // answers, closes the socket and frees the record
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(pair[1]);
  if (!httpserver::ServerLoopRunning()) {
    std::fprintf(stderr, "the server stopped (state %d)\n", httpserver::Get_HttpServer_State());
    std::abort();
  }
  return 0;
}
