#include "tools/boxsim/CloudServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/Thread.h"
#include "tools/boxsim/CloudWire.h"

namespace boxsim {
namespace {

using namespace cloud;

// Gives "ip:port", the form that ToSockaddr reads back when the reply is sent.
std::string PeerText(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

bool ToSockaddr(const std::string& hostPort, sockaddr_in* out) {
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  const auto port = Platform::ParseInt(std::string_view(hostPort).substr(colon + 1), 0, 65535);
  if (!port) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<std::uint16_t>(*port));
  return inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

bool IsLoopbackPeer(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

long long Number(const std::string& text, long long fallback = 0) {
  return Platform::ParseNumber(text, -LLONG_MAX, LLONG_MAX, Platform::NumberForm::DecimalOrHex).value_or(fallback);
}

// Looks at the first character alone, which is enough to tell a numeric step such as 0x10 or -1
// from a named one such as accept.
bool IsNumber(const std::string& step) {
  return !step.empty() && (std::isdigit(static_cast<unsigned char>(step[0])) || step[0] == '-');
}

std::vector<std::string> SplitComma(const std::string& text) { return ScriptSteps(text); }

// The head and type a reply goes out with for the faulty steps; others keep theirs.
void ApplyFaultStep(const std::string& step, std::int32_t* head, std::int32_t* type, std::int32_t unknown) {
  if (step == "bad-head") *head = kBadHead;
  // The caller passes the unknown value because the S-box protocol has its own, apart from the
  // other kinds.
  if (step == "bad-type") *type = unknown;
  if (step == "zero-type") *type = 0;
  // A numeric step is the reply type itself: "0x10" sends type 16.
  if (IsNumber(step)) *type = static_cast<std::int32_t>(Number(step));
}

}  // namespace

CloudServers::CloudServers(const BoxConfig& config, EventSink sink) : m_config(config), m_sink(std::move(sink)) {}

CloudServers::~CloudServers() {
  // The thread must have ended before the sockets are closed, as Run polls them and the handlers
  // send through them.
  Stop();
  for (auto& ep : m_endpoints) {
    if (ep.fd >= 0) close(ep.fd);
  }
}

// Opens one socket per enabled kind, address and port. On failure it stops at once with the reason
// in error; sockets opened so far stay in m_endpoints and the destructor closes them. An enabled
// kind without an entry in servers or ports makes at() throw, so the config needs its defaults
// filled in first.
bool CloudServers::Bind(std::string* error) {
  const CloudConfig& c = m_config.cloud;
  auto open = [&](const std::string& kind, const std::string& address, int port, bool peer, int* bound) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      *error = "cannot bind the " + kind + " server at " + address + ":" + std::to_string(port) + ": " +
               Platform::ErrnoText(errno);
      // Closed after the message is built, since close may overwrite the errno it reports.
      if (fd >= 0) close(fd);
      return false;
    }
    socklen_t len = sizeof a;
    // Reads the port back, because with port 0 the system picks a free one at bind.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = ntohs(a.sin_port);
    m_endpoints.push_back(Endpoint{kind, address, *bound, fd, peer});
    return true;
  };
  for (const auto& kind : CloudKinds()) {
    if (!c.enabled.count(kind)) continue;
    const auto& servers = c.servers.at(kind);
    int first = c.ports.at(kind);
    int count = c.portCounts.count(kind) ? c.portCounts.at(kind) : 1;
    for (size_t i = 0; i < servers.size(); ++i) {
      // With port 1128 and a count of 2, the first address gets 1128 and 1129, and a second
      // address gets the same two ports.
      for (int p = 0; p < count; ++p) {
        int bound = 0;
        // Every server of a kind shares the port: the first one fixes it.
        int want = (i == 0 && p == 0) ? first : (i == 0 ? first + p : m_ports[kind] + p);
        if (!open(kind, servers[i], want, false, &bound)) return false;
        if (i == 0 && p == 0) m_ports[kind] = bound;
      }
      int unused = 0;
      // Each lookup address also gets a second socket on a port picked by the system.
      // SendLookupAddress can send from it, so that the address arrives from another port than the
      // one queried. It is not entered in m_ports.
      if (kind == "lookup" && !open(kind, servers[i], 0, true, &unused)) return false;
    }
  }
  return true;
}

// Gives text such as " cms=2408 dir=3309", with a leading blank, in the order of CloudKinds. The
// ports are the bound ones, so it is empty until Bind has run.
std::string CloudServers::ReadySuffix() const {
  std::string out;
  for (const auto& kind : CloudKinds()) {
    if (auto it = m_ports.find(kind); it != m_ports.end()) out += " " + kind + "=" + std::to_string(it->second);
  }
  return out;
}

void CloudServers::Start(int boxRtspPort) {
  m_boxRtspPort = boxRtspPort;
  for (const auto& ep : m_endpoints) {
    Emit(Event("cloud-server")
             .Raw("kind", ep.kind)
             .Raw("addr", ep.address)
             .Num("port", ep.port)
             .Raw("role", ep.peer ? "peer" : "server"));
  }
  // Started last: the thread reads m_boxRtspPort and m_endpoints without a lock, so both must be
  // complete by now.
  m_thread = Platform::StartNamedThread("BoxSimCloud", [this] { Run(); });
}

void CloudServers::Stop() {
  // The flag is set before the wake-up, so that the loop woken from poll sees it and ends instead
  // of waiting again.
  m_stop = true;
  m_wake.Signal();
  // A thread cannot join itself, and a control reply runs on the cloud thread, so a Stop called
  // from there only sets the flag. After a join the thread is no longer joinable, which lets the
  // destructor call Stop again.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// Queues the line for the cloud thread and returns without waiting. The reply callback later runs
// on the cloud thread, not on the caller's.
void CloudServers::Control(std::string line, std::function<void(const std::string&)> reply) {
  {
    std::lock_guard lock(m_controlMutex);
    m_controlQueue.push_back(ControlItem{std::move(line), std::move(reply)});
  }
  m_wake.Signal();
}

// Runs fn from Run's loop once at least ms milliseconds have passed; a negative delay counts as 0.
// m_timers has no lock, so call this on the cloud thread only, as the handlers do.
void CloudServers::After(int ms, std::function<void()> fn) {
  m_timers.push_back(
      Timer{Platform::MonotonicUs() + static_cast<std::uint64_t>(std::max(ms, 0)) * 1000, std::move(fn)});
}

void CloudServers::Run() {
  while (!m_stop) {
    std::uint64_t nowUs = Platform::MonotonicUs();
    for (size_t i = 0; i < m_timers.size();) {
      if (m_timers[i].dueUs <= nowUs) {
        // Moved out and erased before the call, since fn may add a timer and so reallocate the
        // vector. The index stays put after an erase because the next timer has moved into that
        // place.
        auto fn = std::move(m_timers[i].fn);
        m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
        fn();
      } else {
        ++i;
      }
    }
    int timeoutMs = 1000;
    for (const auto& t : m_timers) {
      // Rounds up to whole milliseconds so that poll does not return just before a timer is due:
      // 1500 us left gives 2 ms. A timer already due gives 0, and without timers the loop wakes
      // once a second.
      timeoutMs = std::min<int>(timeoutMs, static_cast<int>(t.dueUs > nowUs ? (t.dueUs - nowUs) / 1000 + 1 : 0));
    }
    std::vector<pollfd> fds;
    // The wake descriptor takes slot 0, so the endpoint for slot i is m_endpoints[i - 1].
    fds.push_back({m_wake.Fd(), POLLIN, 0});
    for (const auto& ep : m_endpoints) fds.push_back({ep.fd, POLLIN, 0});
    // An interrupted poll leaves the revents at their initial 0, so the loop simply goes round
    // again. Other errors end the thread.
    if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      // Reset comes before the drain. A line queued after the queue was swapped out signals again
      // and wakes the next poll; with the order reversed that signal could be wiped and the line
      // left waiting.
      m_wake.Reset();
      DrainControl();
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) Receive(m_endpoints[i - 1]);
    }
  }
}

