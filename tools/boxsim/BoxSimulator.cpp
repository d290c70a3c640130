/*
 * Plays a set-top box towards a client on four inet sockets (RTSP, command, AV, LAN discovery)
 * plus an optional unix control socket. Start opens the sockets and launches one thread, which
 * repeats Step: due timers, stream output, then a ppoll whose ready descriptors are accepted, read
 * or written. Connections, timers and stream state belong to that thread and have no lock; other
 * threads get in through Control's mutexed queue and the wake descriptor. A session begins with an
 * accepted login, and the AV stream runs once both a session and an AV connection exist, whichever
 * comes first. Closing the command connection ends both.
 */
#include "tools/boxsim/BoxSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"

namespace boxsim {
namespace {

constexpr size_t kReadChunk = 65536;
constexpr size_t kMaxRtspConns = 8;
constexpr size_t kMaxControlConns = 8;

// The order of the names has to follow the numeric values of Kind, because callers cast the enum
// straight to the index.
const char* KindName(int kind) {
  static const char* names[] = {"rtsp", "cmd", "av", "control"};
  return names[kind];
}

std::string PeerText(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

bool IsLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

BoxSimulator::BoxSimulator(const BoxConfig& config, EventSink sink)
    : m_config(config), m_sink(std::move(sink)), m_state(config), m_random(std::random_device{}()) {}

// Stop joins the loop thread first, so the descriptors are not closed while Step is still polling
// them. This also cleans up after a Start that failed halfway and left some sockets open.
BoxSimulator::~BoxSimulator() {
  Stop();
  for (int* fd : {&m_rtspListen, &m_cmdListen, &m_avListen, &m_lanSock, &m_controlListen}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!m_config.controlSocket.empty()) unlink(m_config.controlSocket.c_str());
}

// Opens one inet socket, stream or datagram by type. The outputs fd and boundPort are written only
// on success; on failure the socket is closed again and error holds the text.
bool BoxSimulator::Listen(int* fd, int port, int type, int* boundPort, std::string* error) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) {
    *error = std::string("socket: ") + Platform::ErrnoText(errno);
    return false;
  }
  // Lets a restarted simulator take the same port while connections of the previous run still
  // linger in TIME_WAIT.
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, m_config.bindAddress.c_str(), &a.sin_addr);
  // Only stream sockets are put into listening; for SOCK_DGRAM the type test skips listen, which
  // would fail there. The error text is built before close, since close may change errno.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(s, 16) != 0)) {
    *error = "cannot bind " + m_config.bindAddress + ":" + std::to_string(port) + ": " + Platform::ErrnoText(errno);
    close(s);
    return false;
  }
  // With port 0 the kernel picks a free port, so the real number has to be read back. It is what
  // the READY line, the RTSP reply and the LAN answer pass on.
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *boundPort = ntohs(a.sin_port);
  SetNonBlocking(s);
  *fd = s;
  return true;
}

