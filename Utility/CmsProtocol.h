#pragma once
// The CMS account protocol: a box serial number and password go to the CMS, which names
// the relay servers that know the box; a relay server returns the box's address and
// RTSP port. A silent CMS is looked up again at the dynamic directory. The link state is
// reported back to the relay server and the CMS, and the CMS changes passwords. One
// lookup at a time over process-wide state; acknowledgements run on detached threads
// with copies of everything they send.
//
// Results: 1 for success, negative values for local failures, and the servers' codes
// (CloudMessages.h) for their outcomes. Text outputs get at most 23 characters and a
// NUL, so they need room for 24 bytes. Server names are kept up to 63 characters.
#include <array>
#include <cstdint>
#include <string>

#include "Platform/SecretText.h"
#include "Utility/CloudMessages.h"
#include "Utility/CloudTransport.h"

namespace utility {

// The client state of one lookup (set by InitUserRequest).
struct CmsClientState {
  std::string g_CmsSvrMainIp;  // CMS main server, name or address
  std::string g_CmsSvrSecdIp;
  int g_DvsVersion = 0;  // 1: relay addresses were given and are tried first
  std::string g_DynamicSvrMip;
  std::string g_DynamicSvrSip;
  std::string g_P2PSvripM;  // relay servers (given, or learnt)
  std::string g_P2PSvripS;
  std::string g_UserId;      // the box serial number
  SecretText g_UserPsd;      // the box password (in secret pages)
  CmsMessage g_RcvCmsInfo;   // the last CMS reply: names and addresses of the relay servers
  std::string g_AckDvsName;  // device name of the last successful relay lookup
  int g_chgtype = 0;         // +1 the CMS addresses changed, +2 the default relay addresses
  std::string g_outCmsipM;
  std::string g_outCmsipS;
  std::string g_outdefp2pM;
  std::string g_outdefp2pS;
};
// A copy of the state (for tests and diagnostics).
CmsClientState CmsStateCopy();

// The record handed to a CMS acknowledgement.
// The CMS names have room for the 63 characters a configured name may have.
struct AckRecord {
  std::array<char, 64> cmsMain{};
  std::array<char, 64> cmsBackup{};
  std::int32_t msgType = 0;          // kCmsAckNoFreeDevice or kCmsAckNoAnswer
  std::int32_t subCode = 0;          // 0 or kCmsAckSubAllocationFailed
  std::array<char, 24> relayName{};  // the relay server that failed
};

// Forgets the previous lookup and stores the new one's servers (names up to 63
// characters; the relay pair only with version 1) and credentials (up to 23). 1; -1 when the serial
// number is longer than the 12 characters a request carries (the lookup is skipped).
int InitUserRequest(const char* cmsMain, const char* cmsSecond, const char* userId, const char* password,
                    const char* dynMain, const char* dynSecond, int dvsVersion, const char* p2pMain,
                    const char* p2pSecond);

// One login exchange with the CMS pair; the reply goes to g_RcvCmsInfo. 1 when accepted,
// a refusal code, kCmsNoAnswer after six silent sends, -1 without a local port.
int LinkCmsServer(const char* cmsMain, const char* cmsSecond);

// Asks the directory pair (names replaced in place by the addresses they resolve to)
// where sn's CMS is: 1 with both addresses, -2 not registered, -1 otherwise.
int GetCmsAddrbyDynamicSvr(const char* sn, char* outMain, char* outSecond, char* dynMain, char* dynSecond);

// Logs in at the CMS, following a moved service and asking the directory when the CMS is
// silent; up to three passes. 1, a code, or -1.
int ConnectCmsAttest();

// One lookup at a relay pair. lookupKind kAccessAttest sends an attest lookup, any other
// an allocation lookup; the access kind sent derives from requestKind and *accessKind.
// 1 (box address, port, access kind written; device name kept), -2 not found, -3 the
// device's service is off, -4 no free device (access kind written); -1 for silence, for
// no local port, and for -2 ... -4 heard from the backup server.
int RequestP2pServer(const char* relayMain, const char* relaySecond, const char* sn, int lookupKind, char* outIp,
                     int* outPort, int* accessKind, int requestKind);

// The whole lookup: the box's address and RTSP port, 1, or a code.
int RequestDvsFromCms(char* outIp, int* outPort, int* accessKind);

// Tells the CMS pair of record that a relay server failed (mode 1: and adopts the relay
// servers the CMS names instead). 1, -1 no answer, -2 received with nothing new, -3 no
// relay server left (or the same failed one named again, mode 1).
int AnswerAcktoCms(const AckRecord& record, int mode);
int AckP2PSvrStatue(const AckRecord& record);

// Tells the CMS that the user is on the device; ends at the first reply.
void AckUsrOnDvstoCms();

// Reports the link state (1 linked, other values up to 9 not linked) to the relay
// server of the lookup, and the user's presence to the CMS on a detached thread. 1 when
// the relay server confirmed; -1 otherwise, at once with version 1 and for states above 9
// (which send only the CMS notification).
int AckLinkDvsStoP2PSvr(int state);

// What the lookup learnt: the change kind and the new CMS and relay pairs. 1.
int GetCmsAnddefP2pIp(int* chgType, char* cmsMain, char* cmsSecond, char* p2pMain, char* p2pSecond);

// Changes the password at the CMS of the lookup (asking the directory when it is silent,
// following a moved service). kCmsPasswordChanged, a code, or -1; -1 at once when the
// new password is longer than the 20 characters a request carries.
int UpdateUsrPassword(const char* sn, const char* oldPsd, const char* newPsd);
// One password change exchange; the CMS names are replaced in place by their addresses.
int ModifyUserPsd(char* cmsMain, char* cmsSecond, const char* sn, const char* oldPsd, const char* newPsd);

// ---- Reply handling, pure (for tests and the fuzz targets) -----------------------

// The verdict of LinkCmsServer on an accepted reply.
ReplyVerdict LinkCmsReply(const CmsMessage& reply);
// GetCmsAddrbyDynamicSvr: on found, the two addresses (at most 20 characters each).
ReplyVerdict DirectoryReply(const DirectoryMessage& reply, std::string* cmsMain, std::string* cmsSecond);
// RequestP2pServer (onBackup: the exchange has moved): on 1, the box address, device
// name, port and access kind; on -4 the access kind.
struct RelayFound {
  std::string boxIp;
  std::string deviceName;
  int rtspPort = 0;
  int accessKind = 0;
  bool kindGiven = false;  // the reply named an access kind (found, no free device)
};
ReplyVerdict RelayLookupReply(const RelayMessage& reply, bool onBackup, RelayFound* found);
// AnswerAcktoCms; storedAllocIp is the allocation address of the last CMS reply.
ReplyVerdict AckReply(const CmsMessage& reply, int mode, const std::string& storedAllocIp, const std::string& fromIp,
                      int fromPort);
// ModifyUserPsd.
ReplyVerdict PasswordChangeReply(const CmsMessage& reply);
// AckLinkDvsStoP2PSvr.
ReplyVerdict LinkReportReply(const RelayMessage& reply);

// The access kind a relay lookup carries for a request kind and the caller's kind.
int DerivedAccessKind(int requestKind, int callerKind);

}  // namespace utility
