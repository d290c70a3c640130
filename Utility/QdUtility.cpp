/*
 * Gives callers one class in front of the cloud directory client: each body is a single call to a
 * free function in namespace utility, with the arguments passed on in the same order and any
 * result handed back as it came. The class keeps nothing, so all QdUtility objects work on the
 * same state behind those functions, and the order of calls they need holds across objects.
 * ZelInitVeskSystemClienInfo, for one, comes before ZelVeskGetRYDvsInfor, which reads the serial
 * number and addresses it stored.
 */
#include "Utility/QdUtility.h"

#include "Utility/CmsProtocol.h"
#include "Utility/SboxProtocol.h"

int QdUtility::InitUserRequest(const char* cmsIp, const char* cmsIp2, const char* userId, const char* password,
                               const char* dynSvr, const char* dynSvrIp, int dvsVersion, const char* p2pAutoIpM,
                               const char* p2pAutoIpS) {
  return utility::InitUserRequest(cmsIp, cmsIp2, userId, password, dynSvr, dynSvrIp, dvsVersion, p2pAutoIpM,
                                  p2pAutoIpS);
}

int QdUtility::RequestDvsFromCms(char* outIp, int* dvsRtspPort, int* dvsUserPurview) {
  return utility::RequestDvsFromCms(outIp, dvsRtspPort, dvsUserPurview);
}

int QdUtility::AckLinkDvsStoP2PSvr(int state) { return utility::AckLinkDvsStoP2PSvr(state); }

int QdUtility::UpdateUsrPassword(const char* sn, const char* oldPsd, const char* newPsd) {
  return utility::UpdateUsrPassword(sn, oldPsd, newPsd);
}

int QdUtility::GetCmsAnddefP2pIp(int* chgType, char* cmsMainIp, char* cmsSecondIp, char* defP2pMain,
                                 char* defP2pSecond) {
  return utility::GetCmsAnddefP2pIp(chgType, cmsMainIp, cmsSecondIp, defP2pMain, defP2pSecond);
}

int QdUtility::ZelInitVeskSystemClienInfo(const char* sn, const char* password, const char* sboxIp, const char* sboxIp2,
                                          const char* dnsIp, const char* dnsIp2) {
  return utility::ZelInitVeskSystemClienInfo(sn, password, sboxIp, sboxIp2, dnsIp, dnsIp2);
}

// The outputs are written on kSboxSuccess alone, so the caller must test the result before reading
// them. The two integer pointers may be null.
int QdUtility::ZelVeskGetRYDvsInfor(char* outIp, int* outRtspPort, char* outPassword, int* outTunerId) {
  return utility::ZelVeskGetRYDvsInfor(outIp, outRtspPort, outPassword, outTunerId);
}

int QdUtility::ZelGetVeskDefSboxAddress(char* outSboxIp, char* outSboxIp2) {
  return utility::ZelGetVeskDefSboxAddress(outSboxIp, outSboxIp2);
}

int QdUtility::ZelVeskRequestP2pServer(const char* firstIp, const char* secondIp, const char* userSn, char* outDvsIp,
                                       char* outDvsName) {
  return utility::ZelVeskRequestP2pServer(firstIp, secondIp, userSn, outDvsIp, outDvsName);
}

int QdUtility::ZelAckUserLinkRYSt(int state, int option) { return utility::ZelAckUserLinkRYSt(state, option); }

int QdUtility::ZelChgTvtable(int index) { return utility::ZelChgTvtable(index); }

int QdUtility::CalculateTwoSBoxID(const char* sn, char* outId, char* outId2) {
  return utility::CalculateTwoSBoxID(sn, outId, outId2);
}

void QdUtility::SetCloudSettings(const utility::CloudSettings& settings) { utility::SetCloudSettings(settings); }

utility::CloudSettings QdUtility::GetCloudSettings() { return utility::GetCloudSettings(); }

// The functions behind this method and the two after it have other names, so a search by method
// name misses them: CancelCloudRequests, ResetCloudCancel and WaitDetachedIdle.
void QdUtility::CancelRequests() { utility::CancelCloudRequests(); }

void QdUtility::ResetCancel() { utility::ResetCloudCancel(); }

bool QdUtility::WaitForAcks(std::chrono::milliseconds timeout) { return utility::WaitDetachedIdle(timeout); }
