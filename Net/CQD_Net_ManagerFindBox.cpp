// CQD_Net_Manager, finding the box: the player type, the outcome of the lookup applied
// to the session, and the box address and directory names the interface is shown.
#include <cstring>

#include "Net/BoxLookup.h"
#include "Net/CQD_Net_Manager.h"
#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"

// Turns a player name into a type code, runs the box lookup for such a code and copies its
// findings into the login record and the working address. That address reaches GetRtspInfor only
// after PublishBoxAddress copies it to the shown pair, whereas GetCmsInfor reads the login record
// directly. An unrecognised or empty player name counts as kPlayerK100RX.
int CQD_Net_Manager::PlayerTypeOf(std::string_view playerType) {
  if (playerType == "K100Player") return kPlayerK100;
  if (playerType == "K100RYPlayer") return kPlayerK100RY;
  if (playerType == "K100RZPlayer") return kPlayerK100RZ;
  if (playerType == "K100RWPlayer") return kPlayerK100RW;
  if (playerType == "K100RVPlayer") return kPlayerK100RV;
  if (playerType == "veskPlayer") return kPlayerVesk;
  return kPlayerK100RX;
}

// Returns 0 or the lookup's own code; netType keeps the caller's value when the lookup reports
// none.
int CQD_Net_Manager::FindBox(int type, int& netType) {
  if (type == kPlayerVesk) m_veskCurrentChn = m_sLogInPM.uLastChnID;
  CQD_Net_P2PServer* p2p;
  {
    // Held just to read the pointer: a relay lookup can wait many seconds, and GetBandWidth takes
    // this lock too.
    std::lock_guard lock(m_hObjectsLock);
    p2p = m_pQD_Net_P2PServer.get();
  }
  const BoxLookup::Found found = BoxLookup(p2p, *m_pQdUtility, m_sSettings.dynamicServerName).Find(m_sLogInPM, type);

  if (found.netType) {
    m_sLogInPM.uNetType = *found.netType;
    m_nNetConnectType = *found.netType;
    netType = *found.netType;
  }
  if (found.boxIp) m_cBoxIP = *found.boxIp;
  // Net type and address are applied even on failure; port, names and login data need code 0.
  if (found.code != 0) return found.code;
  m_nBoxRtspPort = found.rtspPort;
  if (found.cmsMain) CopyField(m_sLogInPM.CmsDnsMainName, *found.cmsMain);
  if (found.cmsSecond) CopyField(m_sLogInPM.CmsDnsSecondName, *found.cmsSecond);
  if (found.p2pMain) CopyField(m_sLogInPM.p2pMainIp, *found.p2pMain);
  if (found.p2pSecond) CopyField(m_sLogInPM.p2pSecondIp, *found.p2pSecond);
  if (found.sboxLogin) {
    m_sLogInPM.tunnerId = found.tunerId;
    CopyField(m_sLogInPM.PW, FieldText(found.boxPassword));
  }
  // The login goes on; the interface stores the new names.
  if (found.namesChanged) SendUIMessage(NET_CMS_INFO_CHANGED);
  return 0;
}

void CQD_Net_Manager::PublishBoxAddress() {
  // One lock covers both copies, so a reader can't pair a new address with an old port.
  std::lock_guard lock(m_hBoxAddrLock);
  m_cShownBoxIP = m_cBoxIP;
  m_nShownBoxRtspPort = m_nBoxRtspPort;
}

void CQD_Net_Manager::GetRtspInfor(char* ip, int* port) const {
  std::lock_guard lock(m_hBoxAddrLock);
  if (ip) std::memcpy(ip, m_cShownBoxIP.data(), m_cShownBoxIP.size());
  if (port) *port = m_nShownBoxRtspPort;
}

// Null skips a field; other buffers need the field's full size, as whole arrays are copied, not
// just the text.
void CQD_Net_Manager::GetCmsInfor(char* cmsMain, char* cmsSecond, char* p2pMain, char* p2pSecond) const {
  if (cmsMain) std::memcpy(cmsMain, m_sLogInPM.CmsDnsMainName, sizeof m_sLogInPM.CmsDnsMainName);
  if (cmsSecond) std::memcpy(cmsSecond, m_sLogInPM.CmsDnsSecondName, sizeof m_sLogInPM.CmsDnsSecondName);
  if (p2pMain) std::memcpy(p2pMain, m_sLogInPM.p2pMainIp, sizeof m_sLogInPM.p2pMainIp);
  if (p2pSecond) std::memcpy(p2pSecond, m_sLogInPM.p2pSecondIp, sizeof m_sLogInPM.p2pSecondIp);
}