// Loads the clips and checks the configuration before opening sockets, and starts the thread last,
// so everything up to there runs without the loop. On false, sockets already opened stay in their
// members until the destructor closes them.
bool BoxSimulator::Start(std::string* error) {
  std::filesystem::path dir = m_config.mediaDir.empty() ? media::MediaDir() : m_config.mediaDir;
  if (!LoadMediaClips(dir, m_config.fps, &m_clips, error)) return false;
  m_pacer = std::make_unique<AvPacer>(m_clips);
  if (EncodeIrTables(m_config).size() > 131072) {
    *error = "the IR code tables would exceed 131072 bytes: fewer ir-keys";
    return false;
  }
  if (!Listen(&m_rtspListen, m_config.rtspPort, SOCK_STREAM, &m_ports.rtsp, error) ||
      !Listen(&m_cmdListen, m_config.cmdPort, SOCK_STREAM, &m_ports.cmd, error) ||
      !Listen(&m_avListen, m_config.avPort, SOCK_STREAM, &m_ports.av, error) ||
      !Listen(&m_lanSock, m_config.lanPort, SOCK_DGRAM, &m_ports.lan, error)) {
    return false;
  }
  if (!m_config.controlSocket.empty()) {
    sockaddr_un u{};
    u.sun_family = AF_UNIX;
    // The comparison is >= because one byte must remain for the terminating zero: with a sun_path
    // of 108 bytes the longest accepted path has 107 characters.
    if (m_config.controlSocket.size() >= sizeof u.sun_path) {
      *error = "control socket path too long";
      return false;
    }
    struct stat st {};
    // bind fails on a path that already exists, so a socket file left by an earlier run is removed
    // first. Anything else is left alone, and as lstat does not follow links, a symbolic link is
    // refused too.
    if (lstat(m_config.controlSocket.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        *error = m_config.controlSocket + " exists and is not a socket";
        return false;
      }
      unlink(m_config.controlSocket.c_str());
    }
    // No terminator is copied; u was zero-initialised and the length check above left at least one
    // zero byte after the path.
    std::memcpy(u.sun_path, m_config.controlSocket.c_str(), m_config.controlSocket.size());
    m_controlListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    mode_t old = umask(0077);  // only this user may drive the box
    bool ok = m_controlListen >= 0 && bind(m_controlListen, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0 &&
              listen(m_controlListen, 4) == 0;
    // The umask belongs to the whole process, so it is put back at once, on failure as well. umask
    // cannot fail, so errno still describes the failed call for the message below.
    umask(old);
    if (!ok) {
      *error = "cannot listen on " + m_config.controlSocket + ": " + Platform::ErrnoText(errno);
      return false;
    }
    SetNonBlocking(m_controlListen);
  }
  m_startMs = Platform::MonotonicMs();
  m_sink("READY rtsp=" + std::to_string(m_ports.rtsp) + " cmd=" + std::to_string(m_ports.cmd) +
         " av=" + std::to_string(m_ports.av) + " lan=" + std::to_string(m_ports.lan));
  Emit(Event("box")
           .Str("sn", m_config.sn)
           .Num("model", m_config.model)
           .Num("fps", m_config.fps)
           .Num("channels", static_cast<long long>(m_config.channels.size()))
           .Num("channel", m_state.channel)
           .Str("source", std::string(1, m_state.source))
           .Str("firmware", m_config.firmware)
           .Raw("login_result", m_config.loginResult)
           .Str("bind", m_config.bindAddress));
  // Configured faults are applied while no loop thread exists yet, so they can change the unlocked
  // state directly.
  for (const auto& f : m_config.faults) ApplyFault(f, false);
  m_thread = Platform::StartNamedThread("BoxSimLoop", [this] { Run(); });
  return true;
}

// The signal wakes ppoll, which could otherwise sleep for up to a second before m_stop is seen.
// The id check keeps the loop thread from joining itself, and a second call finds nothing left to
// join.
void BoxSimulator::Stop() {
  m_stop = true;
  m_wake.Signal();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// May be called from other threads: the line is only queued here, and the loop handles it when the
// wake descriptor fires. The lock is released before the signal so the woken thread does not run
// into it.
void BoxSimulator::Control(std::string line, std::function<void(const std::string&)> reply, std::string from) {
  {
    std::lock_guard lock(m_controlMutex);
    m_controlQueue.push_back(ControlItem{std::move(line), std::move(from), std::move(reply)});
  }
  m_wake.Signal();
}

// Adds to m_timers without a lock, so it must run on the loop thread or before that thread starts.
// A delay of 5 ms becomes 5000 microseconds on the monotonic clock.
void BoxSimulator::After(std::uint64_t delayMs, std::function<void()> fn) {
  m_timers.push_back(Timer{Platform::MonotonicUs() + delayMs * 1000, std::move(fn)});
}

bool BoxSimulator::DripOn(Kind kind) const {
  return (kind == Kind::Cmd && m_dripCmd) || (kind == Kind::Av && m_dripAv) || (kind == Kind::Rtsp && m_dripRtsp);
}

void BoxSimulator::Run() {
  while (!m_stop) Step();
  // The stream is stopped before the connections so that av-stop carries the reason "quit";
  // closing the command connection first would report it as "session-end".
  if (m_streaming) StopStream("quit");
  for (auto& c : m_conns) {
    // One close can close another: the command connection takes the AV connection with it through
    // EndSession. The descriptor check skips those, and the vector itself does not change during
    // the loop.
    if (c->fd >= 0) CloseConn(*c, "quit");
  }
  m_conns.clear();
  m_cmdConn = nullptr;
  m_avConn = nullptr;
  m_stopped.Signal();
}

BoxSimulator::Conn* BoxSimulator::FindConn(int fd) {
  for (auto& c : m_conns) {
    if (c->fd == fd) return c.get();
  }
  return nullptr;
}

// One pass of the loop. Handlers called from here must not block, because the same thread also
// paces the stream and serves the other connections.
void BoxSimulator::Step() {
  std::uint64_t nowUs = Platform::MonotonicUs();
  // Timers that fell due (a timer may add timers).
  for (size_t i = 0; i < m_timers.size();) {
    if (m_timers[i].dueUs <= nowUs) {
      // The function is moved out and its entry erased before the call, since it may add timers
      // and reallocate the vector. The scan then starts over from index 0 because old positions no
      // longer hold.
      auto fn = std::move(m_timers[i].fn);
      m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
      fn();
      i = 0;
      continue;
    }
    ++i;
  }
  Sweep();
  if (m_streaming) PumpStream(nowUs);
  // A command connection that went silent for too long is dropped.
  std::uint64_t nowMs = nowUs / 1000;
  if (m_cmdConn && m_config.keepaliveTimeoutMs > 0 && nowMs > m_cmdConn->lastRxMs &&
      nowMs - m_cmdConn->lastRxMs > static_cast<std::uint64_t>(m_state.config.keepaliveTimeoutMs)) {
    Emit(Event("keepalive-timeout")
             .Num("conn", m_cmdConn->id)
             .Num("silent_ms", static_cast<long long>(nowMs - m_cmdConn->lastRxMs)));
    CloseConn(*m_cmdConn, "keepalive-timeout");
    // Ending a session may have closed the AV connection as well; both are removed before the poll
    // set is built.
    Sweep();
  }

  // The poll set is rebuilt on every pass, so closed connections, stalls and drip times take
  // effect without further bookkeeping.
  std::vector<pollfd> fds;
  fds.push_back({m_wake.Fd(), POLLIN, 0});
  for (int fd : {m_rtspListen, m_cmdListen, m_avListen, m_lanSock, m_controlListen}) {
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  // Sleep for one second at most, shortened to the earliest of the next stream frame, timer or
  // drip byte.
  std::uint64_t wakeUs = nowUs + 1000000;
  if (m_streaming) wakeUs = std::min(wakeUs, m_nextStreamUs);
  for (const auto& t : m_timers) wakeUs = std::min(wakeUs, t.dueUs);
  for (auto& c : m_conns) {
    if (c->fd < 0) continue;
    short events = POLLIN;
    // WriteConn does not look at the stall flags. Leaving out POLLOUT here is what holds the
    // queued bytes back, while reading goes on.
    bool blocked = (c->kind == Kind::Cmd && m_stallCmd) || (c->kind == Kind::Av && m_stallAv) ||
                   (c->kind == Kind::Rtsp && m_stallRtsp);
    if (!c->out.empty() && !blocked) {
      // Before the next drip byte is due, POLLOUT would make ppoll return at once on a writable
      // socket and spin the loop, so the due time limits the sleep instead.
      if (DripOn(c->kind) && c->nextDripUs > nowUs) {
        wakeUs = std::min(wakeUs, c->nextDripUs);
      } else {
        events |= POLLOUT;
      }
    }
    fds.push_back({c->fd, events, 0});
  }
  std::uint64_t waitUs = wakeUs > nowUs ? wakeUs - nowUs : 0;
  // Splits the wait into seconds and nanoseconds: 250000 microseconds give 0 s and 250000000 ns.
  timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
  int n = ppoll(fds.data(), fds.size(), &ts, nullptr);
  if (n < 0 && errno != EINTR) {
    Platform::Log("boxsim: poll failed: %s\n", Platform::ErrnoText(errno).c_str());
    m_stop = true;
    return;
  }
  if (n <= 0) return;
  // ppoll may have slept for a while, and WriteConn compares this time with the drip due times.
  nowUs = Platform::MonotonicUs();
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == m_wake.Fd()) {
      m_wake.Reset();
      DrainControl();
    } else if (p.fd == m_rtspListen) {
      AcceptOn(p.fd, Kind::Rtsp);
    } else if (p.fd == m_cmdListen) {
      AcceptOn(p.fd, Kind::Cmd);
    } else if (p.fd == m_avListen && m_avListen >= 0) {
      AcceptOn(p.fd, Kind::Av);
    } else if (p.fd == m_controlListen) {
      AcceptOn(p.fd, Kind::Control);
    } else if (p.fd == m_lanSock) {
      HandleLan();
    } else if (Conn* c = FindConn(p.fd)) {
      // Writing may close the connection. The Conn object stays until the next Sweep, so its fd
      // can still be tested before reading.
      if (p.revents & POLLOUT) WriteConn(*c, nowUs);
      if (c->fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) ReadConn(*c);
    }
    if (m_stop) return;
  }
  Sweep();
}

// Closed connections are removed here and not in CloseConn, so references held further up the call
// chain stay valid. Call it only where no Conn reference is in use; m_cmdConn and m_avConn were
// already cleared by CloseConn.
void BoxSimulator::Sweep() {
  m_conns.erase(std::remove_if(m_conns.begin(), m_conns.end(), [](const auto& c) { return c->fd < 0; }), m_conns.end());
}

void BoxSimulator::AcceptOn(int listenFd, Kind kind) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = -1;
  // Control peers arrive on a unix socket, whose address does not fit a sockaddr_in and is not
  // needed.
  if (kind == Kind::Control) {
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } else {
    fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  if (fd < 0) return;
  const char* kindName = KindName(static_cast<int>(kind));
  int id = m_nextConnId++;
  std::string peerText = kind == Kind::Control ? "unix" : PeerText(peer);
  // A refused connection has already used up an id, so its number appears in the refused event and
  // is not given out again.
  auto refuse = [&](const char* reason) {
    Emit(Event(std::string(kindName) + "-refused").Num("conn", id).Raw("peer", peerText).Raw("reason", reason));
    close(fd);
  };
  if (kind != Kind::Control && !IsLoopback(peer) && !m_config.allowNonLoopback) return refuse("non-loopback");
  // Without TCP_NODELAY the kernel could hold back and merge small writes, such as the single
  // bytes of drip mode.
  if (kind != Kind::Control) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // Connections closed earlier in the same pass are still in the vector with fd -1, so only open
  // ones count.
  auto count = [&](Kind k) {
    return std::count_if(m_conns.begin(), m_conns.end(), [&](const auto& c) { return c->fd >= 0 && c->kind == k; });
  };
  if (kind == Kind::Control && static_cast<size_t>(count(Kind::Control)) >= kMaxControlConns) return refuse("too-many");
  if (kind == Kind::Rtsp && static_cast<size_t>(count(Kind::Rtsp)) >= kMaxRtspConns) {
    // Clients leave their negotiation connections open: the oldest one makes room.
    for (auto& c : m_conns) {
      // New connections are appended and Sweep keeps the order, so the first open match is the
      // oldest. With eight open, a ninth closes that one and is then accepted.
      if (c->fd >= 0 && c->kind == Kind::Rtsp) {
        CloseConn(*c, "too-many");
        break;
      }
    }
  }
  // There is one command connection at a time. A logged-in client keeps its place and the newcomer
  // is refused; one that has not logged in is replaced.
  if (kind == Kind::Cmd && m_cmdConn) {
    if (m_cmdConn->cmd->LoggedIn()) return refuse("busy");
    CloseConn(*m_cmdConn, "replaced");
  }
  // The same rule for the AV connection, except that a running stream, not a login, protects the
  // present one.
  if (kind == Kind::Av && m_avConn) {
    if (m_streaming) return refuse("busy");
    CloseConn(*m_avConn, "replaced");
  }
  auto c = std::make_unique<Conn>();
  c->id = id;
  c->kind = kind;
  c->fd = fd;
  c->peer = peerText;
  c->lastRxMs = Platform::MonotonicMs();
  if (kind == Kind::Rtsp) {
    // The local address of the accepted socket is the one the client really reached, even when the
    // listener is bound to 0.0.0.0.
    sockaddr_in local{};
    socklen_t llen = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
    RtspBoxSettings s;
    s.boxAddress = ip;
    s.cmdPort = m_ports.cmd;
    s.avPort = m_ports.av;
    // These settings are copied per connection, so a later change in m_state.config reaches only
    // RTSP connections accepted after it.
    s.tracks = m_state.config.rtspTracks;
    s.portsHeader = m_state.config.rtspPortsHeader;
    s.label = m_state.config.rtspLabel;
    s.status = m_state.config.rtspStatus;
    c->rtsp = std::make_unique<RtspBoxSession>(id, s, m_sink);
  } else if (kind == Kind::Cmd) {
    // The callback yields 1 to 255 and never 0. It draws an int because the standard does not
    // define uniform_int_distribution for byte-sized types.
    c->cmd = std::make_unique<BoxCommandHandler>(id, m_state, m_sink, [this] {
      return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(m_random));
    });
  }
  Emit(Event(std::string(kindName) + "-connect").Num("conn", id).Raw("peer", peerText));
  // The Conn lives on the heap behind a unique_ptr, so this pointer survives the move and any
  // growth of the vector.
  Conn* raw = c.get();
  m_conns.push_back(std::move(c));
  if (kind == Kind::Cmd) m_cmdConn = raw;
  if (kind == Kind::Av) {
    m_avConn = raw;
    // The login came first; in the opposite order OnLoginAccepted starts the stream.
    if (m_session) StartStream();
  }
}

