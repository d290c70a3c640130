#include "Net/CQD_Net_Manager.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Net/NetCodes.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"

namespace {
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

CQD_Net_Manager& CQD_Net_Manager::shareNetManager() {
  // Never destroyed: threads of a session may still run while the process exits.
  static CQD_Net_Manager* manager = new CQD_Net_Manager();
  return *manager;
}

CQD_Net_Manager::CQD_Net_Manager() : CQD_Net_Manager(Settings{}) {}

CQD_Net_Manager::CQD_Net_Manager(Settings settings)
    : m_sSettings(std::move(settings)), m_pQdUtility(std::make_unique<QdUtility>()) {
  m_sMux.m_nHttpPort = m_sSettings.httpPort;
  Platform::Log("+++CQD_Net_Manager init");
}

CQD_Net_Manager::~CQD_Net_Manager() {
  {
    // A search still running would otherwise hold the join for its whole wait.
    std::lock_guard lock(m_hObjectsLock);
    if (m_pQD_Net_P2PServer) m_pQD_Net_P2PServer->Cancel();
  }
  if (m_hLoginThread.joinable() && !m_bHttpServerExit) m_pQdUtility->CancelRequests();
  while (!m_bHttpServerExit) {
    CloseHttpServer();
    SleepMs(m_sSettings.logoutPollMs);
  }
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  CloseTSMuxerThread();
  CleanSegmentDir();
  EndSession();
  Platform::Log("+++CQD_Net_Manager dealloc");
}

void CQD_Net_Manager::SetSettings(Settings settings) { m_sSettings = std::move(settings); }

int CQD_Net_Manager::PlayerTypeOf(std::string_view playerType) {
  if (playerType == "K100Player") return 0;
  if (playerType == "K100RYPlayer") return 2;
  if (playerType == "K100RZPlayer") return 3;
  if (playerType == "K100RWPlayer") return 4;
  if (playerType == "K100RVPlayer") return 5;
  if (playerType == "veskPlayer") return 6;
  return 1;
}

int CQD_Net_Manager::BufferPercent(int frames, int palNtsc, int playTsCount) {
  int perSecond = palNtsc < 5 ? 25 : 30;
  int needed = playTsCount * perSecond;
  if (needed <= 0 || frames >= needed) return 100;
  return frames * 100 / needed;
}

void CQD_Net_Manager::SendUIMessage(int code) { PostNetMessage(code); }

int CQD_Net_Manager::NetLogin(const Login_Pm& pm) {
  // The previous login thread has ended (its code was the last thing it did).
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  if (&pm != &m_sLogInPM) m_sLogInPM = pm;
  m_nNetConnectType = m_sLogInPM.uNetType;
  Platform::Log("---last ip %s last port = %d", std::string(FieldText(m_sLogInPM.lastIp)).c_str(), m_sLogInPM.lastPort);
  if (m_sLogInPM.linktype == 2) {
    mElinkType = 2;
    Platform::Log("******************** p2p ip link 2************\n");
  } else if (m_sLogInPM.isDirect == 1) {
    m_cBoxIP.fill(0);
    FieldText(m_sLogInPM.userIp).copy(m_cBoxIP.data(), m_cBoxIP.size() - 1);
    m_nBoxRtspPort = static_cast<std::uint16_t>(m_sLogInPM.userPort);
    mElinkType = 0;
    Platform::Log("******************** user ip link************\n");
  } else if (FieldText(m_sLogInPM.lastIp) != "127.0.0.1") {
    m_cBoxIP.fill(0);
    FieldText(m_sLogInPM.lastIp).copy(m_cBoxIP.data(), m_cBoxIP.size() - 1);
    m_nBoxRtspPort = static_cast<std::uint16_t>(m_sLogInPM.lastPort);
    mElinkType = 1;
    Platform::Log("******************** last ip link************\n");
  } else {
    mElinkType = 2;
    Platform::Log("******************** p2p ip link************\n");
  }
  PublishBoxAddress();
  return NetLogin();
}

int CQD_Net_Manager::NetLogin() {
  m_sMux.m_nHttpPort = m_sSettings.httpPort;
  mFreTable.reset();
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  // What a failed attempt left behind goes before the new one starts.
  EndSession();
  {
    std::lock_guard lock(m_hObjectsLock);
    m_pQD_Net_P2PServer = std::make_unique<CQD_Net_P2PServer>(m_sSettings.p2p);
  }
  m_pQdUtility->SetCloudSettings(m_sSettings.cloud);
  m_pQdUtility->ResetCancel();  // a logout may have cut the previous lookup short
  m_bHttpServerExit = 0;
  m_hLoginThread = Platform::StartNamedThread("LoginThread", [this] { LoginThreadProc(); });
  return 0;
}

void CQD_Net_Manager::LoginThreadProc() {
  m_bHttpServerExit = 0;
  int code = 0;
  bool haveCode = false;
  auto report = [&](int c) {
    code = c;
    haveCode = true;
  };

  // Finding the box: the player type decides which ways are open.
  const int type = PlayerTypeOf(FieldText(m_sLogInPM.PlayerType));
  m_ePlayerType = type;
  if (type == 1) Platform::Log("K100RXPlayer login...\n");
  if (type >= 2 && type <= 5) Platform::Log("K100RYPlayer login\n");
  const bool givenAddress = (type == 0 || (type >= 2 && type <= 5)) && (mElinkType == 0 || mElinkType == 1);
  int netType = 0;  // 1 only for a box found by the LAN search

  int found = 0;
  if (givenAddress) {
    m_sLogInPM.uNetType = 1;
    m_nNetConnectType = 1;
  } else if (type == 0 || (type >= 2 && type <= 5)) {
    found = SearchBox(type, netType);
  } else if (type == 1) {
    found = CmsLookup(type);
  } else {
    found = SboxLookup();
  }

  PublishBoxAddress();
  if (found != 0) {
    std::lock_guard lock(m_hObjectsLock);
    m_pQD_Net_P2PServer.reset();
    report(found);
  } else {
    CQD_Net_Linking* linking;
    {
      std::lock_guard lock(m_hObjectsLock);
      m_pQD_Net_Linking = std::make_unique<CQD_Net_Linking>(m_sSettings.linking);
      linking = m_pQD_Net_Linking.get();
    }
    bool linkFailed = false;
    std::uint16_t cmdPort = 0, avPort = 0;
    if (!linking->RTSPProc(m_cBoxIP.data(), static_cast<std::uint16_t>(m_nBoxRtspPort), &cmdPort, &avPort, netType)) {
      Platform::Log("---RTSPProc Failed");
      linkFailed = true;
    } else {
      m_nCmdPort = cmdPort;
      m_nAVPort = avPort;
      Platform::Log("--RTSPProc get CmdPort:%d and AVPort:%d from Box Succeeded", m_nCmdPort, m_nAVPort);
      m_nAVSock = -1;
      m_nCmdSock = -1;
      if (!linking->Connect2PortProc(&m_nAVSock, &m_nCmdSock, m_nAVPort, m_nCmdPort)) {
        Platform::Log("+++Connect2PortProc Failed\n");
        // A half that did connect is ours, and nothing else would ever close it.
        CloseSessionSockets();
        // The link objects stay, and the directory is not told: only a failed
        // negotiation or login send counts as a failed link there.
        report(NET_LINK_FAILED);
        SleepMs(m_sSettings.failurePauseMs);
      } else {
        auto channel = std::make_unique<CQD_Net_Cmd>(m_sSettings.cmd);
        CQD_Net_Cmd* cmd = channel.get();
        cmd->SetPlayerType(type);
        cmd->NetCmdSetup(m_nCmdSock);
        {
          std::lock_guard lock(m_hObjectsLock);
          m_pQD_Net_Cmd = std::move(channel);
        }
        if (!cmd->SndLoginCmd(m_sLogInPM)) {
          Platform::Log("+++++SendLoginCmd failed\n");
          cmd->CloseCmdThread();
          {
            std::lock_guard lock(m_hObjectsLock);
            m_pQD_Net_Cmd.reset();
          }
          CloseSessionSockets();
          linkFailed = true;
        } else {
          Platform::Log("++++SendLoginCmd succeeded\n");
          // The box answers the login on the command channel (0x2000 or a failure code).
          auto avlive = std::make_unique<CQD_Net_AVLive>(m_sSettings.avlive);
          if (avlive->NetAVLivePlay(m_nAVSock)) {
            Platform::Log("------------Start NetAVLivePlay Thread Succeeded-----\n");
          } else {
            Platform::Log("------------Start NetAVLivePlay Thread Failed-----\n");
          }
          {
            std::lock_guard lock(m_hObjectsLock);
            m_pQD_Net_AVLive = std::move(avlive);
            m_pHttpSvrInterface = std::make_unique<HttpSvrInterface>();
          }
          if (type == 1) m_pQdUtility->AckLinkDvsStoP2PSvr(1);
          if (type == 6) m_pQdUtility->ZelAckUserLinkRYSt(1, 1);

          // The playlists name the server's port, so it is bound before the segmenter
          // writes them.
          const int socket = OpenHttpSocket();
          if (socket >= 0) {
            CreateTsMuxerThread();
            Platform::Log("--------------CreateHttpServer start\n");
            CreateHttpServer(socket);
          }
          Platform::Log("--------------HttpServer Thread exit2\n");
          CleanSegmentDir();
          SleepMs(10);
        }
      }
    }
    if (linkFailed) {
      {
        std::lock_guard lock(m_hObjectsLock);
        m_pQD_Net_Linking.reset();
        m_pQD_Net_P2PServer.reset();
      }
      if (type == 1) m_pQdUtility->AckLinkDvsStoP2PSvr(0);
      if (type == 6) m_pQdUtility->ZelAckUserLinkRYSt(-1, 1);
      report(NET_LINK_FAILED);
    }
  }

  if (haveCode) SendUIMessage(code);
  m_bHttpServerExit = 1;
}

int CQD_Net_Manager::SearchBox(int type, int& netType) {
  CQD_Net_P2PServer* p2p;
  {
    std::lock_guard lock(m_hObjectsLock);
    p2p = m_pQD_Net_P2PServer.get();
  }
  // The key of both lookups: the serial number's first six characters.
  char key[8] = {};
  FieldText(m_sLogInPM.SN).substr(0, 6).copy(key, 6);

  m_cBoxIP.fill(0);
  if (p2p && p2p->SearchLanDevice(key, m_cBoxIP, m_nBoxRtspPort)) {
    m_sLogInPM.uNetType = 1;
    m_nNetConnectType = 1;
    netType = 1;
    return 0;
  }
  m_sLogInPM.uNetType = 0;
  m_nNetConnectType = 0;
  netType = 0;
  m_cBoxIP.fill(0);
  // Types 2..5 ask the CMS next (version 1: the given relays first).
  if (type != 0) return CmsLookup(type);
  const int result = p2p ? p2p->ConnectP2PServer(key, m_cBoxIP, m_nBoxRtspPort) : -1;
  switch (result) {
    case 1:
      Platform::Log("---Get BoxIP:%s and Port:%d from P2PServer Succeeded and state:%d\n", m_cBoxIP.data(),
                    m_nBoxRtspPort, result);
      return 0;
    case -2:
      Platform::Log("---Get BoxIP and Port from P2P Server failed NET_BOX_NO_ONLINE\n");
      return NET_BOX_NO_ONLINE;
    case -3:
      Platform::Log("---Get Box Sn Error from P2P Server\n");
      return NET_BOX_SN_ERROR;
    default:
      Platform::Log("---Get BoxIP and Port from P2P Server failed NET_CONNECT_P2PSERVER_FAILED\n");
      return NET_CONNECT_P2PSERVER_FAILED;
  }
}

int CQD_Net_Manager::CmsLookup(int type) {
  char sn[32] = {};
  char pw[32] = {};
  FieldText(m_sLogInPM.SN).substr(0, sizeof sn - 1).copy(sn, sizeof sn - 1);
  FieldText(m_sLogInPM.PW).substr(0, sizeof pw - 1).copy(pw, sizeof pw - 1);
  const std::string cmsMain(FieldText(m_sLogInPM.CmsDnsMainName));
  const std::string cmsSecond(FieldText(m_sLogInPM.CmsDnsSecondName));
  const std::string p2pMain(FieldText(m_sLogInPM.p2pMainIp));
  const std::string p2pSecond(FieldText(m_sLogInPM.p2pSecondIp));
  const char* dyn = m_sSettings.dynamicServerName.c_str();
  int result = m_pQdUtility->InitUserRequest(cmsMain.c_str(), cmsSecond.c_str(), sn, pw, dyn, dyn, type == 1 ? 0 : 1,
                                             p2pMain.c_str(), p2pSecond.c_str());
  std::memset(pw, 0, sizeof pw);
  if (result != 1) {
    if (type == 1) m_pQdUtility->AckLinkDvsStoP2PSvr(99);
    return NET_CMS_DEVICE_OFFLINE;
  }
  m_cBoxIP.fill(0);
  int port = 0;
  int purview = 0;
  result = m_pQdUtility->RequestDvsFromCms(m_cBoxIP.data(), &port, &purview);
  m_cBoxIP.back() = '\0';
  switch (result) {
    case 1:
      break;
    case NET_CMS_PASSWORD_ERROR:
    case NET_CMS_SN_NOT_REGISTERED:
    case NET_CMS_NO_REPLY:
    case NET_CMS_NO_P2PSERVER:
    case NET_CMS_NO_FREE_DEVICE:
    case NET_CMS_NO_CMS_INFO:
    case NET_CMS_DEVICE_OFFLINE:
    case NET_CMS_DEVICE_SERVICE_OFF:
      return result;
    default:
      // Ending the login without any code would leave the user waiting for ever: any
      // other outcome counts as a box that could not be found.
      Platform::Log("---RequestDvsFromCms result 0x%X: the box was not found\n", static_cast<unsigned>(result));
      return NET_CMS_DEVICE_OFFLINE;
  }
  m_nBoxRtspPort = port;
  int kind = 0;
  char cmsM[64] = {}, cmsS[64] = {}, p2pM[32] = {}, p2pS[32] = {};
  if (m_pQdUtility->GetCmsAnddefP2pIp(&kind, cmsM, cmsS, p2pM, p2pS) == 1) {
    cmsM[63] = cmsS[63] = p2pM[31] = p2pS[31] = '\0';
    Platform::Log("*********** nType = %d cmsdnsmainName:%s secondName:%s p2pMainIp:%s p2pSecondIp:%s\n", kind, cmsM,
                  cmsS, p2pM, p2pS);
    if (kind == 1 || kind == 3) {
      CopyField(m_sLogInPM.CmsDnsMainName, cmsM);
      CopyField(m_sLogInPM.CmsDnsSecondName, cmsS);
    }
    if (kind == 2 || kind == 3) {
      CopyField(m_sLogInPM.p2pMainIp, p2pM);
      CopyField(m_sLogInPM.p2pSecondIp, p2pS);
    }
    // The login goes on; the interface stores the new names.
    if (kind != 0) SendUIMessage(NET_CMS_INFO_CHANGED);
  } else {
    Platform::Log("------------cms and p2p not changed\n");
  }
  return 0;
}

int CQD_Net_Manager::SboxLookup() {
  m_veskCurrentChn = m_sLogInPM.uLastChnID;
  std::string sbox1(FieldText(m_sLogInPM.CmsDnsMainName).substr(0, 63));
  std::string sbox2(FieldText(m_sLogInPM.CmsDnsSecondName).substr(0, 63));
  Platform::Log("veskplayer login....sboxip1 %s sboxip2 %s\n", sbox1.c_str(), sbox2.c_str());
  // No S-box address known yet: the client finds the S-boxes through the relays.
  if (sbox1 == "127.0.0.1" || sbox2 == "127.0.0.1") sbox1 = sbox2 = "0.0.0.0";
  const std::string sn(FieldText(m_sLogInPM.SN));
  std::string pw(FieldText(m_sLogInPM.PW));
  const std::string p2pMain(FieldText(m_sLogInPM.p2pMainIp));
  const std::string p2pSecond(FieldText(m_sLogInPM.p2pSecondIp));
  m_pQdUtility->ZelInitVeskSystemClienInfo(sn.c_str(), pw.c_str(), sbox1.c_str(), sbox2.c_str(), p2pMain.c_str(),
                                           p2pSecond.c_str());
  pw.assign(pw.size(), '\0');
  Platform::Log("veskplayer login....sboxip1 %s sboxip2 %s\n", sbox1.c_str(), sbox2.c_str());
  m_cBoxIP.fill(0);
  int port = 0;
  int tuner = 0;
  char boxPassword[32] = {};
  const int result = m_pQdUtility->ZelVeskGetRYDvsInfor(m_cBoxIP.data(), &port, boxPassword, &tuner);
  m_cBoxIP.back() = '\0';
  boxPassword[sizeof boxPassword - 1] = '\0';
  switch (result) {
    case 60692:
      break;
    case 60694:
    case 60695:
    case 60696:
    case 60697:
    case 60699:
    case 60700:
      return result;
    default:
      // 60693 and 60698, and (so that the login never ends without a word) any other
      // outcome.
      return NET_VESK_MSG4;
  }
  m_nBoxRtspPort = port;
  m_pQdUtility->ZelGetVeskDefSboxAddress(m_sLogInPM.CmsDnsMainName, m_sLogInPM.CmsDnsSecondName);
  m_sLogInPM.CmsDnsMainName[sizeof m_sLogInPM.CmsDnsMainName - 1] = '\0';
  m_sLogInPM.CmsDnsSecondName[sizeof m_sLogInPM.CmsDnsSecondName - 1] = '\0';
  Platform::Log("--Get  super box ip1 = %s ip2 = %s tunerid = %d", m_sLogInPM.CmsDnsMainName,
                m_sLogInPM.CmsDnsSecondName, tuner);
  m_sLogInPM.tunnerId = tuner;
  CopyField(m_sLogInPM.PW, boxPassword);  // the login command uses the S-box's password
  std::memset(boxPassword, 0, sizeof boxPassword);
  return 0;
}

int CQD_Net_Manager::NetLogOut() {
  m_sMux.m_nBufferPercent = 0;
  int state = CQD_Net_Cmd::LOGIN_CLOSED;
  {
    std::lock_guard lock(m_hObjectsLock);
    if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->GetNetState(&state);
  }
  Platform::Log("--------NetLogOut----eLogInState = %d\n", state);
  // A logout while the box's login reply is awaited ends that wait: the session is
  // taken down as after a failed login, and its directory cleaned.
  if (state != CQD_Net_Cmd::LOGIN_OK && state != CQD_Net_Cmd::LOGIN_FAILED && state != CQD_Net_Cmd::LOGIN_WAIT) {
    // The user gave up while the box is still being sought: the search's waits (up to
    // 12 s a relay) end now, and the login thread ends with the search's failure code.
    std::lock_guard lock(m_hObjectsLock);
    if (!m_pQD_Net_Cmd && m_pQD_Net_P2PServer) {
      m_pQD_Net_P2PServer->Cancel();
      m_pQdUtility->CancelRequests();
    }
    return 0;
  }

  m_sMux.m_eMediaPlayerState = 2;
  if (m_ePlayerType == 6) m_pQdUtility->ZelAckUserLinkRYSt(2, 2);  // the user left
  // A stop that comes before the server has begun is lost: it is repeated until the
  // thread running the server is done.
  while (!m_bHttpServerExit) {
    CloseHttpServer();
    SleepMs(m_sSettings.logoutPollMs);
  }
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  CloseTSMuxerThread();
  // The server's thread cleaned the directory while the segmenter still ran, and a
  // server thread after a restart does not clean it: what the segmenter left goes now.
  CleanSegmentDir();
  return EndSession();
}

bool CQD_Net_Manager::ReStartHttpServer() {
  m_sMux.m_nHttpPort = m_sSettings.httpPort;
  m_sMux.m_eMediaPlayerState = 2;
  do {
    CloseHttpServer();
    if (!m_bHttpServerExit) SleepMs(m_sSettings.logoutPollMs);
  } while (!m_bHttpServerExit);
  // The old server's thread has ended (the login thread has also cleaned the directory).
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  {
    std::lock_guard lock(m_hObjectsLock);
    if (m_pQD_Net_AVLive) m_pQD_Net_AVLive->ClearBuffer();
  }
  CloseTSMuxerThread();
  CleanSegmentDir();
  const int socket = OpenHttpSocket();
  if (socket < 0) return true;
  CreateTsMuxerThread();
  // Set here, before the thread exists: a logout that comes at once must wait for it.
  m_bHttpServerExit = 0;
  m_hLoginThread = Platform::StartNamedThread("HttpServerThread", [this, socket] { HttpServerThreadRun(socket); });
  return true;
}

void CQD_Net_Manager::HttpServerThreadRun(int socket) {
  m_bHttpServerExit = 0;
  CreateHttpServer(socket);
  m_bHttpServerExit = 1;
  Platform::Log("-------------HttpServerThreadRun exit-------\n");
}

void CQD_Net_Manager::CreateTsMuxerThread() {
  CQD_Net_Segmenter::Ports ports;
  {
    std::lock_guard lock(m_hObjectsLock);
    ports.frames = m_pQD_Net_AVLive.get();
  }
  ports.playlist = &m_sPlaylist;
  auto segmenter = std::make_unique<CQD_Net_Segmenter>(m_sMux, ports, std::string(FieldText(m_sLogInPM.dir)));
  CQD_Net_Segmenter* started = segmenter.get();
  {
    std::lock_guard lock(m_hObjectsLock);
    m_pSegmenter = std::move(segmenter);
  }
  if (ports.frames) started->CreateTsMuxerThread();
}

void CQD_Net_Manager::CloseTSMuxerThread() {
  std::unique_ptr<CQD_Net_Segmenter> segmenter;
  {
    std::lock_guard lock(m_hObjectsLock);
    segmenter = std::move(m_pSegmenter);
  }
  if (segmenter) segmenter->CloseTSMuxerThread();
}

int CQD_Net_Manager::OpenHttpSocket() {
  HttpSvrInterface http;
  int port = m_sMux.m_nHttpPort;
  int socket = -1;
  for (int i = 0; i < m_sSettings.httpListenAttempts; ++i) {
    if (http.CreateHttpServer(static_cast<std::uint16_t>(port), &socket) == 1) break;
    socket = -1;
    port += i;
  }
  if (socket < 0) {
    // Nothing to serve the playlists from: no server, and no segmenter writing for none.
    Platform::Log("---------HttpServer can't listen on any port from %d\n", static_cast<int>(m_sSettings.httpPort));
    return -1;
  }
  if (port == 0) port = http.GetSocketPort(socket);
  m_sMux.m_nHttpPort = static_cast<std::uint16_t>(port);
  return socket;
}

bool CQD_Net_Manager::CreateHttpServer(int socket) {
  HttpSvrInterface http;
  const std::string dir(FieldText(m_sLogInPM.dir));
  // The segmenter's reset of the playlist numbering comes first, then the server's
  // start keeps it: the first request gets the segmenter's playlist (10000), the next
  // ones 10003, 10004, ...
  CQD_Net_Segmenter* segmenter;
  {
    std::lock_guard lock(m_hObjectsLock);
    segmenter = m_pSegmenter.get();
  }
  if (segmenter) segmenter->WaitStarted();
  const int port = m_sMux.m_nHttpPort;
  Platform::Log("---------HttpServer Port: %d documentsDirectory path :%s\n", port, dir.c_str());
  http.SetHttpServerSettings(m_sSettings.http);
  http.startHttpServer(dir.c_str(), port, socket, 2, 10001, 1);
  return true;
}

void CQD_Net_Manager::CloseHttpServer() { HttpSvrInterface().stopHttpServer(); }

void CQD_Net_Manager::CleanSegmentDir() {
  const std::string dir(FieldText(m_sLogInPM.dir));
  if (dir.empty()) return;
  // Every number of the run, not only down to the first file missing: 10001 and 10002
  // are never announced, so no player fetches (and deletes) them.
  const int top = m_sMux.mCurrentTsId;
  for (int n = top; n >= CQD_Net_Segmenter::kFirstFileNumber; --n) {
    unlink((dir + "/" + CQD_Net_Segmenter::SegmentName(n)).c_str());
  }
  unlink((dir + "/index.m3u8").c_str());
  unlink((dir + "/index2.m3u8").c_str());
}

void CQD_Net_Manager::ChangeChannel(bool changed, float delayTime) {
  m_sMux.mDelayTimes = delayTime;
  m_sMux.m_bChangeChannel = changed;
  if (changed && m_sMux.m_bFastZap) {
    // Fast zap: the window opens its movie again; what is queued of the old channel is
    // not handed to it (the segmenter skips the segment being written once the new
    // channel begins its own).
    std::vector<std::string> skipped;
    const int n = HttpSvrInterface().SkipQueuedSegments(&skipped);
    const std::string dir(FieldText(m_sLogInPM.dir));
    for (const auto& name : skipped) unlink((dir + "/" + name).c_str());
    Platform::Log("-------channel change: %d queued segments skipped\n", n);
  }
}

std::string CQD_Net_Manager::PlayUrl() const {
  return "http://127.0.0.1:" + std::to_string(m_sMux.m_nHttpPort.load()) + "/index2.m3u8";
}

int CQD_Net_Manager::EndSession() {
  std::unique_ptr<CQD_Net_AVLive> avlive;
  std::unique_ptr<CQD_Net_Cmd> cmd;
  std::unique_ptr<CQD_Net_Linking> linking;
  {
    std::lock_guard lock(m_hObjectsLock);
    avlive = std::move(m_pQD_Net_AVLive);
    cmd = std::move(m_pQD_Net_Cmd);
    linking = std::move(m_pQD_Net_Linking);
    m_pQD_Net_P2PServer.reset();
    m_pHttpSvrInterface.reset();
  }
  if (avlive) avlive->CloseAVThread();
  avlive.reset();
  int result = 0;
  if (cmd) result = cmd->CloseCmdThread() ? 1 : 0;
  cmd.reset();
  linking.reset();  // also closes the RTSP negotiation's connection
  CloseSessionSockets();
  return result;
}

void CQD_Net_Manager::CloseSessionSockets() {
  if (m_nCmdSock >= 0) close(m_nCmdSock);
  if (m_nAVSock >= 0) close(m_nAVSock);
  m_nCmdSock = -1;
  m_nAVSock = -1;
}

void CQD_Net_Manager::PublishBoxAddress() {
  std::lock_guard lock(m_hBoxAddrLock);
  m_cShownBoxIP = m_cBoxIP;
  m_nShownBoxRtspPort = m_nBoxRtspPort;
}

void CQD_Net_Manager::GetRtspInfor(char* ip, int* port) const {
  std::lock_guard lock(m_hBoxAddrLock);
  if (ip) std::memcpy(ip, m_cShownBoxIP.data(), m_cShownBoxIP.size());
  if (port) *port = m_nShownBoxRtspPort;
}

void CQD_Net_Manager::GetCmsInfor(char* cmsMain, char* cmsSecond, char* p2pMain, char* p2pSecond) const {
  if (cmsMain) std::memcpy(cmsMain, m_sLogInPM.CmsDnsMainName, sizeof m_sLogInPM.CmsDnsMainName);
  if (cmsSecond) std::memcpy(cmsSecond, m_sLogInPM.CmsDnsSecondName, sizeof m_sLogInPM.CmsDnsSecondName);
  if (p2pMain) std::memcpy(p2pMain, m_sLogInPM.p2pMainIp, sizeof m_sLogInPM.p2pMainIp);
  if (p2pSecond) std::memcpy(p2pSecond, m_sLogInPM.p2pSecondIp, sizeof m_sLogInPM.p2pSecondIp);
}

int CQD_Net_Manager::GetBandWidth() const {
  if (m_sMux.m_eMediaPlayerState != 0) return 0;
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_AVLive ? m_pQD_Net_AVLive->GetBandWidth() : 0;
}

void CQD_Net_Manager::GetUserManagerInfor(usermanager* out) const {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->GetUserManagerInfor(out);
}

int CQD_Net_Manager::GetNetState(int* state) const {
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 0;
  return m_pQD_Net_Cmd->GetNetState(state) ? 1 : 0;
}

// ---- Box control ----

int CQD_Net_Manager::SetTunnerChn(int chn) {
  if (m_sMux.m_eMediaPlayerState != 0) return 0;
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 0;
  int boxChannel = chn;
  if (m_ePlayerType == 6) {
    if (chn < 0 || chn >= 256) return 0;
    boxChannel = m_pQdUtility->ZelChgTvtable(chn);
    if (boxChannel <= 0) return 0;
    m_veskCurrentChn = static_cast<std::uint32_t>(chn);
  }
  return m_pQD_Net_Cmd->SetTunnerChn(boxChannel) ? 1 : 0;
}

int CQD_Net_Manager::SetTunnerUpDown(int direction) {
  if (m_sMux.m_eMediaPlayerState != 0) return 0;
  if (m_ePlayerType != 6) {
    std::lock_guard lock(m_hObjectsLock);
    if (!m_pQD_Net_Cmd) return 0;
    return m_pQD_Net_Cmd->SetTunnerUpDown(direction != 0 ? 1 : 0);
  }
  const FrqTable map = GetFrqTable();
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 0;
  // Nothing found: nothing is asked of the box (the last number tried is a user's
  // number, which the box could take for one of its own channels).
  if (auto key = VeskUpDown(map, static_cast<int>(m_veskCurrentChn), direction != 0)) {
    m_veskCurrentChn = static_cast<std::uint32_t>(*key);
    m_pQD_Net_Cmd->SetTunnerChn(std::atoi(map.at(std::to_string(*key)).c_str()));
  }
  return static_cast<int>(m_veskCurrentChn);
}

int CQD_Net_Manager::GetTunnerChn(int* chn, int* frq) {
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 1;
  int boxChannel = 0, boxFrq = 0;
  m_pQD_Net_Cmd->GetTunnerChn(&boxChannel, &boxFrq);
  if (frq) *frq = boxFrq;
  if (chn) *chn = m_ePlayerType == 6 ? static_cast<int>(m_veskCurrentChn) : boxChannel;
  return 1;
}

CQD_Net_Manager::FrqTable CQD_Net_Manager::GetFrqTable() {
  FrqTable table;
  {
    std::lock_guard lock(m_hObjectsLock);
    if (m_pQD_Net_Cmd) table = m_pQD_Net_Cmd->GetFrqTable();
  }
  if (m_ePlayerType != 6) {
    Platform::Log("--3\n");
    return table;
  }
  if (!mFreTable) mFreTable = VeskChannelMap(table, [this](int i) { return m_pQdUtility->ZelChgTvtable(i); });
  return *mFreTable;
}

CQD_Net_Manager::FrqTable CQD_Net_Manager::VeskChannelMap(const FrqTable& frqTable,
                                                          const std::function<int(int)>& boxChannelAt) {
  FrqTable map;
  for (int i = 0; i < 256; ++i) {
    const int a = boxChannelAt(i);
    if (a > 0 && frqTable.count(std::to_string(a))) map[std::to_string(i)] = std::to_string(a);
  }
  return map;
}

std::optional<int> CQD_Net_Manager::VeskUpDown(const FrqTable& map, int current, bool up) {
  auto has = [&](int k) { return map.count(std::to_string(k)) > 0; };
  if (up) {
    for (int k = current + 1; k <= current + 256; ++k) {
      if (has(k)) return k;
    }
    for (int k = 1; k <= 256; ++k) {
      if (has(k)) return k;
    }
  } else {
    for (int k = current - 1; k >= current - 256; --k) {
      if (has(k)) return k;
    }
    for (int k = 255; k >= 0; --k) {
      if (has(k)) return k;
    }
  }
  return std::nullopt;
}

int CQD_Net_Manager::SndGetFrqTable() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SndGetFrqTable() ? 1 : 0;
}

