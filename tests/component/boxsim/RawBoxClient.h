#pragma once
// A raw-socket client for driving the box simulator in tests: plain POSIX sockets and
// hand-written byte layouts (deliberately not the simulator's own encoders), plus an
// event collector for the simulator's event lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EventLines.h"

namespace rawbox {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline void Put32(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint32_t Get32BE(const Bytes& b, size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | static_cast<std::uint32_t>(b[at + 1] << 16) |
         static_cast<std::uint32_t>(b[at + 2] << 8) | b[at + 3];
}
inline void PutText(Bytes& b, size_t at, const std::string& s) {
  std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
inline std::string GetText(const Bytes& b, size_t at, size_t size) {
  std::string s;
  for (size_t i = at; i < at + size && b[i] != 0; ++i) s += static_cast<char>(b[i]);
  return s;
}

// A command frame as the client sends it: magic, mask, id, data area, ext length, ext.
inline Bytes Frame(std::uint8_t mask, std::uint32_t id, const Bytes& data = {}, const Bytes& ext = {}) {
  Bytes f(161, 0);
  std::memcpy(f.data(), "VCP1.0", 6);
  f[8] = mask;
  Put32(f, 9, id);
  std::copy_n(data.begin(), std::min<size_t>(data.size(), 128), f.begin() + 25);
  Put32(f, 153, static_cast<std::uint32_t>(ext.size()));
  f.insert(f.end(), ext.begin(), ext.end());
  return f;
}

// The 112-byte user record of a login request.
inline Bytes LoginRecord(const std::string& user, const std::string& password, int channel = 18, int freq = 1024,
                         int cancelRec = 0) {
  Bytes u(112, 0);
  PutText(u, 2, user);
  PutText(u, 35, password);
  u[68] = 1;  // net_type
  u[70] = 2;  // client_type
  Put32(u, 76, static_cast<std::uint32_t>(channel));
  Put32(u, 80, static_cast<std::uint32_t>(freq));
  u[87] = static_cast<std::uint8_t>(cancelRec);
  Put32(u, 88, 1);    // upnp_vs
  Put32(u, 96, 352);  // video width
  Put32(u, 100, 240);
  return u;
}

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : m_fd(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
  Socket& operator=(Socket&& o) noexcept {
    Close();
    m_fd = o.m_fd;
    o.m_fd = -1;
    return *this;
  }
  int Fd() const { return m_fd; }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  // Connects to 127.0.0.1:port; errno tells why when it fails.
  static std::optional<Socket> Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      int e = errno;
      close(fd);
      errno = e;
      return std::nullopt;
    }
    return Socket(fd);
  }

  bool Send(const Bytes& b) { return Send(std::string(b.begin(), b.end())); }
  bool Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(m_fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // Waits up to timeoutMs for data; returns what one recv gave (empty: timeout);
  // *eof is set when the peer closed.
  Bytes RecvSome(int timeoutMs, bool* eof = nullptr) {
    if (eof) *eof = false;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    Bytes b(65536);
    ssize_t n = recv(m_fd, b.data(), b.size(), 0);
    if (n <= 0) {
      if (eof) *eof = true;
      return {};
    }
    b.resize(static_cast<size_t>(n));
    return b;
  }

  // Reads exactly n bytes within timeoutMs in all; nullopt on timeout or end of stream.
  std::optional<Bytes> RecvExact(size_t n, int timeoutMs) {
    Bytes out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
      int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return std::nullopt;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return std::nullopt;
      std::uint8_t buf[65536];
      ssize_t got = recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) return std::nullopt;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }

  // Reads one command frame (header and extension).
  std::optional<Bytes> RecvFrame(int timeoutMs) {
    auto head = RecvExact(161, timeoutMs);
    if (!head) return std::nullopt;
    std::uint32_t ext = Get32(*head, 153);
    if (ext > (1u << 20)) return head;  // an announced extension no client should wait for
    auto rest = RecvExact(ext, timeoutMs);
    if (!rest) return std::nullopt;
    head->insert(head->end(), rest->begin(), rest->end());
    return head;
  }

  // Reads one AV stream frame (big-endian length first).
  std::optional<Bytes> RecvAvFrame(int timeoutMs) {
    auto len = RecvExact(4, timeoutMs);
    if (!len) return std::nullopt;
    std::uint32_t l = Get32BE(*len, 0);
    if (l > (8u << 20)) return std::nullopt;
    auto rest = RecvExact(l, timeoutMs);
    if (!rest) return std::nullopt;
    len->insert(len->end(), rest->begin(), rest->end());
    return len;
  }

  // Sends one RTSP request and returns the reply text of one read.
  std::string Rtsp(const std::string& request, int timeoutMs = 2000) {
    Send(request);
    Bytes b = RecvSome(timeoutMs);
    return std::string(b.begin(), b.end());
  }

 private:
  int m_fd = -1;
};

// Thread-safe collector of event lines.
class EventLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
    m_cond.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // Waits for a line containing every needle; returns it (empty on timeout).
  std::string WaitFor(const std::vector<std::string>& needles, int timeoutMs = 3000) {
    std::unique_lock lock(m_mutex);
    std::string found;
    m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& l : m_lines) {
        bool all = true;
        for (const auto& n : needles) all = all && l.find(n) != std::string::npos;
        if (all) {
          found = l;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  size_t Count(const std::string& needle) {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& l : m_lines) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<std::string> m_lines;
};

using testsupport::Field;

}  // namespace rawbox
