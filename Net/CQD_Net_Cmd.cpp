/*
 * Runs the command connection to the box: it frames requests, writes them to the socket, and reads
 * the replies on a receive thread that turns them into stored state and posted codes. Requests end
 * in SendRealCmd, while RecvLoop carries bytes from the socket through m_pCmdRB and VcpTakeFrame
 * into OnHandleRecvCmd. A request method returns once its frame is sent, and the outcome comes
 * later as a code. m_hStateLock guards the tables, records and pending channel changes that
 * callers share with the receive thread. NetCmdSetup comes first, since it stores the socket and
 * starts the thread; CloseCmdThread sends the logout and joins it.
 */
#include "Net/CQD_Net_Cmd.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Secret.h"
#include "Platform/Thread.h"

namespace {
constexpr std::size_t kRecvBufferSize = 8192;
constexpr int kSocketBufferSize = 32768;

// A command whose reply says only done, not allowed or failed: the code each outcome
// posts, and how its log lines name the command and word each outcome.
struct ResultReply {
  std::uint32_t command;  // maj_id
  int okCode;
  int notAllowedCode;
  int failedCode;
  const char* logName;
  const char* okWord;
  const char* notAllowedWord;
  const char* failedWord;
};

// ResultReplyCode looks rows up by command, so a command added to its callers in OnHandleRecvCmd
// needs a row here, or its reply posts 0. Channel and source changes share NET_OPERATION_NOTALLOW;
// the other two rows have a refusal code of their own.
constexpr ResultReply kResultReplies[] = {
    {CMDID_TV_SET_CHANNEL, NET_SET_CHANNEL_SUCCEEDED, NET_OPERATION_NOTALLOW, NET_SET_CHANNEL_FAILED,
     "CMDID_TV_SET_CHANNEL", "SUCCEEDED", "not Allow", "FAILED"},
    {CMDID_OTHER_SET_SOURCE, NET_CHANGE_SOURCE_SUCCEEDED, NET_OPERATION_NOTALLOW, NET_CHANGE_SOURCE_FAILED,
     "CMDID_OTHER_SET_SOURCE", "SUCCEEDED", "not allow", "FAILED"},
    {CMDID_OTHER_SET_AV_FORMAT, NET_SET_AV_FORMAT_SUCCEEDED, NET_SET_AV_FORMAT_NOTALLOW, NET_SET_AV_FORMAT_FAILED,
     "CMDID_OTHER_SET_AV_FORMAT", "Succeeded", "NotAllow", "failed"},
    {CMDID_REMOTER_NORMAL_ENTER, NET_IR_KEY_SUCCEEDED, NET_IR_KEY_NOTALLOW, NET_IR_KEY_FAILED,
     "CMDID_REMOTER_NORMAL_ENTER", "Succeeded", "NotAllow", "failed"},
};

// The code for the reply of a command of kResultReplies, after its log line.
int ResultReplyCode(std::uint32_t command, std::uint32_t procState) {
  for (const ResultReply& row : kResultReplies) {
    if (row.command != command) continue;
    int code = row.failedCode;
    const char* word = row.failedWord;
    if (procState == CMDRES_OK) {
      code = row.okCode;
      word = row.okWord;
    } else if (procState == CMDRES_AP_CMD_OP_NOTALLOW) {
      code = row.notAllowedCode;
      word = row.notAllowedWord;
    }
    Platform::Log("++++++++OnHandleRecvCmd->%s %s\n", row.logName, word);
    return code;
  }
  return 0;
}

// A refused login: the code it posts, and its log line (none for a refusal).
struct LoginRefusal {
  std::uint32_t procState;
  int code;
  const char* logLine;
};

// Searched by the default branch of the login reply. A state that is not listed keeps the general
// NET_LOGIN_FAILED set before the search.
constexpr LoginRefusal kLoginRefusals[] = {
    {VCP_LOG_LOGIN_RES_USER_ERR, NET_LOGIN_USER_ERR, "++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_USER_ERR\n"},
    {VCP_LOG_LOGIN_RES_PAW_ERR, NET_LOGIN_PAW_ERR, "++++++++OnHandleRecvCmd->VCP_LOG_LOGIN_RES_PAW_ERR\n"},
    {VCP_LOG_CMD_RESPONES_DIF_CLI, NET_LOGIN_DIF_CLI, "++++++++OnHandleRecvCmd->VCP_LOG_CMD_RESPONES_DIF_CLI\n"},
    {VCP_LOG_LOGIN_RES_REFUSED, NET_LOGIN_REFUSED, nullptr},
    {VCP_LOG_RES_USER_NO_LOG_WHEN_REC, NET_LOGIN_NO_LOG_WHEN_REC,
     "++++++++OnHandleRecvCmd->VCP_LOG_RES_USER_NO_LOG_WHEN_REC\n"},
};
}  // namespace

CQD_Net_Cmd::CQD_Net_Cmd() : CQD_Net_Cmd(Settings{}) {}

CQD_Net_Cmd::CQD_Net_Cmd(Settings settings) : m_sSettings(std::move(settings)) {}

// Destroying a joinable std::thread ends the program, so a thread still running is woken and
// joined here. Unlike CloseCmdThread, this path sends no logout to the box.
CQD_Net_Cmd::~CQD_Net_Cmd() {
  if (m_hCmdThread.joinable()) {
    m_bRecvRun = false;
    m_hWake.Signal();
    m_hCmdThread.join();
  }
}

void CQD_Net_Cmd::SetPlayerType(int type) { m_ePlayerType = type; }

// Everything the receive thread uses (socket number, ring buffer, extension buffer) is in place
// before it starts, since RecvLoop takes no lock to read them. The state is LOGIN_WAIT from here
// on, so a connection lost before the login reply is already reported as an error.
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

