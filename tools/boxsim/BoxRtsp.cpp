/*
 * Parses RTSP messages out of a byte buffer and plays the box's side of the conversation.
 * ParseRtspMessage cuts one message off the front of the buffer; RtspBoxSession::Handle logs it,
 * checks what all requests share and passes it to the method's own handler, which builds its
 * answer with Reply. The expected order is DESCRIBE, SETUP, PLAY, and the session remembers the
 * base URL, the SETUP count, the first client port and the last CSeq to check later requests
 * against. A departure from the expected form is reported as an event but does not by itself make
 * the request fail.
 */
#include "tools/boxsim/BoxRtsp.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "Platform/Numbers.h"

namespace boxsim {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char above 0x7F can
           // have, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Leaves *out alone when the text is not a number, so a value set beforehand by the caller
// survives.
bool ToInt(std::string_view s, int* out) {
  const std::optional<int> value = Platform::ParseInt(Trim(s), INT_MIN, INT_MAX);
  if (value) *out = *value;
  return value.has_value();
}

// "RTP/AVP;unicast;client_port=P-Q" -> P, Q.
bool ClientPorts(std::string_view transport, int* p, int* q) {
  size_t at = transport.find("client_port=");
  if (at == std::string_view::npos) return false;
  // Skips the 12 characters of "client_port=". For "client_port=5000-5001;x" the rest is cut to
  // "5000-5001", which gives 5000 and 5001.
  std::string_view rest = transport.substr(at + 12);
  rest = rest.substr(0, rest.find(';'));
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  // P may already be written when Q turns out to be bad, so callers must not use either after a
  // false result.
  return ToInt(rest.substr(0, dash), p) && ToInt(rest.substr(dash + 1), q);
}

}  // namespace

// Names are compared without regard to case and the first match wins. The pointer refers into the
// message's own headers and is valid only while they are unchanged.
const std::string* RtspMessage::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

// Takes one message from the front of the buffer. Status Ok comes with the number of bytes used,
// and Bad with a reason; if the message is still incomplete, the status keeps its initial value
// and the caller should try again with more bytes.
RtspParse ParseRtspMessage(std::string_view buffer, size_t maxSize) {
  RtspParse r;
  size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // Without this limit a peer that does not send the blank line could make the buffer grow
    // without end.
    if (buffer.size() > maxSize) {
      r.status = ParseStatus::Bad;
      r.error = "message head longer than " + std::to_string(maxSize) + " bytes";
    }
    return r;
  }
  size_t headSize = end + 4;
  if (headSize > maxSize) {
    r.status = ParseStatus::Bad;
    r.error = "message head longer than " + std::to_string(maxSize) + " bytes";
    return r;
  }
  RtspMessage& m = r.message;
  std::string_view head = buffer.substr(0, end);
  std::vector<std::string_view> lines;
  // Adds at least one line even for an empty head, so lines.front() below is valid.
  for (size_t start = 0;;) {
    size_t at = head.find("\r\n", start);
    lines.push_back(head.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  std::string_view first = lines.front();
  // A message starting with "RTSP/" is a reply: "RTSP/1.0 200 OK" gives version RTSP/1.0, status
  // 200 and reason OK. The reason may be missing, the status may not.
  if (first.starts_with("RTSP/")) {
    m.isResponse = true;
    size_t sp = first.find(' ');
    m.version = std::string(first.substr(0, sp));
    std::string_view rest = sp == std::string_view::npos ? std::string_view{} : first.substr(sp + 1);
    size_t sp2 = rest.find(' ');
    if (!ToInt(rest.substr(0, sp2), &m.status)) {
      r.status = ParseStatus::Bad;
      r.error = "response line without a status code";
      return r;
    }
    m.reason = sp2 == std::string_view::npos ? "" : std::string(rest.substr(sp2 + 1));
  } else {
    size_t sp1 = first.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
    // Accepts exactly two blanks with text before, between and after them; two blanks in a row
    // leave an empty URL and are refused.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
        first.find(' ', sp2 + 1) != std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1 || sp2 + 1 == first.size()) {
      r.status = ParseStatus::Bad;
      r.error = "request line is not METHOD URL VERSION";
      return r;
    }
    m.method = std::string(first.substr(0, sp1));
    m.url = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    m.version = std::string(first.substr(sp2 + 1));
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) {
      // A line without a colon does not fail the parse; it is kept so that CheckCommon can report
      // it.
      m.badLines.emplace_back(lines[i]);
      continue;
    }
    m.headers.emplace_back(std::string(Trim(lines[i].substr(0, colon))), std::string(Trim(lines[i].substr(colon + 1))));
  }
  size_t bodySize = 0;
  if (const std::string* length = m.Header("Content-Length")) {
    int n = 0;
    // The body counts towards maxSize too: with a limit of 4096 and a head of 100 bytes, 3996 is
    // accepted and 3997 refused. The sign is tested before the cast, which would turn -1 into a
    // huge size.
    if (!ToInt(*length, &n) || n < 0 || headSize + static_cast<size_t>(n) > maxSize) {
      r.status = ParseStatus::Bad;
      r.error = "bad Content-Length";
      return r;
    }
    bodySize = static_cast<size_t>(n);
  }
  // The body has not fully arrived. Nothing is consumed, so the next call parses the head afresh.
  if (buffer.size() < headSize + bodySize) return r;
  m.body = std::string(buffer.substr(headSize, bodySize));
  m.raw = std::string(buffer.substr(0, headSize + bodySize));
  r.consumed = headSize + bodySize;
  r.status = ParseStatus::Ok;
  return r;
}

