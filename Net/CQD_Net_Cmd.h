#pragma once
// The client end of the box's command connection: sends framed requests, reassembles
// the box's frames on a receive thread ("CmdThread"), interprets the replies, keeps the
// box state they carry, sends the keep-alive and reports every outcome as a code.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Net/BoxControlProtocol.h"
#include "Net/CQD_Net_RingBuffer.h"
#include "Net/Login_Pm.h"
#include "Net/RecordProtocol.h"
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
    // The box's answer to the login must come within this; then the login has failed
    // (NET_LOGIN_FAILED). 0: no limit.
    int loginReplyTimeoutMs = 12000;
    // Logged in, the box answers every keep-alive: a box from which nothing at all has
    // come for this long has lost the link (NET_CMD_DATA_ERROR). 0: no limit.
    int linkSilenceMs = 20000;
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
  // The box did not answer the last login frame in time (the NET_LOGIN_FAILED it
  // brought was no refusal).
  bool LoginTimedOut() const { return m_bLoginTimedOut; }
  // Copies the box's user record from the login reply; nothing for a null destination.
  void GetUserManagerInfor(usermanager* out) const;
  // Sends a header and its extension data. True when every byte was sent.
  bool SendRealCmd(const vcp_header* head, std::uint32_t extLen, const std::uint8_t* ext);
  // Interprets one frame of the box (receive thread).
  void OnHandleRecvCmd(const vcp_header& head, std::uint32_t extLen, const std::uint8_t* ext);
  // Hands a code to the main thread, which posts it as "NetMessageHandle".
  void sndCMDMsg(int code);

  // ---- Tuner ----
  // Asks the box for its frequency table (the header alone).
  bool SndGetFrqTable();
  // The table as received so far: channel number to frequency, both decimal text.
  std::map<std::string, std::string> GetFrqTable() const;
  // The frequency of a channel; 0 when unknown or before the table has come.
  int GetFreFromTable(int chn);
  // Asks the box to tune to a channel of the table; it becomes current when the box
  // confirms it. False, and nothing sent, before the table has come or for a channel not
  // in it.
  bool SetTunnerChn(int chn);
  // Asks for the next channel of the table upwards (1) or downwards (anything else) from
  // the channel the box plays (or the one last asked for, while the box has not answered
  // it yet), wrapping at the ends; nothing before the table has come. The channel asked
  // for, or the current one when nothing was sent.
  int SetTunnerUpDown(int direction);
  // Sends a channel change for this channel and frequency.
  bool SndSetTunnerChn(int chn, int freqNum);
  // The channel the box plays and its frequency (either pointer may be null): what its
  // login reply reported, then every change it confirmed; a change it refused leaves it.
  // The channel.
  int GetTunnerChn(int* chn, int* frq) const;
  // DVB-T setting (its reply gives 0x2055, 0x2056 or 0).
  void SetDVBTCmd(int value);

  // ---- Source, AV attributes, IR keys, box information ----
  // Switches the source; the letter sets the current source number.
  bool SndSetSource(const CMD_Setsource& source);
  // The box's last source reply; nothing for a null destination.
  void GetSourceInfor(CMD_Setsource* out) const;
  // Quality preset 0..2 (any other index sends an all-zero record) with a resolution code.
  bool SendSetAvAttr(int index, int quality);
  // Sends an IR key. Player type 4 names the device by the box's code tables: before
  // they have come the key is dropped (false) and the tables are asked for.
  bool SndIRRemoteEnter(int key);
  void SndGetIRTable();
  // The names of the IR code tables received (empty before).
  std::vector<std::string> GetIrTableNames() const;
  bool GetBoxInfor();
  // The box's firmware version text from its information reply (empty before).
  std::string GetBoxVersion() const;
  bool SendIDRTime();

  // ---- Recording schedule ----
  bool SndBoxRecUpdateInfoCmd();
  // Add and modify carry the first len bytes (at most 86) of the task.
  bool SndBoxRecAddTaskCmd(const RecordEntry& task, int len);
  bool SndBoxRecModifyTaskCmd(const RecordEntry& task, int len);
  bool SndBoxRecDelTaskCmd(std::uint32_t taskId);
  // The text's own length counts (at most 31 characters); len is not used.
  bool SndBoxRecModifyTimeCmd(std::string_view timeText, int len);
  // The text's own length counts (at most 63 characters); len is not used.
  bool SndBoxRecModifyTimeZoneCmd(std::uint32_t zoneId, std::string_view zoneText, int len);
  // The answer to the box's remind notice: 1 cancel the recording, 2 let it go ahead.
  bool CancelPreRecord(std::uint32_t answer);
  // The last recording block (all zero before the first reply). True.
  bool GetBoxRecInfor(RecordDataBlock* out) const;
  int GetRecTaskNewId() const { return nRecTaskNewId; }

 private:
  void RecvLoop();
  void Release();
  // The receive path's outcome for a stream that is out of step (bad magic, or a frame
  // that could never fit): the channel fails and the thread ends.
  void OnStreamOutOfStep();
  // Ends a login the box does not answer, and a link on which the box has gone silent.
  void CheckSilentBox(std::uint64_t now, std::uint64_t lastHeardMs, bool socketFailed);
  long SendSome(const std::uint8_t* data, std::size_t len);
  // Sends a request with this record at the start of the data area and this extension.
  bool SendRequest(std::uint32_t majId, std::span<const std::uint8_t> record, std::span<const std::uint8_t> ext = {});
  void OnFrqTableReply(const vcp_header& head, std::span<const std::uint8_t> ext);
  void OnIrTableReply(const vcp_header& head, std::span<const std::uint8_t> ext);
  void OnBoxInfoReply(const vcp_header& head, std::span<const std::uint8_t> ext);
  void OnRecordReply(const vcp_header& head, std::span<const std::uint8_t> ext);
  // Once per channel, as soon as the table has come: retune when the remembered
  // channel's frequency is not the table's.
  void ChannelRestore();

  Settings m_sSettings;
  int m_nCmdSock = -1;
  std::atomic<bool> m_bRecvRun{false};
  std::unique_ptr<CQD_Net_RingBuffer> m_pCmdRB;
  std::vector<std::uint8_t> m_pExtBuffer;  // extension data of the frame being handled
  std::atomic<std::uint8_t> m_cBoxUserMaskFlag{0};
  std::atomic<int> m_eLogInState{LOGIN_OK};
  std::atomic<int> m_nCurrentId{18};  // the channel the box plays (see GetTunnerChn)
  std::atomic<int> m_nCurrentIdFrq{1024};
  // Channel changes sent and not answered yet, oldest first (channel, frequency); the box
  // answers them in order. Under m_hStateLock.
  std::deque<std::pair<int, int>> m_pendingChannels;
  std::atomic<int> m_nReslution{0};
  std::atomic<int> m_ePlayerType{0};
  std::atomic<bool> m_bForceExitCmd{false};
  std::atomic<std::uint64_t> m_nLoginSentMs{0};  // when the login frame went out (0: not yet)
  std::atomic<bool> m_bLoginTimedOut{false};     // a reply after that is too late
  std::atomic<int> nNetType{0};
  std::atomic<int> m_nCurSourceType{0};
  mutable std::mutex m_hStateLock;  // the box state replies write (user record, ...)
  usermanager m_sUserManager;
  // Written by the replies on the receive thread under m_hStateLock.
  std::map<std::string, std::string> m_pFreTable;
  std::array<char, boxctl::kVersionTextSize> m_strVersion{};
  CMD_Setsource m_sSetSource;
  std::array<std::uint8_t, rec::kRecordDataBlockSize> mBoxRecInfor{};
  std::vector<std::uint8_t> IrTable;  // the last code-table block (at most 131072 bytes)
  std::array<std::array<char, boxctl::kIrTableNameSize>, boxctl::kIrTableNames> IrTableName{};
  std::atomic<bool> m_bFreTableIsOk{false};
  std::atomic<bool> m_bFirstChangeChannel{false};
  std::atomic<bool> mbIsGetIRTable{false};
  std::atomic<int> nRecTaskNewId{0};
  std::mutex m_hSendLock;       // one frame at a time on the socket, whichever thread sends
  Platform::WakeEvent m_hWake;  // cuts the receive wait short when the channel closes
  std::thread m_hCmdThread;     // last: it uses everything above
};
