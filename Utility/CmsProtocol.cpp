#include "Utility/CmsProtocol.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Platform/Log.h"
#include "Platform/Secret.h"

namespace utility {
namespace {

constexpr std::size_t kStateText = 23;  // texts of the client state and of the outputs
// Server names are kept whole (the login parameters hold up to 63 characters): a name
// cut down would name another host.
constexpr std::size_t kNameText = 63;
constexpr std::size_t kSerialField = 12;  // serial number field of every request
// Longest new password accepted. A longer one is refused before anything is sent.
constexpr std::size_t kNewPasswordField = 20;

// Guards g_state, which is reached through WithState.
std::mutex g_mutex;
CmsClientState g_state;

// Runs f on the shared state under the lock and returns its result by value. f must not call
// WithState or CmsStateCopy, since the mutex is not recursive, and must not run an exchange, which
// would block other threads for many seconds.
template <typename F>
auto WithState(F&& f) {
  std::lock_guard lock(g_mutex);
  return f(g_state);
}

// A null text becomes an empty string, so the entry points accept null for their text inputs.
std::string Clip(const char* text, std::size_t max = kStateText) { return ClipText(text, max); }

// Writes at most 23 characters and a NUL (out needs 24 bytes).
void CopyOut(char* out, const std::string& text) { CopyText(out, kStateText + 1, text); }

std::string Resolved(const std::string& name) { return ResolvedAddress(name); }

// A request carries 12 characters of the serial number; a longer one is never cut
// down to another box's number.
bool SerialFits(const std::string& sn, const char* routine) {
  if (sn.size() <= kSerialField) return true;
  Platform::Log("[Error]%s the serial number %s is longer than %zu characters: not sent\n", routine, sn.c_str(),
                kSerialField);
  return false;
}

void PrintRelayFields(const char* head, const CmsMessage& m) {
  Platform::Log("%s\nP2P_AttestName:%s ->%s B:%s\nP2P_AllocatName:%s ->%s B:%s\n", head,
                FieldText(m.attestName).c_str(), FieldText(m.attestIp).c_str(), FieldText(m.attestIp2).c_str(),
                FieldText(m.allocName).c_str(), FieldText(m.allocIp).c_str(), FieldText(m.allocIp2).c_str());
}

// Fills the parts every exchange shares and leaves message, printSend and onReply to the caller.
// Both names are resolved here, once, so the resolver is asked for the backup even when the main
// server answers. A name that does not resolve stays as text, and each send to it then fails and
// counts as silence.
ExchangeRequest BaseRequest(const char* routine, Micros wait, PortKind kind, const std::string& mainName,
                            const std::string& backupName, std::int32_t head, std::size_t size,
                            const CloudSettings& settings) {
  ExchangeRequest x;
  x.routine = routine;
  x.wait = wait;
  x.portKind = kind;
  x.mainIp = Resolved(mainName);
  x.backupIp = Resolved(backupName);
  x.head = head;
  x.messageSize = size;
  x.retryPauseMs = settings.retryPauseMs;
  return x;
}

// What a detached acknowledgement sends, copied when it is started.
struct AckJob {
  AckRecord record;
  std::string sn;
  SecretText password;
};

struct NotifyJob {
  std::string cmsMain;
  std::string cmsBackup;
  std::string sn;
  SecretText password;
};

// Takes the CMS pair from the caller's snapshot, so the acknowledgement goes to the servers that
// were current when the lookup failed, even if the stored pair changes meanwhile.
AckRecord MakeAckRecord(const CmsClientState& s, std::int32_t type, std::int32_t sub, const std::string& relayName) {
  AckRecord r;
  SetField(r.cmsMain, s.g_CmsSvrMainIp);
  SetField(r.cmsBackup, s.g_CmsSvrSecdIp);
  r.msgType = type;
  r.subCode = sub;
  SetField(r.relayName, relayName);
  return r;
}

int RunAck(const AckJob& job, int mode) {
  CloudSettings settings = GetCloudSettings();
  if (!CloudPause(settings.ackPauseMs)) return -1;
  if (!SerialFits(job.sn, "AnswerAcktoCms")) return -1;
  const Platform::UniqueFd sock(OpenBoundSocket(kBindAnswerAcktoCms, "AnswerAcktoCms", settings));
  if (!sock) return -1;
  CmsMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = job.record.msgType;
  req.ackSubCode = job.record.subCode;
  SetField(req.serial, job.sn);
  SetField(req.password, job.password);
  req.allocName = job.record.relayName;
  auto bytes = EncodeCmsMessage(req);
  // The request carries the password: both copies are wiped when the exchange ends.
  const Platform::WipeAtExit wipeRequest(req);
  const Platform::WipeAtExit wipeBytes(bytes);
  ExchangeRequest x =
      BaseRequest("AnswerAcktoCms", settings.waits.AnswerAcktoCms, PortKind::Cms, FieldText(job.record.cmsMain),
                  FieldText(job.record.cmsBackup), kCloudMsgHead, kCmsMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[CmsUsrReq]AckP2PSvrStatueSend to CMS change P2P-Server statue: %s->%d MsgInformation:%s \n",
                  ip.c_str(), port, job.sn.c_str());
  };
  x.onReply = [&](const ExchangeReply& r) {
    CmsMessage reply = DecodeCmsMessage(r.bytes);
    if (mode != 1) return AckReply(reply, mode, {}, r.fromIp, r.fromPort);
    return WithState([&](CmsClientState& s) {
      ReplyVerdict v = AckReply(reply, mode, FieldText(s.g_RcvCmsInfo.allocIp), r.fromIp, r.fromPort);
      if (v.kind == ReplyVerdict::Finish && v.result == 1) {
        s.g_RcvCmsInfo.attestName = reply.attestName;
        s.g_RcvCmsInfo.attestIp = reply.attestIp;
        s.g_RcvCmsInfo.attestIp2 = reply.attestIp2;
        s.g_RcvCmsInfo.allocName = reply.allocName;
        s.g_RcvCmsInfo.allocIp = reply.allocIp;
        s.g_RcvCmsInfo.allocIp2 = reply.allocIp2;
      }
      return v;
    });
  };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  return out.finished ? out.result : -1;
}

void RunNotify(const NotifyJob& job) {
  CloudSettings settings = GetCloudSettings();
  if (!SerialFits(job.sn, "AckUsrOnDvstoCms")) return;
  const Platform::UniqueFd sock(OpenBoundSocket(kBindAckUsrOnDvstoCms, "AckUsrOnDvstoCms", settings));
  if (!sock) return;
  CmsMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = kCmsUserOnDevice;
  SetField(req.serial, job.sn);
  SetField(req.password, job.password);
  auto bytes = EncodeCmsMessage(req);
  // The request carries the password: both copies are wiped when the exchange ends.
  const Platform::WipeAtExit wipeRequest(req);
  const Platform::WipeAtExit wipeBytes(bytes);
  ExchangeRequest x = BaseRequest("AckUsrOnDvstoCms", settings.waits.AckUsrOnDvstoCms, PortKind::Cms, job.cmsMain,
                                  job.cmsBackup, kCloudMsgHead, kCmsMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[CmsUsrReq]AckUsrOnDvstoCms Send to CMS: %s->%d MsgInformation:%s \n", ip.c_str(), port,
                  job.sn.c_str());
  };
  // Whatever the CMS answers ends the notification.
  x.onReply = [](const ExchangeReply&) { return ReplyVerdict::Done(1); };
  RunExchange(sock.get(), x);
}

