#pragma once
// The client end of the box's command connection: sends framed requests, reassembles
// the box's frames on a receive thread ("CmdThread"), interprets the replies, keeps the
// box state they carry, sends the keep-alive and reports every outcome as a code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/CQD_Net_RingBuffer.h"
#include "Net/Login_Pm.h"
#include "Net/VcpProtocol.h"
#include "Platform/WakeEvent.h"

class CQD_Net_Cmd {
 public:
  // Channel states (`m_eLogInState`).
  enum LoginState : int {
    LOGIN_OK = 0,      // logged in (also the state of a new channel)
    LOGIN_WAIT = 2,    // connection handed over, login under way
    LOGIN_CLOSED = 3,  // logged out or closing
    LOGIN_FAILED = 4,  // login refused or connection broken
  };

  // Sizes and waits of the channel; tests shorten them.
  struct Settings {
    std::uint32_t ringBufferSize = 0x80000;  // reassembly ring
    std::uint32_t extBufferSize = 0x40000;   // extension data of one frame
    int recvWaitMs = 2005;                   // readiness wait of one pass (2 s and 5000 us)
    int keepAliveMs = 3000;                  // keep-alive once this long has passed
    int passSleepMs = 1;                     // pause at the end of each pass
    // Sends some of the bytes, like send(2); tests replace it to make sends short.
    std::function<long(int sock, const std::uint8_t* data, std::size_t len)> sendSome;
  };

  CQD_Net_Cmd();
  explicit CQD_Net_Cmd(Settings settings);
  // Stops and joins a receive thread still running (no logout frame: that is
  // CloseCmdThread's). The socket stays open: it belongs to the caller.
  ~CQD_Net_Cmd();
  CQD_Net_Cmd(const CQD_Net_Cmd&) = delete;
  CQD_Net_Cmd& operator=(const CQD_Net_Cmd&) = delete;

  // Player type 0..6 of the box, before NetCmdSetup.
  void SetPlayerType(int type);
  // Takes the connected command socket (not its ownership) and starts the receive
  // thread; state LOGIN_WAIT. True.
  bool NetCmdSetup(int& sock);
  // Sends the 273-byte login frame. True when it went out completely.
  bool SndLoginCmd(const Login_Pm& pm);
  bool Cmd_SendKeepLivePack();
  // Sends the logout frame; state LOGIN_CLOSED.
  bool Cmd_SendLogOut();
  // Ends the receive thread (logout frame first unless the channel failed) and waits
  // for it; state LOGIN_CLOSED. True.
  bool CloseCmdThread();
  // The channel state. True.
  bool GetNetState(int* state) const;
  // Copies the box's user record from the login reply; nothing for a null destination.
  void GetUserManagerInfor(usermanager* out) const;
  // Sends a header and its extension data. True when every byte was sent.
  bool SendRealCmd(const vcp_header* head, std::uint32_t extLen, const std::uint8_t* ext);
  // Interprets one frame of the box (receive thread).
  void OnHandleRecvCmd(const vcp_header& head, std::uint32_t extLen, const std::uint8_t* ext);
  // Hands a code to the main thread, which posts it as "NetMessageHandle".
  void sndCMDMsg(int code);

 private:
  void RecvLoop();
  void Release();
  // The receive path's outcome for a stream that is out of step (bad magic, or a frame
  // that could never fit): the channel fails and the thread ends.
  void OnStreamOutOfStep();
  long SendSome(const std::uint8_t* data, std::size_t len);

  Settings m_sSettings;
  int m_nCmdSock = -1;
  std::atomic<bool> m_bRecvRun{false};
  std::unique_ptr<CQD_Net_RingBuffer> m_pCmdRB;
  std::vector<std::uint8_t> m_pExtBuffer;  // extension data of the frame being handled
  std::atomic<std::uint8_t> m_cBoxUserMaskFlag{0};
  std::atomic<int> m_eLogInState{LOGIN_OK};
  std::atomic<int> m_nCurrentId{18};
  std::atomic<int> m_nCurrentIdFrq{1024};
  std::atomic<int> m_nReslution{0};
  std::atomic<int> m_ePlayerType{0};
  std::atomic<bool> m_bForceExitCmd{false};
  std::atomic<int> nNetType{0};
  std::atomic<int> m_nCurSourceType{0};
  mutable std::mutex m_hStateLock;  // the box state replies write (user record, ...)
  usermanager m_sUserManager;
  std::mutex m_hSendLock;       // one frame at a time on the socket, whichever thread sends
  Platform::WakeEvent m_hWake;  // cuts the receive wait short when the channel closes
  std::thread m_hCmdThread;     // last: it uses everything above
};