// Takes one datagram per call; further ones keep the socket readable for the next poll. Datagrams
// over 4096 bytes are cut, so the lengths in the events go no higher than that.
void CloudServers::Receive(const Endpoint& ep) {
  std::uint8_t buf[4096];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(ep.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  // The socket is non-blocking, so this also covers a wake-up with nothing to read. An empty
  // datagram gives 0 and still reaches its handler.
  if (n < 0) return;
  std::string peer = PeerText(from);
  // A sender from outside gets no answer and uses up no script step, but the event shows that it
  // tried.
  if (!IsLoopbackPeer(from) && !m_config.allowNonLoopback) {
    Emit(Event("cloud-refused")
             .Raw("kind", ep.kind)
             .Raw("server", ep.address)
             .Raw("from", peer)
             .Raw("reason", "non-loopback"));
    return;
  }
  std::span<const std::uint8_t> in(buf, static_cast<size_t>(n));
  if (ep.kind == "cms") HandleCms(ep, in, peer);
  if (ep.kind == "dir") HandleDir(ep, in, peer);
  if (ep.kind == "relay") HandleRelay(ep, in, peer);
  if (ep.kind == "sbox") HandleSbox(ep, in, peer);
  if (ep.kind == "lookup") HandleLookup(ep, in, peer);
}

// Replies from the endpoint's own socket, so the client sees the address and port it asked. sent
// is 1 only if sendto took the whole datagram; a failure shows up in the event alone and is not
// retried.
void CloudServers::Send(const Endpoint& ep, const std::string& to, std::span<const std::uint8_t> bytes,
                        const std::string& kind, std::int32_t type, const std::string& step) {
  sockaddr_in a{};
  bool sent = ToSockaddr(to, &a) && sendto(ep.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a),
                                           sizeof a) == static_cast<ssize_t>(bytes.size());
  Emit(Event("cloud-answer")
           .Raw("kind", kind)
           .Raw("server", ep.address + ":" + std::to_string(ep.port))
           .Raw("to", to)
           .Hex32("type", static_cast<std::uint32_t>(type))
           .Str("step", step)
           .Num("sent", sent ? 1 : 0));
}

