#include "HttpServer/HttpServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "HttpServer/PeerOwner.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"
#include "Platform/UniqueFd.h"
#include "Platform/WakeEvent.h"
#include "Segments/SegmentList.h"
#include "Segments/SegmentNames.h"
#include "Segments/SegmentStore.h"

namespace httpserver {
namespace {

// The one owner of a file a request is answered from: it is closed on every way out.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FileOwner = std::unique_ptr<std::FILE, FileCloser>;

// Settings table: written by startServer on the server's thread, read there.
std::atomic<int> PORT{0};
std::string ROOT;
std::string DEFAULTFILE = "index.html";
int NODIRLIST = 0;
int LISTSERVER = 1;
std::atomic<int> DOLOG{1};

std::string g_rootReal;  // ROOT with every symlink resolved, to keep requests inside it

std::atomic<int> loop{0};
std::atomic<int> HttpServerState{HTTP_SERVER_NORMAL};
// True from the accept loop's start until every connection of the run has ended. Within
// a run a broken transfer's state stays: another connection's send or playlist step
// must not hide it from the segmenter, which restarts the server on it.
std::atomic<bool> g_runActive{false};

void SetStateKeepingABreak(int state) {
  if (state == HTTP_SERVER_TRANSFER_BROKE || !g_runActive.load()) {
    HttpServerState.store(state);
    return;
  }
  int current = HttpServerState.load();
  while (current != HTTP_SERVER_TRANSFER_BROKE && !HttpServerState.compare_exchange_weak(current, state)) {
  }
}

std::mutex g_settingsMutex;
HttpServerSettings g_settings;  // as set by the caller
HttpServerSettings g_run;       // taken at the start of a run (server thread only)

std::mutex g_logMutex;
std::FILE* LogStream = nullptr;

// One playlist request at a time: each announces the next segment and rewrites the
// playlist file that it then serves.
std::mutex g_playlistMutex;

std::mutex g_lookupMutex;
PeerOwnerLookup g_lookup;  // empty: the kernel's answer

Platform::WakeEvent& StopEvent() {
  static Platform::WakeEvent event;
  return event;
}

// The stop latch. From ArmServerRun (before the thread that runs the server exists) or
// from the start of the accept loop on, a stop is kept until that run has ended: a stop
// that comes before the accept loop has begun ends the run at once instead of being
// overwritten by it.
std::mutex g_runMutex;
bool g_runArmed = false;     // an owner announced a run that has not ended yet
bool g_runBegun = false;     // the accept loop has begun and the run has not ended
bool g_stopLatched = false;  // a stop came for the armed or running run

// The accept loop's start: false when a stop was latched before it.
bool BeginRun() {
  std::lock_guard lock(g_runMutex);
  if (g_stopLatched) return false;
  g_runBegun = true;
  // The run keeps a broken transfer's state from here on, before anyone can see the loop
  // running and set one.
  g_runActive.store(true);
  loop.store(1);
  StopEvent().Reset();
  return true;
}

// The run has ended (or was refused): the next one starts unstopped.
void EndRun() {
  std::lock_guard lock(g_runMutex);
  g_runArmed = false;
  g_runBegun = false;
  g_stopLatched = false;
}

// Signalled by a connection's thread when it ends, for an accept loop at its limit.
Platform::WakeEvent& SlotEvent() {
  static Platform::WakeEvent event;
  return event;
}

// Holds a segment for one whole-file transfer; released when it ends. The store decides
// whether the file stays (another reader, a playlist that lists it) or goes.
class SegmentClaim {
 public:
  explicit SegmentClaim(std::string path) : m_path(std::move(path)), m_held(segments::Store().Claim(m_path)) {}
  ~SegmentClaim() {
    if (m_held) segments::Store().Release(m_path, m_delivered);
  }
  SegmentClaim(const SegmentClaim&) = delete;
  SegmentClaim& operator=(const SegmentClaim&) = delete;
  bool Held() const { return m_held; }
  // The file went out whole (or its whole-file transfer broke off).
  void Delivered() { m_delivered = true; }

