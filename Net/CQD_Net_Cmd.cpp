#include "Net/CQD_Net_Cmd.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Net/NetCodes.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"

namespace {
constexpr std::size_t kRecvBufferSize = 8192;
constexpr int kSocketBufferSize = 32768;
}  // namespace

CQD_Net_Cmd::CQD_Net_Cmd() : CQD_Net_Cmd(Settings{}) {}

CQD_Net_Cmd::CQD_Net_Cmd(Settings settings) : m_sSettings(std::move(settings)) {}

CQD_Net_Cmd::~CQD_Net_Cmd() {
  if (m_hCmdThread.joinable()) {
    m_bRecvRun = false;
    m_hWake.Signal();
    m_hCmdThread.join();
  }
}

void CQD_Net_Cmd::SetPlayerType(int type) { m_ePlayerType = type; }

bool CQD_Net_Cmd::NetCmdSetup(int& sock) {
  m_eLogInState = LOGIN_WAIT;
  m_nCmdSock = sock;
  m_pCmdRB = std::make_unique<CQD_Net_RingBuffer>();
  m_pCmdRB->RB_Init(m_sSettings.ringBufferSize);
  m_pExtBuffer.assign(m_sSettings.extBufferSize, 0);
  // Set before the thread starts, so that a close right after setup always finds and
  // joins it.
  m_bRecvRun = true;
  m_hCmdThread = Platform::StartNamedThread("CmdThread", [this] { RecvLoop(); });
  return true;
}