void CloudServers::Silent(const Endpoint& ep, const std::string& kind, const std::string& step) {
  Emit(Event("cloud-silent")
           .Raw("kind", kind)
           .Raw("server", ep.address + ":" + std::to_string(ep.port))
           .Str("step", step));
}

// Takes the step for this request and advances the counter for this address and key. With
// "silent,silent,accept" the counts 0, 1 and 2 pick the steps in turn, and from 3 on the index is
// held at 2. The counter outlives a change of the script: a new value set after three requests
// starts at its fourth step, or at its last if shorter, until "cloud reset". All ports of one
// address share the counter.
std::string CloudServers::NextStep(const Endpoint& ep, const std::string& key) {
  auto steps = ScriptSteps(Value(ep, key));
  int& n = m_stepCounters[ep.address + "|" + key];
  std::string step = steps[std::min<size_t>(static_cast<size_t>(n), steps.size() - 1)];
  ++n;
  return step;
}

std::string CloudServers::Value(const Endpoint& ep, const std::string& key) const {
  return CloudValue(m_config.cloud, key, ep.address);
}

// A box-port that is unset, unreadable, zero or negative means the port given to Start.
int CloudServers::BoxPort(const Endpoint& ep) const {
  long long port = Number(Value(ep, "box-port"));
  return port > 0 ? static_cast<int>(port) : m_boxRtspPort;
}

