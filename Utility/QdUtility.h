#pragma once
// The facade through which the session manager reaches the cloud directory client. It
// has no state of its own: each method forwards its arguments to the function of the
// same name and returns that function's result unchanged (1 for success, negative
// values for local failures, the servers' codes for their outcomes).
//
// Buffers the caller provides: addresses 24 bytes or more (the S-box addresses of
// ZelGetVeskDefSboxAddress 64), the S-box login password 17 bytes or more, S-box serial
// names 11 bytes or more, device names 13. Server names are taken up to 63 characters.
#include <chrono>

#include "Utility/CloudSettings.h"

class QdUtility {
 public:
  // ---- CMS account protocol ----
  // Starts a lookup: CMS main and backup, serial number, password, directory main and
  // backup, version (1: the relay pair is given and tried first), relay main and backup.
  int InitUserRequest(const char* cmsIp, const char* cmsIp2, const char* userId, const char* password,
                      const char* dynSvr, const char* dynSvrIp, int dvsVersion, const char* p2pAutoIpM,
                      const char* p2pAutoIpS);
  // The box's address and RTSP port; accessKind is in/out.
  int RequestDvsFromCms(char* outIp, int* dvsRtspPort, int* dvsUserPurview);
  // Reports the link state: 1 linked, 0 failed, 99 only the CMS notification.
  int AckLinkDvsStoP2PSvr(int state);
  int UpdateUsrPassword(const char* sn, const char* oldPsd, const char* newPsd);
  // What the lookup learnt (+1 CMS pair, +2 relay pair) and the new pairs.
  int GetCmsAnddefP2pIp(int* chgType, char* cmsMainIp, char* cmsSecondIp, char* defP2pMain, char* defP2pSecond);

  // ---- S-box protocol ----
  int ZelInitVeskSystemClienInfo(const char* sn, const char* password, const char* sboxIp, const char* sboxIp2,
                                 const char* dnsIp, const char* dnsIp2);
  int ZelVeskGetRYDvsInfor(char* outIp, int* outRtspPort, char* outPassword, int* outTunerId);
  int ZelGetVeskDefSboxAddress(char* outSboxIp, char* outSboxIp2);
  int ZelVeskRequestP2pServer(const char* firstIp, const char* secondIp, const char* userSn, char* outDvsIp,
                              char* outDvsName);
  // State 1 linked, 2 logged out, other: login failed; option 2: do not wait.
  int ZelAckUserLinkRYSt(int state, int option);
  int ZelChgTvtable(int index);
  int CalculateTwoSBoxID(const char* sn, char* outId, char* outId2);

  // ---- Settings and shutdown ----
  void SetCloudSettings(const utility::CloudSettings& settings);
  utility::CloudSettings GetCloudSettings();
  // Cuts every cloud wait short (the exchanges end as if unanswered) until ResetCancel;
  // for a viewer that is closing. Any thread.
  void CancelRequests();
  void ResetCancel();
  // Waits for the detached acknowledgements to end; false when some still run.
  bool WaitForAcks(std::chrono::milliseconds timeout);
};
