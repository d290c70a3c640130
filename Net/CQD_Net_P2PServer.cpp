/*
 * Finds a box's address and RTSP port from its serial number over UDP, either by a broadcast on
 * the local network or by asking two relay servers in turn. Both lookups block the calling thread,
 * and every wait goes through one poll helper that also watches a cancel signal, so another thread
 * can end them early. The local search trusts the address inside a matching answer; the relay
 * lookup may have to wait for a second message, sent by the box itself. The caller's address and
 * port are written only on success.
 */
#include "Net/CQD_Net_P2PServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string_view>

#include "Net/P2PMessages.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"
#include "Platform/UniqueFd.h"

namespace {

// Kept apart from poll's -1 so that callers can stop instead of trying again. It has the same
// value as ConnectP2PServer's "not online" result, so that method turns it into -1 and doesn't
// pass it on.
constexpr int kCancelled = -2;

// Accepts only dotted IPv4 text: inet_pton resolves no names, so a host name gives false and has
// to go through getIpAddressForHost first.
bool ToAddress(const std::string& address, std::uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

// Both sides are in network byte order, so they compare directly. The port counts too: another
// program on the same machine is a different sender.
bool SameSender(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string AddressText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

// Copies at most max characters of text into the caller's 32-byte buffer, terminated.
void CopyAddress(std::array<char, 32>& out, std::string_view text, std::size_t max) {
  out.fill(0);
  // The limit of size() - 1 leaves at least one zero from the fill as the terminator. A
  // 40-character text with max 20 gives 20 characters; with max 50 it gives 31.
  std::size_t n = std::min({text.size(), max, out.size() - 1});
  std::copy_n(text.begin(), n, out.begin());
}

bool SetOption(int sock, int option) {
  int on = 1;
  return setsockopt(sock, SOL_SOCKET, option, &on, sizeof on) == 0;
}

}  // namespace

CQD_Net_P2PServer::CQD_Net_P2PServer() : CQD_Net_P2PServer(Settings{}) {}

CQD_Net_P2PServer::CQD_Net_P2PServer(const Settings& settings)
    : m_nlocalPortNum(settings.relayLocalPort), m_nP2PServerPortNum(settings.relayServerPort), m_sSettings(settings) {}

// Raises the signal on a descriptor that WaitReadable polls beside the socket, so a wait in
// progress ends at once and not at its timeout.
void CQD_Net_P2PServer::Cancel() { m_hCancel.Signal(); }

// Returns 1 when a datagram can be read, 0 on timeout, -1 on an error and kCancelled after Cancel.
int CQD_Net_P2PServer::WaitReadable(int sock, int ms) {
  pollfd fds[2] = {{sock, POLLIN, 0}, {m_hCancel.Fd(), POLLIN, 0}};
  // A negative timeout would make poll wait without end, so it is raised to 0, which only looks at
  // what is already there.
  int r = poll(fds, 2, std::max(ms, 0));
  if (r < 0) return -1;
  // Tested before the socket, so a cancel wins even when a datagram has arrived as well.
  if (fds[1].revents != 0) return kCancelled;
  if (r == 0) return 0;
  // poll also wakes for error conditions without POLLIN; those count as an error because there is
  // nothing to read.
  return (fds[0].revents & POLLIN) ? 1 : -1;
}

// Returns true with BoxIP and Port filled from the first matching answer; on false both keep their
// old values. A null serial number is treated as an empty one.
bool CQD_Net_P2PServer::SearchLanDevice(const char* sn, std::array<char, 32>& BoxIP, int& Port) {
  std::string_view key = sn ? sn : "";
  auto query = p2p::EncodeLanQuery(key);
  if (!query) {
    Platform::Log("---SearchLanDevice the serial number %.*s is longer than %zu characters: not searched\n",
                  static_cast<int>(key.size()), key.data(), p2p::kLanSerialMax);
    return false;
  }
  const Platform::UniqueFd owner(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!owner) {
    Platform::Log("---SearchLanDevice create socket failed\n");
    return false;
  }
  const int sock = owner.get();
  // The reply port is fixed, so the option is set before bind, where it can still affect whether
  // the address may be taken.
  SetOption(sock, SO_REUSEADDR);
  sockaddr_in local{};
  if (!ToAddress(m_sSettings.lanBindAddress, m_sSettings.lanReplyPort, &local) ||
      bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    Platform::Log("---SearchLanDevice--bind fail\n");
    return false;
  }
  // Without this option the system refuses to send to a broadcast address.
  SetOption(sock, SO_BROADCAST);
  sockaddr_in to{};
  bool haveTarget = ToAddress(m_sSettings.lanBroadcastAddress, m_sSettings.lanQueryPort, &to);

  // Each round sends one query and reads at most one datagram, so a foreign or unreadable answer
  // uses up a round. With lanAttempts 3, two such answers leave one more try.
  for (int attempt = 0; attempt < m_sSettings.lanAttempts; ++attempt) {
    // A failed send shows as a silent network: the wait below decides.
    if (haveTarget) sendto(sock, query->data(), query->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int ready = WaitReadable(sock, m_sSettings.lanWaitMs);
    // A cancel leaves the search at once, while errors and timeouts go on to the next round.
    if (ready == kCancelled) return false;
    if (ready < 0) {
      Platform::Log("---SearchLanDevice local select nRet = -1,error\n");
      continue;
    }
    if (ready == 0) {
      Platform::Log("---SearchLanDevice local select read timeout\n");
      continue;
    }
    std::array<std::uint8_t, p2p::kLanAnswerSize> buf{};
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(sock, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // A failed or empty receive gives nullopt, which also keeps a negative n from being cast to a
    // huge length.
    auto answer = n > 0 ? p2p::DecodeLanAnswer(std::span(buf.data(), static_cast<std::size_t>(n))) : std::nullopt;
    if (!answer) continue;
    Platform::Log("---SearchLanDevice recv the local box sn back Succeeded, len = %d\n", static_cast<int>(n));
    if (!p2p::LanAnswerMatches(*answer, key)) {
      Platform::Log("---SearchLanDevice recv local box ID message error!\n");
      continue;
    }
    Platform::Log("---SearchLanDevice recv the SN:%s\n", answer->sn.c_str());
    // The box is on the local network: whoever answers is taken at its word, and the
    // address used is the one inside the answer.
    Platform::Log("---SearchLanDevice -- the box ip:%s\n", AddressText(from).c_str());
    Platform::Log("---SearchLanDevice box name:%s type:%d ip:%s mac:%s rtsp port:%d http port:%d\n",
                  answer->name.c_str(), answer->boxType, answer->ip.c_str(), answer->mac.c_str(), answer->rtspPort,
                  answer->httpPort);
    CopyAddress(BoxIP, answer->ip, p2p::kLanAddressMax);
    Port = answer->rtspPort;
    return true;
  }
  Platform::Log("---SearchLanDevice Can not search any box in LAN, begin WAN verifying...\n");
  return false;
}

// Returns 1 with BoxIP and Port set, -2 when the relay says the box is not online, -3 when it
// doesn't know the serial number, and -1 for everything else, including a cancel.
int CQD_Net_P2PServer::ConnectP2PServer(const char* sn, std::array<char, 32>& BoxIP, int& Port) {
  std::string_view key = sn ? sn : "";
  if (key.size() > p2p::kRelaySerialMax) {
    Platform::Log("---ConnectP2PServer the serial number %.*s is longer than %zu characters: not looked up\n",
                  static_cast<int>(key.size()), key.data(), p2p::kRelaySerialMax);
    return -1;
  }
  m_nlocalPortNum = m_sSettings.relayLocalPort;
  m_nP2PServerPortNum = m_sSettings.relayServerPort;
  // The socket lives for this lookup only: every way out closes it.
  m_nSocket.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!m_nSocket) return -1;
  sockaddr_in local{};
  if (!ToAddress(m_sSettings.relayBindAddress, m_nlocalPortNum, &local) ||
      bind(m_nSocket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    Platform::Log("P2P Thread bind socket failed");
    m_nSocket.reset();
    return -1;
  }
  SetOption(m_nSocket.get(), SO_REUSEADDR);

  // Every exit from here on goes through this helper, which closes the member socket; the failures
  // above close it themselves.
  auto finish = [this](int result) {
    m_nSocket.reset();
    Platform::Log("++++CQD_Net_P2PServer ConnectP2PServer exit the ThreadID:%s", Platform::CurrentThreadName().c_str());
    return result;
  };
  const auto query = p2p::RelayRequest(key, p2p::RELAY_QUERY);
  const long perServer = std::max(m_sSettings.relayAttemptsPerServer, 0);
  // The first half of the attempts goes to server 1, the second half to server 2. With 3 per
  // server, counts 1 to 3 ask the first and 4 to 6 the second; a setting of 0 or less sends
  // nothing and ends in -1.
  const long attempts = 2 * perServer;
  std::array<std::uint8_t, p2p::kRelayMessageSize> buf{};
  for (long nCount = 1; nCount <= attempts; ++nCount) {
    bool firstServer = nCount <= perServer;
    const std::string& server = firstServer ? m_sSettings.relayServer1 : m_sSettings.relayServer2;
    if (firstServer) {
      Platform::Log("---------Connect server1 nCount=%ld ip1:%s port:%d----------\n", nCount, server.c_str(),
                    m_nP2PServerPortNum);
    } else {
      Platform::Log("---------Connect server2 nCount=%ld ip2:%s port:%d----------\n", nCount, server.c_str(),
                    m_nP2PServerPortNum);
    }
    sockaddr_in to{};
    // An address that can't be parsed skips the send through the ||. The failure is only
    // remembered here: the wait still runs, and the test at the end of the round then ends the
    // lookup.
    bool sendFailed = !ToAddress(server, m_nP2PServerPortNum, &to) ||
                      sendto(m_nSocket.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof to) != static_cast<ssize_t>(query.size());
    if (sendFailed) Platform::Log("++++P2PThread can't send message to server ");

    // The first answer must come from the server asked; a datagram from anyone else is
    // dropped and the wait goes on until its end.
    std::optional<p2p::RelayMessage> answer;
    // Fixed once per attempt, so dropped datagrams can't stretch the wait. If the wait is 1000 ms
    // and a stranger's message arrives after 300, about 700 remain for the real answer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sSettings.relayAnswerWaitMs);
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Past the deadline the time left is negative and becomes 0, so a datagram already queued is
      // still picked up.
      int ready = WaitReadable(m_nSocket.get(), static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready == kCancelled) return finish(-1);
      if (ready <= 0) {
        Platform::Log("------select1 <= 0--------\n");
        break;
      }
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      buf.fill(0);
      ssize_t n = recvfrom(m_nSocket.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) break;
      if (!SameSender(from, to)) {
        Platform::Log("---ConnectP2PServer dropped a message from %s:%d: not the relay server asked\n",
                      AddressText(from).c_str(), ntohs(from.sin_port));
        continue;
      }
      // Any datagram from the asked server sets answer, whatever its kind, and ends this wait; the
      // branches below sort it out.
      answer = p2p::DecodeRelayMessage(std::span(buf.data(), static_cast<std::size_t>(n)));
      break;
    }

    // The relay has asked the client to wait for the box's address. This phase counts waits
    // instead of using a deadline, so each datagram or timeout uses one. When they run out, the
    // outer loop asks again.
    if (answer && answer->kind == p2p::RELAY_WAIT) {
      for (int wait = 0; wait < m_sSettings.relayAddressWaits; ++wait) {
        int ready = WaitReadable(m_nSocket.get(), m_sSettings.relayAddressWaitMs);
        if (ready == kCancelled) return finish(-1);
        if (ready <= 0) {
          Platform::Log("------select2 <= 0--------\n");
          continue;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        buf.fill(0);
        ssize_t n = recvfrom(m_nSocket.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) continue;
        auto m = p2p::DecodeRelayMessage(std::span(buf.data(), static_cast<std::size_t>(n)));
        // Matched by content and serial number, not by sender, because the message comes from the
        // box, whose address isn't known yet.
        if (p2p::IsAddressMessage(m, key)) {
          // The relay has the box send its address itself: the acknowledgement goes to
          // whoever sent it.
          const auto ack = p2p::RelayRequest(key, p2p::RELAY_ACK);
          sendto(m_nSocket.get(), ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
          m_nboxPort = m.port;
          // The result goes through the members first, so m_cboxIP and m_nboxPort keep the last
          // box found after the lookup returns.
          CopyAddress(m_cboxIP, m.ip, p2p::kRelayAddressMax);
          BoxIP = m_cboxIP;
          Port = m_nboxPort;
          return finish(1);
        }
        // Refusals count only from the server asked.
        if (!SameSender(from, to)) continue;
        if (m.kind == p2p::RELAY_NOT_ONLINE) {
          Platform::Log("------box no online1---\n");
          return finish(-2);
        }
        if (m.kind == p2p::RELAY_SN_UNKNOWN) {
          Platform::Log("------box sn error1---\n");
          return finish(-3);
        }
      }
    } else if (answer) {
      if (answer->kind == p2p::RELAY_NOT_ONLINE) {
        Platform::Log("------box no online2---\n");
        return finish(-2);
      }
      if (answer->kind == p2p::RELAY_SN_UNKNOWN) {
        Platform::Log("------box sn error1---\n");
        return finish(-3);
      }
      return finish(-1);
    }
    // Reached when the attempt brought no usable answer. After a failed send the remaining
    // attempts are dropped; after a good send the loop goes on.
    if (sendFailed) return finish(-1);
  }
  Platform::Log("----------nCount = %ld Connect p2p server failed\n", attempts + 1);
  return finish(-1);
}

// Returns the first IPv4 address as dotted text, the form ToAddress accepts, or nullopt when the
// name can't be resolved. The call blocks while it resolves, and Cancel doesn't reach it.
std::optional<std::string> CQD_Net_P2PServer::getIpAddressForHost(const std::string& host) {
  addrinfo hints{};
  // Limits the list to IPv4, which is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
    Platform::Log("Can't gethostbyname");
    return std::nullopt;
  }
  auto* a = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  // The text is copied out before the list is freed, since the address points into the list.
  std::string text = AddressText(*a);
  freeaddrinfo(list);
  return text;
}