// Reports the request, maps its type to a script key, then lets the step and the credentials
// choose the reply type. The configured serial and password are cut to 12 and 24 characters before
// comparing, so a longer password matches by its first 24.
void CloudServers::HandleCms(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from) {
  CmsRequest r = ParseCmsRequest(in);
  std::string sn = m_config.sn.substr(0, 12);
  bool snRight = r.serial == sn;
  bool passwordRight = r.password == m_config.password.substr(0, 24);
  Event request("cloud-request");
  request.Raw("kind", "cms")
      .Raw("server", ep.address + ":" + std::to_string(ep.port))
      .Raw("from", from)
      .Num("len", static_cast<long long>(in.size()))
      .Hex32("type", static_cast<std::uint32_t>(r.type))
      .Str("sn", r.serial)
      .Raw("password", passwordRight ? "right" : "wrong");
  if (r.type == CMS_PASSWORD_CHANGE) request.Num("new_password_len", static_cast<long long>(r.newPassword.size()));
  if (r.type == CMS_ACK_NO_FREE || r.type == CMS_ACK_NO_ANSWER) {
    request.Hex32("sub", static_cast<std::uint32_t>(r.subCode)).Str("relay_name", r.relayName);
  }
  Emit(request);
  // A wrong size or head is only reported. The request is still answered if its type is known.
  if (in.size() != kCmsSize || r.head != kHead) {
    Emit(Event("deviation")
             .Raw("area", "cms")
             .Text("what", "a request of " + std::to_string(in.size()) + " bytes with head " + std::to_string(r.head)));
  }
  std::string key;
  if (r.type == CMS_LOGIN) key = "cms-login";
  if (r.type == CMS_ACK_NO_FREE || r.type == CMS_ACK_NO_ANSWER) key = "cms-ack";
  if (r.type == CMS_PASSWORD_CHANGE) key = "cms-password";
  if (r.type == CMS_USER_ON_DEVICE) key = "cms-notify";
  // Returns before NextStep, so an unknown type does not use up a step of any script.
  if (key.empty()) {
    Emit(Event("deviation").Raw("area", "cms").Text("what", "unknown request type " + std::to_string(r.type)));
    return;
  }
  std::string step = NextStep(ep, key);
  if (step == "silent") return Silent(ep, "cms", step);

  // Gives a relay name with two addresses. Without the setting these are the fallback name and the
  // first two relay servers, or the only one twice. A set value replaces all three and must have
  // three parts: name, address, address.
  auto triple = [&](const std::string& name, const std::string& fallbackName) {
    auto relays = m_config.cloud.servers.at("relay");
    RelayTriple t{fallbackName, relays[0], relays.size() > 1 ? relays[1] : relays[0]};
    std::string v = Value(ep, name);
    if (!v.empty()) {
      auto p = SplitComma(v);
      t = RelayTriple{p[0], p[1], p[2]};
    }
    return t;
  };
  RelayTriple attest = triple("cms-attest", "attest-relay");
  RelayTriple alloc = triple("cms-alloc", "alloc-relay");
  auto kind = static_cast<std::int32_t>(Number(Value(ep, "cms-relay-kind")));
  // Where a "moved" reply points: the two addresses of cms-moved-to, else the CMS servers other
  // than this one. With servers .1, .2 and .3, a request to .2 is sent to .1 and .3. With two
  // servers the other one is named twice, and a lone server names itself.
  auto movedTo = [&] {
    std::string v = Value(ep, "cms-moved-to");
    if (!v.empty()) {
      auto p = SplitComma(v);
      return RelayTriple{"moved", p[0], p[1]};
    }
    std::vector<std::string> others;
    for (const auto& a : m_config.cloud.servers.at("cms")) {
      if (a != ep.address) others.push_back(a);
    }
    if (others.empty()) others.push_back(ep.address);
    return RelayTriple{"moved", others[0], others.size() > 1 ? others[1] : others[0]};
  };

  std::int32_t head = kHead;
  std::int32_t type = 0;
  if (key == "cms-login") {
    // These steps start from the real check, so bad-head still carries the true result and the
    // type faults replace it further down. The serial is checked first: if both are wrong, the
    // answer is CMS_SN_UNREGISTERED.
    if (step == "accept" || step == "bad-head" || step == "bad-type" || step == "zero-type" || IsNumber(step)) {
      type = !snRight ? CMS_SN_UNREGISTERED : !passwordRight ? CMS_PASSWORD_WRONG : CMS_ACCEPTED;
    }
    if (step == "password") type = CMS_PASSWORD_WRONG;
    if (step == "unregistered") type = CMS_SN_UNREGISTERED;
    if (step == "moved") {
      type = CMS_MOVED;
      attest = movedTo();
    }
    if (step == "user-type") type = CMS_USER_TYPE;
    if (step == "no-relay") type = CMS_NO_RELAY;
    if (step == "expired") type = CMS_EXPIRED;
  } else if (key == "cms-ack") {
    // An acknowledgement may name other relays than the login did; unless set, it repeats the
    // login's. The empty fallback name is not used, because triple runs here only when the value
    // is set.
    if (!Value(ep, "cms-ack-attest").empty()) attest = triple("cms-ack-attest", "");
    if (!Value(ep, "cms-ack-alloc").empty()) alloc = triple("cms-ack-alloc", "");
    type = CMS_ACK_ACCEPTED;
    if (step == "accept-c") type = CMS_ACCEPTED;
    if (step == "received") type = CMS_ACK_RECEIVED;
    if (step == "no-relay") type = CMS_NO_RELAY;
  } else if (key == "cms-password") {
    // The credentials decide first and a named step then overrides them. The new password is not
    // stored here: later requests are still compared with m_config.password.
    type = !snRight ? CMS_SN_UNREGISTERED : !passwordRight ? CMS_PASSWORD_WRONG : CMS_PASSWORD_CHANGED;
    if (step == "failed") type = CMS_PASSWORD_FAILED;
    if (step == "moved") {
      type = CMS_MOVED;
      attest = movedTo();
    }
    if (step == "password") type = CMS_PASSWORD_WRONG;
    if (step == "unregistered") type = CMS_SN_UNREGISTERED;
    if (step == "user-type") type = CMS_USER_TYPE;
  } else {
    type = CMS_ACK_RECEIVED;
  }
  // Applied last, so that a fault step overrides the type chosen above. The event from Send then
  // shows the type that really went out.
  ApplyFaultStep(step, &head, &type, UNKNOWN_TYPE);
  Send(ep, from, EncodeCmsReply(head, type, attest, alloc, kind), "cms", type, step);
}

