#pragma once
// The box's RTSP port: a parser for what arrives there (requests, and the response-style
// rejections a client may send back) and one connection's negotiation, which answers
// DESCRIBE, SETUP and PLAY, hands out the command and AV ports in the PLAY reply, and
// reports every departure from the expected request shape as a deviation event.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/boxsim/BoxEvent.h"
#include "tools/boxsim/BoxWire.h"

namespace boxsim {

inline constexpr size_t kRtspMaxMessage = 16384;

struct RtspMessage {
  bool isResponse = false;
  std::string method;  // requests
  std::string url;
  std::string version;
  int status = 0;  // responses
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> badLines;  // header lines without a ':'
  std::string body;
  std::string raw;  // the whole message as received

  // The first header of that name (any letter case), or nullptr.
  const std::string* Header(std::string_view name) const;
};

struct RtspParse {
  ParseStatus status = ParseStatus::Incomplete;
  RtspMessage message;
  size_t consumed = 0;
  std::string error;
};

// Cuts one message (head up to the empty CR LF line, then Content-Length bytes) from the
// head of buffer. A head or body beyond maxSize is bad.
RtspParse ParseRtspMessage(std::string_view buffer, size_t maxSize = kRtspMaxMessage);

struct RtspBoxSettings {
  std::string boxAddress;  // the address the client reached (used in the SDP)
  int cmdPort = 0;
  int avPort = 0;
  int tracks = 2;
  bool portsHeader = true;
  std::string label = "av_port_num=";
  std::map<std::string, int> status;  // forced status per method
};

// One RTSP connection of the box.
class RtspBoxSession {
 public:
  RtspBoxSession(int conn, RtspBoxSettings settings, EventSink sink);

  // Handles one message; returns the reply text to send (empty: none).
  std::string Handle(const RtspMessage& message);
  bool Played() const { return m_played; }

 private:
  void Deviation(const std::string& what);
  void CheckCommon(const RtspMessage& m, int cseq);
  std::string Reply(int status, int cseq, const std::string& headers, const std::string& body = "");
  std::string Describe(const RtspMessage& m, int cseq);
  std::string Setup(const RtspMessage& m, int cseq);
  std::string Play(const RtspMessage& m, int cseq);

  int m_conn;
  RtspBoxSettings m_settings;
  EventSink m_sink;
  int m_lastCseq = 0;
  bool m_described = false;
  int m_setups = 0;
  int m_firstClientPort = -1;
  bool m_played = false;
  std::string m_sessionId;
  std::string m_baseUrl;  // the DESCRIBE URL
};

// Reason phrase of an RTSP status code.
const char* RtspReason(int status);

}  // namespace boxsim
