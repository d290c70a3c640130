/*
 * Finds the uid behind the client end of a local TCP connection by asking the kernel in two ways.
 * LookupPeerOwner first sends a netlink query for the exact four-tuple; when that yields no uid,
 * for whatever reason, it reads /proc/net/tcp and searches the text. Both ways look from the
 * client's side, so peer is the local end and local the remote one. An empty result means unknown
 * and must not be read as uid 0.
 */
#include "HttpServer/PeerOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/UniqueFd.h"

namespace httpserver {
namespace {

std::optional<uid_t> AskSockDiag(const sockaddr_in& peer, const sockaddr_in& local) {
  const Platform::UniqueFd owner(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!owner) return std::nullopt;
  const int fd = owner.get();
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } msg{};
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.head.nlmsg_flags = NLM_F_REQUEST;  // one socket, looked up by its four-tuple
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  // Ports and addresses are copied as they stand in the sockaddr, in network byte order, which the
  // kernel expects here; an ntohs would look up another port.
  msg.req.id.idiag_sport = peer.sin_port;
  msg.req.id.idiag_dport = local.sin_port;
  msg.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  msg.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<uid_t> uid;
  if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof msg)) {
    alignas(nlmsghdr) char reply[8192];
    ssize_t n;
    do {
      n = ::recv(fd, reply, sizeof reply, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      std::size_t left = static_cast<std::size_t>(n);
      // No dump is requested, so the first message decides. An error reply has another type and
      // leaves uid empty, which sends LookupPeerOwner on to /proc/net/tcp.
      for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
        inet_diag_msg diag;
        std::memcpy(&diag, NLMSG_DATA(h), sizeof diag);
        if (diag.id.idiag_sport == peer.sin_port && diag.id.idiag_dport == local.sin_port &&
            diag.id.idiag_src[0] == peer.sin_addr.s_addr && diag.id.idiag_dst[0] == local.sin_addr.s_addr) {
          uid = diag.idiag_uid;
        }
        break;
      }
    }
  }
  return uid;
}

// "0100007F:1F90": the address as the kernel prints it (its bytes in memory order as one
// hex number) and the port in host order.
std::string ProcEndpoint(const sockaddr_in& a) {
  // Eight hex digits, a colon, four more digits and the terminator take 14 of the 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(a.sin_port)));
  return text;
}

}  // namespace

std::optional<uid_t> FindOwnerInProcNetTcp(std::string_view text, const sockaddr_in& peer, const sockaddr_in& local) {
  const std::string want_local = ProcEndpoint(peer), want_remote = ProcEndpoint(local);
  std::istringstream lines{std::string(text)};
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, loc, rem, state, queues, timer, retrans, uid;
    // The two queue sizes share one token, as do the timer fields, so the uid is the eighth token
    // although the title line has more columns. Shorter lines are skipped.
    if (!(fields >> slot >> loc >> rem >> state >> queues >> timer >> retrans >> uid)) continue;
    if (strcasecmp(loc.c_str(), want_local.c_str()) != 0 || strcasecmp(rem.c_str(), want_remote.c_str()) != 0) {
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(uid.c_str(), &end, 10);
    // A matching line with an unusable uid ends the search with none. The upper bound matters
    // where unsigned long has 64 bits: 4294967296 would otherwise be cut down to uid 0.
    if (errno != 0 || end == uid.c_str() || *end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<uid_t>(value);
  }
  return std::nullopt;
}

std::optional<uid_t> LookupPeerOwner(const sockaddr_in& peer, const sockaddr_in& local) {
  if (auto owner = AskSockDiag(peer, local)) return owner;
  std::ifstream in("/proc/net/tcp");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return FindOwnerInProcNetTcp(text.str(), peer, local);
}

}  // namespace httpserver