// Tells the client which two CMS servers to use. The pair comes from dir-cms, else it is the first
// two configured CMS servers, or the only one twice.
void CloudServers::HandleDir(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from) {
  DirRequest r = ParseDirRequest(in);
  Emit(Event("cloud-request")
           .Raw("kind", "dir")
           .Raw("server", ep.address + ":" + std::to_string(ep.port))
           .Raw("from", from)
           .Num("len", static_cast<long long>(in.size()))
           .Hex32("type", static_cast<std::uint32_t>(r.type))
           .Str("sn", r.serial));
  if (in.size() != kDirSize || r.head != kHead || r.type != DIR_REQUEST) {
    Emit(Event("deviation")
             .Raw("area", "dir")
             .Text("what", "a request of " + std::to_string(in.size()) + " bytes, head " + std::to_string(r.head) +
                               ", type " + std::to_string(r.type)));
    // A wrong size or head is reported and still answered; another type ends here, before a script
    // step is used.
    if (r.type != DIR_REQUEST) return;
  }
  std::string step = NextStep(ep, "dir-lookup");
  if (step == "silent") return Silent(ep, "dir", step);
  std::string pair = Value(ep, "dir-cms");
  const auto& cms = m_config.cloud.servers.at("cms");
  std::string main = cms[0], backup = cms.size() > 1 ? cms[1] : cms[0];
  if (!pair.empty()) {
    auto p = SplitComma(pair);
    main = p[0];
    backup = p[1];
  }
  std::int32_t head = kHead;
  // The real serial check sets the type for every step, and the steps below can only replace it.
  std::int32_t type = r.serial == m_config.sn.substr(0, 12) ? DIR_FOUND : DIR_UNREGISTERED;
  if (step == "unregistered") type = DIR_UNREGISTERED;
  ApplyFaultStep(step, &head, &type, UNKNOWN_TYPE);
  Send(ep, from, EncodeDirReply(head, type, main, backup), "dir", type, step);
}

// Handles three request types. A link report gets its own name back with an empty address and port
// 0; the other two look up the requested name and answer with a device name, address and port.
void CloudServers::HandleRelay(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from) {
  RelayRequest r = ParseRelayRequest(in);
  Event request("cloud-request");
  request.Raw("kind", "relay")
      .Raw("server", ep.address + ":" + std::to_string(ep.port))
      .Raw("from", from)
      .Num("len", static_cast<long long>(in.size()))
      .Hex32("type", static_cast<std::uint32_t>(r.type))
      .Str("name", r.name)
      .Hex32("version", static_cast<std::uint32_t>(r.versionFlag))
      .Hex32("access", static_cast<std::uint32_t>(r.accessKind));
  if (r.type == RELAY_LINK_REPORT) {
    request.Raw("link", r.linkState == RELAY_LINKED       ? "linked"
                        : r.linkState == RELAY_NOT_LINKED ? "not-linked"
                                                          : "?")
        .Str("sn", r.serial);
  }
  Emit(request);
  if (in.size() != kRelaySize || r.head != kHead) {
    Emit(Event("deviation")
             .Raw("area", "relay")
             .Text("what", "a request of " + std::to_string(in.size()) + " bytes with head " + std::to_string(r.head)));
  }
  std::string key;
  if (r.type == RELAY_ATTEST) key = "relay-attest";
  if (r.type == RELAY_ALLOCATION) key = "relay-alloc";
  if (r.type == RELAY_LINK_REPORT) key = "relay-report";
  if (key.empty()) {
    Emit(Event("deviation").Raw("area", "relay").Text("what", "unknown request type " + std::to_string(r.type)));
    return;
  }
  std::string step = NextStep(ep, key);
  if (step == "silent") return Silent(ep, "relay", step);
  std::int32_t head = kHead;
  std::int32_t type = RELAY_FOUND;
  std::int32_t kind = static_cast<std::int32_t>(Number(Value(ep, "relay-kind")));
  // Unset or 0 means the reply repeats the access kind of the request.
  if (kind == 0) kind = r.accessKind;
  std::string name, ip;
  int port = 0;
  if (key == "relay-report") {
    name = r.name;
  } else {
    // Who is asked for: the box (by its serial number) or an S-box (by a further entry).
    std::string device = Value(ep, "relay-device");
    if (device.empty()) device = m_config.boxName.substr(0, 12);
    std::string boxIp = Value(ep, "box-ip");
    // The box's address comes from box-ip, then the advertised address, then the bind address.
    // HandleSbox and SendLookupAddress use the same order.
    if (boxIp.empty()) boxIp = m_config.advertisedIp.empty() ? m_config.bindAddress : m_config.advertisedIp;
    bool known = false;
    // The empty-name test keeps a nameless request from matching a box whose serial is empty.
    if (!r.name.empty() && r.name == m_config.sn.substr(0, 12)) {
      known = true;
      name = device;
      ip = boxIp;
      port = BoxPort(ep);
    }
    for (const auto& [entry, address] : m_config.cloud.relayEntries) {
      // The known flag gives the box's serial precedence over an entry of the same name, and makes
      // the first of several equal entries win.
      if (!known && entry == r.name) {
        known = true;
        name = entry;
        ip = address;
        // Uses the port the S-boxes were really bound to, which can differ from the configured
        // one; 80 if none run here.
        port = m_ports.count("sbox") ? m_ports.at("sbox") : 80;
      }
    }
    // Only these two steps depend on whether the name was found. A fault step such as bad-head
    // keeps RELAY_FOUND even for an unknown name, with name and address then empty.
    if ((step == "found" || step == "empty-name") && !known) type = RELAY_NOT_FOUND;
    // Address and port stay filled in, so the name is the only part missing from the reply.
    if (step == "empty-name") name.clear();
    if (step == "not-found") type = RELAY_NOT_FOUND;
    if (step == "off") type = RELAY_SERVICE_OFF;
    if (step == "no-free") type = RELAY_NO_FREE;
  }
  ApplyFaultStep(step, &head, &type, UNKNOWN_TYPE);
  Send(ep, from, EncodeRelayReply(head, type, name, ip, port, kind), "relay", type, step);
}