 private:
  std::string m_path;
  bool m_held = false;
  bool m_delivered = false;
};

// Whether the client's socket belongs to the user the server runs as.
bool PeerIsOwnUser(const HttpConnection* conn, std::optional<uid_t>* owner) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = conn->clientAddr;
  peer.sin_port = conn->clientPort;
  PeerOwnerLookup lookup;
  {
    std::lock_guard lock(g_lookupMutex);
    lookup = g_lookup;
  }
  *owner = lookup ? lookup(peer, conn->local) : LookupPeerOwner(peer, conn->local);
  return owner->has_value() && **owner == ::geteuid();
}

std::string FsPath(const char* path) { return ROOT + "/" + path; }

// Whether an existing path resolves to the root or below it; a symlink may not lead out.
bool InsideRoot(const std::string& fsPath) {
  char resolved[PATH_MAX];
  if (!realpath(fsPath.c_str(), resolved)) return true;  // nothing there to hand out
  const std::string_view r(resolved);
  if (g_rootReal == "/") return true;
  return r == g_rootReal || (r.starts_with(g_rootReal) && r[g_rootReal.size()] == '/');
}

bool EndsWith(const char* text, const char* suffix) {
  const std::size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// Appends formatted text to buffer[*len, size) without ever passing its end.
void Append(char* buffer, std::size_t size, std::size_t* len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void Append(char* buffer, std::size_t size, std::size_t* len, const char* fmt, ...) {
  if (*len + 1 >= size) return;
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer + *len, size - *len, fmt, args);
  va_end(args);
  if (n > 0) *len = std::min(size - 1, *len + static_cast<std::size_t>(n));
}

void SetPeerDesc(HttpConnection* conn) {
  char address[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &conn->clientAddr, address, sizeof address);
  std::snprintf(conn->requestDesc, sizeof conn->requestDesc, "\"%s:%d\"", address, ntohs(conn->clientPort));
}

enum class WaitResult { Ready, Timeout, Stopped };

// Waits until fd has the events, the timeout passes (-1: none) or the server is stopped.
WaitResult WaitFd(int fd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!loop.load()) return WaitResult::Stopped;
    int remaining = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      remaining = static_cast<int>(std::max<long long>(left, 0));
    }
    pollfd fds[2] = {{fd, events, 0}, {StopEvent().Fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, remaining);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Ready;  // let the caller's own call report the error
    }
    if (fds[1].revents & POLLIN) {
      if (!loop.load()) return WaitResult::Stopped;
      StopEvent().Reset();  // a stop's signal from before this run began
      continue;
    }
    if (fds[0].revents) return WaitResult::Ready;
    if (n == 0) return WaitResult::Timeout;
  }
}

enum class SendResult { Sent, Failed, Stopped, TimedOut };
struct SendOutcome {
  SendResult result = SendResult::Sent;
  long ret = 0;          // the failed send's result
  std::size_t done = 0;  // bytes of the block that went out
};

// Sends a whole block; counted: every successful send sets HttpServerState to 0. The
// first block of a response starts the connection's send deadline; a client that has
// not taken the response by then is given up (TimedOut).
SendOutcome SendBlock(HttpConnection* conn, const char* data, std::size_t len, bool counted) {
  SendOutcome out;
  const int sock = conn->sock;
  if (conn->sendDeadlineMs == 0 && g_run.sendTimeoutMs > 0) {
    conn->sendDeadlineMs = Platform::MonotonicMs() + static_cast<std::uint64_t>(g_run.sendTimeoutMs);
  }
  while (out.done < len) {
    const ssize_t n = ::send(sock, data + out.done, len - out.done, MSG_NOSIGNAL);
    if (n > 0) {
      out.done += static_cast<std::size_t>(n);
      if (counted) SetStateKeepingABreak(HTTP_SERVER_NORMAL);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int waitMs = -1;
      if (conn->sendDeadlineMs != 0) {
        const std::uint64_t now = Platform::MonotonicMs();
        waitMs = conn->sendDeadlineMs > now
                     ? static_cast<int>(std::min<std::uint64_t>(conn->sendDeadlineMs - now, INT_MAX))
                     : 0;
      }
      const WaitResult w = WaitFd(sock, POLLOUT, waitMs);
      if (w == WaitResult::Stopped) {
        out.result = SendResult::Stopped;
        return out;
      }
      if (w == WaitResult::Timeout) {
        out.result = SendResult::TimedOut;
        return out;
      }
      continue;
    }
    out.result = SendResult::Failed;
    out.ret = static_cast<long>(n);
    return out;
  }
  return out;
}

HttpConnection* AcceptConnection(int listenSocket, bool* fatal) {
  *fatal = false;
  sockaddr_in peer{};
  socklen_t peerLen = sizeof peer;
  Platform::UniqueFd s(
      ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!s) {
    // A connection that went away between the wait and the accept is no fault.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      Critical("accept() error %d", errno);
      *fatal = true;
    }
    return nullptr;
  }
  auto* conn = new (std::nothrow) HttpConnection;
  if (!conn) return nullptr;
  conn->clientAddr = peer.sin_addr;
  conn->clientPort = peer.sin_port;
  socklen_t localLen = sizeof conn->local;
  if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&conn->local), &localLen) != 0) conn->local = sockaddr_in{};
  conn->sock = s.release();  // server_close closes it
  return conn;
}

void FormatLocalTime(char* out, std::size_t size) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  if (std::strftime(out, size, "%a %b %d %I:%M:%S %Y", &tm) == 0 && size > 0) out[0] = '\0';
}

