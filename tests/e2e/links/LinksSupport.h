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

// A loopback UDP port that was free a moment ago: what is sent there goes unanswered.
inline std::uint16_t SilentUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace links