// Answers two groups of requests. SBOX_INFO gets the box's address, port, password and channels;
// the three report codes get a bare success code, with the remaining fields left at their
// defaults.
void CloudServers::HandleSbox(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from) {
  SboxRequest r = ParseSboxRequest(in);
  std::string password = m_config.password;
  Event request("cloud-request");
  request.Raw("kind", "sbox")
      .Raw("server", ep.address + ":" + std::to_string(ep.port))
      .Raw("from", from)
      .Num("len", static_cast<long long>(in.size()))
      .Num("code", r.code)
      .Num("check", r.check)
      .Str("sbox_name", r.sboxName)
      .Str("sn", r.serial)
      .Raw("password", r.password == password ? "right" : "wrong");
  bool report = r.code == SBOX_REPORT_FAILED || r.code == SBOX_REPORT_LINKED || r.code == SBOX_REPORT_LOGGED_OUT;
  if (report) request.Str("label", r.label).Num("tuner", r.tuner);
  Emit(request);
  // The check field must be the code plus 99, so code 1 needs check 100. A mismatch is reported
  // but does not stop the answer.
  if (in.size() != kSboxSize || r.head != kSboxHead || r.check != r.code + 99) {
    Emit(Event("deviation")
             .Raw("area", "sbox")
             .Text("what", "a request of " + std::to_string(in.size()) + " bytes, head " + std::to_string(r.head) +
                               ", check " + std::to_string(r.check)));
  }
  if (r.code != SBOX_INFO && !report) {
    Emit(Event("deviation").Raw("area", "sbox").Text("what", "unknown request code " + std::to_string(r.code)));
    return;
  }
  std::string step = NextStep(ep, report ? "sbox-report" : "sbox-info");
  if (step == "silent") return Silent(ep, "sbox", step);
  SboxAnswer a;
  a.code = SBOX_SUCCESS;
  if (!report) {
    a.label = Value(ep, "sbox-label");
    a.tuner = static_cast<std::int32_t>(Number(Value(ep, "sbox-tuner")));
    a.boxIp = Value(ep, "box-ip");
    if (a.boxIp.empty()) a.boxIp = m_config.advertisedIp.empty() ? m_config.bindAddress : m_config.advertisedIp;
    a.port = BoxPort(ep);
    a.boxPassword =
        (m_config.cloud.sboxPassword.empty() ? m_config.password : m_config.cloud.sboxPassword).substr(0, 16);
    std::string list = Value(ep, "sbox-channels");
    if (list.empty()) {
      // Without a channel list, the box's own channel numbers fill the slots. Either source is cut
      // at kSboxChannels, and slots beyond its end keep their default.
      for (size_t i = 0; i < m_config.channels.size() && i < kSboxChannels; ++i)
        a.channels[i] = m_config.channels[i].number;
    } else {
      auto entries = SplitComma(list);
      for (size_t i = 0; i < entries.size() && i < kSboxChannels; ++i) {
        a.channels[i] = static_cast<std::int32_t>(Number(entries[i]));
      }
    }
    if (step == "refuse") a.code = SBOX_RELOCATE;
    if (step == "wait") a.code = SBOX_WAIT;
  }
  ApplyFaultStep(step, &a.head, &a.code, SBOX_UNKNOWN);
  // Computed after the fault step, so the check fits the code actually sent: step "7" sends code 7
  // with check 106. The zero-check step is the way to send a check that does not fit.
  a.check = step == "zero-check" ? 0 : a.code + 99;
  Send(ep, from, EncodeSboxReply(a), "sbox", a.code, step);
}