// Serves the body of a counted transfer (bytes > 0) behind the header in buffer.
// Returns whether the whole file, from its first byte to its last, was delivered.
bool SendCounted(HttpConnection* conn, std::FILE* f, const char* path, char* buffer, std::size_t hlen,
                 std::int64_t fileSize, std::int64_t first, std::int64_t bytes, bool* broke) {
  *broke = false;
  BIGMessage("c+b: %lld", static_cast<long long>(hlen) + static_cast<long long>(bytes));
  std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(bytes, kSendBufferSize - hlen));
  std::size_t got = std::fread(buffer + hlen, 1, take, f);
  std::size_t block = hlen + got;
  std::int64_t due = bytes;
  std::int64_t sent = 0;
  for (;;) {
    const SendOutcome out = SendBlock(conn, buffer, block, true);
    if (out.result == SendResult::Failed) {
      BIGMessage("---Transmission ended prematurely by send ret = %d error and retval = %d blen=%d\n",
                 static_cast<int>(out.ret), static_cast<int>(due), static_cast<int>(out.done));
      HttpServerState.store(HTTP_SERVER_TRANSFER_BROKE);
      stopServer();  // the whole server stops, its other connections too
      *broke = true;
      return false;
    }
    if (out.result == SendResult::TimedOut) {
      // This client stopped taking the response; only its connection ends.
      BIGMessage("---Send deadline passed, connection dropped fileName:%s SendSize=%ld\n", path,
                 static_cast<long>(sent));
      return false;
    }
    if (out.result == SendResult::Stopped) break;
    due -= static_cast<std::int64_t>(got);
    sent += static_cast<std::int64_t>(got);
    if (due <= 0 || !loop.load()) break;
    take = static_cast<std::size_t>(std::min<std::int64_t>(kSendBufferSize, due));
    got = std::fread(buffer, 1, take, f);
    if (got == 0) break;
    block = got;
  }
  BIGMessage("send file data end and exit the fileName:%s Filesize = %ld SendSize=%ld\n", path,
             static_cast<long>(fileSize), static_cast<long>(sent));
  return due <= 0 && first == 0 && bytes == fileSize;
}

// Replaces a playlist file the store writes (the standard window, what a pause keeps);
// each reader opens the version that was whole when it asked.
void WriteStorePlaylist(const std::string& text, const char* name) {
  std::string temp = ROOT + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || ::rename(temp.c_str(), FsPath(name).c_str()) != 0) ::unlink(temp.c_str());
}

enum class HeaderBlock { Read, TooLarge, Unread };

// The request's header block up to its empty line, bounded in lines and bytes. Unread:
// it did not come in time or the read failed (the connection goes unanswered).
HeaderBlock ReadHeaderBlock(HttpConnection* conn, RequestHeaders* headers) {
  char line[kLineCapacity];
  int headerLines = 0;
  std::size_t headerBytes = 0;
  for (;;) {
    const int n = server_readln(conn, line, sizeof line);
    if (n < 0) return HeaderBlock::Unread;
    if (n == 0) return HeaderBlock::Read;
    ++headerLines;
    headerBytes += static_cast<std::size_t>(n);
    if (headerLines > g_run.maxHeaderLines ||
        headerBytes > static_cast<std::size_t>(std::max(g_run.maxHeaderBytes, 0))) {
      BIGMessage("----Header block too large (%d lines so far), request refused\n", headerLines);
      return HeaderBlock::TooLarge;
    }
    ParseHeaderLine(std::string_view(line, static_cast<std::size_t>(n)), *headers);
  }
}

}  // namespace

void SetHttpServerSettings(const HttpServerSettings& settings) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = settings;
}

HttpServerSettings GetHttpServerSettings() {
  std::lock_guard lock(g_settingsMutex);
  return g_settings;
}

void SetPeerOwnerLookup(PeerOwnerLookup lookup) {
  std::lock_guard lock(g_lookupMutex);
  g_lookup = std::move(lookup);
}

int Get_HttpServer_State() { return HttpServerState.load(); }
void Set_HttpServer_State(int state) { SetStateKeepingABreak(state); }

bool ServerLoopRunning() { return loop.load() != 0; }
int ServerPort() { return PORT.load(); }
std::string ServerRoot() { return ROOT; }

// ---- logging

void Log(const char* text) {
  std::lock_guard lock(g_logMutex);
  if (DOLOG.load() && LogStream) {
    std::fprintf(LogStream, "%s\n", text);
    std::fflush(LogStream);
  }
}

void Critical(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  char line[1040];
  std::snprintf(line, sizeof line, "Critical: %s", text);
  Platform::LogTo(Platform::LogStream::Err, "%s%s", line, EndsWith(line, "\n") ? "" : "\n");
  Log(line);
}