int CQD_Net_Manager::SndSetSource(const CMD_Setsource& source) {
  if (m_sMux.m_eMediaPlayerState != 0) return 0;
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SndSetSource(source) ? 1 : 0;
}

void CQD_Net_Manager::GetSourceInfor(CMD_Setsource* out) {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->GetSourceInfor(out);
}

int CQD_Net_Manager::SendSetAvAttr(int index, int quality) {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SendSetAvAttr(index, quality) ? 1 : 0;
}

int CQD_Net_Manager::SndSetIRRemote(int key) {
  if (m_sMux.m_eMediaPlayerState != 0) return 0;
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SndIRRemoteEnter(key) ? 1 : 0;
}

void CQD_Net_Manager::SndGetIRTable() {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->SndGetIRTable();
}

void CQD_Net_Manager::OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) {
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return;
  Platform::Log("----------OperationBoxRecord task id = %ld\n", static_cast<long>(operation));
  const RecordEntry none;
  switch (operation) {
    case 0:
      m_pQD_Net_Cmd->SndBoxRecAddTaskCmd(data ? *data : none, data ? len : 0);
      break;
    case 1:
      m_pQD_Net_Cmd->SndBoxRecDelTaskCmd(static_cast<std::uint32_t>(taskId));
      break;
    case 2:
      m_pQD_Net_Cmd->SndBoxRecModifyTaskCmd(data ? *data : none, data ? len : 0);
      break;
    case 3:
      m_pQD_Net_Cmd->SndBoxRecUpdateInfoCmd();
      break;
    default:
      break;
  }
}

int CQD_Net_Manager::GetBoxRecInfor(RecordDataBlock* out) {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->GetBoxRecInfor(out) ? 1 : 0;
}

int CQD_Net_Manager::GetRecTaskNewId() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd ? m_pQD_Net_Cmd->GetRecTaskNewId() : 0;
}

void CQD_Net_Manager::CancelPreRecord(int answer) {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->CancelPreRecord(static_cast<std::uint32_t>(answer));
}

int CQD_Net_Manager::SndGetBoxInfor() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->GetBoxInfor() ? 1 : 0;
}

void CQD_Net_Manager::SetDVBTCmd(int value) {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->SetDVBTCmd(value);
}

int CQD_Net_Manager::Cmd_SendKeepLivePack() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->Cmd_SendKeepLivePack() ? 1 : 0;
}

int CQD_Net_Manager::ModifyPassWord(const char* sn, const char* oldPsd, const char* newPsd) {
  return m_pQdUtility->UpdateUsrPassword(sn, oldPsd, newPsd);
}