// The fd becomes -1 and the shared pointer null before anything else is ended, so the nested calls
// through EndSession cannot close the same connection twice. A client hanging up during a stream
// gives cmd-close "eof", session-end "eof", av-stop "session-end" and av-close "session-end", in
// that order.
void BoxSimulator::CloseConn(Conn& c, const std::string& reason) {
  if (c.fd < 0) return;
  close(c.fd);
  c.fd = -1;
  Emit(Event(std::string(KindName(static_cast<int>(c.kind))) + "-close")
           .Num("conn", c.id)
           .Raw("reason", reason)
           .Num("unsent", static_cast<long long>(c.outBytes)));
  if (&c == m_cmdConn) {
    m_cmdConn = nullptr;
    if (m_session) EndSession(reason);
  }
  if (&c == m_avConn) {
    m_avConn = nullptr;
    if (m_streaming) StopStream(reason);
  }
}

void BoxSimulator::EndSession(const std::string& reason) {
  m_session = false;
  Emit(Event("session-end").Raw("reason", reason));
  if (m_streaming) StopStream("session-end");
  if (m_avConn) CloseConn(*m_avConn, "session-end");
}

// Empty bytes are dropped, which is how an RTSP handler's "no reply" ends up sending nothing.
// outBytes counts what is queued but unsent, and PumpStream limits the AV queue by it.
void BoxSimulator::Enqueue(Conn& c, Bytes bytes) {
  if (c.fd < 0 || bytes.empty()) return;
  c.outBytes += bytes.size();
  c.out.push_back(std::move(bytes));
}