// Codes outside the table get "Error", so that a forced status from the settings still has a
// reason text.
const char* RtspReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 454:
      return "Session Not Found";
    case 455:
      return "Method Not Valid in This State";
    case 461:
      return "Unsupported Transport";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

RtspBoxSession::RtspBoxSession(int conn, RtspBoxSettings settings, EventSink sink)
    : m_conn(conn), m_settings(std::move(settings)), m_sink(std::move(sink)) {
  char id[16];
  // The id is eight hex digits made from the connection number, so connection 26 gets 5A52001A and
  // each connection number has its own.
  std::snprintf(id, sizeof id, "%08X", 0x5A520000u + static_cast<unsigned>(conn));
  m_sessionId = id;
}

void RtspBoxSession::Deviation(const std::string& what) {
  m_sink(Event("deviation").Raw("area", "rtsp").Num("conn", m_conn).Text("what", what).Line());
}

// Each line in headers must bring its own "\r\n", because the blank line that ends the head is
// added straight after them. Content-Length is written only when there is a body.
std::string RtspBoxSession::Reply(int status, int cseq, const std::string& headers, const std::string& body) {
  std::string text = "RTSP/1.0 " + std::to_string(status) + " " + RtspReason(status) + "\r\n";
  text += "CSeq: " + std::to_string(cseq) + "\r\n";
  text += headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  m_sink(Event("rtsp-reply").Num("conn", m_conn).Num("status", status).Num("cseq", cseq).Line());
  return text;
}

void RtspBoxSession::CheckCommon(const RtspMessage& m, int cseq) {
  if (m.version != "RTSP/1.0") Deviation(m.method + " version is '" + m.version + "', not RTSP/1.0");
  for (const auto& line : m.badLines) Deviation(m.method + " header line without ':': " + line);
  if (cseq < 0) {
    Deviation(m.method + " without a numeric CSeq");
  } else if (cseq != m_lastCseq + 1) {
    Deviation(m.method + " CSeq " + std::to_string(cseq) + ", expected " + std::to_string(m_lastCseq + 1));
  }
  // Counting goes on from the number received, so a jump is reported once: after 2, a 5 is
  // reported with 3 expected, and a following 6 passes.
  if (cseq >= 0) m_lastCseq = cseq;
  if (!m.url.starts_with("rtsp://")) {
    Deviation(m.method + " URL does not start with rtsp://: " + m.url);
    return;
  }
  std::string_view rest = std::string_view(m.url).substr(7);
  // Only the part before the first slash is searched, so a colon later in the path is not taken
  // for a port.
  std::string_view host = rest.substr(0, rest.find('/'));
  if (host.find(':') != std::string_view::npos) Deviation(m.method + " URL carries a port: " + m.url);
}

