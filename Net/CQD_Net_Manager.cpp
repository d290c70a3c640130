#include "Net/CQD_Net_Manager.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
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
  StopHttpServerThreads();
  CloseTSMuxerThread();
  CleanSegmentDir();
  EndSession();
  Platform::Log("+++CQD_Net_Manager dealloc");
}

void CQD_Net_Manager::SetSettings(Settings settings) { m_sSettings = std::move(settings); }

void CQD_Net_Manager::SendUIMessage(int code) { PostNetMessage(code); }

int CQD_Net_Manager::NetLogin(const Login_Pm& pm) {
  // The previous login thread has ended (its code was the last thing it did).
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  if (&pm != &m_sLogInPM) m_sLogInPM = pm;
  m_nNetConnectType = m_sLogInPM.uNetType;
  // The record's ports are 16-bit fields: a port above 32767 is the number it is, never negative.
  Platform::Log("---last ip %s last port = %u", std::string(FieldText(m_sLogInPM.lastIp)).c_str(),
                static_cast<unsigned>(static_cast<std::uint16_t>(m_sLogInPM.lastPort)));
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
  JoinHttpServerThreads();
  // What a failed attempt left behind goes before the new one starts.
  EndSession();
  {
    std::lock_guard lock(m_hObjectsLock);
    m_pQD_Net_P2PServer = std::make_unique<CQD_Net_P2PServer>(m_sSettings.p2p);
  }
  m_pQdUtility->SetCloudSettings(m_sSettings.cloud);
  m_pQdUtility->ResetCancel();  // a logout may have cut the previous lookup short
  m_bHttpServerExit = 0;
  // The login thread runs the server in the end: a logout's stop is kept from here on.
  HttpSvrInterface().ArmHttpServer();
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
  if (type == kPlayerK100RX) Platform::Log("K100RXPlayer login...\n");
  if (IsSearchThenCmsPlayer(type)) Platform::Log("K100RYPlayer login\n");
  const bool givenAddress = IsSearchablePlayer(type) && (mElinkType == 0 || mElinkType == 1);
  int netType = 0;  // 1 only for a box found by the LAN search

  int found = 0;
  if (givenAddress) {
    m_sLogInPM.uNetType = 1;
    m_nNetConnectType = 1;
  } else {
    found = FindBox(type, netType);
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
      int avSock = -1;
      int cmdSock = -1;
      const bool connected = linking->Connect2PortProc(&avSock, &cmdSock, m_nAVPort, m_nCmdPort);
      // A half that did connect is ours, and nothing else would ever close it.
      m_nAVSock.reset(avSock);
      m_nCmdSock.reset(cmdSock);
      if (!connected) {
        Platform::Log("+++Connect2PortProc Failed\n");
        CloseSessionSockets();
        // The link objects stay, and the directory is not told: only a failed
        // negotiation or login send counts as a failed link there.
        report(NET_LINK_FAILED);
        SleepMs(m_sSettings.failurePauseMs);
      } else {
        auto channel = std::make_unique<CQD_Net_Cmd>(m_sSettings.cmd);
        CQD_Net_Cmd* cmd = channel.get();
        cmd->SetPlayerType(type);
        cmd->NetCmdSetup(cmdSock);  // lent: the channel never closes it
        {
          std::lock_guard lock(m_hObjectsLock);
          m_pQD_Net_Cmd = std::move(channel);
        }
        const bool sent = cmd->SndLoginCmd(m_sLogInPM);
        // The password has done its work here; the interface keeps the copy that the
        // next login brings along.
        Platform::WipeSecret(m_sLogInPM.PW);
        if (!sent) {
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
          if (avlive->NetAVLivePlay(avSock)) {  // lent: the receiver never closes it
            Platform::Log("------------Start NetAVLivePlay Thread Succeeded-----\n");
          } else {
            Platform::Log("------------Start NetAVLivePlay Thread Failed-----\n");
          }
          {
            std::lock_guard lock(m_hObjectsLock);
            m_pQD_Net_AVLive = std::move(avlive);
            m_pHttpSvrInterface = std::make_unique<HttpSvrInterface>();
          }
          if (type == kPlayerK100RX) m_pQdUtility->AckLinkDvsStoP2PSvr(1);
          if (type == kPlayerVesk) m_pQdUtility->ZelAckUserLinkRYSt(1, 1);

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
      if (type == kPlayerK100RX) m_pQdUtility->AckLinkDvsStoP2PSvr(0);
      if (type == kPlayerVesk) m_pQdUtility->ZelAckUserLinkRYSt(-1, 1);
      report(NET_LINK_FAILED);
    }
  }

  Platform::WipeSecret(m_sLogInPM.PW);  // a login that never sent its frame
  if (haveCode) SendUIMessage(code);
  m_bHttpServerExit = 1;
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

  m_sMux.m_eMediaPlayerState = kMediaLoggedOut;
  if (m_ePlayerType == kPlayerVesk) m_pQdUtility->ZelAckUserLinkRYSt(2, 2);  // the user left
  StopHttpServerThreads();
  CloseTSMuxerThread();
  // The server's thread cleaned the directory while the segmenter still ran, and a
  // server thread after a restart does not clean it: what the segmenter left goes now.
  CleanSegmentDir();
  return EndSession();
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
  m_nCmdSock.reset();
  m_nAVSock.reset();
}

void CQD_Net_Manager::GetUserManagerInfor(usermanager* out) const {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->GetUserManagerInfor(out);
}

bool CQD_Net_Manager::LoginTimedOut() const {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->LoginTimedOut();
}

int CQD_Net_Manager::GetNetState(int* state) const {
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 0;
  return m_pQD_Net_Cmd->GetNetState(state) ? 1 : 0;
}