// Sends until the queue is empty, the socket is full or the drip pause begins. outOffset marks the
// progress in the front buffer: after 400 of 1000 bytes it is 400, and the next call goes on from
// there.
void BoxSimulator::WriteConn(Conn& c, std::uint64_t nowUs) {
  while (!c.out.empty() && c.fd >= 0) {
    Bytes& front = c.out.front();
    size_t left = front.size() - c.outOffset;
    bool drip = DripOn(c.kind);
    if (drip) {
      if (c.nextDripUs > nowUs) return;
      left = 1;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would by
    // default end the process.
    ssize_t n = send(c.fd, front.data() + c.outOffset, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      Platform::Log("boxsim: send on connection %d: %s\n", c.id, Platform::ErrnoText(errno).c_str());
      CloseConn(c, "send-error");
      return;
    }
    c.outOffset += static_cast<size_t>(n);
    c.outBytes -= static_cast<size_t>(n);
    if (c.outOffset == front.size()) {
      c.out.pop_front();
      c.outOffset = 0;
    }
    if (drip) {
      // With dripUs at 1000 one byte leaves per call and the next is due a millisecond later. With
      // 0 the loop goes on, still one byte per send.
      c.nextDripUs = nowUs + static_cast<std::uint64_t>(m_config.dripUs);
      if (m_config.dripUs > 0) return;
    }
  }
  if (c.out.empty() && c.closeAfterFlush) CloseConn(c, c.closeReason);
}

// Makes one recv per pass. Whatever exceeds the buffer stays in the socket, and poll reports it
// again on the next pass.
void BoxSimulator::ReadConn(Conn& c) {
  std::uint8_t buf[kReadChunk];
  ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    if (n < 0) Platform::Log("boxsim: receive on connection %d: %s\n", c.id, Platform::ErrnoText(errno).c_str());
    CloseConn(c, n == 0 ? "eof" : "recv-error");
    return;
  }
  // Any received byte counts as a sign of life for the keepalive check, even part of a frame.
  c.lastRxMs = Platform::MonotonicMs();
  if (c.kind == Kind::Av) {
    Emit(Event("deviation")
             .Raw("area", "av")
             .Num("conn", c.id)
             .Text("what", "the client sent " + std::to_string(n) + " bytes on the AV port"));
    return;
  }
  c.in.insert(c.in.end(), buf, buf + n);
  switch (c.kind) {
    case Kind::Rtsp:
      HandleRtspInput(c);
      break;
    case Kind::Cmd:
      HandleCmdInput(c);
      break;
    case Kind::Control:
      HandleControlInput(c);
      break;
    default:
      break;
  }
}