// GetCmsAddrbyDynamicSvr over strings; dynMain and dynSecond are resolved in place.
int DirectoryLookup(const std::string& sn, std::string* outMain, std::string* outSecond, std::string* dynMain,
                    std::string* dynSecond) {
  // Gives 1 when found, -2 for a serial number the directory does not know, and -1 when nothing
  // was sent or answered. The names are resolved before any check, so the caller gets the
  // addresses back even when the lookup fails and can store them to spare later lookups.
  CloudSettings settings = GetCloudSettings();
  *dynMain = Resolved(*dynMain);
  *dynSecond = Resolved(*dynSecond);
  if (!SerialFits(sn, "GetCmsAddrbyDynamicSvr")) return -1;
  const Platform::UniqueFd sock = OwnedLinkSocket(&CreateLinkSocket);
  if (!sock) return -1;
  DirectoryMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = kDirRequest;
  SetField(req.serial, sn);
  auto bytes = EncodeDirectoryMessage(req);
  // BaseRequest resolves the names again, which changes nothing for an address that is already
  // dotted.
  ExchangeRequest x = BaseRequest("GetCmsAddrbyDynamicSvr", settings.waits.GetCmsAddrbyDynamicSvr, PortKind::Directory,
                                  *dynMain, *dynSecond, kCloudMsgHead, kDirectoryMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[RegistP2P]GetCmsAddrbyDynamicSvr Send to DynamicServer: %s->%d MsgInformation:%s \n", ip.c_str(),
                  port, sn.c_str());
  };
  std::string foundMain, foundSecond;
  x.onReply = [&](const ExchangeReply& r) {
    return DirectoryReply(DecodeDirectoryMessage(r.bytes), &foundMain, &foundSecond);
  };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  if (!out.finished) return -1;
  // The outputs are written only for a found pair, so on any other result the caller's strings
  // keep their old values.
  if (out.result == 1) {
    *outMain = foundMain;
    *outSecond = foundSecond;
  }
  return out.result;
}

// RequestP2pServer over strings.
int RelayLookup(const std::string& relayMain, const std::string& relaySecond, const std::string& sn, int lookupKind,
                RelayFound* found, int* accessKind, int requestKind) {
  // Gives 1 when found, -2, -3 or -4 for a refusal by the main relay, and -1 for no usable answer.
  // accessKind must not be null: it is read for the request and may be overwritten from the reply.
  CloudSettings settings = GetCloudSettings();
  if (!SerialFits(sn, "RequestP2pServer")) return -1;
  const Platform::UniqueFd sock = OwnedLinkSocket(&CreateLinkSocket);
  if (!sock) return -1;
  int version = WithState([](CmsClientState& s) { return s.g_DvsVersion; });
  RelayMessage req;
  req.MsgHead = kCloudMsgHead;
  // Any lookupKind other than kAccessAttest is sent as an allocation request.
  if (lookupKind == kAccessAttest) {
    req.MsgType = kRelayAttestRequest;
    Platform::Log("RequestP2pServer [Attest] SN! ***");
  } else {
    req.MsgType = kRelayAllocationRequest;
    Platform::Log("RequestP2pServer [Allocation] SN! ***");
  }
  SetField(req.name, sn);
  req.versionFlag = version == 1 ? kRelayVersionFlag : 0;
  // The kind sent depends on requestKind and, for attest requests, on what an earlier answer left
  // in *accessKind.
  req.accessKind = DerivedAccessKind(requestKind, *accessKind);
  auto bytes = EncodeRelayMessage(req);
  ExchangeRequest x = BaseRequest("RequestP2pServer", settings.waits.RequestP2pServer, PortKind::Relay, relayMain,
                                  relaySecond, kCloudMsgHead, kRelayMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[RegistP2P]RequestP2pServer Send to P2PServer: %s->%d MsgInformation:%s \n", ip.c_str(), port,
                  sn.c_str());
  };
  // Replies are collected here first, so *found stays unchanged unless the exchange ends with 1.
  RelayFound heard;
  x.onReply = [&](const ExchangeReply& r) { return RelayLookupReply(DecodeRelayMessage(r.bytes), r.onBackup, &heard); };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  if (!out.finished) {
    Platform::Log("=============== 连线服务器失败 ===================");
    return -1;
  }
  if (out.result == 1) {
    *found = heard;
    *accessKind = heard.accessKind;
    // Kept for AckLinkDvsStoP2PSvr, which names this device in its link report.
    WithState([&](CmsClientState& s) { s.g_AckDvsName = heard.deviceName; });
  } else if (heard.kindGiven) {
    *accessKind = heard.accessKind;  // a no-free-device answer names the kind to use
  }
  return out.result;
}

