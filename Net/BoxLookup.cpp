#include "Net/BoxLookup.h"

#include <cstring>
#include <string>
#include <utility>

#include "Net/CQD_Net_P2PServer.h"
#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "Platform/Secret.h"
#include "Utility/QdUtility.h"

BoxLookup::Found::~Found() { Platform::WipeSecret(boxPassword); }

BoxLookup::BoxLookup(CQD_Net_P2PServer* p2p, QdUtility& cloud, std::string dynamicServerName)
    : m_p2p(p2p), m_cloud(cloud), m_dynamicServerName(std::move(dynamicServerName)) {}

BoxLookup::Found BoxLookup::Find(const Login_Pm& pm, int type) const {
  if (IsSearchablePlayer(type)) return Search(pm, type);
  if (type == kPlayerK100RX) return Cms(pm, type);
  return Sbox(pm);
}

BoxLookup::Found BoxLookup::Search(const Login_Pm& pm, int type) const {
  // The key of both lookups: the serial number's first six characters.
  char key[8] = {};
  FieldText(pm.SN).substr(0, 6).copy(key, 6);

  Found found;
  auto& ip = found.boxIp.emplace();
  if (m_p2p && m_p2p->SearchLanDevice(key, ip, found.rtspPort)) {
    found.netType = 1;
    return found;
  }
  // Types 2..5 ask the CMS next (version 1: the given relays first).
  if (type != kPlayerK100) {
    Found cms = Cms(pm, type);
    cms.netType = 0;
    if (!cms.boxIp) cms.boxIp.emplace();
    return cms;
  }
  found.netType = 0;
  ip.fill(0);
  const int result = m_p2p ? m_p2p->ConnectP2PServer(key, ip, found.rtspPort) : -1;
  switch (result) {
    case 1:
      Platform::Log("---Get BoxIP:%s and Port:%d from P2PServer Succeeded and state:%d\n", ip.data(), found.rtspPort,
                    result);
      break;
    case -2:
      Platform::Log("---Get BoxIP and Port from P2P Server failed NET_BOX_NO_ONLINE\n");
      found.code = NET_BOX_NO_ONLINE;
      break;
    case -3:
      Platform::Log("---Get Box Sn Error from P2P Server\n");
      found.code = NET_BOX_SN_ERROR;
      break;
    default:
      Platform::Log("---Get BoxIP and Port from P2P Server failed NET_CONNECT_P2PSERVER_FAILED\n");
      found.code = NET_CONNECT_P2PSERVER_FAILED;
      break;
  }
  return found;
}

BoxLookup::Found BoxLookup::Cms(const Login_Pm& pm, int type) const {
  Found found;
  char sn[32] = {};
  char pw[32] = {};
  const Platform::WipeAtExit wipePw(pw);
  FieldText(pm.SN).substr(0, sizeof sn - 1).copy(sn, sizeof sn - 1);
  FieldText(pm.PW).substr(0, sizeof pw - 1).copy(pw, sizeof pw - 1);
  const std::string cmsMain(FieldText(pm.CmsDnsMainName));
  const std::string cmsSecond(FieldText(pm.CmsDnsSecondName));
  const std::string p2pMain(FieldText(pm.p2pMainIp));
  const std::string p2pSecond(FieldText(pm.p2pSecondIp));
  const char* dyn = m_dynamicServerName.c_str();
  int result = m_cloud.InitUserRequest(cmsMain.c_str(), cmsSecond.c_str(), sn, pw, dyn, dyn,
                                       type == kPlayerK100RX ? 0 : 1, p2pMain.c_str(), p2pSecond.c_str());
  if (result != 1) {
    if (type == kPlayerK100RX) m_cloud.AckLinkDvsStoP2PSvr(99);
    found.code = NET_CMS_DEVICE_OFFLINE;
    return found;
  }
  int port = 0;
  int purview = 0;
  auto& ip = found.boxIp.emplace();
  result = m_cloud.RequestDvsFromCms(ip.data(), &port, &purview);
  ip.back() = '\0';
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
      found.code = result;
      return found;
    default:
      // Ending the login without any code would leave the user waiting for ever: any
      // other outcome counts as a box that could not be found.
      Platform::Log("---RequestDvsFromCms result 0x%X: the box was not found\n", static_cast<unsigned>(result));
      found.code = NET_CMS_DEVICE_OFFLINE;
      return found;
  }
  found.rtspPort = port;
  int kind = 0;
  char cmsM[64] = {}, cmsS[64] = {}, p2pM[32] = {}, p2pS[32] = {};
  if (m_cloud.GetCmsAnddefP2pIp(&kind, cmsM, cmsS, p2pM, p2pS) == 1) {
    cmsM[63] = cmsS[63] = p2pM[31] = p2pS[31] = '\0';
    Platform::Log("*********** nType = %d cmsdnsmainName:%s secondName:%s p2pMainIp:%s p2pSecondIp:%s\n", kind, cmsM,
                  cmsS, p2pM, p2pS);
    if (kind == 1 || kind == 3) {
      found.cmsMain = cmsM;
      found.cmsSecond = cmsS;
    }
    if (kind == 2 || kind == 3) {
      found.p2pMain = p2pM;
      found.p2pSecond = p2pS;
    }
    // The login goes on; the interface stores the new names.
    found.namesChanged = kind != 0;
  } else {
    Platform::Log("------------cms and p2p not changed\n");
  }
  return found;
}