// Loops because one read may bring several messages, or only part of one, which then waits in
// c.in. The parsed message owns its strings, so it is still usable after its bytes are erased from
// c.in.
void BoxSimulator::HandleRtspInput(Conn& c) {
  while (c.fd >= 0 && !c.closeAfterFlush) {
    std::string_view text(reinterpret_cast<const char*>(c.in.data()), c.in.size());
    RtspParse p = ParseRtspMessage(text);
    if (p.status == ParseStatus::Incomplete) return;
    if (p.status == ParseStatus::Bad) {
      Emit(Event("deviation").Raw("area", "rtsp").Num("conn", c.id).Text("what", p.error));
      std::string reply = "RTSP/1.0 400 Bad Request\r\n\r\n";
      Enqueue(c, Bytes(reply.begin(), reply.end()));
      // After a bad message there is no known start for the next one, so the rest is thrown away.
      // closeAfterFlush lets the 400 reply go out before the close.
      c.in.clear();
      c.closeAfterFlush = true;
      c.closeReason = "bad-request";
      return;
    }
    Emit(Event("rtsp-raw").Num("conn", c.id).Text("text", p.message.raw));
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(p.consumed));
    if (m_stallRtsp) {
      Emit(Event("rtsp-ignored").Num("conn", c.id).Raw("reason", "stall-rtsp"));
      continue;
    }
    std::string reply = c.rtsp->Handle(p.message);
    Enqueue(c, Bytes(reply.begin(), reply.end()));
  }
}