void BIGMessage(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Platform::LogTo(Platform::LogStream::Out, "%s%s", text, EndsWith(text, "\n") ? "" : "\n");
  Log(text);
}

void Message(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Log(text);
}

// ---- listening socket, start and stop

int CreateSocket(int* socketOut, int port, const char* address) {
  BIGMessage("--- CreateSocket Listening on port %d ---", port);
  in_addr local{};
  local.s_addr = htonl(INADDR_LOOPBACK);
  if (address && inet_pton(AF_INET, address, &local) != 1) {
    Critical("Interface address \"%s\" is not valid.\n", address);
    return -1;
  }
  Platform::UniqueFd owner(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!owner) {
    Critical("socket() failed with error %d", errno);
    return -1;
  }
  const int s = owner.get();
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A peer that has gone raises no SIGPIPE: every send passes MSG_NOSIGNAL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr = local;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    Critical("bind() failed with error %d", errno);
    return -1;
  }
  if (::listen(s, 128) != 0) {
    Critical("listen() failed with error %d", errno);
    return -1;
  }
  *socketOut = owner.release();
  BIGMessage("----CreateSocket Succeeded\n");
  return 1;
}

int SocketPort(int socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return -1;
  return ntohs(addr.sin_port);
}

int startServer(const char* root, int port, int socket) {
  // Nothing else holds the listening socket: it is closed on every way out, also after a
  // refusal or a failed accept.
  const Platform::UniqueFd listening(socket);
  struct stat st {};
  char resolved[PATH_MAX];
  if (!root || !*root || ::stat(root, &st) != 0 || !S_ISDIR(st.st_mode) || !realpath(root, resolved) || port < 0 ||
      port > 65535) {
    EndRun();
    return 0;
  }
  g_run = GetHttpServerSettings();
  PORT.store(port != 0 ? port : std::max(SocketPort(socket), 0));
  ROOT = root;
  g_rootReal = resolved;
  DOLOG.store(1);
  NODIRLIST = 0;
  DEFAULTFILE = "index.html";
  LISTSERVER = 1;
  {
    std::lock_guard lock(g_logMutex);
    if (!g_run.logFile.empty()) LogStream = std::fopen(g_run.logFile.c_str(), "a");
  }
  const int result = Listener2(socket);
  EndRun();
  std::lock_guard lock(g_logMutex);
  if (LogStream) std::fclose(LogStream);
  LogStream = nullptr;
  return result;
}

void ArmServerRun() {
  std::lock_guard lock(g_runMutex);
  g_runArmed = true;
  if (!g_runBegun) g_stopLatched = false;  // never the stop of a run still under way
}

void DisarmServerRun() {
  std::lock_guard lock(g_runMutex);
  if (g_runBegun) return;  // the run ends by itself and clears the latch then
  g_runArmed = false;
  g_stopLatched = false;
}

void stopServer() {
  std::lock_guard lock(g_runMutex);
  if (g_runArmed || g_runBegun) g_stopLatched = true;
  loop.store(0);
  StopEvent().Signal();
}

// ---- accept loop and dispatch

int Listener2(int socket) {
  if (!BeginRun()) {
    BIGMessage("----Http Server stopped before it began");
    return 0;
  }
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::list<Worker> workers;
  const auto reap = [&workers] {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->finished->load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  };
  const std::size_t limit = static_cast<std::size_t>(std::max(1, g_run.maxConnections));
  int result = 0;
  while (loop.load()) {
    reap();
    if (workers.size() >= limit) {
      // Further clients wait in the listen queue until a connection ends.
      WaitFd(SlotEvent().Fd(), POLLIN, g_run.acceptWaitMs);
      SlotEvent().Reset();
      continue;
    }
    if (WaitFd(socket, POLLIN, g_run.acceptWaitMs) != WaitResult::Ready) continue;
    bool fatal = false;
    HttpConnection* conn = AcceptConnection(socket, &fatal);
    if (fatal) {
      result = -1;
      break;
    }
    if (!conn) continue;
    // The next connection is taken at once: a live stream asks for a playlist and a
    // segment every two seconds, more at the start, and a client that is slow to ask
    // or to read holds up only its own thread.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread = Platform::StartNamedThread("HttpConnection", [conn, finished] {
        server(conn);
        finished->store(true);
        SlotEvent().Signal();
      });
      workers.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error& e) {
      Critical("no thread for a connection: %s", e.what());
      server_close(conn);
    }
  }
  // A stop or a broken transfer wakes every wait of the connections still served.
  for (Worker& w : workers) w.thread.join();
  g_runActive.store(false);
  if (result != 0) return result;
  BIGMessage("----Http Server thread exit");
  return 0;
}