// ModifyUserPsd over strings; the CMS names are resolved in place.
int PasswordChange(std::string* cmsMain, std::string* cmsSecond, const std::string& sn, const std::string& oldPsd,
                   const std::string& newPsd) {
  CloudSettings settings = GetCloudSettings();
  *cmsMain = Resolved(*cmsMain);
  *cmsSecond = Resolved(*cmsSecond);
  if (!SerialFits(sn, "ModifyUserPsd")) return -1;
  if (newPsd.size() > kNewPasswordField) {
    // Cut down, it would become a password the user never chose.
    Platform::Log("[Error]ModifyUserPsd the new password is longer than %zu characters: not sent\n", kNewPasswordField);
    return -1;
  }
  const Platform::UniqueFd sock(OpenBoundSocket(kBindModifyUserPsd, "ModifyUserPsd", settings));
  if (!sock) return -1;
  CmsMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = kCmsPasswordChangeRequest;
  SetField(req.serial, sn);
  SetField(req.password, oldPsd);
  SetField(req.attestIp2, newPsd);
  auto bytes = EncodeCmsMessage(req);
  // The request carries the password: both copies are wiped when the exchange ends.
  const Platform::WipeAtExit wipeRequest(req);
  const Platform::WipeAtExit wipeBytes(bytes);
  ExchangeRequest x = BaseRequest("ModifyUserPsd", settings.waits.ModifyUserPsd, PortKind::Cms, *cmsMain, *cmsSecond,
                                  kCloudMsgHead, kCmsMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[CmsUsrReq]ModifyUserPsd Send to CMS: %s->%d MsgInformation:%s \n", ip.c_str(), port, sn.c_str());
  };
  x.onReply = [&](const ExchangeReply& r) {
    CmsMessage reply = DecodeCmsMessage(r.bytes);
    ReplyVerdict v = PasswordChangeReply(reply);
    if (v.kind == ReplyVerdict::Finish) WithState([&](CmsClientState& s) { s.g_RcvCmsInfo = reply; });
    return v;
  };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  return out.finished ? out.result : kCmsNoAnswer;
}

}  // namespace

// A snapshot: later changes by other threads or by the caller's own steps do not show in it, so a
// caller takes a new one after a step that updates the state.
CmsClientState CmsStateCopy() {
  return WithState([](CmsClientState& s) { return s; });
}

