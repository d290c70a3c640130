#pragma once
// The one object through which the interface reaches the box. It takes the login
// parameters, runs the login on its own thread ("LoginThread"): find the box, negotiate
// the ports, connect both, log in on the command channel, start the AV receiver and the
// segmenter, and then run the loopback HTTP server in that thread until NetLogOut. A
// broken player connection restarts server and segmenter (ReStartHttpServer). Every
// outcome reaches the interface as a notification code.
//
// The manager's methods live in four files, one section below each: the session's life
// (CQD_Net_Manager.cpp), finding the box (CQD_Net_ManagerFindBox.cpp, over BoxLookup),
// the segmenter and the HTTP server (CQD_Net_ManagerStream.cpp), and box control
// (CQD_Net_ManagerControl.cpp).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "HttpServer/HttpServerSettings.h"
#include "Net/CQD_Net_AVLive.h"
#include "Net/CQD_Net_Cmd.h"
#include "Net/CQD_Net_HttpPlaylist.h"
#include "Net/CQD_Net_Linking.h"
#include "Net/CQD_Net_P2PServer.h"
#include "Net/CQD_Net_Segmenter.h"
#include "Net/Login_Pm.h"
#include "Platform/Secret.h"
#include "Platform/UniqueFd.h"
#include "Utility/CloudSettings.h"
#include "Utility/QdUtility.h"

class CQD_Net_Manager {
 public:
  // Everything a session uses that a test may want to move or shorten.
  struct Settings {
    CQD_Net_Linking::Settings linking;
    // The LAN search and the relay lookup (link type 2): addresses, ports and waits.
    CQD_Net_P2PServer::Settings p2p;
    // The cloud directory (CMS, directory, relays, S-boxes): ports, binding, waits. The
    // directory client is process-wide: these apply from each NetLogin on.
    utility::CloudSettings cloud;
    // Host name of the dynamic directory server a CMS lookup is given (main and backup).
    std::string dynamicServerName = utility::kDefaultDynamicServerName;
    CQD_Net_Cmd::Settings cmd;
    CQD_Net_AVLive::Settings avlive;
    httpserver::HttpServerSettings http;
    // First port of the local HTTP server, set again by every NetLogin and restart; the
    // next ones tried grow by 0, 1, 2, ... (ten in all). 0: an ephemeral port.
    std::uint16_t httpPort = 8080;
    int httpListenAttempts = 10;
    int failurePauseMs = 10;  // pause before the login thread reports a failed connect
  };

  // ==== CQD_Net_Manager.cpp: the session's life: making the manager, the login thread
  // (LoginThreadProc), the logout, the end of a session, and the command channel's
  // login state. ====

  // The process-wide manager, created on first use and never destroyed.
  static CQD_Net_Manager& shareNetManager();

  // The process uses shareNetManager(); tests make managers of their own.
  CQD_Net_Manager();
  explicit CQD_Net_Manager(Settings settings);
  // Ends a session still running (without waiting for a logout precondition).
  ~CQD_Net_Manager();
  CQD_Net_Manager(const CQD_Net_Manager&) = delete;
  CQD_Net_Manager& operator=(const CQD_Net_Manager&) = delete;

  // Replaces the settings for the next NetLogin (main thread, no session running).
  void SetSettings(Settings settings);

  // Starts a login with these parameters (a copy is kept); the outcome arrives later as
  // a code. Always 0. Called only with no session running (after NetLogOut, or after a
  // failure code that ended the previous login thread).
  int NetLogin(const Login_Pm& pm);
  // The same with the previous parameters and link type.
  int NetLogin();
  // Ends the session: does nothing unless the command channel is logged in or failed
  // (a logout while the login is under way is ignored, except that a running LAN search
  // or relay lookup is cut short: the login thread then ends with its failure code).
  // Returns the last close's result.
  int NetLogOut();
  // Posts a code to the interface from any thread.
  void SendUIMessage(int code);

  // Getters for the interface.
  int getPlayerType() const { return m_ePlayerType; }
  int GetLinkType() const { return mElinkType; }
  int GetNetConnectType() const { return m_nNetConnectType; }
  // The box's user record from the login reply; nothing without a command channel.
  void GetUserManagerInfor(usermanager* out) const;
  // The command channel's login state; 0 and nothing written without a channel.
  int GetNetState(int* state) const;
  // The box did not answer the login in time (false without a command channel).
  bool LoginTimedOut() const;

  // ==== CQD_Net_ManagerFindBox.cpp: finding the box (the lookup itself is BoxLookup):
  // the player type, and the address and directory names the interface is shown. ====