BoxLookup::Found BoxLookup::Sbox(const Login_Pm& pm) const {
  Found found;
  std::string sbox1(FieldText(pm.CmsDnsMainName).substr(0, 63));
  std::string sbox2(FieldText(pm.CmsDnsSecondName).substr(0, 63));
  Platform::Log("veskplayer login....sboxip1 %s sboxip2 %s\n", sbox1.c_str(), sbox2.c_str());
  // No S-box address known yet: the client finds the S-boxes through the relays.
  if (sbox1 == "127.0.0.1" || sbox2 == "127.0.0.1") sbox1 = sbox2 = "0.0.0.0";
  const std::string sn(FieldText(pm.SN));
  std::string pw(FieldText(pm.PW));
  const std::string p2pMain(FieldText(pm.p2pMainIp));
  const std::string p2pSecond(FieldText(pm.p2pSecondIp));
  m_cloud.ZelInitVeskSystemClienInfo(sn.c_str(), pw.c_str(), sbox1.c_str(), sbox2.c_str(), p2pMain.c_str(),
                                     p2pSecond.c_str());
  Platform::WipeSecret(pw.data(), pw.size());
  Platform::Log("veskplayer login....sboxip1 %s sboxip2 %s\n", sbox1.c_str(), sbox2.c_str());
  int port = 0;
  int tuner = 0;
  auto& ip = found.boxIp.emplace();
  const int result = m_cloud.ZelVeskGetRYDvsInfor(ip.data(), &port, found.boxPassword, &tuner);
  ip.back() = '\0';
  found.boxPassword[sizeof found.boxPassword - 1] = '\0';
  switch (result) {
    case 60692:
      break;
    case 60694:
    case 60695:
    case 60696:
    case 60697:
    case 60699:
    case 60700:
      found.code = result;
      return found;
    default:
      // 60693 and 60698, and (so that the login never ends without a word) any other
      // outcome.
      found.code = NET_VESK_MSG4;
      return found;
  }
  found.rtspPort = port;
  // The S-boxes' default addresses replace the names the login came with.
  char sboxMain[sizeof pm.CmsDnsMainName];
  char sboxSecond[sizeof pm.CmsDnsSecondName];
  std::memcpy(sboxMain, pm.CmsDnsMainName, sizeof sboxMain);
  std::memcpy(sboxSecond, pm.CmsDnsSecondName, sizeof sboxSecond);
  m_cloud.ZelGetVeskDefSboxAddress(sboxMain, sboxSecond);
  sboxMain[sizeof sboxMain - 1] = '\0';
  sboxSecond[sizeof sboxSecond - 1] = '\0';
  Platform::Log("--Get  super box ip1 = %s ip2 = %s tunerid = %d", sboxMain, sboxSecond, tuner);
  found.cmsMain = sboxMain;
  found.cmsSecond = sboxSecond;
  found.tunerId = tuner;
  found.sboxLogin = true;  // the login command uses the S-box's password
  return found;
}