// Applies an armed one-shot fault to the frame before it is logged and queued, so the event shows
// the altered bytes. If both are armed, the bad magic takes this frame and the oversize length
// waits for the next.
void BoxSimulator::SendCmdFrame(Conn& c, Bytes frame) {
  const char* fault = nullptr;
  if (m_badMagicNext && frame.size() >= kVcpHeaderSize) {
    std::fill(frame.begin(), frame.begin() + 8, 0);
    m_badMagicNext = false;
    fault = "bad-magic";
  } else if (m_oversizeExtNext && frame.size() >= kVcpHeaderSize) {
    // The header announces more than any client buffer holds; only the header goes out.
    frame.resize(kVcpHeaderSize);
    PutU32LE(frame, kVcpExtLengthOffset, *m_oversizeExtNext);
    m_oversizeExtNext.reset();
    fault = "oversize-ext";
  }
  if (fault) Emit(Event("fault").Raw("name", fault).Raw("state", "fired").Num("conn", c.id));
  m_sink(CmdFrameEvent("out", c.id, frame, fault));
  Enqueue(c, std::move(frame));
}

void BoxSimulator::HandleCmdInput(Conn& c) {
  while (c.fd >= 0 && !c.closeAfterFlush) {
    CmdFrameParse p = ParseCmdFrame(c.in, kBoxMaxRequestExt);
    if (p.status == ParseStatus::Incomplete) return;
    if (p.status == ParseStatus::Bad) {
      Emit(Event("deviation").Raw("area", "cmd").Num("conn", c.id).Text("what", p.error));
      c.in.clear();
      CloseConn(c, "bad-frame");
      return;
    }
    m_sink(CmdFrameEvent("in", c.id, std::span(c.in).first(p.consumed)));
    // Header and payload are copied out before the erase below shifts the contents of c.in.
    VcpHeader header = p.header;
    Bytes ext(p.ext.begin(), p.ext.end());
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(p.consumed));
    if (m_stallCmd) {
      Emit(Event("cmd-ignored").Num("conn", c.id).Hex32("maj_id", header.majId).Raw("reason", "stall-cmd"));
      continue;
    }
    // Both values are taken before Handle, which may change the state; comparing afterwards shows
    // what this command did.
    int codeBefore = m_state.formatCode;
    bool wasSession = m_session;
    CmdOutcome out = c.cmd->Handle(header, ext, Platform::MonotonicMs());
    for (auto& f : out.frames) SendCmdFrame(c, std::move(f));
    // The armed close fires after a login that got an answer, whether or not it was accepted. The
    // timer keeps the connection id, not a reference, because the Conn may be gone or replaced by
    // then.
    if (header.majId == CMDID_LOG_LOGIN && !out.frames.empty() && m_closeCmdArmedMs) {
      int ms = *m_closeCmdArmedMs;
      m_closeCmdArmedMs.reset();
      int id = c.id;
      Emit(Event("fault").Raw("name", "close-cmd").Raw("state", "scheduled").Num("ms", ms));
      After(static_cast<std::uint64_t>(ms), [this, id] {
        if (m_cmdConn && m_cmdConn->id == id) CloseConn(*m_cmdConn, "fault-close-cmd");
      });
    }
    if (m_state.formatCode != codeBefore && m_streaming)
      m_pacer->SetFormatCode(static_cast<std::int8_t>(m_state.formatCode));
    // Only a session that existed before this command is switched here; a stream started by the
    // login below picks up the current channel by itself.
    if (out.retuned && wasSession) Retune("request");
    if (out.loginAccepted) OnLoginAccepted(c);
    if (out.closeAfterSend) {
      // The session ends now rather than at the close, so its events carry this reason. m_session
      // is then false, and the later CloseConn does not end it again.
      if (m_session && !c.cmd->LoggedIn()) EndSession(out.closeReason);
      // A client leaving without a session (refused, or busy) takes its idle AV connection along.
      if (!m_session && m_avConn && !m_streaming) CloseConn(*m_avConn, out.closeReason);
      c.closeAfterFlush = true;
      c.closeReason = out.closeReason;
      // With nothing queued no POLLOUT is requested and WriteConn would not get to do the close.
      if (c.out.empty()) CloseConn(c, c.closeReason);
    }
  }
}

