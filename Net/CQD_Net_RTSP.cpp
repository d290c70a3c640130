/*
 * Runs one blocking exchange over a single TCP connection: QD_RTSP_MainProgress connects, then
 * sends a request and waits for its reply, step by step, and ends with two port numbers or false.
 * Static functions build and parse the texts, while the KR_RTSP_ methods move them through the in
 * and out buffers and the socket held in m_RTSP_State[0]. KR_RTSP_ReadIO appends to the in buffer,
 * so the buffers must be cleared before each new request. The client port lives in a process-wide
 * atomic that separate objects share; the rest belongs to one object and has no lock.
 */
#include "Net/CQD_Net_RTSP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/UniqueFd.h"

namespace {

// The client port, one value for the whole process once the first negotiation set it.
std::atomic<std::uint16_t> g_clientPort{0};

// printf into a fixed work buffer of the given size, truncating like the box's client.
template <typename... Args>
std::string Format(std::size_t size, const char* fmt, Args... args) {
  // size counts the terminating zero, as in snprintf, so a size of 256 yields at most 255
  // characters. snprintf returns the length the whole text would have had, hence the min below; a
  // negative result, a format error, gives an empty string.
  std::string out(size, '\0');
  int n = std::snprintf(out.data(), size, fmt, args...);
  if (n < 0) return {};
  out.resize(std::min(static_cast<std::size_t>(n), size - 1));
  return out;
}

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Position of needle in text ignoring ASCII case, from `from` on.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // An empty needle is reported as not found, unlike with std::string_view::find.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && Lower(text[i + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// atoi read as a u16: leading white space, a sign, digits; stops at anything else.
std::uint16_t NumberU16(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);  // no overflow
  }
  int n = static_cast<int>(negative ? -value : value);
  // Keeps the low 16 bits: "65537" gives 1 and "-1" gives 65535. Text without digits gives 0.
  return static_cast<std::uint16_t>(n);
}

// No character at all counts as no digit, so a reply without a track takes the same path as one
// with a letter in that place.
bool IsDigit(std::optional<char> c) { return c && *c >= '0' && *c <= '9'; }

bool SetNonBlocking(int sock, bool on) {
  int value = on ? 1 : 0;
  return ioctl(sock, FIONBIO, &value) == 0;
}

}  // namespace

CQD_Net_RTSP::CQD_Net_RTSP() : CQD_Net_RTSP(Settings{}) {}

CQD_Net_RTSP::CQD_Net_RTSP(const Settings& settings) : m_sSettings(settings) {
  Platform::Log("------------CQD_Net_RTSP init");
}

CQD_Net_RTSP::~CQD_Net_RTSP() = default;

// --- texts ---

std::string CQD_Net_RTSP::DescribeRequest(std::string_view url, int cseq) {
  std::string u(url);
  return Format(16384, "DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\nAccept: application/sdp\r\nUser-Agent: Hi3510 demo\r\n\r\n",
                u.c_str(), cseq);
}

// The text is built in two parts of at most 255 characters each: the request line with CSeq, then
// the transport lines with the closing blank line. A client port stands for a pair, so 50002 is
// offered as 50002-50003.
std::string CQD_Net_RTSP::SetupRequest(std::string_view url, std::optional<char> track, int cseq, int clientPort,
                                       bool second, std::string_view sessionId) {
  std::string u(url);
  std::string text;
  if (IsDigit(track)) {
    text = Format(256, "SETUP %s/trackID=%c %s\r\nCSeq: %d\r\n", u.c_str(), *track, "RTSP/1.0", cseq);
  } else {
    text = Format(256, "SETUP %s/ %s\r\nCSeq: %d\r\n", u.c_str(), "RTSP/1.0", cseq);
  }
  if (second) {
    std::string session(sessionId);
    text +=
        Format(256, "Transport: RTP/AVP;unicast;client_port=%d-%d\r\nSession: %s\r\nUser-Agent: Hi3510 demo\r\n\r\n",
               clientPort, clientPort + 1, session.c_str());
  } else {
    text += Format(256, "Transport: RTP/AVP;unicast;client_port=%d-%d\r\nUser-Agent: Hi3510 demo\r\n\r\n", clientPort,
                   clientPort + 1);
  }
  return text;
}

