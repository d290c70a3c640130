/*
 * Carries one UDP request and its reply between the viewer and a cloud server, and supplies the
 * ports, sockets, name lookups and detached threads this needs. A caller opens a bound socket,
 * fills an ExchangeRequest and calls RunExchange, which picks a destination port, sends, waits
 * through WaitForReply and lets the caller's onReply judge what came back. The settings store, the
 * cancel event and the count of detached threads are shared by the whole process. Once the cancel
 * event is signalled, waits and pauses end early until ResetCloudCancel is called, so a reset must
 * come before new requests.
 */
#include "Utility/CloudTransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"
#include "Platform/WakeEvent.h"
#include "Utility/CloudMessages.h"

namespace utility {
namespace {

// What a detached answer thread may still use while the process ends is made once and
// never destroyed: such a thread can outlive the destructors of static objects.
std::mutex& SettingsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
CloudSettings& SettingsStore() {
  static auto* settings = new CloudSettings;
  return *settings;
}

// Its descriptor is polled by CloudPause and WaitForReply. Neither of them clears it, so one
// signal reaches every thread that is waiting and every later wait as well.
Platform::WakeEvent& CancelEvent() {
  static auto* event = new Platform::WakeEvent;
  return *event;
}

// Counts the detached routines that are about to start or still running. The mutex guards count,
// and done is notified each time a routine ends.
struct DetachedThreads {
  std::mutex mutex;
  std::condition_variable done;
  int count = 0;
};
DetachedThreads& Detached() {
  static auto* threads = new DetachedThreads;
  return *threads;
}

// The settings are copied first, so clockSeconds runs without the settings lock held and may
// itself call GetCloudSettings.
std::int64_t NowSeconds() {
  auto settings = GetCloudSettings();
  return settings.clockSeconds ? settings.clockSeconds() : Platform::WallSeconds();
}

// The draw depends only on the clock second, so calls in the same second pick the same port. With
// first 2408 and count 4, a draw of 39492 gives 2408 and a draw of 1025 gives 2409. A count below
// 1 is taken as 1, which avoids a division by zero.
int PickFrom(const PortRange& range) {
  int r = Rand(nullptr);
  return range.first + r % std::max(range.count, 1);
}

bool ToAddress(const std::string& ip, in_addr* out) { return inet_pton(AF_INET, ip.c_str(), out) == 1; }

// True for names under the reserved .invalid domain (which never resolve).
bool IsInvalidDomain(std::string_view name) {
  // A fully qualified name may end in the root dot, which must go before the suffix is compared.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  constexpr std::string_view kSuffix = "invalid";
  if (name.size() < kSuffix.size()) return false;
  std::string tail(name.substr(name.size() - kSuffix.size()));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  // The suffix must be a whole label. In "dyn.zarnex.invalid" the character before the last seven
  // is a dot, so it matches; "notinvalid" does not.
  return tail == kSuffix && (name.size() == kSuffix.size() || name[name.size() - kSuffix.size() - 1] == '.');
}

// Takes ownership of the heap-allocated function that Zel_detach_thread_create passes in.
void* DetachedTrampoline(void* arg) {
  std::unique_ptr<std::function<void()>> routine(static_cast<std::function<void()>*>(arg));
  Platform::SetCurrentThreadName("CloudAck");
  (*routine)();
  // The routine and everything it captured are destroyed before the count drops, so once
  // WaitDetachedIdle reports idle no captured object is still alive on this thread.
  routine.reset();
  DetachedThreads& d = Detached();
  std::lock_guard lock(d.mutex);
  --d.count;
  d.done.notify_all();
  return nullptr;
}

}  // namespace

CloudSettings GetCloudSettings() {
  std::lock_guard lock(SettingsMutex());
  return SettingsStore();
}

// Replaces the whole store at once. A running exchange keeps the waits and pauses it copied at its
// start, but PickPort and Zel_BindLocalAddr read the store afresh, so a change made during an
// exchange can reach its later port picks.
void SetCloudSettings(CloudSettings settings) {
  std::lock_guard lock(SettingsMutex());
  SettingsStore() = std::move(settings);
}

// Seeds a new generator on each call, so the result is a pure function of the second. The scaled
// value lies in 0 to 100000, and the remainder plus 1025 gives 1025 to 62557. The largest draw,
// 2147483647, scales to 100000, leaves 38467 and returns 39492.
int RandForSecond(std::int64_t seconds) {
  std::mt19937 generator(static_cast<std::uint32_t>(seconds));
  generator();  // the first draw is thrown away
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = generator() >> 1;  // 31 bits: 0 ... 2147483647
  double x = v / 2147483647.0 * 100000;
  return static_cast<int>(x) % 61533 + 1025;
}

int Rand(int* port) {
  int r = RandForSecond(NowSeconds());
  if (port) *port = r;
  return r;
}

int GettheCmsDyPort(int* port) {
  *port = PickFrom(GetCloudSettings().cmsPorts);
  Platform::Log("\n The time rand port: %d\n", *port);
  return 1;
}

int GetP2PSvrPort(int* port) {
  *port = PickFrom(GetCloudSettings().relayPorts);
  Platform::Log("\n The time rand p2p-server-port: %d\n", *port);
  return 1;
}

int GetDynCmsDyPort(int* port) {
  *port = PickFrom(GetCloudSettings().directoryPorts);
  Platform::Log("\n The time rand DynamicServer-port: %d\n", *port);
  return 1;
}

int ZelVeskGetP2PSvrPort(int* port) {
  *port = PickFrom(GetCloudSettings().relayPorts);
  Platform::Log("\n [S-Box]SyncAdnReg: The time rand p2p-serverUser-port: %d\n", *port);
  return 1;
}

int Zel_CreateSock(int type) {
  int sock = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    Platform::Log("[ERROR]Create Socket Error");
    return -1;
  }
  return sock;
}