void server(HttpConnection* conn) {
  BIGMessage("--==|New Request|==--");
  conn->readPos = 0;
  conn->recvCount = 0;
  conn->sendDeadlineMs = 0;
  conn->requestDeadlineMs = Platform::MonotonicMs() + static_cast<std::uint64_t>(std::max(g_run.readTimeoutMs, 0));
  char path[kPathCapacity] = "./";
  clearHeader(conn);
  char header[kSendBufferSize];
  std::optional<uid_t> owner;
  if (g_run.sameUserOnly && !PeerIsOwnUser(conn, &owner)) {
    // Another user's process gets nothing of the stream, and takes no segment.
    SetPeerDesc(conn);
    BIGMessage("----Refused %s: its socket belongs to %s%u, the server runs as uid %u\n", conn->requestDesc,
               owner ? "uid " : "an unknown user ", owner ? static_cast<unsigned>(*owner) : 0u,
               static_cast<unsigned>(::geteuid()));
    conn->logSubject = "another user";
    setHeader_respval(conn, 403);
    printHeader(conn, 0, header, sizeof header);
    server_close(conn);
    return;
  }
  char line[kLineCapacity];
  const int n = server_readln(conn, line, sizeof line);
  if (n == kReadlnTimeout) {
    server_close(conn);
    return;
  }
  if (n < 0) line[0] = '\0';
  const std::string_view requestLine(line, n > 0 ? static_cast<std::size_t>(n) : 0);
  const RequestLine parsed = ParseRequestLine(requestLine);
  if (parsed.method == HttpMethod::Options) {
    OPTIONS(conn);
  } else if (parsed.method == HttpMethod::None) {
    SetPeerDesc(conn);
    conn->logSubject = line;
    setHeader_respval(conn, 501);
    printHeader(conn, 1, header, sizeof header);
  } else {
    const int headOnly = parsed.method == HttpMethod::Head ? 1 : 0;
    const std::size_t decoded = urldecode(requestLine.substr(parsed.urlOffset), path + 2, kPathCapacity - 2);
    SetPeerDesc(conn);
    const std::size_t descLen = std::strlen(conn->requestDesc);
    std::snprintf(conn->requestDesc + descLen, sizeof conn->requestDesc - descLen, " %s", path + 2);
    RequestHeaders headers;
    const HeaderBlock block = ReadHeaderBlock(conn, &headers);
    if (block == HeaderBlock::Unread) {
      server_close(conn);
      return;
    }
    const HostVerdict host = CheckHost(requestLine, headers, ntohs(conn->local.sin_port));
    if (block == HeaderBlock::TooLarge || host == HostVerdict::Missing || decoded == 0 ||
        std::strlen(path + 2) != decoded) {
      // Empty, or a "%00" that would cut the name short: the file checks below would
      // judge another name than the one opened. An HTTP/1.1 request must name its Host.
      setHeader_respval(conn, 400);
      printHeader(conn, headOnly, header, sizeof header);
    } else if (host == HostVerdict::Foreign) {
      // Meant for another name (a page whose own name was made to point here): nothing.
      BIGMessage("----Refused %s: Host \"%.64s\" is not this server\n", conn->requestDesc, headers.host.c_str());
      setHeader_respval(conn, 403);
      printHeader(conn, headOnly, header, sizeof header);
    } else if (PathHasDotDot(path)) {
      setHeader_respval(conn, 403);
      printHeader(conn, headOnly, header, sizeof header);
    } else if (g_run.streamFilesOnly && !segments::IsStreamFile(path + 2)) {
      // Only the stream is served: the settings archives beside it are not.
      setHeader_respval(conn, 404);
      printHeader(conn, headOnly, header, sizeof header);
    } else {
      GETHEAD(conn, headOnly, path, kPathCapacity, headers);
    }
  }
  server_close(conn);
}

int server_readln(HttpConnection* conn, char* dest, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t len = 0;
  for (;;) {
    const LineStep step = TakeLine(conn->recvBuffer, &conn->readPos, conn->recvCount, dest, capacity, &len);
    if (step != LineStep::NeedMore) break;
    BIGMessage("--------while--strpos = %d strsize = %d\n", static_cast<int>(len), static_cast<int>(capacity));
    // One deadline for the whole request: a client trickling a byte at a time gets no
    // fresh timeout with each byte.
    int waitMs = g_run.readTimeoutMs;
    if (conn->requestDeadlineMs != 0) {
      const std::uint64_t now = Platform::MonotonicMs();
      waitMs = conn->requestDeadlineMs > now
                   ? static_cast<int>(std::min<std::uint64_t>(conn->requestDeadlineMs - now, INT_MAX))
                   : 0;
    }
    const WaitResult w = WaitFd(conn->sock, POLLIN, waitMs);
    if (w == WaitResult::Stopped) return kReadlnTimeout;
    if (w == WaitResult::Timeout) {
      BIGMessage("--------------------http server recv select time over\n");
      return kReadlnTimeout;
    }
    const ssize_t got = ::recv(conn->sock, conn->recvBuffer, sizeof conn->recvBuffer, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      Platform::LogTo(Platform::LogStream::Err, "recv() failed: error %d\n", errno);
      return kReadlnFailed;
    }
    conn->readPos = 0;
    conn->recvCount = got;
    if (got == 0) break;  // the peer closed: the line ends with what came
  }
  dest[len] = '\0';
  return static_cast<int>(len);
}