void BoxSimulator::OnLoginAccepted(Conn& c) {
  m_session = true;
  Emit(Event("session-start").Num("conn", c.id).Num("mask", c.cmd->Mask()));
  if (m_avConn && !m_streaming) StartStream();
}

StreamLook BoxSimulator::CurrentLook() const {
  StreamLook look;
  look.channelId = static_cast<std::int8_t>(m_state.channel);
  look.source = static_cast<std::int8_t>(SourceNumber(m_state.source));
  look.formatCode = static_cast<std::int8_t>(m_state.formatCode);
  if (m_state.source == 'T') {
    const auto& channels = m_state.config.channels;
    auto it = std::find_if(channels.begin(), channels.end(),
                           [&](const ChannelDef& d) { return d.number == m_state.channel; });
    // Channels share the clips by their position in the list, so the channel at index kClipCount
    // shows clip 0 again. A channel number not in the list also gets clip 0.
    look.clip = static_cast<int>((it == channels.end() ? 0 : it - channels.begin()) % kClipCount);
  } else {
    // Inputs show pictures of their own: AV (C) the fourth clip, S the third, the camera (D) the first.
    look.clip = m_state.source == 'C' ? 3 : m_state.source == 'S' ? 2 : 0;
  }
  return look;
}

void BoxSimulator::StartStream() {
  if (!m_avConn || m_streaming) return;
  std::uint64_t nowUs = Platform::MonotonicUs();
  // The box clock: milliseconds since the box started, so timestamps grow across sessions.
  auto base = static_cast<std::uint32_t>(1000 + nowUs / 1000 - m_startMs);
  StreamLook look = CurrentLook();
  m_pacer->Start(nowUs, look, base, StreamRate());
  // The padding is requested after the pacer has started. The arming itself is cleared in
  // PumpStream, when an oversized frame is really queued.
  if (m_oversizeAvNext) m_pacer->PadNextVideo(*m_oversizeAvNext);
  m_streaming = true;
  // Due at once, so the next pass of the loop produces the first frames.
  m_nextStreamUs = nowUs;
  m_videoSent = m_audioSent = m_bytesQueued = m_dropped = 0;
  Emit(Event("av-start")
           .Num("conn", m_avConn->id)
           .Num("ch", look.channelId)
           .Num("source", look.source)
           .Num("format_code", look.formatCode)
           .Num("fps", m_config.fps)
           .Num("clip", look.clip + 1)
           .Num("ts_base", base));
  if (m_closeAvArmedMs) {
    int ms = *m_closeAvArmedMs;
    m_closeAvArmedMs.reset();
    int id = m_avConn->id;
    Emit(Event("fault").Raw("name", "close-av").Raw("state", "scheduled").Num("ms", ms));
    After(static_cast<std::uint64_t>(ms), [this, id] {
      if (m_avConn && m_avConn->id == id) CloseConn(*m_avConn, "fault-close-av");
    });
  }
}

void BoxSimulator::StopStream(const std::string& reason) {
  if (!m_streaming) return;
  m_streaming = false;
  Emit(Event("av-stop")
           .Raw("reason", reason)
           .Num("video", static_cast<long long>(m_videoSent))
           .Num("audio", static_cast<long long>(m_audioSent))
           .Num("bytes", static_cast<long long>(m_bytesQueued))
           .Num("dropped", static_cast<long long>(m_dropped)));
}