// The address is filled in even when the result is 0. A local address that does not parse falls
// back to all interfaces, and port 0 lets the system choose. The range check stops a port above
// 65535 from being bound in its truncated form.
int Zel_BindLocalAddr(int sock, sockaddr_in* address, int port) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<std::uint16_t>(port));
  if (!ToAddress(GetCloudSettings().localAddress, &address->sin_addr)) address->sin_addr.s_addr = htonl(INADDR_ANY);
  if (port < 0 || port > 65535) return 0;
  return bind(sock, reinterpret_cast<sockaddr*>(address), sizeof *address) == 0 ? 1 : 0;
}

// The caller owns the returned descriptor; until release, owner closes it on the failing paths.
// The highest draw plus the largest offsets, 62557 + 43 + 43 = 62643, is still a valid port.
int OpenBoundSocket(const LocalBinding& binding, const char* errorName, const CloudSettings& settings) {
  Platform::UniqueFd owner(Zel_CreateSock(SOCK_DGRAM));
  if (!owner) return -1;
  const int sock = owner.get();
  int one = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local{};
  bool bound = false;
  if (settings.drawLocalPort) {
    int r = Rand(nullptr);
    // A taken port is followed by the second offset, not by a new draw.
    bound = Zel_BindLocalAddr(sock, &local, r + binding.k) == 1 ||
            Zel_BindLocalAddr(sock, &local, r + binding.k + binding.k2) == 1;
  } else {
    bound = Zel_BindLocalAddr(sock, &local, 0) == 1;
  }
  if (!bound) {
    Platform::Log("[Error]%s Bind local port Error", errorName);
    return -1;
  }
  return owner.release();
}

// The pause comes before the draw, so with the default 1000 ms the port comes from a later clock
// second than a draw made just before the call. A cancel during the pause gives -1 and leaves
// *sock as it was.
int CreateLinkSocket(int* sock) {
  CloudSettings settings = GetCloudSettings();
  if (!CloudPause(settings.createLinkPauseMs)) return -1;
  *sock = OpenBoundSocket(kBindCreateLinkSocket, "CreateLinkSocket", settings);
  return *sock >= 0 ? 1 : -1;
}

Platform::UniqueFd OwnedLinkSocket(int (*create)(int* sock)) {
  int sock = -1;
  if (create(&sock) != 1) return {};
  return Platform::UniqueFd(sock);
}

int ZelCreateLinkSocket(int* sock) {
  *sock = OpenBoundSocket(kBindZelCreateLinkSocket, "ZelCreateLinkSocket", GetCloudSettings());
  return *sock >= 0 ? 1 : -1;
}

int GetIPbyDNS(const char* name, char* out) {
  if (!name || !*name || !out) return -1;
  char dotted[INET_ADDRSTRLEN] = {};
  in_addr address{};
  if (inet_pton(AF_INET, name, &address) == 1) {
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  } else {
    // Checked before getaddrinfo, which could otherwise send a query out and block for a name that
    // cannot resolve.
    if (IsInvalidDomain(name)) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return -1;
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &ipv4->sin_addr, dotted, sizeof dotted);
    freeaddrinfo(found);
  }
  // Copied last: out may be the name's own buffer.
  std::memcpy(out, dotted, std::strlen(dotted) + 1);
  return 1;
}