// ---- response header

void clearHeader(HttpConnection* conn) {
  conn->respIndex = 0;
  conn->contentType[0] = '\0';
  conn->extraHeaders[0] = '\0';
  conn->logSubject = nullptr;
}

void setHeader_respval(HttpConnection* conn, int code) { conn->respIndex = HeaderRespIndex(code); }

void setHeader_filename(HttpConnection* conn, const char* fileName) {
  const std::string_view type = ContentTypeFor(fileName);
  const std::size_t n = std::min(type.size(), sizeof conn->contentType - 1);
  if (n > 0) std::memcpy(conn->contentType, type.data(), n);
  conn->contentType[n] = '\0';
}

void setHeader_generic(HttpConnection* conn, const char* header) {
  std::size_t len = std::strlen(conn->extraHeaders);
  Append(conn->extraHeaders, sizeof conn->extraHeaders, &len, "%s", header);
}

std::size_t printHeader(HttpConnection* conn, int headOnly, char* buffer, std::size_t bufferSize) {
  const HeaderRespRow& row =
      headerResp[conn->respIndex >= 0 && conn->respIndex < kHeaderRespRows ? conn->respIndex : 0];
  char now[64];
  FormatLocalTime(now, sizeof now);
  Message("%s : %s %d %s : %s", now, conn->requestDesc, row.code, row.reason,
          conn->logSubject ? conn->logSubject : conn->contentType);

  std::size_t len = 0;
  if (bufferSize > 0) buffer[0] = '\0';
  Append(buffer, bufferSize, &len, "HTTP/1.1 %d %s\r\n", row.code, row.reason);
  if (conn->contentType[0]) Append(buffer, bufferSize, &len, "Content-Type: %s\r\n", conn->contentType);
  const std::size_t extra = std::strlen(conn->extraHeaders);
  if (len + extra + 1 < bufferSize) Append(buffer, bufferSize, &len, "%s", conn->extraHeaders);
  if (LISTSERVER) Append(buffer, bufferSize, &len, "Server: %s\r\n", kServerName);
  // Every connection is closed after its one response; HTTP/1.1 clients are told so.
  Append(buffer, bufferSize, &len, "Connection: close\r\n");
  Append(buffer, bufferSize, &len, "Date: %s\r\n\r\n", FormatHttpDate(std::time(nullptr)).c_str());
  if (!row.isError) return len;
  if (!headOnly) {
    Append(buffer, bufferSize, &len,
           "<HTML><HEAD><TITLE>HTTP %d - %s</TITLE></HEAD><BODY><H1>HTTP %d - %s<H1><H3>%s</H3></BODY></HTML>",
           row.code, row.reason, row.code, row.reason, LISTSERVER ? kServerName : "");
  }
  SendBlock(conn, buffer, len, false);
  return 0;
}