std::string RtspBoxSession::Describe(const RtspMessage& m, int cseq) {
  const std::string* accept = m.Header("Accept");
  if (!accept || *accept != "application/sdp") Deviation("DESCRIBE without 'Accept: application/sdp'");
  if (!m.Header("User-Agent")) Deviation("DESCRIBE without User-Agent");
  if (m_described) Deviation("second DESCRIBE on one connection");
  if (!m.url.ends_with("/jp2.mp4")) Deviation("DESCRIBE URL does not name jp2.mp4: " + m.url);
  m_described = true;
  // SETUP and PLAY are checked against this URL, and a repeated DESCRIBE replaces it.
  m_baseUrl = m.url;
  std::string addr = m_settings.boxAddress.empty() ? "0.0.0.0" : m_settings.boxAddress;
  std::string sdp = "v=0\r\no=- " + m_sessionId + " 1 IN IP4 " + addr +
                    "\r\ns=Live\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
                    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
  // Both media are listed whatever the setting; tracks decides only which of them get a control
  // line. Setup uses the same number to work out the URLs it expects.
  if (m_settings.tracks >= 1) sdp += "a=control:trackID=1\r\n";
  sdp += "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/32000/2\r\n";
  if (m_settings.tracks >= 2) sdp += "a=control:trackID=2\r\n";
  return Reply(200, cseq, "Content-Base: " + m.url + "/\r\nContent-Type: application/sdp\r\n", sdp);
}

std::string RtspBoxSession::Setup(const RtspMessage& m, int cseq) {
  if (!m_described) Deviation("SETUP before DESCRIBE");
  ++m_setups;
  std::string expectUrl = m_baseUrl;
  // With two tracks the second SETUP should name the base URL plus /trackID=2. With no tracks the
  // base URL plus a slash is expected.
  if (m_settings.tracks >= m_setups) {
    expectUrl += "/trackID=" + std::to_string(m_setups);
  } else {
    expectUrl += "/";
  }
  // One SETUP is allowed even when no track has a control line, hence the minimum of 1.
  if (m_setups > std::max(1, m_settings.tracks))
    Deviation("SETUP number " + std::to_string(m_setups) + " is one too many");
  // Without an earlier DESCRIBE there is no base URL to compare with, and that has been reported
  // already.
  if (!m_baseUrl.empty() && m.url != expectUrl) Deviation("SETUP URL " + m.url + ", expected " + expectUrl);
  const std::string* transport = m.Header("Transport");
  int p = 0;
  int q = 0;
  std::string clientPorts;
  if (!transport || !transport->starts_with("RTP/AVP;unicast;") || !ClientPorts(*transport, &p, &q)) {
    Deviation("SETUP without 'Transport: RTP/AVP;unicast;client_port=P-Q'");
  } else {
    clientPorts = std::to_string(p) + "-" + std::to_string(q);
    if (q != p + 1) Deviation("SETUP client ports " + clientPorts + " are not P and P+1");
    if (p % 2 != 0) Deviation("SETUP client port " + std::to_string(p) + " is odd");
    // The two pairs should follow each other: after 5000-5001 the second SETUP should offer
    // 5002-5003.
    if (m_setups == 1) m_firstClientPort = p;
    if (m_setups == 2 && m_firstClientPort >= 0 && p != m_firstClientPort + 2) {
      Deviation("second SETUP client port " + std::to_string(p) + ", expected " +
                std::to_string(m_firstClientPort + 2));
    }
  }
  if (m_setups >= 2 && !m.Header("Session")) Deviation("second SETUP without a Session line");
  m_sink(Event("rtsp-setup")
             .Num("conn", m_conn)
             .Num("n", m_setups)
             .Str("url", m.url)
             .Raw("client_port", clientPorts.empty() ? "-" : clientPorts)
             .Line());
  // The request is answered even without usable ports; the reply then carries 0-1 as a filler.
  std::string headers = "Transport: RTP/AVP;unicast;client_port=" + (clientPorts.empty() ? "0-1" : clientPorts) +
                        ";server_port=6970-6971\r\nSession: " + m_sessionId + "\r\n";
  return Reply(200, cseq, headers);
}

