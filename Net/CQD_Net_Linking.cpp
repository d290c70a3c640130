/*
 * Turns a box address into two connected TCP sockets in two steps. RTSPProc negotiates the ports
 * and stores the address; Connect2PortProc then dials that stored address, so it needs a
 * successful RTSPProc first. Each connection goes through ConnectHalf, which bounds every attempt
 * with a non-blocking connect and a poll.
 */
#include "Net/CQD_Net_Linking.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "Platform/Log.h"
#include "Platform/UniqueFd.h"

CQD_Net_Linking::CQD_Net_Linking() : CQD_Net_Linking(Settings{}) {}

CQD_Net_Linking::CQD_Net_Linking(const Settings& settings)
    : m_sSettings(settings), m_pQD_Net_RTSP(std::make_unique<CQD_Net_RTSP>(settings.rtsp)) {
  Platform::Log("+++CQD_Net_Linking init ");
}

CQD_Net_Linking::~CQD_Net_Linking() = default;

bool CQD_Net_Linking::RTSPProc(const char* inBoxIP, std::uint16_t inPort, std::uint16_t* CmdPort, std::uint16_t* AVPort,
                               int NetType) {
  assert(inBoxIP && "the login thread always passes the box address");
  if (!inBoxIP) return false;
  Platform::Log("+++CQD_Net_Linking RTSPProc inBoxIP:%s inPort:%d", inBoxIP, inPort);
  // Locals take the negotiated ports, so a failed negotiation leaves the members and the caller's
  // values as they were. The negotiation takes AV before command, the reverse of this function's
  // own parameters.
  std::uint16_t av = 0, cmd = 0;
  if (!m_pQD_Net_RTSP->QD_RTSP_MainProgress(inBoxIP, inPort, &av, &cmd, NetType)) return false;
  m_nAVPort = av;
  m_nCmdPort = cmd;
  m_cBoxIP.fill(0);
  // At most 31 characters are copied into the zeroed 32-byte array, so the text stays terminated.
  std::strncpy(m_cBoxIP.data(), inBoxIP, m_cBoxIP.size() - 1);
  if (AVPort) *AVPort = av;
  if (CmdPort) *CmdPort = cmd;
  return true;
}

int CQD_Net_Linking::CreateSocket(const char* address, std::uint16_t port, sockaddr_in* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  addr->sin_port = htons(port);
  addr->sin_addr.s_addr = inet_addr(address);
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return sock < 0 ? 0 : sock;
}

namespace {
bool SetNonBlocking(int sock, bool on) {
  int value = on ? 1 : 0;
  return ioctl(sock, FIONBIO, &value) == 0;
}
}  // namespace

bool CQD_Net_Linking::ConnectHalf(bool cmd, std::uint16_t port, int* out) {
  const char* name = cmd ? "Cmd" : "AV";
  sockaddr_in addr{};
  int sock = CreateSocket(m_cBoxIP.data(), port, &addr);
  if (sock < 1) {
    Platform::Log("+++Connect2PortProc %s CreateSocket Failed", name);
    return false;
  }
  // Closes the socket on every return below except the successful one, which releases it to the
  // caller.
  Platform::UniqueFd owner(sock);  // the caller's once connected
  // Linux has no SO_NOSIGPIPE: every send on these sockets passes MSG_NOSIGNAL.
  if (cmd) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  int count = 0;
  for (; count < m_sSettings.connectAttempts; ++count) {
    if (!SetNonBlocking(sock, true)) Platform::Log("+++Connect2PortProc--Set socket FIONBIO fail");
    // A connect on loopback may fail at once; a later connect on the same socket then
    // reports that failure's successor, so its result is looked at as well.
    int error = 0;
    // EINPROGRESS is the normal answer of a non-blocking connect. EALREADY and EISCONN can come on
    // a later round, when the earlier handshake is still pending or has just completed, so all
    // three go on to the poll.
    if (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS &&
        errno != EALREADY && errno != EISCONN) {
      error = errno;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
    Platform::Log("connect box ip: %s, %s port: %d", ip, name, ntohs(addr.sin_port));
    pollfd p{sock, POLLOUT, 0};
    if (error == 0 && poll(&p, 1, m_sSettings.connectTimeoutMs) > 0) {
      // Writable also means refused or reset: only a socket without a pending error
      // is connected.
      socklen_t len = sizeof error;
      // Reading SO_ERROR also clears it, so a failure here does not linger into the next attempt.
      if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      if (error == 0) {
        // The caller gets the socket back in blocking mode; a failure to switch is only logged.
        if (!SetNonBlocking(sock, false)) Platform::Log("+++Connect2PortProc--set socket FIONBIO fail");
        Platform::Log("+++Connect2PortProc--Connect %s Port Successful", name);
        *out = owner.release();
        return true;
      }
    }
    if (error != 0) {
      Platform::Log("+++Connect2PortProc--Connect %s Port failed error = %d\n", name, error);
      // A refusal uses up an attempt without waiting, whereas a timeout costs the full
      // connectTimeoutMs: two silent attempts at the defaults take about 10 seconds.
      continue;
    }
    Platform::Log("+++Connect2PortProc--Connect %s Port Timeout in 5 sec", name);
  }
  Platform::Log("+++Connect2PortProc--connect %s Port error %d times\n", name, count);
  return false;
}

bool CQD_Net_Linking::Connect2PortProc(int* AVSock, int* CmdSock, std::uint16_t AVPort, std::uint16_t CmdPort) {
  bool cmdOk = ConnectHalf(true, CmdPort, CmdSock);
  // Tried even when the command half failed. If only AV connects, the result is false but *AVSock
  // holds an open socket that the caller must close.
  bool avOk = ConnectHalf(false, AVPort, AVSock);
  Platform::Log("Connect2PortProc return\n");
  return cmdOk && avOk;
}