  // Player type 0..6 from the player type string.
  static int PlayerTypeOf(std::string_view playerType);
  // Copies the 32 bytes of the box address and its RTSP port.
  void GetRtspInfor(char* ip, int* port) const;
  // Copies the CMS main (64) and backup (64) names and relay addresses 1 and 2 (32 each).
  void GetCmsInfor(char* cmsMain, char* cmsSecond, char* p2pMain, char* p2pSecond) const;

  // ==== CQD_Net_ManagerStream.cpp: the segmenter and the loopback HTTP server: their
  // restart, channel changes as the segmenter sees them, the play URL and the stream's
  // figures. ====

  // After NET_HTTPSERVER_STOPPED: stops the HTTP server and the segmenter, drops the
  // queued frames, and starts both again (files from 10000, NET_START_PLAY again when
  // the first segment is finished). True.
  bool ReStartHttpServer();
  // A channel change succeeded: the segmenter drops the old channel's tail, the more
  // of the new channel's first pictures the larger the player's lag (seconds).
  void ChangeChannel(bool changed, float delayTime);
  // The window's movie will not play what the one-entry playlist has queued for it (a
  // pause of the picture ended: the movie opens at the live edge): those segments go.
  void SkipQueuedSegments();
  // Fast zap (the viewer's low-latency mode) for the segmenter runs that start from now
  // on (login, a server restart): one-second segments announced from the first, and a
  // new channel that begins a segment of its own; off: the long buffer.
  void SetFastZap(bool on) {
    m_sMux.m_nAnnounceFrom = on ? 1 : 4;
    m_sMux.m_bFastZap = on;
  }
  // The URL the movie player opens once NET_START_PLAY has come.
  std::string PlayUrl() const;

  std::uint16_t GetHttpPort() const { return m_sMux.m_nHttpPort; }
  int GetBufferPercent() const {
    return BufferPercent(m_sMux.m_nBufferPercent, m_sMux.m_nPalNtsc, m_sMux.m_nPlayTSCount);
  }
  double getMuterDuration() const { return m_sMux.m_dCurrentDuration; }
  int GetBandWidth() const;
  int GetSourceSystem() const { return m_sMux.m_eSourceSystem; }
  int GetAVResolution() const { return m_sMux.m_eResolution; }
  // 0 playing, 1 the server stopped while playing, 2 logged out or restarting, 3 never played.
  int GetMediaPlayerState() const { return m_sMux.m_eMediaPlayerState; }
  // Start-up progress in percent: frames written against the frames of the segments
  // after which playback starts (25 frames a second below format code 5, else 30).
  static int BufferPercent(int frames, int palNtsc, int playTsCount);

