#pragma once
// The small RTSP client that learns the box's command and AV ports: DESCRIBE, SETUP and
// PLAY on the box's RTSP port; the PLAY reply carries the two ports in "vcp_ports:".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UniqueFd.h"

// Unused by the negotiation; kept for the session record's shape.
struct krPLAY_AUDIO_INFO_S {
  std::int32_t codec = 0;
  std::int32_t sampleRate = 0;
  std::int32_t channels = 0;
};

struct krRTSP_SessionSettings {
  Platform::UniqueFd data_port;  // the TCP socket of the RTSP connection
  std::int64_t duration = 0;
};

struct krRTSP_StartParameter {
  std::uint32_t thd = 0;
  std::array<char, 256> rtspIP{};
  void* nwndhandle = nullptr;
  std::int32_t Channel = 0;
  krPLAY_AUDIO_INFO_S* pAudioInfo = nullptr;
};

struct krRTSP_SESSION_STATE {
  std::array<char, 20> session_id{};  // never filled: always empty
  std::int32_t flags = 0;
  std::int32_t playstate = 0;
  krRTSP_SessionSettings settings;
  std::array<char, 256> serverurl{};  // "rtsp://" + server + "/"
  std::array<char, 256> url{};        // serverurl + file name
  std::uint16_t RTSP_send_seq_num = 0;
  krRTSP_StartParameter RtspStartPm;
  std::int32_t nNetType = 0;
};

class CQD_Net_RTSP {
 public:
  // Waits of the negotiation; tests shorten them.
  struct Settings {
    int connectTimeoutMs = 5000;  // one connect attempt
    int connectAttempts = 2;
    int replyTimeoutMs = 4000;  // one reply
  };

  CQD_Net_RTSP();
  explicit CQD_Net_RTSP(const Settings& settings);
  // Closes the negotiation's connection, which stays open until then.
  ~CQD_Net_RTSP();
  CQD_Net_RTSP(const CQD_Net_RTSP&) = delete;
  CQD_Net_RTSP& operator=(const CQD_Net_RTSP&) = delete;

  // Negotiates with the box at address:port (dotted IPv4). True with both ports written.
  bool QD_RTSP_MainProgress(const char* address, std::uint16_t port, std::uint16_t* AVPort, std::uint16_t* CmdPort,
                            int NetType);

  // --- The texts of the exchange, as pure functions (the negotiation uses them). ---

  static std::string DescribeRequest(std::string_view url, int cseq);
  // First SETUP (second = false) or second SETUP; track is the track character
  // (a non-digit or none gives the track-less form of the first SETUP).
  static std::string SetupRequest(std::string_view url, std::optional<char> track, int cseq, int clientPort,
                                  bool second, std::string_view sessionId = {});
  static std::string PlayRequest(std::string_view url, int cseq, std::string_view sessionId, int netType);
  // The client's rejection of a reply; unixTime gives the date line (UTC).
  static std::string ErrorReply(int code, int cseq, std::int64_t unixTime);

  // "200 OK" anywhere in the reply.
  static bool ReplyAccepted(std::string_view reply);

  struct DescribeResult {
    bool accepted = false;  // "200 OK" present (else the client answers 420)
    bool ok = false;        // accepted and a media line present
    std::optional<char> track1, track2;
  };
  static DescribeResult ParseDescribeReply(std::string_view reply);

  struct PlayResult {
    bool accepted = false;  // "200 OK" present (else the client answers 400)
    bool ok = false;        // accepted and the ports header, when present, is usable
    std::uint16_t cmdPort = 0;
    std::uint16_t avPort = 0;
  };
  static PlayResult ParsePlayReply(std::string_view reply);

  // The client port offered in SETUP: even, above the local port of the first
  // negotiation's connection, then the same for every negotiation of the process.
  static std::uint16_t ClientPortFor(std::uint16_t localPort);
  // The smallest even number above a local port.
  static std::uint16_t EvenPortAbove(std::uint16_t localPort);

 private:
  struct ParsedUrl {
    std::string server;
    int port = 554;
    std::string file;
  };
  static ParsedUrl KR_RTSP_ParseUrl(std::string_view url);
  void KR_RTSP_Inition(const ParsedUrl& parsed);
  bool KR_RTSP_ServerConnect(const ParsedUrl& parsed);
  int KR_RTSP_OpenTcp(std::uint32_t addressNetOrder, std::uint16_t port, const char* addressText);
  bool KR_RTSP_SendDescribeReq();
  bool KR_RTSP_ReadIO(int sock);
  bool KR_RTSP_HandleDescribeReply(std::optional<char>& track1, std::optional<char>& track2);
  void KR_RTSP_SendSetupReq(std::optional<char> track1, std::optional<char> track2);
  bool KR_RTSP_HandleSetupReply();
  bool KR_RTSP_SendPlayReq();
  bool KR_RTSP_HandlePlayReply();
  void KR_RTSP_SendReply(int code);
  std::uint16_t KR_RTSP_GetUdpPort() const;
  std::uint16_t NextCSeq();
  void ClearBuffers();
  void KR_RTSP_Bwrite(std::string_view text);
  bool SendText(std::string_view text);
  std::string_view InText() const;

  Settings m_sSettings;
  std::array<krRTSP_SESSION_STATE, 4> m_RTSP_State{};
  std::array<char, 16384> m_inBuffer{};
  std::uint16_t m_inSize = 0;
  std::array<char, 16384> m_outBuffer{};
  std::uint16_t m_outSize = 0;
  std::uint16_t m_u16ClientPort = 0;
  std::uint16_t m_nAVPort = 0;
  std::uint16_t m_nCmdPort = 0;
  krPLAY_AUDIO_INFO_S m_sAudioInfo;  // the scratch description pAudioInfo points at
};