// Finds the second socket opened for the same lookup address, or nullptr. The pointer stays valid
// because m_endpoints does not change after Bind.
const CloudServers::Endpoint* CloudServers::PeerOf(const Endpoint& ep) const {
  for (const auto& e : m_endpoints) {
    if (e.kind == "lookup" && e.peer && e.address == ep.address) return &e;
  }
  return nullptr;
}

// Sends the box's address as the second message after LOOKUP_WAIT. It does not use Send, since the
// sending socket may be the peer's; the event therefore names both the queried server and the real
// sender.
void CloudServers::SendLookupAddress(const Endpoint& ep, const std::string& to, const std::string& sn) {
  const Endpoint* sender = Value(ep, "lookup-address-from") == "peer" ? PeerOf(ep) : &ep;
  if (!sender) sender = &ep;
  LookupMessage m;
  m.ip = Value(ep, "box-ip");
  if (m.ip.empty()) m.ip = m_config.advertisedIp.empty() ? m_config.bindAddress : m_config.advertisedIp;
  m.valid = 1;
  m.port = BoxPort(ep);
  m.sn = sn;
  // Kind 2 stands in for an unset or unreadable value; an explicit 0 is kept.
  m.kind = static_cast<std::int32_t>(Number(Value(ep, "lookup-address-kind"), 2));
  auto bytes = EncodeLookupMessage(m);
  sockaddr_in a{};
  bool sent = ToSockaddr(to, &a) && sendto(sender->fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a),
                                           sizeof a) == static_cast<ssize_t>(bytes.size());
  Emit(Event("lookup-address")
           .Raw("server", ep.address + ":" + std::to_string(ep.port))
           .Raw("from", sender->address + ":" + std::to_string(sender->port))
           .Raw("to", to)
           .Str("sn", sn)
           .Str("ip", m.ip)
           .Num("port", m.port)
           .Num("kind", m.kind)
           .Num("sent", sent ? 1 : 0));
}