  // ==== CQD_Net_ManagerControl.cpp: box control (main thread). "Playing only"
  // operations do nothing and answer 0 unless the stream plays; all answer 0 without a
  // command channel. Player type 6 numbers channels by the positions of the S-box's
  // channel table. ====
  using FrqTable = std::map<std::string, std::string>;
  // Playing only. True (1) when a change was sent.
  int SetTunnerChn(int chn);
  // Playing only. Direction non-zero up, 0 down. The current channel afterwards.
  int SetTunnerUpDown(int direction);
  // The current channel (type 6: the user's number) and its frequency. 1; nothing
  // written without a command channel.
  int GetTunnerChn(int* chn, int* frq);
  // The box's frequency table; type 6: the map of the user's channel numbers to the
  // box's, built on the first request after a login.
  FrqTable GetFrqTable();
  int SndGetFrqTable();
  // Playing only.
  int SndSetSource(const CMD_Setsource& source);
  void GetSourceInfor(CMD_Setsource* out);
  int SendSetAvAttr(int index, int quality);
  // Playing only.
  int SndSetIRRemote(int key);
  void SndGetIRTable();
  // 0 add, 1 delete (taskId), 2 modify, 3 read the recording block; others nothing.
  void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId);
  int GetBoxRecInfor(RecordDataBlock* out);
  int GetRecTaskNewId();
  // The answer to the remind notice: 1 cancel the recording, 2 let it go ahead.
  void CancelPreRecord(int answer);
  int SndGetBoxInfor();
  void SetDVBTCmd(int value);
  int Cmd_SendKeepLivePack();
  // Changes the box's password at the CMS; the cloud client's result.
  int ModifyPassWord(const char* sn, const char* oldPsd, const char* newPsd);

  // The type 6 channel map: position i (0..255) maps to the box channel boxChannelAt(i)
  // when that is above 0 and in the frequency table (all decimal text).
  static FrqTable VeskChannelMap(const FrqTable& frqTable, const std::function<int(int)>& boxChannelAt);
  // The type 6 up/down search over the map's keys: up c+1 .. c+256, then 1 .. 256; down
  // c-1 .. c-256, then 255 .. 0. The first key found, or nothing.
  static std::optional<int> VeskUpDown(const FrqTable& map, int current, bool up);

 private:
  // ---- CQD_Net_Manager.cpp ----
  void LoginThreadProc();
  // Stops what a session left running and drops its objects: the AV receiver, the
  // command channel (logout frame unless it failed), the port connector, both sockets.
  // Main thread, after the login thread and the segmenter have ended.
  int EndSession();
  // Closes both connected sockets of the session (the channel objects never do).
  void CloseSessionSockets();

  // ---- CQD_Net_ManagerFindBox.cpp ----
  // Player types other than a searchable one with a given address (login thread): runs
  // the BoxLookup for the type and applies what it found: m_cBoxIP, and with 0
  // m_nBoxRtspPort and the names the directory changed (NET_CMS_INFO_CHANGED posted
  // when the CMS changed them); the LAN search's net type (1 found there, else 0) goes
  // to netType and the login record. 0, or the failure code.
  int FindBox(int type, int& netType);
  // Makes m_cBoxIP and m_nBoxRtspPort what GetRtspInfor shows.
  void PublishBoxAddress();

  // ---- CQD_Net_ManagerStream.cpp ----
  void CreateTsMuxerThread();
  void CloseTSMuxerThread();
  // Opens the HTTP server's listening socket (ten ports at most) and sets m_nHttpPort;
  // -1 when none could be opened.
  int OpenHttpSocket();
  // Runs the server on the calling thread until it is stopped, on a socket of
  // OpenHttpSocket, once the segmenter has written its playlists. True.
  bool CreateHttpServer(int socket);
  // The body of "HttpServerThread" after a restart.
  void HttpServerThreadRun(int socket);
  void CloseHttpServer();
  // Stops the HTTP server if one of this session's threads may run it, and joins them.
  void StopHttpServerThreads();
  // Joins the login thread and the restarted server's thread, whichever have run.
  void JoinHttpServerThreads();
  // Removes the session's segment files and playlists from the session directory.
  void CleanSegmentDir();

  Settings m_sSettings;

  // Session objects. m_hObjectsLock guards the pointers against NetLogOut reading them
  // while the login thread creates or drops them.
  mutable std::mutex m_hObjectsLock;
  std::unique_ptr<CQD_Net_Linking> m_pQD_Net_Linking;
  std::unique_ptr<CQD_Net_P2PServer> m_pQD_Net_P2PServer;  // new for every NetLogin
  std::unique_ptr<CQD_Net_Cmd> m_pQD_Net_Cmd;
  std::unique_ptr<CQD_Net_AVLive> m_pQD_Net_AVLive;
  std::unique_ptr<QdUtility> m_pQdUtility;  // cloud directory client, from the start
  std::unique_ptr<HttpSvrInterface> m_pHttpSvrInterface;
  CQD_Net_HttpPlaylist m_sPlaylist;  // the segmenter's face of the HTTP server
  std::unique_ptr<CQD_Net_Segmenter> m_pSegmenter;

  // What the segmenter publishes: media player state, current segment, start-up
  // progress, format, duration written, channel change news, HTTP port.
  CQD_Net_Segmenter::Shared m_sMux;
  // The login record, in pages left out of core dumps; its password is wiped once the
  // login thread has sent the login frame (each NetLogin brings it again).
  Platform::Secret<Login_Pm> m_sLogInRecord;
  Login_Pm& m_sLogInPM = *m_sLogInRecord;
  int mElinkType = 2;
  std::uint16_t m_nCmdPort = 0;
  std::uint16_t m_nAVPort = 0;
  Platform::UniqueFd m_nAVSock;
  Platform::UniqueFd m_nCmdSock;
  std::array<char, 32> m_cBoxIP{};  // written by the login thread while it seeks the box
  int m_nBoxRtspPort = 0;
  // What GetRtspInfor shows: the address once the login thread has settled it, so the
  // main thread never reads the one the search is still writing.
  mutable std::mutex m_hBoxAddrLock;
  std::array<char, 32> m_cShownBoxIP{};
  int m_nShownBoxRtspPort = 0;
  std::uint32_t m_veskCurrentChn = 0;     // type 6: the user's current channel number
  std::optional<FrqTable> mFreTable;      // type 6 channel map, until the next NetLogin
  std::atomic<int> m_bHttpServerExit{1};  // 1 when no thread runs the HTTP server
  std::atomic<int> m_ePlayerType{0};
  std::atomic<int> m_nNetConnectType{0};  // uNetType of m_sLogInPM, for readers on other threads

  // The login thread (which runs the HTTP server of the first start), and the thread
  // that runs it after a restart. Last: they use everything above.
  std::thread m_hLoginThread;
  std::thread m_hHttpServerThread;
};
