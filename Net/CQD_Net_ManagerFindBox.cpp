// CQD_Net_Manager, finding the box: the player type, the LAN search and the relays,
// the CMS and the S-boxes, and the box address the interface is shown.
#include <cstring>
#include <string>

#include "Net/CQD_Net_Manager.h"
#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"

// The comparison is exact and case-sensitive; any other text, including an empty one, counts as
// kPlayerK100RX.
int CQD_Net_Manager::PlayerTypeOf(std::string_view playerType) {
  if (playerType == "K100Player") return kPlayerK100;
  if (playerType == "K100RYPlayer") return kPlayerK100RY;
  if (playerType == "K100RZPlayer") return kPlayerK100RZ;
  if (playerType == "K100RWPlayer") return kPlayerK100RW;
  if (playerType == "K100RVPlayer") return kPlayerK100RV;
  if (playerType == "veskPlayer") return kPlayerVesk;
  return kPlayerK100RX;
}

// Returns 0 once m_cBoxIP and m_nBoxRtspPort hold the box's address, otherwise a NET_ code for the
// login. The local network is tried first for every type; only when that fails does the type
// choose between the relays and the CMS.
int CQD_Net_Manager::SearchBox(int type, int& netType) {
  CQD_Net_P2PServer* p2p;
  {
    // Only the pointer is read under the lock. The searches can wait on the network for a long
    // time, and holding the lock would block every box command; the object must therefore outlive
    // this call.
    std::lock_guard lock(m_hObjectsLock);
    p2p = m_pQD_Net_P2PServer.get();
  }
  // The key of both lookups: the serial number's first six characters.
  char key[8] = {};
  // copy() writes no terminator; the zeroed 8-byte buffer supplies it. A serial number
  // "AB12345678" gives "AB1234", and a shorter one is used whole.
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
  if (type != kPlayerK100) return CmsLookup(type);
  // Without a relay client the result is -1, which ends in the default case below just like a
  // cancelled or unanswered lookup.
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

// Works in three steps that depend on each other: hand the account and servers to the utility, ask
// it for the box's address, then take over any changed server names. Returns 0 or a NET_CMS_ code.
int CQD_Net_Manager::CmsLookup(int type) {
  char sn[32] = {};
  char pw[32] = {};
  // Declared before the password is copied in, so the copy is wiped on every return below.
  const Platform::WipeAtExit wipePw(pw);
  // At most 31 characters are copied, which leaves the last zero of the 32-byte buffer as the
  // terminator.
  FieldText(m_sLogInPM.SN).substr(0, sizeof sn - 1).copy(sn, sizeof sn - 1);
  FieldText(m_sLogInPM.PW).substr(0, sizeof pw - 1).copy(pw, sizeof pw - 1);
  // FieldText gives views into fixed-size fields; the string copies provide the terminator that
  // c_str() needs for the calls below.
  const std::string cmsMain(FieldText(m_sLogInPM.CmsDnsMainName));
  const std::string cmsSecond(FieldText(m_sLogInPM.CmsDnsSecondName));
  const std::string p2pMain(FieldText(m_sLogInPM.p2pMainIp));
  const std::string p2pSecond(FieldText(m_sLogInPM.p2pSecondIp));
  const char* dyn = m_sSettings.dynamicServerName.c_str();
  int result = m_pQdUtility->InitUserRequest(cmsMain.c_str(), cmsSecond.c_str(), sn, pw, dyn, dyn,
                                             type == kPlayerK100RX ? 0 : 1, p2pMain.c_str(), p2pSecond.c_str());
  if (result != 1) {
    if (type == kPlayerK100RX) m_pQdUtility->AckLinkDvsStoP2PSvr(99);
    return NET_CMS_DEVICE_OFFLINE;
  }
  m_cBoxIP.fill(0);
  int port = 0;
  int purview = 0;
  result = m_pQdUtility->RequestDvsFromCms(m_cBoxIP.data(), &port, &purview);
  // The address came from a plain char pointer, so the last byte is forced to zero before the
  // buffer is read as text.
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
  // kind says which pair is new: 1 the CMS names, 2 the relay addresses, 3 both. With 0 no field
  // is touched and the interface gets no message.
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

// Gets the box's address, port, password and tuner from the S-boxes and writes them into the login
// data that the later login command uses. Returns 0 or the code to show the user.
int CQD_Net_Manager::SboxLookup() {
  // Restores the user's last channel as the starting point for SetTunnerUpDown and as the number
  // GetTunnerChn reports.
  m_veskCurrentChn = m_sLogInPM.uLastChnID;
  std::string sbox1(FieldText(m_sLogInPM.CmsDnsMainName).substr(0, 63));
  std::string sbox2(FieldText(m_sLogInPM.CmsDnsSecondName).substr(0, 63));
  Platform::Log("veskplayer login....sboxip1 %s sboxip2 %s\n", sbox1.c_str(), sbox2.c_str());
  // No S-box address known yet: the client finds the S-boxes through the relays.
  if (sbox1 == "127.0.0.1" || sbox2 == "127.0.0.1") sbox1 = sbox2 = "0.0.0.0";
  const std::string sn(FieldText(m_sLogInPM.SN));
  // Not const like its neighbours, because its characters are overwritten once the client has been
  // given them.
  std::string pw(FieldText(m_sLogInPM.PW));
  const std::string p2pMain(FieldText(m_sLogInPM.p2pMainIp));
  const std::string p2pSecond(FieldText(m_sLogInPM.p2pSecondIp));
  // The client must have the account and the S-box addresses before ZelVeskGetRYDvsInfor asks it
  // for a box.
  m_pQdUtility->ZelInitVeskSystemClienInfo(sn.c_str(), pw.c_str(), sbox1.c_str(), sbox2.c_str(), p2pMain.c_str(),
                                           p2pSecond.c_str());
  Platform::WipeSecret(pw.data(), pw.size());
  Platform::Log("veskplayer login....sboxip1 %s sboxip2 %s\n", sbox1.c_str(), sbox2.c_str());
  m_cBoxIP.fill(0);
  int port = 0;
  int tuner = 0;
  char boxPassword[32] = {};
  const Platform::WipeAtExit wipeBoxPassword(boxPassword);
  const int result = m_pQdUtility->ZelVeskGetRYDvsInfor(m_cBoxIP.data(), &port, boxPassword, &tuner);
  m_cBoxIP.back() = '\0';
  boxPassword[sizeof boxPassword - 1] = '\0';
  // 60692 is the only outcome that goes on; the codes listed next are passed to the caller
  // unchanged.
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
  // Writes straight into the login fields, replacing the S-box addresses the user came with, so
  // both are terminated by hand before they are logged.
  m_pQdUtility->ZelGetVeskDefSboxAddress(m_sLogInPM.CmsDnsMainName, m_sLogInPM.CmsDnsSecondName);
  m_sLogInPM.CmsDnsMainName[sizeof m_sLogInPM.CmsDnsMainName - 1] = '\0';
  m_sLogInPM.CmsDnsSecondName[sizeof m_sLogInPM.CmsDnsSecondName - 1] = '\0';
  Platform::Log("--Get  super box ip1 = %s ip2 = %s tunerid = %d", m_sLogInPM.CmsDnsMainName,
                m_sLogInPM.CmsDnsSecondName, tuner);
  m_sLogInPM.tunnerId = tuner;
  CopyField(m_sLogInPM.PW, boxPassword);  // the login command uses the S-box's password
  return 0;
}

// The lookups above change m_cBoxIP and m_nBoxRtspPort without this lock, clearing and refilling
// them as they go. Copying both at once gives the interface a matching address and port instead of
// a half-finished search.
void CQD_Net_Manager::PublishBoxAddress() {
  std::lock_guard lock(m_hBoxAddrLock);
  m_cShownBoxIP = m_cBoxIP;
  m_nShownBoxRtspPort = m_nBoxRtspPort;
}

// ip must have room for the whole 32-byte array, not just the text, since all of it is copied.
// Either pointer may be null.
void CQD_Net_Manager::GetRtspInfor(char* ip, int* port) const {
  std::lock_guard lock(m_hBoxAddrLock);
  if (ip) std::memcpy(ip, m_cShownBoxIP.data(), m_cShownBoxIP.size());
  if (port) *port = m_nShownBoxRtspPort;
}

// Each buffer must be as large as the login field it receives, because the whole field is copied,
// whatever the length of its text. Null pointers are skipped.
void CQD_Net_Manager::GetCmsInfor(char* cmsMain, char* cmsSecond, char* p2pMain, char* p2pSecond) const {
  if (cmsMain) std::memcpy(cmsMain, m_sLogInPM.CmsDnsMainName, sizeof m_sLogInPM.CmsDnsMainName);
  if (cmsSecond) std::memcpy(cmsSecond, m_sLogInPM.CmsDnsSecondName, sizeof m_sLogInPM.CmsDnsSecondName);
  if (p2pMain) std::memcpy(p2pMain, m_sLogInPM.p2pMainIp, sizeof m_sLogInPM.p2pMainIp);
  if (p2pSecond) std::memcpy(p2pSecond, m_sLogInPM.p2pSecondIp, sizeof m_sLogInPM.p2pSecondIp);
}