// The buffer holds names of up to 63 characters and serves as both input and output of GetIPbyDNS.
// On failure it still holds the name, which is then returned unchanged.
std::string ResolvedAddress(const std::string& name) {
  char buf[64] = {};
  if (name.size() >= sizeof buf) return name;  // longer than any name kept
  std::memcpy(buf, name.c_str(), name.size() + 1);
  GetIPbyDNS(buf, buf);
  return buf;
}

// strnlen stops at max, so text needs no terminating NUL within its first max characters.
std::string ClipText(const char* text, std::size_t max) {
  return text ? std::string(text, strnlen(text, max)) : std::string();
}

void CopyText(char* out, std::size_t room, const std::string& text) {
  if (!out || room == 0) return;
  std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// A return of 0 means the thread was started, not that the routine succeeded.
int Zel_detach_thread_create(std::function<void()> routine) {
  auto job = std::make_unique<std::function<void()>>(std::move(routine));
  DetachedThreads& d = Detached();
  {
    std::lock_guard lock(d.mutex);
    // Counted before the thread exists, so WaitDetachedIdle cannot report idle in the gap before
    // it starts, and a quick routine cannot take the count below zero. A failed creation takes the
    // count back.
    ++d.count;
  }
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, DetachedTrampoline, job.get()) != 0) {
    std::lock_guard lock(d.mutex);
    --d.count;
    Platform::Log("Error:pthread_create() failed.");
    return -1;
  }
  static_cast<void>(job.release());  // the thread owns it now
  if (pthread_detach(thread) != 0) {
    Platform::Log("Error:pthread_detach() failed.");
    return -1;
  }
  return 0;
}

// The count is tested before any waiting, so with no detached routine running this returns true at
// once.
bool WaitDetachedIdle(std::chrono::milliseconds timeout) {
  DetachedThreads& d = Detached();
  std::unique_lock lock(d.mutex);
  return d.done.wait_for(lock, timeout, [&d] { return d.count == 0; });
}

void CancelCloudRequests() { CancelEvent().Signal(); }

// Repeats until the event reads as clear, so that several cancels cannot leave it set.
void ResetCloudCancel() {
  while (CancelEvent().Signalled()) CancelEvent().Reset();
}

// Sleeps by polling the cancel event. A negative ms is raised to 0, because poll would take it as
// an endless wait; with 0 the call still reports a pending cancel.
bool CloudPause(int ms) {
  pollfd p{CancelEvent().Fd(), POLLIN, 0};
  int n = poll(&p, 1, std::max(ms, 0));
  return !(n > 0 && (p.revents & POLLIN));
}

int PickPort(PortKind kind) {
  int port = 0;
  switch (kind) {
    case PortKind::Cms:
      GettheCmsDyPort(&port);
      break;
    case PortKind::Relay:
      GetP2PSvrPort(&port);
      break;
    case PortKind::SboxRelay:
      ZelVeskGetP2PSvrPort(&port);
      break;
    case PortKind::Directory:
      GetDynCmsDyPort(&port);
      break;
    // The S-box has one fixed port, so nothing is drawn and no line is printed.
    case PortKind::Sbox:
      port = GetCloudSettings().sboxPort;
      break;
  }
  return port;
}

bool SendDatagram(int sock, const std::string& ip, int port, std::span<const std::uint8_t> message) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  // A name that never resolved is not a dotted address and fails here. RunExchange treats that
  // like a silent server, so the backup still gets its turn.
  if (port <= 0 || port > 65535 || !ToAddress(ip, &to.sin_addr)) return false;
  ssize_t n = sendto(sock, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(message.size());
}