std::string RtspBoxSession::Play(const RtspMessage& m, int cseq) {
  if (m_setups == 0) Deviation("PLAY before SETUP");
  if (!m_baseUrl.empty() && m.url != m_baseUrl) Deviation("PLAY URL " + m.url + ", expected " + m_baseUrl);
  const std::string* session = m.Header("Session");
  if (!session) {
    Deviation("PLAY without a Session line");
  } else if (!session->empty() && *session != m_sessionId) {
    Deviation("PLAY for session '" + *session + "', the box gave out " + m_sessionId);
  }
  const std::string* netType = m.Header("nNetType");
  // Stays -1 in the event when the header is missing or not a number.
  int nt = -1;
  if (!netType || !ToInt(*netType, &nt) || (nt != 0 && nt != 1)) Deviation("PLAY without 'nNetType:0' or 'nNetType:1'");
  if (!m.Header("Rang") && !m.Header("Range")) Deviation("PLAY without a range line");
  m_played = true;
  m_sink(Event("rtsp-play").Num("conn", m_conn).Num("nettype", nt).Line());
  std::string headers = "Session: " + m_sessionId + "\r\nRange: npt=0.000-\r\n";
  // Tells the client where to connect next: ports 5001 and 5002 with the label "av_port_num=" give
  // "vcp_ports: 5001;av_port_num=5002;".
  if (m_settings.portsHeader) {
    headers += "vcp_ports: " + std::to_string(m_settings.cmdPort) + ";" + m_settings.label +
               std::to_string(m_settings.avPort) + ";\r\n";
  }
  return Reply(200, cseq, headers);
}

// Returns the text to send back, or an empty string when the message was itself a reply and needs
// no answer.
std::string RtspBoxSession::Handle(const RtspMessage& m) {
  if (m.isResponse) {
    m_sink(Event("rtsp-client-reply").Num("conn", m_conn).Num("status", m.status).Text("reason", m.reason).Line());
    return {};
  }
  int cseq = -1;
  if (const std::string* c = m.Header("CSeq"); c && !ToInt(*c, &cseq)) cseq = -1;
  m_sink(Event("rtsp-request").Num("conn", m_conn).Str("method", m.method).Num("cseq", cseq).Str("url", m.url).Line());
  CheckCommon(m, cseq);
  // CheckCommon needs the -1 to notice a missing CSeq, but the reply should not carry a negative
  // number, so 0 is used there.
  int replyCseq = std::max(cseq, 0);
  // A forced status is answered after the common checks but before the method's handler, so a
  // refused SETUP is not counted and a refused DESCRIBE sets no base URL. An entry of 200 means
  // normal handling.
  if (auto it = m_settings.status.find(m.method); it != m_settings.status.end() && it->second != 200) {
    return Reply(it->second, replyCseq, "");
  }
  if (m.method == "DESCRIBE") return Describe(m, replyCseq);
  if (m.method == "SETUP") return Setup(m, replyCseq);
  if (m.method == "PLAY") return Play(m, replyCseq);
  if (m.method == "OPTIONS") return Reply(200, replyCseq, "Public: DESCRIBE, SETUP, PLAY, TEARDOWN, OPTIONS\r\n");
  if (m.method == "TEARDOWN") return Reply(200, replyCseq, "Session: " + m_sessionId + "\r\n");
  Deviation("unknown method " + m.method);
  return Reply(405, replyCseq, "Allow: DESCRIBE, SETUP, PLAY, TEARDOWN, OPTIONS\r\n");
}

}  // namespace boxsim