// Acknowledgements are logged on both sockets and end here. A query is answered at once or with
// LOOKUP_WAIT, which most often is followed by a timed second message.
void CloudServers::HandleLookup(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from) {
  LookupMessage q = ParseLookupMessage(in);
  if (q.kind == LOOKUP_ACK) {
    Emit(Event("lookup-ack")
             .Raw("server", ep.address + ":" + std::to_string(ep.port))
             .Raw("role", ep.peer ? "peer" : "server")
             .Raw("from", from)
             .Num("len", static_cast<long long>(in.size()))
             .Str("sn", q.sn));
    return;
  }
  Emit(Event("cloud-request")
           .Raw("kind", "lookup")
           .Raw("server", ep.address + ":" + std::to_string(ep.port))
           .Raw("from", from)
           .Num("len", static_cast<long long>(in.size()))
           .Num("type", q.kind)
           .Str("sn", q.sn));
  // A well-formed query has the exact size, a zero tail, valid 0 and no address. One that fails
  // this is reported, yet still answered if its kind is LOOKUP_QUERY.
  if (in.size() != kLookupSize || q.kind != LOOKUP_QUERY || !q.tailZero || q.valid != 0 || !q.ip.empty()) {
    Emit(Event("deviation")
             .Raw("area", "lookup")
             .Text("what", "a query of " + std::to_string(in.size()) + " bytes, kind " + std::to_string(q.kind)));
    if (q.kind != LOOKUP_QUERY || ep.peer) return;
  }
  // The peer socket only sends addresses and takes acknowledgements; it does not answer queries.
  if (ep.peer) return;
  std::string step = NextStep(ep, "lookup-query");
  if (step == "silent") return Silent(ep, "lookup", step);
  const std::string& sn = m_config.sn;
  // The start of the serial is enough, from 6 characters on or the whole serial if it is shorter.
  // For ABCDEF123456, "ABCDEF" is known, while "ABCDE" and "BCDEF1" are not.
  bool known = !q.sn.empty() && sn.starts_with(q.sn) && q.sn.size() >= std::min<size_t>(6, sn.size());
  auto answer = [&](std::int32_t kind) {
    LookupMessage m;
    m.sn = q.sn;
    m.kind = kind;
    Send(ep, from, EncodeLookupMessage(m), "lookup", kind, step);
  };
  int delay = static_cast<int>(Number(Value(ep, "lookup-delay-ms"), 100));
  std::string querySn = q.sn;
  if (IsNumber(step)) return answer(static_cast<std::int32_t>(Number(step)));
  if (step == "offline") return answer(LOOKUP_OFFLINE);
  if (step == "unknown" || (step == "found" && !known)) return answer(LOOKUP_UNKNOWN_SN);
  // Sent before any timer is set, so the client gets the wait first even with a delay of 0. A step
  // that matches no branch below leaves it at the wait.
  answer(LOOKUP_WAIT);
  const Endpoint* self = &ep;
  if (step == "found") {
    // The lambda copies the sender and serial, because the request's own data is gone when the
    // timer fires. The endpoint is kept as a pointer into m_endpoints, which stays put while the
    // thread runs.
    After(delay, [this, self, from, querySn] { SendLookupAddress(*self, from, querySn); });
  } else if (step == "other-sn") {
    // Appends "x" to the queried serial, so the address arrives under a serial the client did not
    // ask for.
    After(delay, [this, self, from, querySn] { SendLookupAddress(*self, from, querySn + "x"); });
  } else if (step == "wait-offline" || step == "wait-unknown") {
    std::int32_t kind = step == "wait-offline" ? LOOKUP_OFFLINE : LOOKUP_UNKNOWN_SN;
    After(delay, [this, self, from, querySn, kind, step] {
      LookupMessage m;
      m.sn = querySn;
      m.kind = kind;
      Send(*self, from, EncodeLookupMessage(m), "lookup", kind, step);
    });
  }
}

void CloudServers::DrainControl() {
  std::deque<ControlItem> items;
  {
    std::lock_guard lock(m_controlMutex);
    // Takes the whole queue under the lock and runs it outside. Callers of Control are not held
    // up, and a reply callback may call Control itself without a deadlock.
    items.swap(m_controlQueue);
  }
  for (auto& item : items) {
    std::string reply = Execute(item.line);
    if (item.reply) item.reply(reply);
  }
}

// Runs one control line and returns "OK" or "ERR " with the reason. It changes m_config and the
// counters without a lock, so it must stay on the cloud thread.
std::string CloudServers::Execute(const std::string& line) {
  auto words = ControlWords(line);
  Emit(Event("cloud-control").Text("text", line));
  std::string reply = "OK";
  if (words.size() == 2 && words[0] == "cloud" && words[1] == "reset") {
    // Every script starts again at its first step. Changed settings and pending timers are left
    // alone.
    m_stepCounters.clear();
  } else if (words.size() == 2 && words[0] == "cloud" && words[1] == "status") {
    std::string counters;
    for (const auto& [k, n] : m_stepCounters) counters += (counters.empty() ? "" : ",") + k + ":" + std::to_string(n);
    Event status("cloud-status");
    for (const auto& [kind, port] : m_ports) status.Num(kind, port);
    Emit(status.Str("answered", counters.empty() ? "-" : counters));
  } else if (words.size() == 3 && words[0] == "cloud") {
    std::string error;
    // The true argument marks a run-time change, which limits it to the answer settings and
    // relay-entry. The next request uses the new value.
    if (ApplyCloudSetting(m_config.cloud, words[1], words[2], false, true, &error)) {
      Emit(Event("cloud-set").Raw("key", words[1]).Str("value", words[2]));
    } else {
      reply = "ERR " + error;
    }
  } else {
    reply = "ERR cloud commands: cloud KEY VALUE, cloud reset, cloud status";
  }
  if (reply != "OK") {
    Platform::Log("boxsim: control '%s': %s\n", line.c_str(), reply.c_str());
    // Drops the four characters of "ERR " so that the event holds just the reason.
    Emit(Event("control-error").Raw("from", "cloud").Text("what", reply.substr(4)));
  }
  return reply;
}

}  // namespace boxsim