WaitResult WaitForReply(int sock, const std::string& ip, int port, Micros wait, std::span<std::uint8_t> buffer,
                        const char* routine) {
  in_addr expected{};
  // When ip does not parse, no sender can match and every datagram is ignored until the deadline.
  bool known = ToAddress(ip, &expected);
  // The deadline is fixed once on the steady clock. Ignored datagrams and interrupted waits
  // therefore use up the same allowance instead of restarting it.
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {WaitResult::Timeout, 0};
    // A full wait of 12'006'363 microseconds becomes 12 seconds and 6'363'000 nanoseconds.
    timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
    pollfd fds[2] = {{sock, POLLIN, 0}, {CancelEvent().Fd(), POLLIN, 0}};
    int n = ppoll(fds, 2, &ts, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {WaitResult::RecvError, 0};
    }
    if (n == 0) return {WaitResult::Timeout, 0};
    // Tested before the socket, so a cancel wins even when a reply has already arrived.
    if (fds[1].revents & POLLIN) return {WaitResult::Cancelled, 0};
    // POLLERR also goes on to recvfrom, which fetches the pending socket error; skipping it would
    // make ppoll return at once again and again.
    if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
    // Cleared so that a short datagram is not followed by bytes of an ignored longer one.
    std::fill(buffer.begin(), buffer.end(), 0);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t got =
        recvfrom(sock, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {WaitResult::RecvError, 0};
    }
    // Only the server asked may answer: a datagram from anywhere else could send the
    // viewer, and the password it logs in with, to another host.
    if (!known || from.sin_addr.s_addr != expected.s_addr || ntohs(from.sin_port) != port) {
      char fromIp[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, fromIp, sizeof fromIp);
      Platform::Log("[Error]%s a reply from %s:%d is not from the server asked (%s:%d): ignored\n", routine, fromIp,
                    ntohs(from.sin_port), ip.c_str(), port);
      continue;
    }
    return {WaitResult::Reply, static_cast<std::size_t>(got)};
  }
}

// Sends at most six times, in attempts 0 to 5. The port is picked once and kept for the retries,
// then picked again when the exchange moves to the backup. With LinkCmsServer's wait and a 10 ms
// pause, six silences take about 72 seconds. request.message must stay valid until this returns,
// and onReply must be set.
ExchangeOutcome RunExchange(int sock, const ExchangeRequest& request) {
  ExchangeOutcome outcome;
  std::vector<std::uint8_t> buffer(request.messageSize);
  std::string ip = request.mainIp;
  int port = PickPort(request.portKind);
  int attempt = 0;
  while (attempt <= 5) {
    outcome.serverIp = ip;
    if (request.printSend) request.printSend(ip, port);
    bool silent = false;
    if (!SendDatagram(sock, ip, port, request.message)) {
      Platform::Log("[Error]%s Send to CMS Error", request.routine);
      silent = true;
      if (!CloudPause(request.retryPauseMs)) return outcome;
    } else {
      WaitResult got = WaitForReply(sock, ip, port, request.wait, buffer, request.routine);
      switch (got.kind) {
        case WaitResult::Cancelled:
          // A cancel leaves finished false, so callers see it as no answer.
          return outcome;
        case WaitResult::Timeout:
          Platform::Log("[Error]%s Select time to connect proxy server.", request.routine);
          silent = true;
          if (!CloudPause(request.retryPauseMs)) return outcome;
          break;
        case WaitResult::RecvError:
          Platform::Log("[Error]%s recvfrom the proxy msg Error", request.routine);
          silent = true;
          break;
        case WaitResult::Reply: {
          std::span<const std::uint8_t> bytes(buffer.data(), got.size);
          ReplyCheck check = CheckReply(bytes, request.head);
          if (check == ReplyCheck::WrongHead) {
            Platform::Log("[Error]%s the MsgHead Error", request.routine);
          } else if (check == ReplyCheck::BadType) {
            Platform::Log("[Error]%s the MsgType Error!", request.routine);
          } else {
            ReplyVerdict verdict = request.onReply(ExchangeReply{bytes, ip, port, outcome.onBackup});
            if (verdict.kind == ReplyVerdict::Finish) {
              outcome.finished = true;
              outcome.result = verdict.result;
              return outcome;
            }
            if (verdict.kind == ReplyVerdict::Unknown) Platform::Log("[Error]%s the MsgType Error!", request.routine);
          }
          break;
        }
      }
    }
    // Only the outcome of attempt 2 decides the move. A failed send, a timeout or a receive error
    // there sends attempts 3 to 5 to the backup. A reply that was merely rejected is not silence
    // and keeps the remaining sends on the main server.
    if (silent && attempt == 2) {
      if (request.mainOnly) break;
      if (!(request.stayOnMain && request.stayOnMain())) {
        port = PickPort(request.portKind);
        ip = request.backupIp;
        outcome.onBackup = true;
      }
    }
    ++attempt;
  }
  return outcome;
}

}  // namespace utility
