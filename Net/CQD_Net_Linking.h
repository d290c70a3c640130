#pragma once
// The port connector of one login attempt: learns the box's command and AV ports
// through the RTSP negotiation, then opens one TCP connection to each.
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>

#include "Net/CQD_Net_RTSP.h"

class CQD_Net_Linking {
 public:
  struct Settings {
    CQD_Net_RTSP::Settings rtsp;
    int connectTimeoutMs = 5000;  // one connect attempt on a box port
    int connectAttempts = 2;
  };

  CQD_Net_Linking();
  explicit CQD_Net_Linking(const Settings& settings);
  ~CQD_Net_Linking();
  CQD_Net_Linking(const CQD_Net_Linking&) = delete;
  CQD_Net_Linking& operator=(const CQD_Net_Linking&) = delete;

  // Asks the box at inBoxIP:inPort for its ports. True with both written and remembered.
  bool RTSPProc(const char* inBoxIP, std::uint16_t inPort, std::uint16_t* CmdPort, std::uint16_t* AVPort, int NetType);
  // Connects the command port, then the AV port, of the box of the last successful
  // RTSPProc. True only when both connected; each out-parameter is written by its own
  // successful half, and the caller owns every socket written.
  bool Connect2PortProc(int* AVSock, int* CmdSock, std::uint16_t AVPort, std::uint16_t CmdPort);
  // A new TCP socket and the address record for address:port; 0 when the platform
  // refuses a socket.
  static int CreateSocket(const char* address, std::uint16_t port, sockaddr_in* addr);

 private:
  bool ConnectHalf(bool cmd, std::uint16_t port, int* out);

  Settings m_sSettings;
  std::unique_ptr<CQD_Net_RTSP> m_pQD_Net_RTSP;
  std::uint16_t m_nAVPort = 0;
  std::uint16_t m_nCmdPort = 0;
  std::array<char, 32> m_cBoxIP{};
};