void server_close(HttpConnection* conn) {
  if (!conn) return;
  const std::unique_ptr<HttpConnection> owned(conn);
  const Platform::UniqueFd sock(std::exchange(conn->sock, -1));  // closed before the record goes
  if (sock) {
    // Unread request bytes would make the close a reset, which can cost the peer the end
    // of the response: say we are done, and take what it has already sent.
    ::shutdown(sock.get(), SHUT_WR);
    char sink[2048];
    for (int i = 0; i < 32 && ::recv(sock.get(), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
}

// ---- requests

void OPTIONS(HttpConnection* conn) {
  SetPeerDesc(conn);
  conn->logSubject = "OPTIONS";
  setHeader_respval(conn, 200);
  std::snprintf(conn->extraHeaders, sizeof conn->extraHeaders, "Allow: GET,HEAD\r\nPublic: OPTIONS,GET,HEAD\r\n");
  char header[kSendBufferSize];
  const std::size_t len = printHeader(conn, 1, header, sizeof header);
  SendBlock(conn, header, len, false);
}

void GETHEAD(HttpConnection* conn, int headOnly, char* path, std::size_t pathCapacity, const RequestHeaders& headers) {
  BIGMessage("GetHead request new fileName:%s\n", path);
  char buffer[kSendBufferSize];
  std::unique_lock playlistLock(g_playlistMutex, std::defer_lock);
  if (strcasecmp(path, ".//index.m3u8") == 0) {
    playlistLock.lock();
    if (!PlaylistStep(conn)) return;
  } else if (std::strcmp(path, ".//live.m3u8") == 0) {
    WriteStorePlaylist(segments::Store().LivePlaylist(), segments::kLivePlaylist);  // answered at once, as it stands
  } else if (std::strcmp(path, ".//timeshift.m3u8") == 0) {
    WriteStorePlaylist(segments::Store().TimeshiftPlaylist(), segments::kTimeshiftPlaylist);
  }

  std::string fs = FsPath(path);
  struct stat st {};
  const bool exists = ::stat(fs.c_str(), &st) == 0;
  if (exists && (!InsideRoot(fs) || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))) {
    setHeader_respval(conn, 403);
    printHeader(conn, headOnly, buffer, sizeof buffer);
    return;
  }
  FileOwner f;
  if (exists && S_ISREG(st.st_mode)) {
    f.reset(std::fopen(fs.c_str(), "rb"));
    if (!f) {
      server_dirlist(conn, headOnly, path, pathCapacity);
      return;
    }
  } else {
    const std::size_t pathLen = std::strlen(path);
    if (exists && S_ISDIR(st.st_mode) && (pathLen == 0 || path[pathLen - 1] != '/')) {
      setHeader_respval(conn, 301);
      char location[kPathCapacity + 32];
      std::snprintf(location, sizeof location, "Location: %s/\r\n", path + 2);
      setHeader_generic(conn, location);
      printHeader(conn, headOnly, buffer, sizeof buffer);
      return;
    }
    if (pathLen + DEFAULTFILE.size() < pathCapacity) {
      std::memcpy(path + pathLen, DEFAULTFILE.c_str(), DEFAULTFILE.size() + 1);
      fs = FsPath(path);
      struct stat dst {};
      if (::stat(fs.c_str(), &dst) == 0 && S_ISREG(dst.st_mode)) {
        if (!InsideRoot(fs)) {
          setHeader_respval(conn, 403);
          printHeader(conn, headOnly, buffer, sizeof buffer);
          return;
        }
        f.reset(std::fopen(fs.c_str(), "rb"));
      }
      if (!f) path[pathLen] = '\0';
    }
    if (!f) {
      server_dirlist(conn, headOnly, path, pathCapacity);
      return;
    }
  }

  // The playlist file is open: the next playlist request may rewrite it.
  if (playlistLock.owns_lock()) playlistLock.unlock();

  setHeader_filename(conn, path);
  setHeader_respval(conn, 200);
  char lastModified[96] = {};
  bool notModified = false;
  struct stat fst {};
  if (::fstat(fileno(f.get()), &fst) == 0) {
    const std::string date = FormatHttpDate(fst.st_mtime);
    std::snprintf(lastModified, sizeof lastModified, "Last-Modified: %s\r\n", date.c_str());
    notModified = headers.haveIfModifiedSince && std::string_view(headers.ifModifiedSince).starts_with(date);
  }
  std::int64_t fileSize = 0;
  if (fseeko(f.get(), 0, SEEK_END) == 0) fileSize = std::max<std::int64_t>(ftello(f.get()), 0);

  const TransferPlan plan = PlanTransfer(fileSize, headers, notModified);
  if (plan.code == 416) {
    setHeader_respval(conn, 416);
    printHeader(conn, headOnly, buffer, sizeof buffer);
    return;
  }
  setHeader_respval(conn, plan.code);
  if (plan.headOnly) headOnly = 1;
  if (lastModified[0]) setHeader_generic(conn, lastModified);
  char extra[160];
  if (fileSize > 0) {
    std::snprintf(extra, sizeof extra, "Content-Range: bytes %lld-%lld/%lld\r\n", static_cast<long long>(plan.first),
                  static_cast<long long>(plan.first + plan.count - 1), static_cast<long long>(fileSize));
    setHeader_generic(conn, extra);
  }
  if (plan.count > 0) {
    std::snprintf(extra, sizeof extra, "Content-Length: %lld\r\n", static_cast<long long>(plan.count));
    setHeader_generic(conn, extra);
  }
  fseeko(f.get(), plan.first, SEEK_SET);

  const bool segment = EndsWith(path, ".ts");
  const bool wholeFile = plan.first == 0 && plan.count == fileSize;
  // A fetch of the whole segment takes it: a second fetch meanwhile, or one that opened
  // the file before the first removed it, finds nothing.
  std::unique_ptr<SegmentClaim> claim;
  if (segment && wholeFile && !headOnly) {
    claim = std::make_unique<SegmentClaim>(fs);
    struct stat now {};
    if (!claim->Held() || ::stat(fs.c_str(), &now) != 0 || now.st_ino != fst.st_ino || now.st_dev != fst.st_dev) {
      clearHeader(conn);
      setHeader_respval(conn, 404);
      printHeader(conn, headOnly, buffer, sizeof buffer);
      return;
    }
  }

  const std::size_t hlen = printHeader(conn, headOnly, buffer, sizeof buffer);
  if (headOnly) {
    SendBlock(conn, buffer, hlen, false);
    return;
  }

  if (plan.count > 0) {
    bool broke = false;
    const bool delivered = SendCounted(conn, f.get(), path, buffer, hlen, fileSize, plan.first, plan.count, &broke);
    // A segment is done with once the whole of it has been delivered, or when its
    // whole-file transfer broke off; a range (even one through its last byte) leaves it.
    if (claim && (delivered || broke)) claim->Delivered();
    return;
  }
  // Nothing to count (an empty file): the header, then whatever the file yields.
  if (SendBlock(conn, buffer, hlen, false).result != SendResult::Sent) {
    return;
  }
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
    if (SendBlock(conn, buffer, got, false).result != SendResult::Sent) {
      return;
    }
  }
  BIGMessage("send file data end and exit the fileName:%s Filesize = %ld SendSize=%ld\n", path, 0L, 0L);
  if (claim) claim->Delivered();
}

void server_dirlist(HttpConnection* conn, int headOnly, char* path, std::size_t /*pathCapacity*/) {
  char buffer[kSendBufferSize];
  DIR* dir = NODIRLIST ? nullptr : ::opendir(FsPath(path).c_str());
  if (!dir) {
    setHeader_respval(conn, 404);
    printHeader(conn, headOnly, buffer, sizeof buffer);
    return;
  }
  setHeader_filename(conn, ".html");
  setHeader_respval(conn, 201);
  std::size_t len = printHeader(conn, headOnly, buffer, sizeof buffer);
  if (headOnly) {
    SendBlock(conn, buffer, len, false);
    ::closedir(dir);
    return;
  }
  const char* shown = path + 2;  // without the leading "./"
  Append(buffer, sizeof buffer, &len,
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">\n<HTML><HEAD><TITLE>Index of %s</TITLE></HEAD>"
         "<BODY><H1>Index of %s</H1><PRE><HR>\n",
         shown, shown);
  bool ok = SendBlock(conn, buffer, len, false).result == SendResult::Sent;
  const std::size_t pathLen = std::strlen(path);
  while (ok) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0) continue;
    std::string link;
    const char* suffix = "";
    if (std::strcmp(name, "..") == 0) {
      if (pathLen < 4) continue;
      std::string parent(path, pathLen);
      if (!parent.empty() && parent.back() == '/') parent.pop_back();
      const std::size_t slash = parent.rfind('/');
      link = slash == std::string::npos ? "/" : parent.substr(0, slash + 1);
      suffix = "/";
    } else {
      link = std::string(path, pathLen) + name;
      struct stat st {};
      if (::fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        link += "/";
        suffix = "/";
      }
    }
    const char* linkShown = link.starts_with("./") ? link.c_str() + 2 : link.c_str();
    len = 0;
    Append(buffer, sizeof buffer, &len, "<A href=\"%s\">%s%s</A>\n", linkShown, name, suffix);
    ok = SendBlock(conn, buffer, len, false).result == SendResult::Sent;
  }
  ::closedir(dir);
  if (!ok) return;
  len = 0;
  if (LISTSERVER) {
    Append(buffer, sizeof buffer, &len, "</PRE><HR><ADDRESS>%s Server Port %d</ADDRESS></BODY></HTML>", kServerName,
           PORT.load());
  } else {
    Append(buffer, sizeof buffer, &len, "</PRE><HR></BODY></HTML>");
  }
  SendBlock(conn, buffer, len, false);
}

// ---- the playlist step's wait

bool WaitForSegmentList(int clientSock) {
  // The segmenter, a new playlist state and a stop all signal; the timeout only bounds
  // how long a change that came some other way goes unseen.
  constexpr int kRecheckMs = 250;
  pollfd fds[3] = {{StopEvent().Fd(), POLLIN, 0}, {segments::ListChangedFd(), POLLIN, 0}, {clientSock, POLLRDHUP, 0}};
  const int n = ::poll(fds, clientSock >= 0 ? 3 : 2, kRecheckMs);
  if (n <= 0) return true;
  if ((fds[0].revents & POLLIN) && loop.load()) StopEvent().Reset();  // a stop's signal from before this run began
  // A player that closed its connection while it waited (one that gave up, or a movie
  // opened anew) takes no segment: the next request gets it.
  return clientSock < 0 || (fds[2].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

}  // namespace httpserver
