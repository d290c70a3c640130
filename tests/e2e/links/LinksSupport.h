#pragma once
// Small helpers of the link e2e tests: fields of the simulator's lines, a loopback UDP
// port where nothing listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace links {

// The value of " name=" in a line, up to the next blank ("" when absent).
inline std::string Field(const std::string& line, const std::string& name) {
  auto at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

// Whether line holds every comma-separated part of parts.
inline bool HasAll(const std::string& line, const std::string& parts) {
  std::size_t start = 0;
  while (start <= parts.size()) {
    std::size_t end = parts.find(',', start);
    if (end == std::string::npos) end = parts.size();
    if (line.find(parts.substr(start, end - start)) == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

inline std::size_t CountWithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// A loopback UDP port held bound and never read for the holder's life: what is sent there
// goes unanswered, and no other process (the box of a test running beside this one, on an
// ephemeral port) can be given the port meanwhile and answer in its place.
class SilentUdp {
 public:
  SilentUdp() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~SilentUdp() {
    if (m_fd >= 0) close(m_fd);
  }
  SilentUdp(const SilentUdp&) = delete;
  SilentUdp& operator=(const SilentUdp&) = delete;
  std::uint16_t Port() const { return m_port; }

 private:
  int m_fd;
  std::uint16_t m_port = 0;
};

}  // namespace links