// Writes once and may take fewer bytes than asked; SendRealCmd loops for the rest. MSG_NOSIGNAL
// makes a broken connection come back as an error instead of a SIGPIPE, which would end the
// process by default. A call interrupted by a signal is simply repeated.
long CQD_Net_Cmd::SendSome(const std::uint8_t* data, std::size_t len) {
  if (m_sSettings.sendSome) return m_sSettings.sendSome(m_nCmdSock, data, len);
  ssize_t n;
  do {
    n = send(m_nCmdSock, data, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// Builds one contiguous frame, header then extension, and sends it whole. The header's ext_len is
// encoded as the caller set it and is not derived from extLen, so the caller must keep the two in
// step. True means that the socket took the bytes, not that the box has answered.
bool CQD_Net_Cmd::SendRealCmd(const vcp_header* head, std::uint32_t extLen, const std::uint8_t* ext) {
  if (!head) return false;
  auto header = EncodeVcpHeader(*head);
  // One allocation (no smaller copy freed on the way), wiped below.
  std::vector<std::uint8_t> frame;
  frame.reserve(header.size() + (ext ? extLen : 0));
  frame.assign(header.begin(), header.end());
  if (extLen != 0 && ext) frame.insert(frame.end(), ext, ext + extLen);
  // The login frame carries the password: no frame stays behind in freed memory.
  const Platform::WipeAtExit wipeHeader(header);
  // Declared after frame, so it is destroyed before it: the bytes are wiped while the vector still
  // owns its storage. It covers the early return on a failed send too.
  struct WipeFrame {
    std::vector<std::uint8_t>& bytes;
    ~WipeFrame() { Platform::WipeSecret(bytes.data(), bytes.size()); }
  } wipeFrame{frame};

  // Requests come from the main, login and receive threads: one frame at a time, so
  // that short sends never interleave two frames on the stream.
  std::lock_guard lock(m_hSendLock);
  std::size_t sent = 0;
  // A short send moves the start forward. With a frame of 1000 bytes and a first send of 600, the
  // second call offers the 400 bytes from offset 600. A result of 0 counts as failure like a
  // negative one, since a loop that goes on without progress might not end.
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

// Fills the user record from pm, then sends it twice in the same frame: in the header's data area
// and as the extension. The fields of this object that describe the session (source, channel,
// resolution, net type) are set before the send, because the receive thread may handle the answer
// before this method returns.
bool CQD_Net_Cmd::SndLoginCmd(const Login_Pm& pm) {
  Platform::Log("-------------SndLoginCmd------%d\n", static_cast<int>(vcp::kUserManagerSize));
  vcp_header head = MakeVcpHeader(CMDID_LOG_LOGIN, 0);
  head.ext_len = vcp::kUserManagerSize;

  const int playerType = m_ePlayerType;
  usermanager user;
  // The header's data area gets a copy of the encoded record further down, so head is wiped along
  // with user and the record itself. The guards are set up before the password is written and act
  // on every way out.
  const Platform::WipeAtExit wipeHead(head);
  const Platform::WipeAtExit wipeUser(user);
  user.user_id = 0;
  user.user_level = static_cast<std::uint8_t>(pm.tunnerId);
  // The player type decides what the credentials are. kPlayerVesk logs in with SN as the user name
  // and PW as the password, kPlayerK100RX with "admin" and SN, and the other types with "admin"
  // and PW.
  CopyTextField(user.user_name, playerType == kPlayerVesk ? FieldText(pm.SN) : std::string_view("admin"));
  CopyTextField(user.password, playerType == kPlayerK100RX ? FieldText(pm.SN) : FieldText(pm.PW));
  user.net_type = 1;
  user.video_source = static_cast<std::uint8_t>(pm.uLastSource);
  user.client_type = 2;
  user.video_size = 0;
  user.tv_channel = static_cast<std::int32_t>(pm.uLastChnID);
  user.tv_fre = static_cast<std::int32_t>(pm.uLastFreq);
  user.cancel_rec = static_cast<std::uint8_t>(pm.cancelRecord);
  user.upnp_vs = 1;
  // The picture size asked for travels in the two reserved fields as width and height: uFlag 1
  // gives 480 by 320, 2 gives 720 by 480, and another value, 0 or 3 for example, falls back to 352
  // by 240.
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
  // Until the box's reply tells what it plays: the channel asked for.
  m_nCurrentId = static_cast<int>(pm.uLastChnID);
  m_nCurrentIdFrq = static_cast<int>(pm.uLastFreq);
  {
    // Channel changes left over from an earlier login would otherwise be matched with the answers
    // to new ones, as replies are paired with requests by order alone.
    std::lock_guard lock(m_hStateLock);
    m_pendingChannels.clear();
  }
  nNetType = pm.uNetType;
  Platform::Log("reslution ==========  %d", static_cast<int>(pm.uFlag));

  auto record = EncodeUserManager(user);
  const Platform::WipeAtExit wipeRecord(record);
  std::memcpy(head.data.data(), record.data(), record.size());
  Platform::Log("-----userManager.video_source=%d\n", user.video_source);
  // The wait for the box's answer starts now (before the send: the answer may be quick).
  m_bLoginTimedOut = false;
  // Zero means that no login has been sent, and CheckSilentBox then skips its timeout. The lower
  // bound of 1 keeps a clock reading of 0 from being taken for that.
  m_nLoginSentMs = std::max<std::uint64_t>(Platform::MonotonicMs(), 1);
  return SendRealCmd(&head, static_cast<std::uint32_t>(record.size()), record.data());
}

// Header only, with the user mask from the login reply. RecvLoop calls it at the keep-alive
// interval, and the silence check in CheckSilentBox counts on the box answering.
bool CQD_Net_Cmd::Cmd_SendKeepLivePack() {
  vcp_header head = MakeVcpHeader(CMDID_OTHER_KEEP_ALIVE, m_cBoxUserMaskFlag);
  return SendRealCmd(&head, 0, nullptr);
}

// The state becomes LOGIN_CLOSED before the send, so when the box then drops the connection, the
// receive thread finds neither LOGIN_OK nor LOGIN_WAIT and posts no data error. The record fits in
// the header's data area; this frame has no extension.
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

// Can be called again, or without a setup: a cleared m_bRecvRun leads to the early return. The
// flag stays set when RecvLoop leaves by itself on a bad stream, so that case takes the full path
// below and the finished thread is still joined.
bool CQD_Net_Cmd::CloseCmdThread() {
  if (!m_bRecvRun) {
    // Never started, or already closed: nothing runs any more.
    if (m_hCmdThread.joinable()) m_hCmdThread.join();
    return true;
  }
  Platform::Log("--------CloseCmdThread before\n");
  // Cleared before the logout goes out, so that the receive thread starts no more keep-alives,
  // silence reports or channel restores while closing. The wake comes after the logout and cuts
  // the poll short, so the join does not wait for recvWaitMs to pass.
  m_bRecvRun = false;
  // After LOGIN_FAILED the link is broken or the login was refused, so there is no session to end
  // and no logout is sent.
  if (m_eLogInState != LOGIN_FAILED) Cmd_SendLogOut();
  m_hWake.Signal();
  if (m_hCmdThread.joinable()) m_hCmdThread.join();
  // Set again after the join, because the receive thread may still have written another state
  // while it was finishing a reply.
  m_eLogInState = LOGIN_CLOSED;
  Platform::Log("--------CloseCmdThread after\n");
  return true;
}

bool CQD_Net_Cmd::GetNetState(int* state) const {
  if (state) *state = m_eLogInState;
  return true;
}

// Copies under the lock, so a caller does not see half of the record that a login reply is just
// replacing.
void CQD_Net_Cmd::GetUserManagerInfor(usermanager* out) const {
  if (!out) return;
  std::lock_guard lock(m_hStateLock);
  *out = m_sUserManager;
}

void CQD_Net_Cmd::sndCMDMsg(int code) { PostNetMessage(code); }

// Runs on the receive thread, for one frame at a time. Stored state is updated before the code is
// posted, so whoever acts on the code finds the new data. ext points into m_pExtBuffer, which the
// next pass hands to VcpTakeFrame again; what must outlive the call has to be copied. Handlers
// post after letting go of m_hStateLock.
void CQD_Net_Cmd::OnHandleRecvCmd(const vcp_header& head, std::uint32_t extLen, const std::uint8_t* ext) {
  const std::span<const std::uint8_t> extData =
      ext && extLen ? std::span<const std::uint8_t>(ext, extLen) : std::span<const std::uint8_t>();
  Platform::Log("---------------------pRecvCmd->maj_id = %d proc_state = %d\n", static_cast<int>(head.maj_id),
                static_cast<int>(head.proc_state));
  // Decodes the user record from the start of the header's data area, where the box puts it in
  // login replies. It is a lambda because the login cases that call it are those that carry a
  // record.
  auto userRecord = [&head] {
    return DecodeUserManager(
        std::span<const std::uint8_t, vcp::kUserManagerSize>(head.data.data(), vcp::kUserManagerSize));
  };
  switch (head.maj_id) {
    case CMDID_LOG_LOGIN: {
      // The interface has already been told NET_LOGIN_FAILED by CheckSilentBox. Taking the late
      // answer would move the state back to LOGIN_OK behind its back. SndLoginCmd clears the flag
      // for a new attempt.
      if (m_bLoginTimedOut) {
        Platform::Log("-----login reply after the login had timed out: ignored\n");
        break;
      }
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
          // The box tunes to the channel asked for only when it has it: what it plays is
          // what its reply says (a reply without a tuning says nothing new).
          if (user.tv_channel != 0 || user.tv_fre != 0) {
            m_nCurrentId = user.tv_channel;
            m_nCurrentIdFrq = user.tv_fre;
          }
          Platform::Log("----uSource %d videoSize %d", user.video_source, user.video_size);
          // The mask goes into the header of the requests that follow, which is how they carry
          // this login's identity.
          m_cBoxUserMaskFlag = head.user_mask;
          state = LOGIN_OK;
          code = NET_LOGIN_OK;
          break;
        }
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
        default:
          for (const LoginRefusal& refusal : kLoginRefusals) {
            if (refusal.procState != head.proc_state) continue;
            if (refusal.logLine) Platform::Log("%s", refusal.logLine);
            code = refusal.code;
          }
          break;
      }
      // The state is set before the code is posted, so a receiver that calls GetNetState on
      // hearing the code gets the matching answer.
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
      // From now on a lost or silent connection still changes the state but posts no
      // NET_CMD_DATA_ERROR: the interface has been told of the forced logout, and the box closing
      // the link is its expected result.
      m_bForceExitCmd = true;
      sndCMDMsg(VCP_OTHER_NOTICE_FORCE_LOGOUT);
      break;
    case CMDID_TV_GET_FRQ_TABLE:
      OnFrqTableReply(head, extData);
      break;
    case CMDID_TV_SET_CHANNEL: {
      // The answer to the oldest change in flight: only a change the box made is current.
      std::optional<std::pair<int, int>> asked;
      {
        std::lock_guard lock(m_hStateLock);
        // One entry is taken off for each reply, refused ones included, or later replies would be
        // matched with the wrong change. With 5 and then 7 in flight, a refusal removes 5 and
        // leaves the current channel alone, and the OK that follows makes 7 current. An empty
        // queue is tolerated and changes nothing.
        if (!m_pendingChannels.empty()) {
          asked = m_pendingChannels.front();
          m_pendingChannels.pop_front();
        }
      }
      if (asked && head.proc_state == CMDRES_OK) {
        m_nCurrentIdFrq = asked->second;
        m_nCurrentId = asked->first;
      }
      sndCMDMsg(ResultReplyCode(head.maj_id, head.proc_state));
      break;
    }
    case CMDID_OTHER_SET_AV_FORMAT:
    case CMDID_REMOTER_NORMAL_ENTER:
      sndCMDMsg(ResultReplyCode(head.maj_id, head.proc_state));
      break;
    case CMDID_OTHER_SET_SOURCE: {
      // Kept whatever the result: the refusal's reason is in it.
      CMD_Setsource reply = boxctl::DecodeSetSource(
          std::span<const std::uint8_t, boxctl::kSourceRecordSize>(head.data.data(), boxctl::kSourceRecordSize));
      {
        std::lock_guard lock(m_hStateLock);
        m_sSetSource = reply;
      }
      sndCMDMsg(ResultReplyCode(head.maj_id, head.proc_state));
      break;
    }
    case CMDID_REMOTER_GET_CODE_TAB:
      OnIrTableReply(head, extData);
      break;
    case CMDID_OTHER_GET_BOX_INFO:
      OnBoxInfoReply(head, extData);
      break;
    case CMDID_TV_SET_DVBT:
      // Handled apart from kResultReplies, as there is no separate not-allowed code: a state other
      // than OK or FAIL posts 0.
      if (head.proc_state == CMDRES_OK) {
        sndCMDMsg(NET_SET_DVBT_SUCCEEDED);
      } else if (head.proc_state == CMDRES_FAIL) {
        sndCMDMsg(NET_SET_DVBT_FAILED);
      } else {
        sndCMDMsg(0);
      }
      break;
    case CMDID_BOXREC_GET_INFO:
    case CMDID_BOXREC_ADD_TASK:
    case CMDID_BOXREC_DEL_TASK:
    case CMDID_BOXREC_MODIFY_TASK:
    case VCP_BOXREC_SEND_REMIND_ID:
      OnRecordReply(head, extData);
      break;
    // Set time, set time zone, cancel pre-record, keep-alive and IDR time: the replies
    // say nothing the client uses.
    default:
      break;
  }
}

// Called when the next header has the wrong magic or announces too large an extension. The stream
// has no other marks to find the next frame by, so RecvLoop ends after this call. In LOGIN_FAILED
// or LOGIN_CLOSED nothing is posted, which avoids a second report for one failure.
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

// Run on each pass that gets as far as its frame step, with two separate limits: the login answer
// is timed from the moment of sending, an established session from the last bytes received. A
// limit of 0 or less switches its check off. After a socket failure it does nothing, because that
// failure has been reported already.
void CQD_Net_Cmd::CheckSilentBox(std::uint64_t now, std::uint64_t lastHeardMs, bool socketFailed) {
  if (!m_bRecvRun || socketFailed) return;
  const int state = m_eLogInState;
  const std::uint64_t sentAt = m_nLoginSentMs;
  if (state == LOGIN_WAIT && m_sSettings.loginReplyTimeoutMs > 0 && sentAt != 0 &&
      now - sentAt >= static_cast<std::uint64_t>(m_sSettings.loginReplyTimeoutMs)) {
    // A box that takes the login and never answers it: the login has failed, and the
    // session can be logged out and its directory cleaned.
    m_bLoginTimedOut = true;
    m_eLogInState = LOGIN_FAILED;
    Platform::Log("-----the box did not answer the login within %d ms and Send Message to UI\n",
                  m_sSettings.loginReplyTimeoutMs);
    sndCMDMsg(NET_LOGIN_FAILED);
    return;
  }
  // With linkSilenceMs at 15000 and the last bytes at 40000, the session is given up on the first
  // pass at or after 55000. Any bytes from the box count as a sign of life, not just keep-alive
  // answers. The change to LOGIN_FAILED keeps later passes from reporting it again.
  if (state == LOGIN_OK && m_sSettings.linkSilenceMs > 0 &&
      now - lastHeardMs >= static_cast<std::uint64_t>(m_sSettings.linkSilenceMs)) {
    m_eLogInState = LOGIN_FAILED;
    Platform::Log("-----the box answered no keep-alive for %d ms and Send Message to UI\n", m_sSettings.linkSilenceMs);
    if (!m_bForceExitCmd) sndCMDMsg(NET_CMD_DATA_ERROR);
  }
}

// Body of CmdThread. A pass waits for the socket or the wake event, moves what has come into the
// ring buffer, takes at most one frame, and then sees to timeouts, keep-alive and the one-time
// channel restore. TCP keeps no frame borders, so one read may hold part of a frame or several,
// and the ring buffer carries the rest over to later passes.
void CQD_Net_Cmd::RecvLoop() {
  std::vector<std::uint8_t> buffer(kRecvBufferSize);
  setsockopt(m_nCmdSock, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
  setsockopt(m_nCmdSock, SOL_SOCKET, SO_SNDBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
  std::uint64_t lastKeepAlive = Platform::MonotonicMs();
  // After a receive failure the socket is not polled again: a dead socket is always
  // readable and would turn the loop into a busy one.
  bool socketFailed = false;
  // When the box last sent anything: a box that answers no keep-alive any more has gone.
  std::uint64_t lastHeardMs = lastKeepAlive;

  // After a pass that took a frame the next one does not wait: a second frame that came
  // in the same read would otherwise sit out a whole readiness wait.
  bool frameTaken = false;
  while (m_bRecvRun) {
    pollfd fds[2] = {{m_hWake.Fd(), POLLIN, 0}, {m_nCmdSock, POLLIN, 0}};
    // The wake event is entry 0, so a count of 1 leaves out the failed socket and still lets a
    // close end the wait. If one read brings two frames, the first pass takes one, the second
    // polls with a timeout of 0 and takes the other, and the third finds none, after which the
    // loop waits normally again.
    int ready = poll(fds, socketFailed ? 1 : 2, frameTaken ? 0 : m_sSettings.recvWaitMs);
    if (!m_bRecvRun) break;  // woken by the close

    // POLLERR and POLLHUP also lead to recv, which then returns the error or the end of the
    // stream, so a lost connection goes through the same branch as a failed read.
    if (ready > 0 && !socketFailed && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      ssize_t len;
      do {
        len = recv(m_nCmdSock, buffer.data(), buffer.size(), 0);
      } while (len < 0 && errno == EINTR);
      // A length of 0 means that the box closed the connection. The thread does not end here:
      // later passes still take frames that were received in full, and it then idles until the
      // close wakes it.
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
      lastHeardMs = Platform::MonotonicMs();
      if (!m_pCmdRB->RB_Write_X(buffer.data(), static_cast<std::uint32_t>(len))) {
        Platform::Log("----can't write the Cmd data to Cmd RingBuffer");
      }
    }

    // At most one frame per pass.
    vcp_header head;
    std::uint32_t extLen = 0;
    VcpFrameStatus status = VcpTakeFrame(*m_pCmdRB, m_pExtBuffer, head, extLen);
    // Checked before the frame is used, since head and extLen describe a frame only for the status
    // Frame. An incomplete frame matches neither test; its bytes wait for a later pass.
    if (status == VcpFrameStatus::BadMagic || status == VcpFrameStatus::Oversize) {
      OnStreamOutOfStep();
      break;
    }
    frameTaken = status == VcpFrameStatus::Frame;
    if (frameTaken) OnHandleRecvCmd(head, extLen, extLen ? m_pExtBuffer.data() : nullptr);

    std::uint64_t now = Platform::MonotonicMs();
    CheckSilentBox(now, lastHeardMs, socketFailed);
    if (now - lastKeepAlive >= static_cast<std::uint64_t>(m_sSettings.keepAliveMs) && m_bRecvRun) {
      Cmd_SendKeepLivePack();
      // Moved on whether or not the send worked, so a failed keep-alive is tried again after a
      // full interval rather than on the next pass.
      lastKeepAlive = now;
    }
    // Comes after the frame handling on the same thread, so the pass that stored the frequency
    // table sees it complete.
    if (m_bFreTableIsOk && !m_bFirstChangeChannel && m_bRecvRun) ChannelRestore();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_sSettings.passSleepMs));
  }

  Release();
  Platform::Log("+++++Cmd Thead Current ThreadID exit:%s", Platform::CurrentThreadName().c_str());
}

// Called at the end of RecvLoop by the thread that uses the ring buffer, so the storage is not
// freed while a pass is still working on it.
void CQD_Net_Cmd::Release() {
  if (m_pCmdRB) m_pCmdRB->RB_Destroy();
  m_pCmdRB.reset();
}

// ---- Requests ----

bool CQD_Net_Cmd::SendRequest(std::uint32_t majId, std::span<const std::uint8_t> record,
                              std::span<const std::uint8_t> ext) {
  vcp_header head = MakeVcpHeader(majId, m_cBoxUserMaskFlag);
  // A request without a record (the frequency table's) has no bytes to copy, and
  // memcpy may not be handed the null pointer of an empty span.
  if (!record.empty()) std::memcpy(head.data.data(), record.data(), std::min(record.size(), head.data.size()));
  head.ext_len = static_cast<std::uint32_t>(ext.size());
  return SendRealCmd(&head, head.ext_len, ext.empty() ? nullptr : ext.data());
}

bool CQD_Net_Cmd::SndGetFrqTable() {
  Platform::Log("--------------SndGetFrqTable----\n");
  return SendRequest(CMDID_TV_GET_FRQ_TABLE, {});
}

// Returns a copy, so callers can walk the table while the receive thread adds entries to the
// original.
std::map<std::string, std::string> CQD_Net_Cmd::GetFrqTable() const {
  std::lock_guard lock(m_hStateLock);
  return m_pFreTable;
}

// Gives 0 both when no table has come and when the channel is not in it. A caller that must tell a
// missing channel from a stored 0 has to search the table, as SetTunnerChn does.
int CQD_Net_Cmd::GetFreFromTable(int chn) {
  if (!m_bFreTableIsOk) {
    Platform::Log("--------the m_bFreTableIsOK == NO\n");
    return 0;
  }
  std::lock_guard lock(m_hStateLock);
  auto it = m_pFreTable.find(std::to_string(chn));
  return it == m_pFreTable.end() ? 0 : std::atoi(it->second.c_str());
}

// Works only with channels the box has listed: without a table, or for a number not in it, nothing
// is sent and the result is false. The current channel does not change here but when the box's OK
// arrives.
bool CQD_Net_Cmd::SetTunnerChn(int chn) {
  if (!m_bFreTableIsOk) {
    Platform::Log("--------the m_bFreTableIsOK == NO\n");
    return false;
  }
  // Empty means not found, which keeps a stored frequency of 0 usable. The value is copied out so
  // that the lock is free again before SndSetTunnerChn, which takes it itself.
  std::optional<int> frq;
  {
    std::lock_guard lock(m_hStateLock);
    auto it = m_pFreTable.find(std::to_string(chn));
    if (it != m_pFreTable.end()) frq = std::atoi(it->second.c_str());
  }
  if (!frq) {
    Platform::Log("--------not find the chnNum =%d\n", chn);
    return false;
  }
  Platform::Log("-------- find the chnNum =%d is OK Frq:%d\n", chn, *frq);
  SndSetTunnerChn(chn, *frq);
  return true;
}

// Returns the channel asked for, before the box has confirmed it, or the current one when there is
// no table or no neighbour to go to. A direction of 1 goes up; other values go down.
int CQD_Net_Cmd::SetTunnerUpDown(int direction) {
  if (!m_bFreTableIsOk) return m_nCurrentId;
  std::map<std::string, std::string> table = GetFrqTable();
  int from = m_nCurrentId;
  {
    std::lock_guard lock(m_hStateLock);
    // Steps from the newest change still in flight, so quick key presses add up. With 5 current
    // and 6 awaiting its answer, another press up searches from 6; starting from 5 would ask for 6
    // again.
    if (!m_pendingChannels.empty()) from = m_pendingChannels.back().first;
  }
  auto found =
      boxctl::FindUpDownChannel(from, direction == 1, [&](int ch) { return table.count(std::to_string(ch)) > 0; });
  if (!found) return m_nCurrentId;
  SndSetTunnerChn(*found, std::atoi(table[std::to_string(*found)].c_str()));
  return *found;
}

// The pending pair is channel then frequency, while the record for the box is built with the
// frequency first. OnHandleRecvCmd takes the pair off when the reply comes. The lock is not held
// during the send, which may block and would hold up the receive thread's handlers.
bool CQD_Net_Cmd::SndSetTunnerChn(int chn, int freqNum) {
  Platform::Log("----Send CMD----inChnNum = %d inFreqNum = %d\n", chn, freqNum);
  auto record = boxctl::EncodeChannelRecord(static_cast<std::uint32_t>(freqNum), static_cast<std::uint32_t>(chn));
  // In flight before it goes out: the answer may come at once.
  {
    std::lock_guard lock(m_hStateLock);
    m_pendingChannels.emplace_back(chn, freqNum);
  }
  if (SendRequest(CMDID_TV_SET_CHANNEL, record)) return true;
  std::lock_guard lock(m_hStateLock);
  if (!m_pendingChannels.empty()) m_pendingChannels.pop_back();  // never reached the box
  return false;
}

// Either pointer may be null. Until the box has reported a tuning, the values are those asked for
// at login.
int CQD_Net_Cmd::GetTunnerChn(int* chn, int* frq) const {
  const int id = m_nCurrentId;
  if (chn) *chn = id;
  if (frq) *frq = m_nCurrentIdFrq;
  return id;
}

void CQD_Net_Cmd::SetDVBTCmd(int value) {
  SendRequest(CMDID_TV_SET_DVBT, boxctl::EncodeU32(static_cast<std::uint32_t>(value)));
}

bool CQD_Net_Cmd::SndSetSource(const CMD_Setsource& source) {
  CMD_Setsource record = source;
  // Noted at once, without waiting for the reply, because SndIRRemoteEnter picks its table by it.
  // A source that has no number leaves the previous type in place.
  if (auto number = boxctl::SourceNumberOf(record.source)) m_nCurSourceType = *number;
  Platform::Log("-------SndSetSource m_nCurSourceType = %ld\n", static_cast<long>(m_nCurSourceType));
  return SendRequest(CMDID_OTHER_SET_SOURCE, boxctl::EncodeSetSource(record));
}

void CQD_Net_Cmd::GetSourceInfor(CMD_Setsource* out) const {
  if (!out) return;
  std::lock_guard lock(m_hStateLock);
  *out = m_sSetSource;
}

bool CQD_Net_Cmd::SendSetAvAttr(int index, int quality) {
  auto record = boxctl::EncodeAvAttrRecord(index, quality);
  Platform::Log("--------SendSetAvAttr UI Index=%d AV Resolution=%d nNetType = %ld\n", index, quality,
                static_cast<long>(nNetType));
  return SendRequest(CMDID_OTHER_SET_AV_FORMAT, record);
}

// Sends one remote-control key with the name of the device it is meant for. Types other than
// kPlayerK100RW use the default device name; that type needs the names that OnIrTableReply stored.
bool CQD_Net_Cmd::SndIRRemoteEnter(int key) {
  const int playerType = m_ePlayerType;
  Platform::Log("----------------SndIRRemoteEnter-----%d PlayerType = %ld\n", key, static_cast<long>(playerType));
  std::string device = boxctl::kDefaultIrDevice;
  if (playerType == kPlayerK100RW) {
    // The first key pressed before the names are known is not kept: it fetches the table and
    // returns false. A later press works once the reply has come.
    if (!mbIsGetIRTable) {
      SndGetIRTable();
      return false;
    }
    std::string table0, table1;
    {
      // Both names are copied out under the lock, since a new table reply clears and refills the
      // arrays. Choosing and sending then work on the copies.
      std::lock_guard lock(m_hStateLock);
      table0 = TextField(IrTableName[0]);
      table1 = TextField(IrTableName[1]);
    }
    const std::string suffix = table0.size() >= 2 ? table0.substr(table0.size() - 2) : table0;
    const boxctl::IrDeviceChoice choice = boxctl::ChooseIrTable(table0, m_nCurSourceType);
    Platform::Log("---------tableSuffix :%s Len:%ld nAVIndex = %ld", suffix.c_str(), static_cast<long>(table0.size()),
                  static_cast<long>(choice.avIndex));
    const std::string& chosen = choice.table == 0 ? table0 : table1;
    // The name in the key record has a fixed limit, so a longer table name is cut to
    // kIrDeviceNameMax characters.
    device = chosen.substr(0, boxctl::kIrDeviceNameMax);
    if (m_nCurSourceType == 0) {
      Platform::Log("-------suffix %s AV IrTableName:%s Len:%ld Devname:%s\n", suffix.c_str(), chosen.c_str(),
                    static_cast<long>(chosen.size()), device.c_str());
    } else {
      Platform::Log("------- CAM IrTableName:%s Len:%ld Devname:%s\n", chosen.c_str(), static_cast<long>(chosen.size()),
                    device.c_str());
    }
  }
  return SendRequest(CMDID_REMOTER_NORMAL_ENTER, boxctl::EncodeIrKeyRecord(static_cast<std::uint32_t>(key), device));
}

void CQD_Net_Cmd::SndGetIRTable() { SendRequest(CMDID_REMOTER_GET_CODE_TAB, {}); }

// Stops at the first empty name. OnIrTableReply clears the slots and fills them from the front, so
// nothing from the current table lies behind a gap.
std::vector<std::string> CQD_Net_Cmd::GetIrTableNames() const {
  std::vector<std::string> names;
  if (!mbIsGetIRTable) return names;
  std::lock_guard lock(m_hStateLock);
  for (const auto& name : IrTableName) {
    if (name[0] == 0) break;
    names.emplace_back(TextField(name));
  }
  return names;
}

bool CQD_Net_Cmd::GetBoxInfor() { return SendRequest(CMDID_OTHER_GET_BOX_INFO, {}); }

std::string CQD_Net_Cmd::GetBoxVersion() const {
  std::lock_guard lock(m_hStateLock);
  return std::string(TextField(m_strVersion));
}

// The box's reply falls into the default case of OnHandleRecvCmd, so no code is posted for this
// request.
bool CQD_Net_Cmd::SendIDRTime() {
  Platform::Log("--------------SendIDRTime-----\n");
  return SendRequest(CMDID_OTHER_SET_IDR_TIME, boxctl::EncodeU32(4));
}

bool CQD_Net_Cmd::SndBoxRecUpdateInfoCmd() { return SendRequest(CMDID_BOXREC_GET_INFO, {}); }

// The task travels as the extension; the header's record stays empty. A negative len is raised to
// 0 before the cast, as -1 would otherwise turn into the largest std::size_t. The new task's id
// comes with the reply and is kept in nRecTaskNewId.
bool CQD_Net_Cmd::SndBoxRecAddTaskCmd(const RecordEntry& task, int len) {
  auto block = rec::TaskCommandBlock(task, static_cast<std::size_t>(std::max(len, 0)));
  return SendRequest(CMDID_BOXREC_ADD_TASK, {}, block);
}

bool CQD_Net_Cmd::SndBoxRecModifyTaskCmd(const RecordEntry& task, int len) {
  auto block = rec::TaskCommandBlock(task, static_cast<std::size_t>(std::max(len, 0)));
  return SendRequest(CMDID_BOXREC_MODIFY_TASK, {}, block);
}

bool CQD_Net_Cmd::SndBoxRecDelTaskCmd(std::uint32_t taskId) {
  auto block = rec::DeleteCommandBlock(taskId);
  return SendRequest(CMDID_BOXREC_DEL_TASK, {}, block);
}

// The unnamed length is ignored: the string view brings its own. Like the time zone and pre-record
// requests below, it gets no code posted for its reply.
bool CQD_Net_Cmd::SndBoxRecModifyTimeCmd(std::string_view timeText, int /*len*/) {
  auto block = rec::TimeCommandBlock(timeText);
  return SendRequest(CMDID_BOXREC_SET_TIME, {}, block);
}

bool CQD_Net_Cmd::SndBoxRecModifyTimeZoneCmd(std::uint32_t zoneId, std::string_view zoneText, int /*len*/) {
  auto block = rec::TimeZoneCommandBlock(zoneId, zoneText);
  return SendRequest(CMDID_BOXREC_SET_TIMEZONE, {}, block);
}

bool CQD_Net_Cmd::CancelPreRecord(std::uint32_t answer) {
  return SendRequest(CMDID_BOXREC_CANCEL_PRERECORD, boxctl::EncodeU32(answer));
}

// Keeps the raw bytes and decodes them anew on each call, under the lock so that a reply cannot
// change them halfway. False means a null out; true does not tell whether a reply has come yet.
bool CQD_Net_Cmd::GetBoxRecInfor(RecordDataBlock* out) const {
  if (!out) return false;
  std::lock_guard lock(m_hStateLock);
  *out = rec::DecodeRecordDataBlock(mBoxRecInfor);
  return true;
}

// ---- Replies with data ----

void CQD_Net_Cmd::OnFrqTableReply(const vcp_header& head, std::span<const std::uint8_t> ext) {
  Platform::Log("++++++++OnHandleRecvCmd->CMDID_TV_GET_FRQ_TABLE\n");
  if (head.proc_state == CMDRES_AP_CMD_OP_NOTALLOW) {
    Platform::Log("++++++++OnHandleRecvCmd->CMDID_TV_GET_FRQ_TABLE CMDRES_AP_CMD_OP_NOTALLOW\n");
    sndCMDMsg(NET_GET_FRQ_TABLE_NOTALLOW);
    return;
  }
  if (head.proc_state != CMDRES_OK) {
    Platform::Log("--------GetFrqTable no TUNER_FRQ_TABLE_FLAG flag failed \n");
    sndCMDMsg(NET_GET_FRQ_TABLE_FAILED);
    return;
  }
  Platform::Log("++++++++OnHandleRecvCmd->CMDID_TV_GET_FRQ_TABLE ex_data_len=%d\n", static_cast<int>(ext.size()));
  using Status = boxctl::FrqTableReply::Status;
  const int playerType = m_ePlayerType;
  boxctl::FrqTableReply reply = boxctl::ParseFrqTable(playerType, ext);
  if (playerType != kPlayerK100 && ext.size() >= 4)
    Platform::Log("All Num Channel %d:\n", static_cast<int>(reply.count));
  switch (reply.status) {
    case Status::Empty:
      Platform::Log("--------GetFrqTable ex_data_len <=0 failed\n");
      sndCMDMsg(0);
      return;
    case Status::BadFlag:
      sndCMDMsg(0);
      return;
    case Status::BadCount:
      sndCMDMsg(NET_GET_FRQ_TABLE_FAILED);
      return;
    case Status::Entries:
      break;
  }
  for (const auto& entry : reply.entries) {
    Platform::Log("--------TunerNumber:%d Frq:%d\n", static_cast<int>(entry.channel),
                  static_cast<int>(entry.frequency));
    {
      std::lock_guard lock(m_hStateLock);
      // An entry for a known channel replaces the old frequency; channels missing from this reply
      // stay from earlier ones. The lock is taken per entry, so callers are not held up for the
      // whole table.
      m_pFreTable[std::to_string(static_cast<int>(entry.channel))] = std::to_string(static_cast<int>(entry.frequency));
    }
    // Set after an entry is stored, so a reader that sees the flag finds a table with something in
    // it. A reply without entries does not set it.
    m_bFreTableIsOk = true;
  }
  sndCMDMsg(reply.entries.empty() ? 0 : NET_GET_FRQ_TABLE_SUCCEEDED);
}

// Brings the tuning in line with the table once it is known. If the box reported channel 7 at 100
// and the table lists 7 at 120, channel 7 is requested again with 120; equal values send nothing.
// A channel missing from the table compares as 0, and SetTunnerChn then turns it down.
void CQD_Net_Cmd::ChannelRestore() {
  // Set first and whatever the outcome, so RecvLoop's test fails from the next pass on and the
  // restore is not repeated.
  m_bFirstChangeChannel = true;
  const int current = m_nCurrentId;
  if (GetFreFromTable(current) != m_nCurrentIdFrq) SetTunnerChn(current);
}

// Not allowed and failed post the same code and differ in the log alone. An earlier table survives
// both, since nothing is cleared until a good reply has been parsed.
void CQD_Net_Cmd::OnIrTableReply(const vcp_header& head, std::span<const std::uint8_t> ext) {
  if (head.proc_state == CMDRES_AP_CMD_OP_NOTALLOW) {
    Platform::Log("++++++++OnHandleRecvCmd->CMDID_REMOTER_GET_CODE_TAB NotAllow\n");
    sndCMDMsg(NET_GET_IR_TABLE_FAILED);
    return;
  }
  if (head.proc_state != CMDRES_OK) {
    Platform::Log("++++++++OnHandleRecvCmd->CMDID_REMOTER_GET_CODE_TAB failed\n");
    sndCMDMsg(NET_GET_IR_TABLE_FAILED);
    return;
  }
  Platform::Log("++++++++OnHandleRecvCmd->CMDID_REMOTER_GET_CODE_TAB Succeeded\n");
  const std::span<const std::uint8_t> block = ext.first(std::min(ext.size(), boxctl::kIrTableBlockSize));
  std::vector<boxctl::IrTableEntry> tables = boxctl::ParseIrCodeTable(block);
  {
    std::lock_guard lock(m_hStateLock);
    IrTable.assign(block.begin(), block.end());
    // Cleared first, so a table with fewer names than the last one leaves no old names at the end
    // for GetIrTableNames to return.
    for (auto& name : IrTableName) name.fill(0);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      Platform::Log("pares_name:now name_len = %d\n", static_cast<int>(tables[i].name.size()));
      CopyTextField(IrTableName[i], tables[i].name);
      Platform::Log("from box-now is %s\n", tables[i].name.c_str());
      Platform::Log("from box-now is %d key\n", tables[i].keyCount);
      Platform::Log("----IR Table Name:%s", tables[i].name.c_str());
    }
  }
  // Set after the names are in place, because SndIRRemoteEnter and GetIrTableNames read them as
  // soon as they see it.
  mbIsGetIRTable = true;
  sndCMDMsg(NET_GET_IR_TABLE_SUCCEEDED);
}

// A good reply may post two codes: NET_BOX_VERSION_OLDER first, when a kPlayerK100 box is behind
// the client, and then NET_GET_BOX_INFO_SUCCEEDED. An OK without data skips the version check,
// keeps the stored version and still reports success.
void CQD_Net_Cmd::OnBoxInfoReply(const vcp_header& head, std::span<const std::uint8_t> ext) {
  if (head.proc_state == CMDRES_FAIL) {
    sndCMDMsg(NET_GET_BOX_INFO_FAILED);
    return;
  }
  if (head.proc_state != CMDRES_OK) {
    sndCMDMsg(NET_GET_BOX_INFO_ERROR);
    return;
  }
  Platform::Log("++++++++OnHandleRecvCmd->CMDID_OTHER_GET_BOX_INFO ex_data_len=%d\n", static_cast<int>(ext.size()));
  if (!ext.empty()) {
    // The version field lies inside the first 948 bytes; a shorter block counts as
    // zero-padded, a text filling its field ends with it.
    const std::string version = boxctl::BoxVersionOf(ext.first(std::min(ext.size(), boxctl::kBoxInfoSize)));
    {
      std::lock_guard lock(m_hStateLock);
      CopyTextField(m_strVersion, version);
    }
    Platform::Log("---------cmd recv box version = %s", version.c_str());
    const int order = boxctl::CompareVersionText(boxctl::kClientVersion, version);
    if (order == 0) {
      Platform::Log("-----------phone version equal box version---\n");
    } else if (order < 0) {
      Platform::Log("---------phone version < box version---\n");
    } else if (m_ePlayerType == kPlayerK100) {
      Platform::Log("---------phone version > box version---\n");
      sndCMDMsg(NET_BOX_VERSION_OLDER);
    }
  }
  sndCMDMsg(NET_GET_BOX_INFO_SUCCEEDED);
}

void CQD_Net_Cmd::OnRecordReply(const vcp_header& head, std::span<const std::uint8_t> ext) {
  // For the four recording requests an OK without extension data counts as a failure. The reminder
  // does not look at it, being a notice from the box and not an answer.
  const bool okWithData = head.proc_state == CMDRES_OK && !ext.empty();
  switch (head.maj_id) {
    case CMDID_BOXREC_GET_INFO: {
      if (!okWithData) {
        sndCMDMsg(NET_GET_BOXREC_INFO_FAILED);
        return;
      }
      Platform::Log("-----box recording infor len = %ld sizeof(mBoxRecInfor)=%ld", static_cast<long>(ext.size()),
                    static_cast<long>(rec::kRecordDataBlockSize));
      RecordDataBlock block;
      {
        // A shorter reply leaves the rest of the previous block in place.
        std::lock_guard lock(m_hStateLock);
        std::memcpy(mBoxRecInfor.data(), ext.data(), std::min(ext.size(), mBoxRecInfor.size()));
        // Decoded into a local copy while the lock is held, so the log lines below read a stable
        // block without blocking callers.
        block = rec::DecodeRecordDataBlock(mBoxRecInfor);
      }
      const std::size_t tasks = rec::TaskCount(block);
      for (std::size_t i = 0; i < tasks; ++i) {
        const RecordEntry& t = block.schedules.tasks[i];
        const std::string start(TextField(t.start_time)), end(TextField(t.end_time)), file(TextField(t.record_file));
        Platform::Log("*******disk_num:%ld *******\n", static_cast<long>(tasks));
        Platform::Log("id:%ld startTime:%s endTime:%s\n", static_cast<long>(t.Id), start.c_str(), end.c_str());
        Platform::Log("disk_id:%ld recordFile:%s videoFormat:%ld\n", static_cast<long>(t.disk_id), file.c_str(),
                      static_cast<long>(t.video_format));
        Platform::Log("video source:%ld channel:%ld uFrq:%ld\n", static_cast<long>(t.video_source),
                      static_cast<long>(t.channel), static_cast<long>(t.uFrq));
        Platform::Log("mark:%ld iscOver:%ld dayWeek:%ld\n", static_cast<long>(t.mark), static_cast<long>(t.is_cover),
                      static_cast<long>(t.day_week));
      }
      sndCMDMsg(NET_GET_BOXREC_INFO_SUCCEEDED);
      return;
    }
    case CMDID_BOXREC_ADD_TASK:
      // The id is 4 bytes long, so the reply must reach 4 bytes past its offset before it is read.
      // A shorter one is reported as a failed add.
      if (okWithData && ext.size() >= rec::kCmdTaskIdOffset + 4) {
        const std::uint8_t* p = ext.data() + rec::kCmdTaskIdOffset;
        // Put together byte by byte, lowest first, so the result does not depend on the phone's
        // byte order or on alignment: bytes 2A 01 00 00 give 0x12A, which is 298. It is stored
        // before the success code is posted, so the receiver of the code can read it.
        nRecTaskNewId = static_cast<int>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                         std::uint32_t{p[3]} << 24);
        Platform::Log("--------NET_ADD_BOXREC_TASK_SUCCESS new ID = %d\n", static_cast<int>(nRecTaskNewId));
        sndCMDMsg(NET_ADD_BOXREC_TASK_SUCCESS);
        return;
      }
      if (head.proc_state == CMDRES_FAIL) Platform::Log("--------NET_ADD_BOXREC_TASK_Faild \n");
      if (head.proc_state == CMDRES_AP_CMD_OP_NOTALLOW) Platform::Log("--------NET_ADD_BOXREC_TASK_NOtallow \n");
      sndCMDMsg(NET_ADD_BOXREC_TASK_FAILED);
      return;
    case CMDID_BOXREC_DEL_TASK:
      sndCMDMsg(okWithData ? NET_DEL_BOXREC_TASK_SUCCESS : NET_DEL_BOXREC_TASK_FAILED);
      return;
    case CMDID_BOXREC_MODIFY_TASK:
      if (okWithData) {
        Platform::Log("--------------NET_MODIFY_BOXREC_TASK_SUCCESS \n");
        sndCMDMsg(NET_MODIFY_BOXREC_TASK_SUCCESS);
        return;
      }
      if (head.proc_state == CMDRES_FAIL || head.proc_state == CMDRES_AP_CMD_OP_NOTALLOW) {
        Platform::Log("--------------NET_MODIFY_BOXREC_TASK_Failure \n");
      }
      sndCMDMsg(NET_MODIFY_BOXREC_TASK_FAILED);
      return;
    case VCP_BOXREC_SEND_REMIND_ID:
      Platform::Log("++++++++OnHandleRecvCmd->VCP_BOXREC_SEND_REMIND\n");
      sndCMDMsg(VCP_BOXREC_SEND_REMIND);
      return;
    default:
      return;
  }
}
