#pragma once
// A real server over loopback for the tests: a temporary root, the server on a thread of
// its own on an ephemeral port of 127.0.0.1, and a raw client that sends exact bytes and
// reads the answer until the server closes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpSvrInterface.h"
#include "Platform/Thread.h"
#include "tests/support/LogCapture.h"

namespace httptest {

namespace fs = std::filesystem;

inline fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "zarnex-http-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return fs::path(pattern);
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls cond every millisecond for up to the limit; true when it held.
inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Response {
  bool closedWithoutAnswer = false;  // the server closed before sending a byte
  std::string raw;
  std::string statusLine;
  int code = 0;
  std::vector<std::string> headers;  // without CR LF, in order
  std::string body;

  bool Has(const std::string& line) const {
    for (const auto& h : headers) {
      if (h == line) return true;
    }
    return false;
  }
  // The value of the first header with this name, or "" when there is none.
  std::string Header(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
    }
    return {};
  }
  bool HasHeader(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.rfind(name + ": ", 0) == 0) return true;
    }
    return false;
  }
};

inline Response ParseResponse(const std::string& raw) {
  Response r;
  r.raw = raw;
  r.closedWithoutAnswer = raw.empty();
  const std::size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  std::size_t at = 0;
  bool first = true;
  while (at <= head.size()) {
    std::size_t eol = head.find("\r\n", at);
    if (eol == std::string::npos) eol = head.size();
    const std::string line = head.substr(at, eol - at);
    if (first) {
      r.statusLine = line;
      if (line.size() >= 12) r.code = std::atoi(line.c_str() + 9);
      first = false;
    } else if (!line.empty()) {
      r.headers.push_back(line);
    }
    at = eol + 2;
  }
  return r;
}

// A request as a real client sends it: the server accepts only requests that name it, so
// a GET or HEAD without a Host line gets "Host: 127.0.0.1:port" after its request line
// (once that line is complete). Other bytes pass unchanged.
inline std::string WithHost(const std::string& bytes, int port) {
  if (!bytes.starts_with("GET ") && !bytes.starts_with("HEAD ")) return bytes;
  const std::size_t eol = bytes.find('\n');
  if (eol == std::string::npos) return bytes;
  std::string lower = bytes;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("\nhost:") != std::string::npos) return bytes;
  std::string out = bytes;
  out.insert(eol + 1, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n");
  return out;
}

// A client connection to 127.0.0.1:port.
class Client {
 public:
  explicit Client(int port) : m_port(port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Send(const std::string& request) {
    const std::string bytes = WithHost(request, m_port);
    return SendRaw(bytes);
  }
  // The bytes exactly as given.
  bool SendRaw(const std::string& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Whether the server has sent something or closed (within the limit).
  bool Readable(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // Reads until the server closes (or 20 s pass).
  std::string ReadAll() {
    std::string out;
    char buffer[65536];
    for (;;) {
      if (!Readable(20000)) break;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  Response Exchange(const std::string& request) {
    Send(request);
    return ParseResponse(ReadAll());
  }
  int Fd() const { return m_fd; }
  void Abort() {  // closes with a reset
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    m_fd = -1;
  }

  bool connected = false;

 private:
  int m_fd = -1;
  int m_port = 0;
};

// The server on its own thread over a temporary root. Waits are shortened unless a test
// sets others before Start.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir();
    ASSERT_FALSE(root.empty());
    settings.acceptWaitMs = 1000;
    settings.readTimeoutMs = 2000;
    // These tests serve every kind of file of the root; the stream-only rule has its own.
    settings.streamFilesOnly = false;
  }
  void TearDown() override {
    Stop();
    // The list is the segmenter's; the tests play that part and free it.
    http.LockList();
    List* head = http.GetListHead();
    http.UnLockList();
    http.FreeList(head);
    http.SetListHead(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Opens an ephemeral port and runs startHttpServer on a thread, as the session does.
  void Start(int seq = 10001, int duration = 2, int sendFirst = 1, bool passPortZero = false) {
    http.SetHttpServerSettings(settings);
    int socket = -1;
    ASSERT_EQ(http.CreateHttpServer(0, &socket), 1);
    port = http.GetSocketPort(socket);
    ASSERT_GT(port, 0);
    done = false;
    const int given = passPortZero ? 0 : port;
    thread = Platform::StartNamedThread("HttpServerThread", [this, given, socket, duration, seq, sendFirst] {
      http.startHttpServer(root.c_str(), given, socket, duration, seq, sendFirst);
      done = true;
    });
    ASSERT_TRUE(WaitFor([] { return httpserver::ServerLoopRunning(); }));
  }

  // Stops the way the session does: the stop is repeated until the server's thread ends.
  void Stop() {
    if (!thread.joinable()) return;
    while (!done) {
      http.stopHttpServer();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread.join();
  }

  Response Get(const std::string& request) {
    Client client(port);
    EXPECT_TRUE(client.connected);
    return client.Exchange(request);
  }

  // The segmenter's part: the list with its sentinel, published.
  void CreateSegmentList() {
    List* head = http.CreateList(nullptr);
    http.SetListHead(head);
  }
  // The segmenter's part: one node per finished segment, under the list lock.
  void AnnounceSegment(int number, const std::string& name, int hold = 0) {
    auto* node = new List;
    node->number = number;
    node->hold = hold;
    node->duration = 2;
    std::snprintf(node->name, sizeof node->name, "%s", name.c_str());
    http.LockList();
    List* head = http.ListInsert(http.GetListHead(), node, number);
    http.SetListHead(head);
    http.UnLockList();
  }
  int ListLength() {
    http.LockList();
    const int n = http.ListLength(http.GetListHead());
    http.UnLockList();
    return n;
  }

  testsupport::LogCapture log;
  fs::path root;
  httpserver::HttpServerSettings settings;
  HttpSvrInterface http;
  int port = 0;
  std::atomic<bool> done{true};
  std::thread thread;
};

}  // namespace httptest