// Acceptance becomes 1, while each known refusal is returned as its own MsgType. Both end the
// exchange; an unknown code leads to another send if attempts remain.
ReplyVerdict LinkCmsReply(const CmsMessage& m) {
  switch (m.MsgType) {
    case kCmsAccepted:
      PrintRelayFields("[CmsUsrReq]LinkCmsServer Connect Cms Successful! ", m);
      return ReplyVerdict::Done(1);
    case kCmsPasswordWrong:
      Platform::Log("[Error]LinkCmsServer the Password Error!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsSnUnregistered:
      Platform::Log("[Error]LinkCmsServer SN isn't regedit Error!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsServiceMoved:
      Platform::Log("[Error]LinkCmsServer Service changed!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsUserTypeWrong:
      Platform::Log("[Error]LinkCmsServer User Type Error!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsNoRelayLeft:
      Platform::Log("[Error]LinkCmsServer Allocation Server is Over!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsAccountExpired:
      Platform::Log("[Error]Count is maturitied!");
      return ReplyVerdict::Done(m.MsgType);
    default:
      return {ReplyVerdict::Unknown, 0};
  }
}

// The addresses are written only for a found serial number. An unknown one gives -2, which
// ConnectCmsAttest reports separately from a directory that stays silent.
ReplyVerdict DirectoryReply(const DirectoryMessage& m, std::string* cmsMain, std::string* cmsSecond) {
  if (m.MsgType == kDirFound) {
    *cmsMain = FieldText(m.cmsMainIp);
    *cmsSecond = FieldText(m.cmsBackupIp);
    Platform::Log("[RegistP2P]GetCmsAddrbyDynamicSvr Successful!");
    return ReplyVerdict::Done(1);
  }
  if (m.MsgType == kDirUnregistered) {
    Platform::Log("[RegistP2P]GetCmsAddrbyDynamicSvr Device_sn Unregist!!");
    return ReplyVerdict::Done(-2);
  }
  return {ReplyVerdict::Unknown, 0};
}

ReplyVerdict RelayLookupReply(const RelayMessage& m, bool onBackup, RelayFound* found) {
  // A refusal counts only when the main relay gives it. An unknown device there gives -2, which
  // ends RequestDvsFromCms with kRelayDeviceNotFound; the same answer from the backup gives -1 and
  // is handled like no answer.
  auto refused = [&](int code) { return ReplyVerdict::Done(onBackup ? -1 : code); };
  switch (m.MsgType) {
    case kRelayFound:
      // A found reply without a device name is not accepted and leads to another send, so a
      // successful lookup always has a name to store for the later link report.
      if (FieldText(m.name).empty()) return {ReplyVerdict::Unknown, 0};
      Platform::Log("[RegistP2P]RequestP2pServer Successful!");
      found->boxIp = FieldText(m.boxIp);
      found->deviceName = FieldText(m.name);
      found->rtspPort = m.rtspPort;
      found->accessKind = m.accessKind;
      found->kindGiven = true;
      return ReplyVerdict::Done(1);
    case kRelayDeviceNotFound:
      Platform::Log("[RegistP2P]RequestP2pServer Can't find out the Devices!");
      return refused(-2);
    case kRelayServiceOff:
      Platform::Log("[RegistP2P]RequestP2pServer Devices's Service is OFF!");
      return refused(-3);
    case kRelayNoFreeDevice:
      Platform::Log("[RegistP2P]RequestP2pServer No Free Devices Allocate!");
      // Recorded even when the code becomes -1 on the backup, so RelayLookup still passes the kind
      // on to its caller.
      found->accessKind = m.accessKind;
      found->kindGiven = true;
      return refused(-4);
    default:
      return {ReplyVerdict::Unknown, 0};
  }
}

// 1 means the CMS accepted and named relays that may be tried, -2 that it only confirmed receipt,
// and -3 that it has no other relay to offer. storedAllocIp matters in mode 1 only, so mode 0
// callers pass it empty.
ReplyVerdict AckReply(const CmsMessage& m, int mode, const std::string& storedAllocIp, const std::string& fromIp,
                      int fromPort) {
  switch (m.MsgType) {
    case kCmsAccepted:
    case kCmsAckAccepted:
      PrintRelayFields("[CmsUsrReq]AckP2PSvrStatue Connect Cms Successful! ", m);
      // The CMS naming the failed allocation server again has nothing better to offer.
      if (mode == 1 && FieldText(m.attestIp) == storedAllocIp && FieldText(m.allocIp) == storedAllocIp) {
        return ReplyVerdict::Done(-3);
      }
      return ReplyVerdict::Done(1);
    case kCmsAckReceived:
      Platform::Log("[CmsUsrReq]AckP2PSvrStatue On Receiver ACK Message!");
      return ReplyVerdict::Done(-2);
    case kCmsNoRelayLeft:
      Platform::Log("[CmsUsrReq]AckP2PSvrStatue NULL Server for Allocation!");
      return ReplyVerdict::Done(-3);
    default:
      // This line already names the code and the sender, so the verdict is Again rather than
      // Unknown, which would make RunExchange print a second error line.
      Platform::Log("[Error]AckP2PSvrStatue the MsgType Error %d --[%s:%d]!\n", m.MsgType, fromIp.c_str(), fromPort);
      return {ReplyVerdict::Again, 0};
  }
}

// Every known code is returned as its own MsgType, success included. Callers must therefore test
// for kCmsPasswordChanged, not for 1 as after a login.
ReplyVerdict PasswordChangeReply(const CmsMessage& m) {
  switch (m.MsgType) {
    case kCmsPasswordWrong:
      Platform::Log("[Error]ModifyUserPsd the Password Error!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsSnUnregistered:
      Platform::Log("[Error]ModifyUserPsd SN isn't regedit Error!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsServiceMoved:
      Platform::Log("[Error]ModifyUserPsd Service changed!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsUserTypeWrong:
      Platform::Log("[Error]ModifyUserPsd User Type Error!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsPasswordChangeFailed:
      Platform::Log("[Error]ModifyUserPsd Modify the New Password Failed!");
      return ReplyVerdict::Done(m.MsgType);
    case kCmsPasswordChanged:
      Platform::Log("[CmsUsrReq]ModifyUserPsd Modify the New Password Successful");
      return ReplyVerdict::Done(m.MsgType);
    default:
      return {ReplyVerdict::Unknown, 0};
  }
}

// The relay confirms a link report with the same code it uses for a found device. Any other code
// leads to another send.
ReplyVerdict LinkReportReply(const RelayMessage& m) {
  if (m.MsgType == kRelayFound) {
    Platform::Log("[RegistP2P]AckLinkDvsStoP2PSvr Successful!");
    return ReplyVerdict::Done(1);
  }
  Platform::Log("[Error]AckLinkDvsStoP2PSvr other MsgType Error!");
  return {ReplyVerdict::Again, 0};
}

// Maps the kind of a lookup to the kind written into the request. callerKind matters only for an
// attest request: if an earlier answer left kAccessKind60 there, the request carries
// kAccessKind60, while a caller kind of 0 gives kAccessAttest. A request of kAccessKindCF gives
// kAccessKind60, kAccessAllocation gives kAccessKind61, and other kinds pass unchanged.
int DerivedAccessKind(int requestKind, int callerKind) {
  if (requestKind == kAccessAttest) {
    return callerKind == kAccessKind60 || callerKind == kAccessKind61 ? callerKind : kAccessAttest;
  }
  if (requestKind == kAccessKindCF) return kAccessKind60;
  if (requestKind == kAccessAllocation) return kAccessKind61;
  return requestKind;
}

int InitUserRequest(const char* cmsMain, const char* cmsSecond, const char* userId, const char* password,
                    const char* dynMain, const char* dynSecond, int dvsVersion, const char* p2pMain,
                    const char* p2pSecond) {
  return WithState([&](CmsClientState& s) {
    s = CmsClientState{};
    std::string sn = Clip(userId);
    if (!SerialFits(sn, "InitUserRequest")) return -1;
    s.g_CmsSvrMainIp = Clip(cmsMain, kNameText);
    s.g_CmsSvrSecdIp = Clip(cmsSecond, kNameText);
    s.g_UserId = sn;
    s.g_UserPsd = std::string_view(password ? password : "", password ? strnlen(password, kStateText) : 0);
    s.g_DynamicSvrMip = Clip(dynMain, kNameText);
    s.g_DynamicSvrSip = Clip(dynSecond, kNameText);
    s.g_DvsVersion = dvsVersion;
    if (dvsVersion == 1) {
      s.g_P2PSvripM = Clip(p2pMain, kNameText);
      s.g_P2PSvripS = Clip(p2pSecond, kNameText);
    }
    return 1;
  });
}

int LinkCmsServer(const char* cmsMain, const char* cmsSecond) {
  CloudSettings settings = GetCloudSettings();
  CmsClientState state = CmsStateCopy();
  const std::string& sn = state.g_UserId;
  const std::string_view password = state.g_UserPsd;
  if (!SerialFits(sn, "LinkCmsServer")) return -1;
  const Platform::UniqueFd sock(OpenBoundSocket(kBindLinkCmsServer, "LinkCmsServer", settings));
  if (!sock) return -1;
  CmsMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = kCmsLoginRequest;
  SetField(req.serial, sn);
  SetField(req.password, password);
  auto bytes = EncodeCmsMessage(req);
  // The request carries the password: both copies are wiped when the exchange ends.
  const Platform::WipeAtExit wipeRequest(req);
  const Platform::WipeAtExit wipeBytes(bytes);
  ExchangeRequest x =
      BaseRequest("LinkCmsServer", settings.waits.LinkCmsServer, PortKind::Cms, Clip(cmsMain, kNameText),
                  Clip(cmsSecond, kNameText), kCloudMsgHead, kCmsMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[CmsUsrReq]LinkCmsServer Send to CMS: %s->%d MsgInformation:%s \n", ip.c_str(), port, sn.c_str());
  };
  x.onReply = [&](const ExchangeReply& r) {
    CmsMessage reply = DecodeCmsMessage(r.bytes);
    ReplyVerdict v = LinkCmsReply(reply);
    if (v.kind == ReplyVerdict::Finish) WithState([&](CmsClientState& s) { s.g_RcvCmsInfo = reply; });
    return v;
  };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  return out.finished ? out.result : kCmsNoAnswer;
}

int GetCmsAddrbyDynamicSvr(const char* sn, char* outMain, char* outSecond, char* dynMain, char* dynSecond) {
  std::string main = Clip(dynMain, kNameText), second = Clip(dynSecond, kNameText), foundMain, foundSecond;
  std::string givenMain = main, givenSecond = second;
  // The serial number is clipped at 64, well above the 12 allowed, so a longer one is still
  // recognised as too long and refused instead of being cut to a valid length.
  int r = DirectoryLookup(Clip(sn, 64), &foundMain, &foundSecond, &main, &second);
  // Written back only when resolved: an address always fits where its name was.
  if (main != givenMain) CopyOut(dynMain, main);
  if (second != givenSecond) CopyOut(dynSecond, second);
  if (r == 1) {
    // outMain and outSecond need room for 24 bytes each; they stay untouched unless the result is
    // 1.
    CopyOut(outMain, foundMain);
    CopyOut(outSecond, foundSecond);
  }
  return r;
}

// Logs in to the stored CMS pair and follows changes of address. A silent CMS leads to a directory
// lookup, a moved service to the pair named in its reply, and any other refusal is returned as it
// is. Success is 1; the stored reply then holds the relay addresses that RequestDvsFromCms needs.
int ConnectCmsAttest() {
  CloudSettings settings = GetCloudSettings();
  std::string rememberedMain, rememberedSecond;
  bool movedByCms = false;
  bool changed = false;
  bool linked = false;
  // At most three logins. If the third is answered with yet another move, or follows a silence
  // with a new directory pair, no login is left to try it and the result is -1.
  for (int pass = 0; pass < 3 && !linked; ++pass) {
    CmsClientState state = CmsStateCopy();
    std::string cmsMain = state.g_CmsSvrMainIp, cmsSecond = state.g_CmsSvrSecdIp;
    int r = LinkCmsServer(cmsMain.c_str(), cmsSecond.c_str());
    if (r == 1) {
      linked = true;
    } else if (r == kCmsNoAnswer) {
      Platform::Log("[Error]Connect Cms-Server Error!");
      std::string dynMain = state.g_DynamicSvrMip, dynSecond = state.g_DynamicSvrSip;
      std::string foundMain, foundSecond;
      int d = DirectoryLookup(state.g_UserId, &foundMain, &foundSecond, &dynMain, &dynSecond);
      // Stored before the result is examined, so the next pass starts from the resolved directory
      // addresses even if this lookup failed.
      WithState([&](CmsClientState& s) {
        s.g_DynamicSvrMip = dynMain;
        s.g_DynamicSvrSip = dynSecond;
      });
      if (d == -2) {
        Platform::Log("[Error]Can't find Cms_information by UserSN from Dynamic-Server Failed !");
        return kCmsDirectoryUnknownSn;
      }
      if (d != 1) {
        Platform::Log("[Error]Connect the Dynamic-Server Failed !");
        return kCmsNoAnswer;
      }
      // Breaks a circle. If pair A redirected to pair B, B is silent and the directory names A
      // again, another login at A would only redirect to B once more.
      if (movedByCms && foundMain == rememberedMain && foundSecond == rememberedSecond) return kCmsNoAnswer;
      // The directory has nothing new to offer when it names the pair that just stayed silent. The
      // comparison is by text, so a stored host name and its address count as different, which
      // costs one more pass.
      if (foundMain == cmsMain && foundSecond == cmsSecond) return kCmsNoAnswer;
      WithState([&](CmsClientState& s) {
        s.g_CmsSvrMainIp = foundMain;
        s.g_CmsSvrSecdIp = foundSecond;
      });
      // The result is not needed: after a cancel, the next exchange ends by itself as unanswered.
      CloudPause(settings.directoryAdoptPauseMs);
      changed = true;
    } else if (r == kCmsServiceMoved) {
      // Remembers the pair that sent the redirect, for the check against the directory's answer in
      // a later pass.
      rememberedMain = cmsMain;
      rememberedSecond = cmsSecond;
      movedByCms = true;
      // In a moved reply attestIp and attestIp2 hold the new CMS pair. LinkCmsServer has just
      // stored that reply, and the next login may overwrite it, so the pair is copied now.
      WithState([](CmsClientState& s) {
        s.g_CmsSvrMainIp = FieldText(s.g_RcvCmsInfo.attestIp);
        s.g_CmsSvrSecdIp = FieldText(s.g_RcvCmsInfo.attestIp2);
      });
      changed = true;
    } else {
      Platform::Log("[Other]ConnectCmsAttest Other return!");
      return r;
    }
  }
  if (!linked) return -1;
  Platform::Log("ConnectCmsAttest Attest by CMS-Server Successful!");
  // A new pair is published only after a login there has succeeded, so the caller of
  // GetCmsAnddefP2pIp is not given one that was never confirmed.
  if (changed) {
    Platform::Log("Write New-Cms-Ip-Address to Ini.file");
    WithState([](CmsClientState& s) {
      s.g_chgtype |= 1;
      s.g_outCmsipM = s.g_CmsSvrMainIp;
      s.g_outCmsipS = s.g_CmsSvrSecdIp;
    });
  }
  return 1;
}

// A null accessKind is allowed and counts as 0. When given, it is written back even on failure,
// because a no-free-device answer names the kind to use next. outIp needs 24 bytes; it and outPort
// change only on 1.
int RequestP2pServer(const char* relayMain, const char* relaySecond, const char* sn, int lookupKind, char* outIp,
                     int* outPort, int* accessKind, int requestKind) {
  int kind = accessKind ? *accessKind : 0;
  RelayFound found;
  int r = RelayLookup(Clip(relayMain, kNameText), Clip(relaySecond, kNameText), Clip(sn, 64), lookupKind, &found, &kind,
                      requestKind);
  if (accessKind) *accessKind = kind;
  if (r == 1) {
    CopyOut(outIp, found.boxIp);
    if (outPort) *outPort = found.rtspPort;
  }
  return r;
}

// Finds the box's address and port for the viewer. Version 1 tries its known relays first and logs
// in to the CMS only if they fail. Other versions log in first, then ask the attest relay, then
// the allocation relay, and let the CMS name new relays between rounds. The result is 1, or a code
// telling which step gave up.
int RequestDvsFromCms(char* outIp, int* outPort, int* accessKind) {
  int callerKind = accessKind ? *accessKind : 0;
  RelayFound found;
  // Every return goes through here, so the caller gets the latest access kind on failure too,
  // while the address and port are written only on success.
  auto finish = [&](int result) {
    if (result == 1) {
      CopyOut(outIp, found.boxIp);
      if (outPort) *outPort = found.rtspPort;
    }
    if (accessKind) *accessKind = callerKind;
    return result;
  };
  CmsClientState s = CmsStateCopy();
  if (s.g_DvsVersion == 1) {
    // Any result other than 1, a refusal included, falls through to the login, since the CMS may
    // name other relays that know the box.
    if (RelayLookup(s.g_P2PSvripM, s.g_P2PSvripS, s.g_UserId, kAccessAttest, &found, &callerKind, kAccessAttest) == 1) {
      Platform::Log("[vserion]Auto p2pAddress connect successful!");
      return finish(1);
    }
    int c = ConnectCmsAttest();
    if (c != 1) return finish(c);
    // The login stored a new reply, which the snapshot taken before it does not contain.
    s = CmsStateCopy();
    std::string attestIp = FieldText(s.g_RcvCmsInfo.attestIp), attestIp2 = FieldText(s.g_RcvCmsInfo.attestIp2);
    // An accepted login can name no relay at all; without an address a lookup could only fail
    // after all its sends.
    if (attestIp.empty() && attestIp2.empty()) return finish(kCmsNoAnswer);
    int r = RelayLookup(attestIp, attestIp2, s.g_UserId, kAccessAttest, &found, &callerKind, kAccessAttest);
    if (r == 1) {
      // These relays worked, so they become the first choice for the next call, and flag 2 tells
      // the caller of GetCmsAnddefP2pIp that there is a pair to keep.
      WithState([&](CmsClientState& st) {
        st.g_P2PSvripM = attestIp;
        st.g_P2PSvripS = attestIp2;
        st.g_chgtype |= 2;
        st.g_outdefp2pM = attestIp;
        st.g_outdefp2pS = attestIp2;
      });
      return finish(1);
    }
    if (r == -2) {
      Platform::Log("[Error]RequestDvsFromCms Can't find out the Devices!");
      return finish(kRelayDeviceNotFound);
    }
    if (r == -1) {
      Platform::Log("[Error]RequestDvsFromCms Connect P2P server Error!");
    } else {
      Platform::Log("[Error]RequestDvsFromCms Default return !");
    }
    // For version 1 a relay whose service is off or that has no free device ends with the same
    // code as a silent one; only an unknown device is reported separately.
    return finish(kCmsNoAnswer);
  }

  int c = ConnectCmsAttest();
  if (c != 1) return finish(c);
  for (int pass = 0; pass < 3; ++pass) {
    // Taken anew in each pass, because RunAck in mode 1 replaces the stored relay addresses at the
    // end of the pass before.
    s = CmsStateCopy();
    const CmsMessage& info = s.g_RcvCmsInfo;
    int k = info.relayKind;
    std::string attestIp = FieldText(info.attestIp), attestIp2 = FieldText(info.attestIp2);
    // The kind from the login reply serves as both lookup kind and request kind, so unless it is
    // kAccessAttest this first lookup already goes out as an allocation request.
    int r = RelayLookup(attestIp, attestIp2, s.g_UserId, k, &found, &callerKind, k);
    if (r == 1) {
      WithState([&](CmsClientState& st) {
        st.g_P2PSvripM = attestIp;
        st.g_P2PSvripS = attestIp2;
      });
      return finish(1);
    }
    if (r == -3) {
      Platform::Log("[RegistP2P]RequestP2pServer Devices's Service is OFF!");
      return finish(kRelayServiceOff);
    }
    if (r == -2) {
      Platform::Log("[Error]RequestDvsFromCms Can't find out the Devices!");
      return finish(kRelayDeviceNotFound);
    }
    if (r == -4 || r == -1) {
      AckJob job{MakeAckRecord(s, r == -4 ? kCmsAckNoFreeDevice : kCmsAckNoAnswer, 0, FieldText(info.attestName)),
                 s.g_UserId, s.g_UserPsd};
      // For an attest login a silent attest relay ends the search: the CMS is told, this thread
      // waits until that report is done, and its result changes nothing.
      if (r == -1 && k == kAccessAttest) {
        RunAck(job, 0);
        return finish(kCmsNoAnswer);
      }
      // A no-free-device answer with kind 0xDD8860 goes straight to the allocation.
      if (!(r == -4 && callerKind == kAccessKind60)) {
        // Detached so that the allocation lookup need not wait for the acknowledgement's pause and
        // exchange. The job is captured by value, because this scope ends before the thread does.
        if (Zel_detach_thread_create([job] { RunAck(job, 0); }) != 0) {
          Platform::Log("[CMS]Create thread-RequestDvsFromCms Error!");
        }
      }
    }
    std::string allocIp = FieldText(info.allocIp), allocIp2 = FieldText(info.allocIp2);
    // callerKind may have been changed by the first answer. With k equal to kAccessAttest and a
    // no-free-device answer naming kAccessKind60, this request carries kAccessKind60.
    int a = RelayLookup(allocIp, allocIp2, s.g_UserId, kAccessAllocation, &found, &callerKind, k);
    if (a == 1) {
      // AckLinkDvsStoP2PSvr sends its link report to this pair, so it must name the relay that
      // really supplied the box.
      WithState([&](CmsClientState& st) {
        st.g_P2PSvripM = allocIp;
        st.g_P2PSvripS = allocIp2;
      });
      Platform::Log("2------mmmmmm %s\n", allocIp.c_str());
      Platform::Log("2------ssssss %s\n", allocIp2.c_str());
      return finish(1);
    }
    // Only -4 is reported as no free device; -1, -2 and -3 all go out as no answer. The sub code
    // marks the report as one about the allocation relay.
    AckJob job{MakeAckRecord(s, a == -4 ? kCmsAckNoFreeDevice : kCmsAckNoAnswer, kCmsAckSubAllocationFailed,
                             FieldText(info.allocName)),
               s.g_UserId, s.g_UserPsd};
    // Runs on this thread, because the next pass needs the addresses it stores. Only 1 means that
    // new relays are in place; a bare receipt (-2), no other relay (-3) or no answer (-1) ends the
    // search.
    if (RunAck(job, 1) != 1) return finish(kCmsAllocationExhausted);
  }
  // Reached when the third pass also failed, although the CMS had just named further relays.
  return finish(kCmsAllocationExhausted);
}

// The CMS pair, codes and relay name come from the record, but the serial number and password come
// from the state as it is now. With mode 1, a result of 1 means the stored relay addresses have
// been replaced.
int AnswerAcktoCms(const AckRecord& record, int mode) {
  CmsClientState s = CmsStateCopy();
  return RunAck(AckJob{record, s.g_UserId, s.g_UserPsd}, mode);
}

int AckP2PSvrStatue(const AckRecord& record) { return AnswerAcktoCms(record, 0); }

// Runs on the caller's thread and returns only when the CMS has answered or the exchange has given
// up.
void AckUsrOnDvstoCms() {
  CmsClientState s = CmsStateCopy();
  RunNotify(NotifyJob{s.g_CmsSvrMainIp, s.g_CmsSvrSecdIp, s.g_UserId, s.g_UserPsd});
}

// Reports the link state to the CMS and to the relay that supplied the box. It relies on an
// earlier successful lookup, which stored the relay pair and the device name. Version 1 sends
// neither report and gets -1. The result concerns the relay report only: 1 when confirmed, else
// -1.
int AckLinkDvsStoP2PSvr(int state) {
  CmsClientState s = CmsStateCopy();
  if (s.g_DvsVersion == 1) return -1;
  NotifyJob notify{s.g_CmsSvrMainIp, s.g_CmsSvrSecdIp, s.g_UserId, s.g_UserPsd};
  Zel_detach_thread_create([notify] { RunNotify(notify); });
  // The CMS notification has already been started at this point. State 1 tells the relay linked,
  // other values up to 9 tell it not linked, and from 10 on only the CMS hears.
  if (state > 9) return -1;
  CloudSettings settings = GetCloudSettings();
  const Platform::UniqueFd sock = OwnedLinkSocket(&CreateLinkSocket);
  if (!sock) return -1;
  RelayMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = kRelayLinkReport;
  SetField(req.name, s.g_AckDvsName);
  req.linkState = state == 1 ? kRelayLinked : kRelayNotLinked;
  SetField(req.serial, s.g_UserId);
  auto bytes = EncodeRelayMessage(req);
  ExchangeRequest x = BaseRequest("AckLinkDvsStoP2PSvr", settings.waits.AckLinkDvsStoP2PSvr, PortKind::Relay,
                                  s.g_P2PSvripM, s.g_P2PSvripS, kCloudMsgHead, kRelayMessageSize, settings);
  x.message = bytes;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[Ack]AckLinkDvsStoP2PSvr Send to P2PServer Linking-Statue: %s->%d MsgInformation:%s \n", ip.c_str(),
                  port, s.g_UserId.c_str());
  };
  x.onReply = [](const ExchangeReply& r) { return LinkReportReply(DecodeRelayMessage(r.bytes)); };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  return out.finished ? out.result : -1;
}

// Hands out the addresses the caller should keep. In chgType, 1 stands for a new CMS pair, 2 for a
// new relay pair, and 3 for both. Reading does not clear the flags; they last until
// InitUserRequest resets the state. Each text buffer needs 24 bytes, and pairs that did not change
// come out empty.
int GetCmsAnddefP2pIp(int* chgType, char* cmsMain, char* cmsSecond, char* p2pMain, char* p2pSecond) {
  CmsClientState s = CmsStateCopy();
  if (chgType) *chgType = s.g_chgtype;
  CopyOut(cmsMain, s.g_outCmsipM);
  CopyOut(cmsSecond, s.g_outCmsipS);
  CopyOut(p2pMain, s.g_outdefp2pM);
  CopyOut(p2pSecond, s.g_outdefp2pS);
  return 1;
}

int ModifyUserPsd(char* cmsMain, char* cmsSecond, const char* sn, const char* oldPsd, const char* newPsd) {
  std::string main = Clip(cmsMain, kNameText), second = Clip(cmsSecond, kNameText);
  std::string givenMain = main, givenSecond = second;
  // The limits of 64 lie above the real field sizes, so an overlong value is refused rather than
  // shortened: a new password of 70 characters becomes 64, still more than 20.
  int r = PasswordChange(&main, &second, Clip(sn, 64), Clip(oldPsd, 64), Clip(newPsd, 64));
  if (main != givenMain) CopyOut(cmsMain, main);
  if (second != givenSecond) CopyOut(cmsSecond, second);
  return r;
}

// Changes the password at the stored CMS pair, following a moved or silent CMS as ConnectCmsAttest
// does. Success is kCmsPasswordChanged, not 1. Overlong inputs are refused up front, before any
// name is resolved or the state is touched.
int UpdateUsrPassword(const char* sn, const char* oldPsd, const char* newPsd) {
  CloudSettings settings = GetCloudSettings();
  std::string serial = Clip(sn, 64), oldPassword = Clip(oldPsd, 64), newPassword = Clip(newPsd, 64);
  if (!SerialFits(serial, "UpdateUsrPassword")) return -1;
  if (newPassword.size() > kNewPasswordField) {
    Platform::Log("[Error]UpdateUsrPassword the new password is longer than %zu characters: not sent\n",
                  kNewPasswordField);
    return -1;
  }
  for (int pass = 0; pass < 3; ++pass) {
    CmsClientState state = CmsStateCopy();
    std::string cmsMain = state.g_CmsSvrMainIp, cmsSecond = state.g_CmsSvrSecdIp;
    int r = PasswordChange(&cmsMain, &cmsSecond, serial, oldPassword, newPassword);
    // PasswordChange has resolved the names, so later passes and logins start from the addresses.
    // It also means the comparison with the directory's pair below is between addresses where
    // resolving worked.
    WithState([&](CmsClientState& s) {
      s.g_CmsSvrMainIp = cmsMain;
      s.g_CmsSvrSecdIp = cmsSecond;
    });
    if (r == kCmsNoAnswer) {
      Platform::Log("[Error]ModifyUserPsd Connect Cms-Server Error!");
      std::string dynMain = state.g_DynamicSvrMip, dynSecond = state.g_DynamicSvrSip;
      std::string foundMain, foundSecond;
      int d = DirectoryLookup(serial, &foundMain, &foundSecond, &dynMain, &dynSecond);
      WithState([&](CmsClientState& s) {
        s.g_DynamicSvrMip = dynMain;
        s.g_DynamicSvrSip = dynSecond;
      });
      // Here an unknown serial number gives the same code as a silent directory, unlike
      // ConnectCmsAttest, which returns kCmsDirectoryUnknownSn.
      if (d == -2) {
        Platform::Log("[Error]ModifyUserPsd Can't find Cms_information by UserSN from Dynamic-Server Failed !");
        return kCmsNoAnswer;
      }
      if (d != 1) {
        Platform::Log("[Error]ModifyUserPsd Connect the Dynamic-Server Failed !");
        return kCmsNoAnswer;
      }
      // The directory named the pair that just stayed silent, so another pass would only repeat
      // the same waits.
      if (foundMain == cmsMain && foundSecond == cmsSecond) return kCmsNoAnswer;
      WithState([&](CmsClientState& s) {
        s.g_CmsSvrMainIp = foundMain;
        s.g_CmsSvrSecdIp = foundSecond;
      });
      CloudPause(settings.directoryAdoptPauseMs);
    } else if (r == kCmsPasswordChanged) {
      Platform::Log("ModifyUserPsd ConnectCmsAttest Attest by CMS-Server Successful!");
      return r;
    } else if (r == kCmsServiceMoved) {
      // PasswordChange stored the moved reply, whose attestIp is the main CMS for the next pass.
      // The stored backup address is left as it is.
      WithState([](CmsClientState& s) { s.g_CmsSvrMainIp = FieldText(s.g_RcvCmsInfo.attestIp); });
    } else {
      Platform::Log("[Other]ModifyUserPsd ConnectCmsAttest Other return!");
      return r;
    }
  }
  // Three passes were used up by moves or new directory pairs without a final answer from any CMS.
  return -1;
}

}  // namespace utility