std::string CQD_Net_RTSP::PlayRequest(std::string_view url, int cseq, std::string_view sessionId, int netType) {
  std::string u(url), session(sessionId);
  return Format(256, "PLAY %s %s\r\nCSeq: %d\r\nSession: %s\r\nRang: npt=0.000-\r\nnNetType:%d\r\n\r\n", u.c_str(),
                "RTSP/1.0", cseq, session.c_str(), netType);
}

std::string CQD_Net_RTSP::ErrorReply(int code, int cseq, std::int64_t unixTime) {
  // Any code other than 400 and 420 gets the last reason.
  const char* reason = code == 400 ? "Bad Request" : code == 420 ? "Bad Extension" : "Invalid Method";
  std::string text = "RTSP/1.0 " + std::to_string(code) + " " + reason + " \r\n";
  // The date line, in UTC, with English month names whatever the locale.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(unixTime);
  // gmtime_r fills this local tm, so threads share no static buffer as they would with gmtime.
  std::tm tm{};
  gmtime_r(&t, &tm);
  text += Format(38, "Date: %02d %s %d %02d:%02d:%02d\n", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
  text += "\r\n";
  text += Format(64, "Cseq: %d\r\n", cseq);
  text += "Public: SETUP, TEARDOWN, PLAY, PAUSE\n";
  text += "\r\n\r\n";
  return text;
}

bool CQD_Net_RTSP::ReplyAccepted(std::string_view reply) { return reply.find("200 OK") != std::string_view::npos; }

// Without "200 OK" nothing else is read. A track is the single character behind "trackID=", so
// only one-digit tracks can be told apart.
CQD_Net_RTSP::DescribeResult CQD_Net_RTSP::ParseDescribeReply(std::string_view reply) {
  DescribeResult result;
  result.accepted = ReplyAccepted(reply);
  if (!result.accepted) return result;
  constexpr std::string_view kTrack = "trackID=";
  std::size_t first = FindNoCase(reply, kTrack);
  if (first != std::string_view::npos) {
    std::size_t after = first + kTrack.size();
    if (after < reply.size()) result.track1 = reply[after];
    // Searching on from behind the first match finds the second: "trackID=0" and a later
    // "trackID=1" give '0' and '1'. With one match track2 stays empty.
    std::size_t next = FindNoCase(reply, kTrack, after);
    if (next != std::string_view::npos && next + kTrack.size() < reply.size()) {
      result.track2 = reply[next + kTrack.size()];
    }
  }
  // The media line is looked for only after the first line break, so the status line cannot match.
  // A reply without a line break has no rest and leaves ok false.
  std::size_t end = reply.find_first_of("\r\n");
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : reply.substr(end + 1);
  result.ok = FindNoCase(rest, "m=") != std::string_view::npos;
  return result;
}

CQD_Net_RTSP::PlayResult CQD_Net_RTSP::ParsePlayReply(std::string_view reply) {
  PlayResult result;
  result.accepted = ReplyAccepted(reply);
  if (!result.accepted) return result;
  constexpr std::string_view kPorts = "vcp_ports:";
  std::size_t at = reply.find(kPorts);
  if (at == std::string_view::npos) {
    result.ok = true;  // no ports: both stay 0
    return result;
  }
  // Pieces between ';', empty ones skipped (the box's client splits with strtok).
  std::string_view rest = reply.substr(at + kPorts.size());
  std::string_view pieces[2];
  int found = 0;
  std::size_t pos = 0;
  while (found < 2 && pos < rest.size()) {
    std::size_t start = rest.find_first_not_of(';', pos);
    if (start == std::string_view::npos) break;
    std::size_t stop = rest.find(';', start);
    if (stop == std::string_view::npos) stop = rest.size();
    pieces[found++] = rest.substr(start, stop - start);
    pos = stop;
  }
  // With fewer than two pieces the reply stays accepted but not ok, so the negotiation fails
  // without a 400 being sent.
  if (found < 2) return result;
  // For example "vcp_ports:6000;;abcdefghijkl6001" gives the pieces "6000" and "abcdefghijkl6001",
  // so cmdPort is 6000 and avPort, read after the 12 label characters, is 6001. The last piece may
  // run on to the end of the reply, since NumberU16 stops at the first character after the digits.
  result.cmdPort = NumberU16(pieces[0]);
  // The AV number follows a 12-character label; a shorter piece carries no number.
  constexpr std::size_t kLabel = 12;
  result.avPort = pieces[1].size() > kLabel ? NumberU16(pieces[1].substr(kLabel)) : 0;
  result.ok = true;
  return result;
}

// Both 50000 and 50001 give 50002: the first passes through the odd 50001 and is raised once more.
std::uint16_t CQD_Net_RTSP::EvenPortAbove(std::uint16_t localPort) {
  int next = localPort + 1;
  if (next % 2 != 0) ++next;
  return static_cast<std::uint16_t>(next);
}

// The first number stored wins. If two threads both see 0, compare_exchange_strong stores one
// value and loads it into current for the other thread, so both return the same port. Once 50002
// is set, a local port of 50107 still gives 50002.
std::uint16_t CQD_Net_RTSP::ClientPortFor(std::uint16_t localPort) {
  std::uint16_t current = g_clientPort.load();
  if (current != 0) return current;
  std::uint16_t fresh = EvenPortAbove(localPort);
  if (g_clientPort.compare_exchange_strong(current, fresh)) return fresh;
  return current;
}

// --- the negotiation ---

CQD_Net_RTSP::ParsedUrl CQD_Net_RTSP::KR_RTSP_ParseUrl(std::string_view url) {
  ParsedUrl parsed;
  constexpr std::string_view kScheme = "rtsp://";
  if (url.substr(0, kScheme.size()) == kScheme) url.remove_prefix(kScheme.size());
  std::size_t slash = url.find('/');
  std::string_view hostPort = url.substr(0, slash);
  std::size_t colon = hostPort.find(':');
  if (colon == std::string_view::npos) {
    parsed.server = std::string(hostPort);
  } else {
    parsed.server = std::string(hostPort.substr(0, colon));
    parsed.port = NumberU16(hostPort.substr(colon + 1));
  }
  if (slash != std::string_view::npos) {
    std::string_view file = url.substr(slash + 1);
    parsed.file = std::string(file.substr(0, file.find(' ')));
  }
  return parsed;
}

// Rebuilds the URL for the request lines from server and file; the port is left out and serves the
// connect alone. std::string::copy adds no terminating zero, so the arrays are zeroed first and
// their last byte is never written.
void CQD_Net_RTSP::KR_RTSP_Inition(const ParsedUrl& parsed) {
  auto& state = m_RTSP_State[0];
  std::string serverUrl = "rtsp://" + parsed.server + "/";
  std::string url = serverUrl + parsed.file;
  state.serverurl.fill(0);
  state.url.fill(0);
  serverUrl.copy(state.serverurl.data(), state.serverurl.size() - 1);
  url.copy(state.url.data(), state.url.size() - 1);
}

// Returns a blocking socket that the caller must take over, or 0 for failure. Until release() the
// UniqueFd owns it, so the early returns close it. The same socket serves every attempt, each with
// its own wait: by default 2 times 5000 ms.
int CQD_Net_RTSP::KR_RTSP_OpenTcp(std::uint32_t addressNetOrder, std::uint16_t port, const char* addressText) {
  Platform::UniqueFd owner(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!owner) return 0;
  const int sock = owner.get();
  // The box's client clears both options; sends use MSG_NOSIGNAL instead of SO_NOSIGPIPE.
  int off = 0;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = addressNetOrder;
  for (int attempt = 0; attempt < m_sSettings.connectAttempts; ++attempt) {
    // Non-blocking, so that connect returns at once and the poll below limits the wait.
    if (!SetNonBlocking(sock, true)) Platform::Log("KR_RTSP_OpenTcp--Set socket FIONBIO fail");
    int failedAtOnce = 0;  // a connect on loopback may be refused before any wait
    if (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) {
      Platform::Log("-----KR_RTSP_OpenTcp first time connect error = %ld", static_cast<long>(errno));
      // These three are normal while a connect is under way: EINPROGRESS on the first attempt,
      // EALREADY or EISCONN when a later attempt meets the earlier one still running or just
      // finished.
      if (errno != EINPROGRESS && errno != EALREADY && errno != EISCONN) failedAtOnce = errno;
    }
    Platform::Log("connect box ip: %s, port: %d", addressText, port);
    pollfd p{sock, POLLOUT, 0};
    int ready = poll(&p, 1, m_sSettings.connectTimeoutMs);
    if (ready > 0) {
      Platform::Log("--------select ret2 = %ld\n", static_cast<long>(ready));
      // Back to blocking before the socket is handed out: SendText and KR_RTSP_ReadIO treat EAGAIN
      // as a failure.
      if (!SetNonBlocking(sock, false)) Platform::Log("KR_RTSP_OpenTcp--set socket FIONBIO fail");
      int error = 0;
      socklen_t len = sizeof error;
      // A ready socket only means that the connect has ended; SO_ERROR tells how.
      if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) < 0) {
        Platform::Log("KR_RTSP_OpenTcp--Connect failed getsockopt < 0\n");
        return 0;
      }
      // An error that connect returned directly is not reported again by SO_ERROR, so the one
      // noted above is used.
      if (error == 0) error = failedAtOnce;
      Platform::Log("KR_RTSP_OpenTcp--Connect Successful ret2 = %d error = %d sock = %d\n", ready, error, sock);
      if (error == ECONNREFUSED) return 0;
      return owner.release();
    }
    Platform::Log("KR_RTSP_OpenTcp--Connect Timeout in 5 sec,Time:%d\n", attempt);
  }
  Platform::Log("KR_RTSP_OpenTcp--connect error %d times\n", m_sSettings.connectAttempts);
  return 0;
}