// Switches the picture inside the running stream; the AV connection, the counters and the pacer
// stay. Without a stream there is nothing to do, as StartStream reads the current state anyway.
void BoxSimulator::Retune(const char* reason) {
  if (!m_streaming) return;
  StreamLook look = CurrentLook();
  m_pacer->Switch(Platform::MonotonicUs(), look, m_state.config.channelGapMs);
  Emit(Event("av-switch")
           .Num("ch", look.channelId)
           .Num("source", look.source)
           .Num("clip", look.clip + 1)
           .Num("gap_ms", m_state.config.channelGapMs)
           .Raw("reason", reason));
}

void BoxSimulator::PumpStream(std::uint64_t nowUs) {
  if (nowUs < m_nextStreamUs || !m_avConn) return;
  std::vector<PacedFrame> frames;
  // Produce fills in the frames due by now and returns when it wants to be called next, which Step
  // uses to limit its sleep.
  m_nextStreamUs = m_pacer->Produce(nowUs, m_stallAv, &frames);
  for (auto& f : frames) {
    // The test looks at what is already queued, so the last accepted frame may take the queue past
    // the limit: with a limit of 1000 and 900 queued, a frame of 500 still goes in and the next
    // one is dropped.
    if (m_avConn->outBytes > m_state.config.avQueueLimit) {
      // The client does not keep up: drop frames, and restart video at a key frame.
      ++m_dropped;
      if (f.video) m_pacer->Resync();
      continue;
    }
    if (f.video && f.bytes.size() > kAvMaxFrameSize) {
      Emit(Event("fault")
               .Raw("name", "oversize-av")
               .Raw("state", "fired")
               .Num("size", static_cast<long long>(f.bytes.size())));
      m_oversizeAvNext.reset();
    }
    (f.video ? m_videoSent : m_audioSent) += 1;
    m_bytesQueued += f.bytes.size();
    Enqueue(*m_avConn, std::move(f.bytes));
  }
}

void BoxSimulator::HandleLan() {
  std::uint8_t buf[2048];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(m_lanSock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return;
  std::string peer = PeerText(from);
  auto q = DecodeLanQuery(std::span<const std::uint8_t>(buf, static_cast<size_t>(n)));
  if (!q) {
    Emit(Event("deviation")
             .Raw("area", "lan")
             .Text("what", "datagram of " + std::to_string(n) + " bytes from " + peer + ", a query has 16"));
    return;
  }
  // Such a query is only reported; it is still answered if the serial number matches.
  if (!q->wellFormed || !q->snTerminated)
    Emit(Event("deviation").Raw("area", "lan").Text("what", "query bytes outside the serial number are not zero"));
  // Queries carry only the first six characters of the serial number: a box with "AB12345678"
  // answers to "AB1234".
  std::string key = m_config.sn.substr(0, 6);
  bool match = q->sn == key;
  bool allowed = IsLoopback(from) || m_config.allowNonLoopback;
  Event e("lan-query");
  e.Raw("from", peer).Str("sn", q->sn).Num("match", match ? 1 : 0);
  if (!match || !allowed) {
    Emit(e.Num("answered", 0).Raw("reason", !match ? "other-sn" : "non-loopback"));
    return;
  }
  LanAnswer a;
  a.boxType = static_cast<std::int8_t>(m_config.model);
  a.sn = key;
  a.name = m_config.boxName;
  a.mac = m_config.mac;
  a.ip = !m_config.advertisedIp.empty()      ? m_config.advertisedIp
         : m_config.bindAddress == "0.0.0.0" ? "127.0.0.1"
                                             : m_config.bindAddress;
  a.rtspPort = m_ports.rtsp;
  a.httpPort = m_config.httpPort;
  auto bytes = EncodeLanAnswer(a);
  sockaddr_in to = from;
  // The answer goes to the sender's own port unless a fixed reply port is configured; the address
  // is the sender's either way.
  if (m_config.lanReplyPort > 0) to.sin_port = htons(static_cast<std::uint16_t>(m_config.lanReplyPort));
  ssize_t sent = sendto(m_lanSock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // The event counts the query as answered only if sendto took the whole datagram.
  Emit(e.Num("answered", sent == static_cast<ssize_t>(bytes.size()) ? 1 : 0)
           .Raw("to", PeerText(to))
           .Str("ip", a.ip)
           .Num("rtsp", a.rtspPort));
}

}  // namespace boxsim