long CQD_Net_Cmd::SendSome(const std::uint8_t* data, std::size_t len) {
  if (m_sSettings.sendSome) return m_sSettings.sendSome(m_nCmdSock, data, len);
  ssize_t n;
  do {
    n = send(m_nCmdSock, data, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool CQD_Net_Cmd::SendRealCmd(const vcp_header* head, std::uint32_t extLen, const std::uint8_t* ext) {
  if (!head) return false;
  auto header = EncodeVcpHeader(*head);
  std::vector<std::uint8_t> frame(header.begin(), header.end());
  if (extLen != 0 && ext) frame.insert(frame.end(), ext, ext + extLen);

  // Requests come from the main, login and receive threads: one frame at a time, so
  // that short sends never interleave two frames on the stream.
  std::lock_guard lock(m_hSendLock);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    long n = SendSome(frame.data() + sent, frame.size() - sent);
    if (n <= 0) {
      Platform::Log("-----SendRealCmd Can't Send Data------\n");
      return false;
    }
    sent += static_cast<std::size_t>(n);
    if (sent < frame.size()) {
      Platform::Log("-----SendRealCmd nRet=%d len:%d have't send finish\n", static_cast<int>(n),
                    static_cast<int>(frame.size()));
    }
  }
  return true;
}

bool CQD_Net_Cmd::SndLoginCmd(const Login_Pm& pm) {
  Platform::Log("-------------SndLoginCmd------%d\n", static_cast<int>(vcp::kUserManagerSize));
  vcp_header head = MakeVcpHeader(CMDID_LOG_LOGIN, 0);
  head.ext_len = vcp::kUserManagerSize;

  const int playerType = m_ePlayerType;
  usermanager user;
  user.user_id = 0;
  user.user_level = static_cast<std::uint8_t>(pm.tunnerId);
  CopyTextField(user.user_name, playerType == 6 ? FieldText(pm.SN) : std::string_view("admin"));
  CopyTextField(user.password, playerType == 1 ? FieldText(pm.SN) : FieldText(pm.PW));
  user.net_type = 1;
  user.video_source = static_cast<std::uint8_t>(pm.uLastSource);
  user.client_type = 2;
  user.video_size = 0;
  user.tv_channel = static_cast<std::int32_t>(pm.uLastChnID);
  user.tv_fre = static_cast<std::int32_t>(pm.uLastFreq);
  user.cancel_rec = static_cast<std::uint8_t>(pm.cancelRecord);
  user.upnp_vs = 1;
  switch (pm.uFlag) {
    case 1:
      user.rerserver1 = 480;
      user.rerserver2 = 320;
      break;
    case 2:
      user.rerserver1 = 720;
      user.rerserver2 = 480;
      break;
    default:
      user.rerserver1 = 352;
      user.rerserver2 = 240;
      break;
  }
  Platform::Log("**********userManager lastChnId=%d lastFreq = %d lastsource :%d\n", user.tv_channel, user.tv_fre,
                static_cast<int>(pm.uLastSource));

  m_nCurSourceType = static_cast<int>(pm.uLastSource);
  m_nReslution = static_cast<int>(pm.uFlag);
  m_nCurrentId = static_cast<int>(pm.uLastChnID);
  m_nCurrentIdFrq = static_cast<int>(pm.uLastFreq);
  nNetType = pm.uNetType;
  Platform::Log("reslution ==========  %d", static_cast<int>(pm.uFlag));

  auto record = EncodeUserManager(user);
  std::memcpy(head.data.data(), record.data(), record.size());
  Platform::Log("-----userManager.video_source=%d\n", user.video_source);
  return SendRealCmd(&head, static_cast<std::uint32_t>(record.size()), record.data());
}

bool CQD_Net_Cmd::Cmd_SendKeepLivePack() {
  vcp_header head = MakeVcpHeader(CMDID_OTHER_KEEP_ALIVE, m_cBoxUserMaskFlag);
  return SendRealCmd(&head, 0, nullptr);
}

bool CQD_Net_Cmd::Cmd_SendLogOut() {
  Platform::Log("---------------Cmd_SendLogOut-------\n");
  m_eLogInState = LOGIN_CLOSED;
  vcp_header head = MakeVcpHeader(CMDID_LOG_LOGOUT, m_cBoxUserMaskFlag);
  usermanager user;
  user.net_type = 1;
  user.client_type = 2;
  auto record = EncodeUserManager(user);
  std::memcpy(head.data.data(), record.data(), record.size());
  return SendRealCmd(&head, 0, nullptr);
}

bool CQD_Net_Cmd::CloseCmdThread() {
  if (!m_bRecvRun) {
    // Never started, or already closed: nothing runs any more.
    if (m_hCmdThread.joinable()) m_hCmdThread.join();
    return true;
  }
  Platform::Log("--------CloseCmdThread before\n");
  m_bRecvRun = false;
  if (m_eLogInState != LOGIN_FAILED) Cmd_SendLogOut();
  m_hWake.Signal();
  if (m_hCmdThread.joinable()) m_hCmdThread.join();
  m_eLogInState = LOGIN_CLOSED;
  Platform::Log("--------CloseCmdThread after\n");
  return true;
}

bool CQD_Net_Cmd::GetNetState(int* state) const {
  if (state) *state = m_eLogInState;
  return true;
}

void CQD_Net_Cmd::GetUserManagerInfor(usermanager* out) const {
  if (!out) return;
  std::lock_guard lock(m_hStateLock);
  *out = m_sUserManager;
}

void CQD_Net_Cmd::sndCMDMsg(int code) { PostNetMessage(code); }

void CQD_Net_Cmd::OnHandleRecvCmd(const vcp_header& head, std::uint32_t /*extLen*/, const std::uint8_t* /*ext*/) {
  Platform::Log("---------------------pRecvCmd->maj_id = %d proc_state = %d\n", static_cast<int>(head.maj_id),
                static_cast<int>(head.proc_state));
  auto userRecord = [&head] {
    return DecodeUserManager(
        std::span<const std::uint8_t, vcp::kUserManagerSize>(head.data.data(), vcp::kUserManagerSize));
  };
  switch (head.maj_id) {
    case CMDID_LOG_LOGIN: {
      int code = NET_LOGIN_FAILED;
      int state = LOGIN_FAILED;
      switch (head.proc_state) {
        case VCP_LOG_LOGIN_RES_OK: {
          Platform::Log("++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_OK\n");
          usermanager user = userRecord();
          {
            std::lock_guard lock(m_hStateLock);
            m_sUserManager = user;
          }
          Platform::Log("----Login Ok nchnnel = %d nfreq = %d", user.tv_channel, user.tv_fre);
          Platform::Log("----uSource %d videoSize %d", user.video_source, user.video_size);
          m_cBoxUserMaskFlag = head.user_mask;
          state = LOGIN_OK;
          code = NET_LOGIN_OK;
          break;
        }
        case VCP_LOG_LOGIN_RES_USER_ERR:
          Platform::Log("++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_USER_ERR\n");
          code = NET_LOGIN_USER_ERR;
          break;
        case VCP_LOG_LOGIN_RES_PAW_ERR:
          Platform::Log("++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_PAW_ERR\n");
          code = NET_LOGIN_PAW_ERR;
          break;
        case VCP_LOG_CMD_RESPONES_BOX_BUSY: {
          Platform::Log("++++++++OnHandleRecvCmd->VCP_LOG_CMD_RESPONES_BOX_BUSY\n");
          usermanager user = userRecord();
          {
            std::lock_guard lock(m_hStateLock);
            m_sUserManager = user;
          }
          Platform::Log("-----m_sUserManager:reserver1 = %ld reserver2 = %ld reserver3 = %ld",
                        static_cast<long>(user.rerserver1), static_cast<long>(user.rerserver2),
                        static_cast<long>(user.rerserver3));
          // Busy still counts as logged in (the interface reads the record), but the
          // user mask is not taken.
          state = LOGIN_OK;
          code = NET_LOGIN_BOX_BUSY;
          break;
        }
        case VCP_LOG_CMD_RESPONES_DIF_CLI:
          Platform::Log("++++++++OnHandleRecvCmd->VCP_LOG_CMD_RESPONES_DIF_CLI\n");
          code = NET_LOGIN_DIF_CLI;
          break;
        case VCP_LOG_LOGIN_RES_REFUSED:
          code = NET_LOGIN_REFUSED;
          break;
        case VCP_LOG_RES_USER_NO_LOG_WHEN_REC:
          Platform::Log("++++++++OnHandleRecvCmd->VCP_LOG_RES_USER_NO_LOG_WHEN_REC\n");
          code = NET_LOGIN_NO_LOG_WHEN_REC;
          break;
        default:
          break;
      }
      m_eLogInState = state;
      sndCMDMsg(code);
      break;
    }
    case CMDID_LOG_LOGOUT:
      Platform::Log("++++++++OnHandleRecvCmd->CMDID_LOG_LOGOUT\n");
      sndCMDMsg(NET_LOGOUT_ACK);
      break;
    case VCP_OTHER_NOTICE_FORCE_LOGOUT_ID:
      Platform::Log("++++++++OnHandleRecvCmd->VCP_OTHER_NOTICE_FORCE_LOGOUT\n");
      m_bForceExitCmd = true;
      sndCMDMsg(VCP_OTHER_NOTICE_FORCE_LOGOUT);
      break;
    // The tuner, source, IR, box information and recording replies are handled with
    // the control commands; until then their frames are consumed and ignored.
    default:
      break;
  }
}

void CQD_Net_Cmd::OnStreamOutOfStep() {
  // Also while the login reply is awaited: the login can never complete now, and a
  // channel left in LOGIN_WAIT could not be logged out.
  int state = m_eLogInState;
  if (state == LOGIN_OK || state == LOGIN_WAIT) {
    m_eLogInState = LOGIN_FAILED;
    Platform::Log("---Read cmd data error from Cmd RingBuffer and Send Message to UI\n");
    sndCMDMsg(NET_CMD_DATA_ERROR);
  }
}

void CQD_Net_Cmd::RecvLoop() {
  // The frequency table of the tuner commands is created here once they exist.
  std::vector<std::uint8_t> buffer(kRecvBufferSize);
  setsockopt(m_nCmdSock, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
  setsockopt(m_nCmdSock, SOL_SOCKET, SO_SNDBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
  std::uint64_t lastKeepAlive = Platform::MonotonicMs();
  // After a receive failure the socket is not polled again: a dead socket is always
  // readable and would turn the loop into a busy one.
  bool socketFailed = false;

  while (m_bRecvRun) {
    pollfd fds[2] = {{m_hWake.Fd(), POLLIN, 0}, {m_nCmdSock, POLLIN, 0}};
    int ready = poll(fds, socketFailed ? 1 : 2, m_sSettings.recvWaitMs);
    if (!m_bRecvRun) break;  // woken by the close

    if (ready > 0 && !socketFailed && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      ssize_t len;
      do {
        len = recv(m_nCmdSock, buffer.data(), buffer.size(), 0);
      } while (len < 0 && errno == EINTR);
      if (len <= 0 || static_cast<std::size_t>(len) > kRecvBufferSize) {
        Platform::Log("-----Recv Cmd error len <= 0 || len > 8k and Send Message to UI\n");
        int state = m_eLogInState;
        if (state == LOGIN_OK || state == LOGIN_WAIT) {
          m_eLogInState = LOGIN_FAILED;
          if (!m_bForceExitCmd) sndCMDMsg(NET_CMD_DATA_ERROR);
        }
        socketFailed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_sSettings.passSleepMs));
        continue;
      }
      if (!m_pCmdRB->RB_Write_X(buffer.data(), static_cast<std::uint32_t>(len))) {
        Platform::Log("----can't write the Cmd data to Cmd RingBuffer");
      }
    }

    // At most one frame per pass.
    vcp_header head;
    std::uint32_t extLen = 0;
    VcpFrameStatus status = VcpTakeFrame(*m_pCmdRB, m_pExtBuffer, head, extLen);
    if (status == VcpFrameStatus::BadMagic || status == VcpFrameStatus::Oversize) {
      OnStreamOutOfStep();
      break;
    }
    if (status == VcpFrameStatus::Frame) OnHandleRecvCmd(head, extLen, extLen ? m_pExtBuffer.data() : nullptr);

    std::uint64_t now = Platform::MonotonicMs();
    if (now - lastKeepAlive >= static_cast<std::uint64_t>(m_sSettings.keepAliveMs) && m_bRecvRun) {
      Cmd_SendKeepLivePack();
      lastKeepAlive = now;
    }
    // The one-time channel restore runs here once the frequency table exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_sSettings.passSleepMs));
  }

  Release();
  Platform::Log("+++++Cmd Thead Current ThreadID exit:%s", Platform::CurrentThreadName().c_str());
}

void CQD_Net_Cmd::Release() {
  if (m_pCmdRB) m_pCmdRB->RB_Destroy();
  m_pCmdRB.reset();
}