bool CQD_Net_RTSP::KR_RTSP_ServerConnect(const ParsedUrl& parsed) {
  in_addr address{};
  // inet_pton takes dotted IPv4 only, so a host name fails here without a lookup.
  if (inet_pton(AF_INET, parsed.server.c_str(), &address) != 1) return false;
  int sock = KR_RTSP_OpenTcp(address.s_addr, static_cast<std::uint16_t>(parsed.port), parsed.server.c_str());
  if (sock <= 0) return false;
  m_RTSP_State[0].settings.data_port.reset(sock);
  return true;
}

void CQD_Net_RTSP::ClearBuffers() {
  m_inBuffer.fill(0);
  m_outBuffer.fill(0);
  m_inSize = 0;
  m_outSize = 0;
}

// Appends behind what the buffer already holds and drops what does not fit: with 16384 bytes and
// nothing written yet, room is 16383.
void CQD_Net_RTSP::KR_RTSP_Bwrite(std::string_view text) {
  // Always leaves a terminating zero.
  std::size_t room = m_outBuffer.size() - 1 - m_outSize;
  std::size_t n = std::min(room, text.size());
  text.copy(m_outBuffer.data() + m_outSize, n);
  m_outSize = static_cast<std::uint16_t>(m_outSize + n);
}

// send may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// broken connection into a false result instead of a SIGPIPE, which by default ends the process.
bool CQD_Net_RTSP::SendText(std::string_view text) {
  int sock = m_RTSP_State[0].settings.data_port.get();
  while (!text.empty()) {
    ssize_t n = send(sock, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Ends the text at the first zero byte, as a C string reader would. The view points into
// m_inBuffer, so it must not be used after the next clear or read.
std::string_view CQD_Net_RTSP::InText() const {
  std::string_view text(m_inBuffer.data(), m_inSize);
  return text.substr(0, text.find('\0'));
}

// Hands out the current number, then counts up. Starting from 1, a run with two tracks and no
// rejection uses 1 for DESCRIBE, 2 and 3 for the SETUPs and 4 for PLAY; a rejection sent by
// KR_RTSP_SendReply uses up a number too.
std::uint16_t CQD_Net_RTSP::NextCSeq() { return m_RTSP_State[0].RTSP_send_seq_num++; }

bool CQD_Net_RTSP::KR_RTSP_SendDescribeReq() {
  Platform::Log("-------KR_RTSP_SendDescribeReq before is ok channel = %ld\n", 0L);
  std::string text = DescribeRequest(m_RTSP_State[0].url.data(), NextCSeq());
  KR_RTSP_Bwrite(text);
  bool sent = SendText(text);
  Platform::Log("+++KR_RTSP_SendDescribeReq:%s", m_outBuffer.data());
  return sent;
}

// Waits up to replyTimeoutMs for data. A connection closed by the box gives n = 0 and still
// returns true; the reply handler then finds no "200 OK" in the empty text and refuses it.
bool CQD_Net_RTSP::KR_RTSP_ReadIO(int sock) {
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, m_sSettings.replyTimeoutMs) <= 0) {
    Platform::Log("+++KR_RTSP_ReadIO return failed\n");
    return false;
  }
  // One receive is the whole reply; one byte stays free for the terminating zero.
  std::size_t room = m_inBuffer.size() - 1 - m_inSize;
  ssize_t n;
  do {
    n = recv(sock, m_inBuffer.data() + m_inSize, room, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  m_inSize = static_cast<std::uint16_t>(m_inSize + n);
  m_inBuffer[m_inSize] = 0;
  Platform::Log("+++KR_RTSP_ReadIO:%s", m_inBuffer.data());
  return true;
}

void CQD_Net_RTSP::KR_RTSP_SendReply(int code) {
  std::string text = ErrorReply(code, NextCSeq(), Platform::WallSeconds());
  KR_RTSP_Bwrite(text);
  // Sends text itself, not m_outBuffer: the buffer may still hold the request just answered, with
  // the rejection appended behind it.
  SendText(text);
  Platform::Log("+++KR_RTSP_SendReply:%s", text.c_str());
}

// Only a missing "200 OK" is answered with 420. A reply without a media line also returns false,
// but nothing is sent for it and the tracks are already written.
bool CQD_Net_RTSP::KR_RTSP_HandleDescribeReply(std::optional<char>& track1, std::optional<char>& track2) {
  Platform::Log("+++KR_RTSP_HandleDescribeReply\n");
  DescribeResult result = ParseDescribeReply(InText());
  if (!result.accepted) {
    KR_RTSP_SendReply(420);
    return false;
  }
  track1 = result.track1;
  track2 = result.track2;
  return result.ok;
}

bool CQD_Net_RTSP::KR_RTSP_HandleSetupReply() {
  if (!ReplyAccepted(InText())) {
    KR_RTSP_SendReply(400);
    return false;
  }
  return true;
}

// The name says UDP, but this is the local port of the TCP connection in data_port, from which
// ClientPortFor derives the offered port. 0 when getsockname fails.
std::uint16_t CQD_Net_RTSP::KR_RTSP_GetUdpPort() const {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(m_RTSP_State[0].settings.data_port.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return ntohs(local.sin_port);
}

// Sends up to two SETUPs and waits for each reply. Nothing is returned: a rejected or missing
// reply does not stop the negotiation, and the PLAY that follows decides the outcome.
void CQD_Net_RTSP::KR_RTSP_SendSetupReq(std::optional<char> track1, std::optional<char> track2) {
  auto& state = m_RTSP_State[0];
  const int sock = state.settings.data_port.get();
  const int clientPort = ClientPortFor(KR_RTSP_GetUdpPort());

  // Drops the DESCRIBE exchange. Its "200 OK" would otherwise still be in the in buffer and make
  // KR_RTSP_HandleSetupReply accept any reply.
  ClearBuffers();
  KR_RTSP_Bwrite(SetupRequest(state.url.data(), track1, NextCSeq(), clientPort, false));
  SendText(std::string_view(m_outBuffer.data(), m_outSize));
  Platform::Log("+++KR_RTSP_SendSetupReq:%s", m_outBuffer.data());
  bool firstRead = KR_RTSP_ReadIO(sock);
  if (firstRead) KR_RTSP_HandleSetupReply();

  // The second SETUP needs a digit as track and some answer to the first, accepted or not. It
  // offers the next pair: with clientPort 50002 the first SETUP asks for 50002-50003 and this one
  // for 50004-50005.
  if (IsDigit(track2) && firstRead) {
    ClearBuffers();
    KR_RTSP_Bwrite(SetupRequest(state.url.data(), track2, NextCSeq(), clientPort + 2, true, state.session_id.data()));
    SendText(std::string_view(m_outBuffer.data(), m_outSize));
    Platform::Log("+++KR_RTSP_SendSetupReq:%s", m_outBuffer.data());
    if (KR_RTSP_ReadIO(sock)) KR_RTSP_HandleSetupReply();
  }
}

bool CQD_Net_RTSP::KR_RTSP_SendPlayReq() {
  auto& state = m_RTSP_State[0];
  ClearBuffers();
  KR_RTSP_Bwrite(PlayRequest(state.url.data(), NextCSeq(), state.session_id.data(), state.nNetType));
  bool sent = SendText(std::string_view(m_outBuffer.data(), m_outSize));
  Platform::Log("+++KR_RTSP_SendPlayReq:%s", m_outBuffer.data());
  return sent;
}

// The members are written only for a usable reply and otherwise keep the 0 set by
// QD_RTSP_MainProgress. An accepted reply without "vcp_ports:" is usable too, so success can come
// with both ports 0.
bool CQD_Net_RTSP::KR_RTSP_HandlePlayReply() {
  PlayResult result = ParsePlayReply(InText());
  if (!result.accepted) {
    KR_RTSP_SendReply(400);
    return false;
  }
  if (!result.ok) return false;
  m_nCmdPort = result.cmdPort;
  m_nAVPort = result.avPort;
  return true;
}

// The two out parameters may be null and are written on success only. After success the connection
// stays open in data_port.
bool CQD_Net_RTSP::QD_RTSP_MainProgress(const char* address, std::uint16_t port, std::uint16_t* AVPort,
                                        std::uint16_t* CmdPort, int NetType) {
  if (!address) return false;
  auto& state = m_RTSP_State[0];
  // A negotiator negotiates once; a repeated call starts from a fresh connection.
  state.settings.data_port.reset();

  m_u16ClientPort = 0;
  // KR_RTSP_SendDescribeReq and the read after it append without clearing, so leftovers of an
  // earlier call must go here.
  ClearBuffers();
  state.RtspStartPm.pAudioInfo = &m_sAudioInfo;
  state.RTSP_send_seq_num = 1;
  state.nNetType = NetType;
  state.playstate = 0;
  m_nAVPort = 0;
  m_nCmdPort = 0;

  char urlText[64];
  // A dotted IPv4 address fits: 7 + 15 + 1 + 5 + 8 = 36 characters at the longest, plus the
  // terminating zero.
  std::snprintf(urlText, sizeof urlText, "rtsp://%s:%d/jp2.mp4", address, port);
  ParsedUrl parsed = KR_RTSP_ParseUrl(urlText);
  KR_RTSP_Inition(parsed);
  Platform::Log("RTSP parserUrl:server:%s port: %d filename:%s \n", parsed.server.c_str(), parsed.port,
                parsed.file.c_str());

  if (!KR_RTSP_ServerConnect(parsed)) {
    Platform::Log("Error--KR_RTSP_ServerConnect error!\n");
    return false;
  }
  const int sock = state.settings.data_port.get();
  Platform::Log("-------KR_RTSP_OpenTcp return is ok data_port=%ld\n", static_cast<long>(sock));

  KR_RTSP_SendDescribeReq();
  if (!KR_RTSP_ReadIO(sock)) {
    // The line names the SETUP step, and its second blank is a no-break space.
    Platform::Log("Error--KR_RTSP_SendSetupReq \xC2\xA0no response ,KR_RTSP_ReadIO error\n");
    return false;
  }
  std::optional<char> track1, track2;
  if (!KR_RTSP_HandleDescribeReply(track1, track2)) {
    Platform::Log("Error--KR_RTSP_HandleDescribeReply error\n");
    return false;
  }

  KR_RTSP_SendSetupReq(track1, track2);

  KR_RTSP_SendPlayReq();
  if (!KR_RTSP_ReadIO(sock)) {
    Platform::Log("Error--KR_RTSP_SendPlayReq \xC2\xA0no response ,KR_RTSP_ReadIO error\n");
    return false;
  }
  Platform::Log("succeeded2");
  if (!KR_RTSP_HandlePlayReply()) {
    Platform::Log("Error--KR_RTSP_HandlePlayReple error\n");
    return false;
  }
  if (AVPort) *AVPort = m_nAVPort;
  if (CmdPort) *CmdPort = m_nCmdPort;
  Platform::Log("Well Done----KR_RTSP_HandlePlayReq Success,cmdPort:%d, avPort:%d\n", m_nCmdPort, m_nAVPort);
  return true;
}
