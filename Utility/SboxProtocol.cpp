/*
 * Finds a box's current address and login data by asking its S-boxes over datagrams, and reports
 * back how the link went. A login starts with ZelInitVeskSystemClienInfo, which resets the shared
 * g_state. ZelVeskGetRYDvsInfor then works on a copy of that state, asks the main S-box, falls
 * back to the relay servers when needed, and stores what it learnt. ZelAckUserLinkRYSt comes last,
 * because it reports to the S-box that a successful request noted. The lock is held only to read
 * or write the state, not during an exchange.
 */
#include "Utility/SboxProtocol.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "Platform/Log.h"
#include "Platform/Secret.h"
#include "Utility/SerialNames.h"

namespace utility {
namespace {

constexpr std::size_t kAddressText = 23;  // addresses from the S-boxes' answers
constexpr std::size_t kNameText = 63;     // S-box and relay names as given (never cut to another name)
constexpr std::size_t kPasswordText = 35;
constexpr std::size_t kNameField = 12;  // serial name field of a relay lookup

// Guards g_state, which the functions here reach through WithState.
std::mutex g_mutex;
SboxClientState g_state;

// Runs f on the state under the lock. The plain auto return type makes the result a copy, so no
// reference into g_state leaves through it. f must not call WithState or SboxStateCopy, because
// std::mutex is not recursive.
template <typename F>
auto WithState(F&& f) {
  std::lock_guard lock(g_mutex);
  return f(g_state);
}

bool Unusable(const std::string& address) { return address.empty() || address == "0.0.0.0"; }

// Asks the relay pair where the S-box called name is. Both relay addresses must be usable, one
// alone gives -1. The outputs are written only when the result is 1.
int SboxRelayLookup(const std::string& relayMain, const std::string& relaySecond, const std::string& name,
                    std::string* outIp, std::string* outName) {
  if (Unusable(relayMain) || Unusable(relaySecond)) return -1;
  // The lookup field holds 12 characters, and a shortened name would ask for a different S-box. A
  // name of 12 passes, one of 13 is refused.
  if (name.size() > kNameField) {
    Platform::Log("[S-Box]ZelVeskRequestP2pServer the serial name %s is longer than %zu characters: not sent\n",
                  name.c_str(), kNameField);
    return -1;
  }
  CloudSettings settings = GetCloudSettings();
  const Platform::UniqueFd sock = OwnedLinkSocket(&ZelCreateLinkSocket);
  if (!sock) return -1;
  RelayMessage req;
  req.MsgHead = kCloudMsgHead;
  req.MsgType = kRelayAttestRequest;
  SetField(req.name, name);
  req.versionFlag = kRelayVersionFlag;
  req.accessKind = kAccessKind61;
  auto bytes = EncodeRelayMessage(req);
  ExchangeRequest x;
  x.routine = "ZelVeskRequestP2pServer";
  x.wait = settings.waits.ZelVeskRequestP2pServer;
  x.portKind = PortKind::SboxRelay;
  x.mainIp = ResolvedAddress(relayMain);
  x.backupIp = ResolvedAddress(relaySecond);
  x.head = kCloudMsgHead;
  x.messageSize = kRelayMessageSize;
  x.message = bytes;
  x.retryPauseMs = settings.retryPauseMs;
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[S-Box]ZelVeskRequestP2pServer Send to P2PServer: %s->%d MsgInformation:%s \n", ip.c_str(), port,
                  name.c_str());
  };
  // The reply handler fills these locals, so the caller's strings stay as they were unless the
  // exchange ends with 1.
  std::string ip, heardName;
  x.onReply = [&](const ExchangeReply& r) {
    return SboxRelayReply(DecodeRelayMessage(r.bytes), r.onBackup, &ip, &heardName);
  };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  // An exchange that no reply brought to an end gives -1, the same value as a refusal heard from
  // the backup relay.
  if (!out.finished) return -1;
  if (out.result == 1) {
    *outIp = ip;
    *outName = heardName;
  }
  return out.result;
}

}  // namespace

// The copy lets callers spend seconds on the network without holding the lock, but it is a
// snapshot: later changes must be written back through WithState. It also carries the user's
// password.
SboxClientState SboxStateCopy() {
  return WithState([](SboxClientState& s) { return s; });
}

// Sorts a reply code into three outcomes: the success and refusal codes end the exchange with that
// code, a wait asks for another round, and anything else is reported as unknown.
ReplyVerdict SboxInfoReply(const SboxMessage& m, bool* waitNoted) {
  // A zero or negative code leaves *waitNoted as it was, unlike an unknown positive code, which
  // clears it.
  if (m.code <= 0) return {ReplyVerdict::Unknown, 0};
  switch (m.code) {
    case kSboxSuccess:
    case kSboxRefusedRelocate:
    case kSboxRefused94:
    case kSboxRefused95:
    case kSboxRefused96:
    case kSboxRefused97:
    case kSboxRefused100:
      return ReplyVerdict::Done(m.code);
    case kSboxWait:
      *waitNoted = true;
      return {ReplyVerdict::Again, 0};
    // Clearing the flag withdraws an earlier wait: if nothing better follows,
    // ZelRequestSboxRYInfor then returns kSboxNoneAnswered instead of kSboxWait.
    default:
      *waitNoted = false;
      return {ReplyVerdict::Unknown, 0};
  }
}

// Leaves the S-box name, serial number and password of msg alone, as they belong to the request.
// The label and tuner go back to the S-box in ZelAckStutoSbox, and ZelChgTvtable reads the
// channels.
void TakeSboxAnswer(const SboxMessage& reply, SboxMessage* msg) {
  msg->label = reply.label;
  msg->boxIp = reply.boxIp;
  msg->boxPassword = reply.boxPassword;
  msg->channels = reply.channels;
  msg->rtspPort = reply.rtspPort;
  msg->tuner = reply.tuner;
}

// A refusal counts with its own code only when the main relay gave it. For example,
// kRelayDeviceNotFound gives -2 from the main relay and -1 from the backup.
ReplyVerdict SboxRelayReply(const RelayMessage& m, bool onBackup, std::string* ip, std::string* name) {
  auto refused = [&](int code) { return ReplyVerdict::Done(onBackup ? -1 : code); };
  switch (m.MsgType) {
    case kRelayFound:
      // A found reply without a name is not accepted as an answer, and the outputs stay untouched.
      if (FieldText(m.name).empty()) return {ReplyVerdict::Unknown, 0};
      *ip = FieldText(m.boxIp);
      *name = FieldText(m.name);
      Platform::Log("[S-Box]ZelVeskRequestP2pServer Successful S-Box-Bak-Name:%s S-Box-Bak-IP:%s !\n", name->c_str(),
                    ip->c_str());
      return ReplyVerdict::Done(1);
    case kRelayDeviceNotFound:
      Platform::Log("[S-Box]ZelVeskRequestP2pServer Can't find out the Devices!");
      return refused(-2);
    case kRelayServiceOff:
      Platform::Log("[S-Box]ZelVeskRequestP2pServer Devices's Service is OFF!");
      return refused(-3);
    case kRelayNoFreeDevice:
      Platform::Log("[S-Box]ZelVeskRequestP2pServer No Free Devices Allocate!");
      return refused(-4);
    default:
      return {ReplyVerdict::Unknown, 0};
  }
}

// Returns 1 even when the serial number is too short: the empty number is stored, and
// ZelVeskGetRYDvsInfor checks for it before it asks any S-box.
int ZelInitVeskSystemClienInfo(const char* sn, const char* password, const char* sboxIp, const char* sboxIp2,
                               const char* dnsIp, const char* dnsIp2) {
  std::string serial = ClipText(sn, 64);
  std::string checked = CalculateLastSN(serial);
  if (checked.empty()) {
    Platform::Log("[S-Box]ZelInitVeskSystemClienInfo the serial number %s has fewer than 6 characters\n",
                  serial.c_str());
  }
  std::string mainName, secondName;
  TwoSboxNames(checked, &mainName, &secondName);
  WithState([&](SboxClientState& s) {
    // Starting from an empty state also drops g_pSboxSuccessIp, so a status report sent before the
    // new login has its answer ends with -1 instead of going to the previous login's S-box.
    s = SboxClientState{};
    // Reads at most 35 bytes, so a longer password is cut and one without a NUL in that range is
    // not overrun. A null pointer gives an empty password. The view avoids an ordinary string copy
    // of the secret.
    s.g_pRcvPassword = std::string_view(password ? password : "", password ? strnlen(password, kPasswordText) : 0);
    s.g_pDefSboxMip = ClipText(sboxIp, kNameText);
    s.g_pDefSboxSip = ClipText(sboxIp2, kNameText);
    s.g_pDnsSvrMip = ClipText(dnsIp, kNameText);
    s.g_pDnsSvrSip = ClipText(dnsIp2, kNameText);
    s.g_pRcvSerNum = checked;
    s.g_pSboxSeriNameM = mainName;
    s.g_pSboxSeriNameS = secondName;
  });
  return 1;
}

// msg works both ways: it supplies the S-box name, serial number and password, and takes the
// answer on success. With any other result its contents stay unchanged.
int ZelRequestSboxRYInfor(const std::string& mainIpIn, const std::optional<std::string>& secondIpIn, SboxMessage* msg) {
  bool mainOnly = !secondIpIn.has_value();
  std::string mainIp = mainIpIn, secondIp = secondIpIn.value_or("");
  if (mainOnly ? Unusable(mainIp) : (Unusable(mainIp) && Unusable(secondIp))) return kSboxNoneAnswered;
  CloudSettings settings = GetCloudSettings();
  const Platform::UniqueFd sock(OpenBoundSocket(kBindZelRequestSboxRYInfor, "ZelRequestSboxRYInfor", settings));
  if (!sock) return -1;
  if (!Unusable(mainIp)) mainIp = ResolvedAddress(mainIp);
  if (!mainOnly) {
    if (!Unusable(secondIp)) secondIp = ResolvedAddress(secondIp);
    if (Unusable(mainIp)) mainIp = secondIp;
    if (Unusable(secondIp)) secondIp = mainIp;
  }
  SboxMessage req;
  req.MsgHead = kSboxMsgHead;
  req.check = kSboxInfoRequest + kSboxCheckOffset;
  req.code = kSboxInfoRequest;
  req.sboxName = msg->sboxName;
  req.serial = msg->serial;
  req.password = msg->password;
  auto bytes = EncodeSboxMessage(req);
  // The request carries the password: both copies are wiped when the exchange ends.
  const Platform::WipeAtExit wipeRequest(req);
  const Platform::WipeAtExit wipeBytes(bytes);
  std::string sboxName = FieldText(req.sboxName), serial = FieldText(req.serial);

  bool waitNoted = false;
  ExchangeRequest x;
  x.routine = "ZelRequestSboxRYInfor";
  x.wait = settings.waits.ZelRequestSboxRYInfor;
  x.portKind = PortKind::Sbox;
  x.mainIp = mainIp;
  x.backupIp = secondIp;
  x.head = kSboxMsgHead;
  x.messageSize = kSboxMessageSize;
  x.message = bytes;
  x.retryPauseMs = settings.retryPauseMs;
  x.mainOnly = mainOnly;
  // Captured by reference, so the exchange sees the flag as the latest reply left it.
  x.stayOnMain = [&] { return waitNoted; };
  x.printSend = [&](const std::string& ip, int port) {
    Platform::Log("[S-Box]ZelRequestSboxRYInfor Send to S-Box: %s->%d S-Box-Name:%s SN:%s \n", ip.c_str(), port,
                  sboxName.c_str(), serial.c_str());
  };
  std::string answeredBy;
  x.onReply = [&](const ExchangeReply& r) {
    SboxMessage reply = DecodeSboxMessage(r.bytes);
    ReplyVerdict v = SboxInfoReply(reply, &waitNoted);
    if (v.kind == ReplyVerdict::Finish && v.result == kSboxSuccess) {
      TakeSboxAnswer(reply, msg);
      // The answer may come from either S-box, and the status report has to go to the one that
      // gave it.
      answeredBy = r.fromIp;
    } else if (v.kind == ReplyVerdict::Again) {
      CloudPause(settings.sboxWaitPauseMs);  // the S-box asked to wait
    }
    return v;
  };
  ExchangeOutcome out = RunExchange(sock.get(), x);
  if (out.finished) {
    if (out.result == kSboxSuccess) WithState([&](SboxClientState& s) { s.g_pSboxSuccessIp = answeredBy; });
    return out.result;
  }
  // The two results lead to different next steps: kSboxNoneAnswered makes ZelVeskGetRYDvsInfor
  // look for other S-boxes through the relays, kSboxWait does not.
  return waitNoted ? kSboxWait : kSboxNoneAnswered;
}

int ZelVeskRequestP2pServer(const char* relayMain, const char* relaySecond, const char* sboxName, char* outIp,
                            char* outName) {
  std::string ip, name;
  // The name is clipped at 64, well above the 12 the field holds, so an overlong name still
  // reaches the length check and is refused rather than cut to fit.
  int r = SboxRelayLookup(ClipText(relayMain, kNameText), ClipText(relaySecond, kNameText), ClipText(sboxName, 64), &ip,
                          &name);
  if (r == 1) {
    CopyText(outIp, kAddressText + 1, ip);
    CopyText(outName, kNameField + 1, name);
  }
  return r;
}

int ZelVeskGetRYDvsInfor(char* outIp, int* outRtspPort, char* outPassword, int* outTunerId) {
  SboxClientState s = SboxStateCopy();
  if (s.g_pRcvSerNum.empty()) {
    Platform::Log("[S-Box]ZelVeskGetRYDvsInfor no usable serial number: no S-box asked\n");
    return kSboxNoneAnswered;
  }
  // Starts from the stored template, so the label, tuner and channels of an earlier answer remain
  // in msg until a new success replaces them.
  SboxMessage msg = s.g_ClientReqInfor;
  SetField(msg.sboxName, s.g_pSboxSeriNameM);
  SetField(msg.serial, s.g_pRcvSerNum);
  SetField(msg.password, s.g_pRcvPassword);
  int r = ZelRequestSboxRYInfor(s.g_pDefSboxMip, std::nullopt, &msg);
  if (r == kSboxRefusedRelocate || r == kSboxNoneAnswered) {
    std::string foundMain = "0.0.0.0", foundSecond = "0.0.0.0", ip, name;
    if (SboxRelayLookup(s.g_pDnsSvrMip, s.g_pDnsSvrSip, s.g_pSboxSeriNameM, &ip, &name) == 1) foundMain = ip;
    if (SboxRelayLookup(s.g_pDnsSvrMip, s.g_pDnsSvrSip, s.g_pSboxSeriNameS, &ip, &name) == 1) foundSecond = ip;
    if (foundMain != s.g_pDefSboxMip || foundSecond != s.g_pDefSboxSip) {
      // The local copy must change along with the shared state, because the second request below
      // reads its addresses from s.
      s.g_pDefSboxMip = foundMain;
      s.g_pDefSboxSip = foundSecond;
      WithState([&](SboxClientState& st) {
        st.g_pDefSboxMip = foundMain;
        st.g_pDefSboxSip = foundSecond;
      });
    }
    r = ZelRequestSboxRYInfor(s.g_pDefSboxMip, s.g_pDefSboxSip, &msg);
  }
  // What is kept of the exchange holds no password (the next request sets it afresh).
  SboxMessage kept = msg;
  Platform::WipeSecret(kept.password);
  Platform::WipeSecret(kept.boxPassword);
  // Stored whatever the result. The passwords are wiped from kept first, while msg still holds
  // them for the output below.
  WithState([&](SboxClientState& st) { st.g_ClientReqInfor = kept; });
  Platform::WipeSecret(kept);
  if (r == kSboxSuccess) {
    // The outputs are written on success only. The two number pointers may be null.
    CopyText(outIp, kAddressText + 1, FieldText(msg.boxIp));
    CopyText(outPassword, msg.boxPassword.size() + 1, FieldText(msg.boxPassword));
    if (outRtspPort) *outRtspPort = msg.rtspPort;
    if (outTunerId) *outTunerId = msg.tuner;
  }
  Platform::WipeSecret(msg);
  return r;
}

int ZelGetVeskDefSboxAddress(char* outSboxIp, char* outSboxIp2) {
  SboxClientState s = SboxStateCopy();
  CopyText(outSboxIp, kNameText + 1, s.g_pDefSboxMip);
  CopyText(outSboxIp2, kNameText + 1, s.g_pDefSboxSip);
  return 1;
}

// Sends the report to the single S-box that answered, up to three times, with its own loop instead
// of RunExchange.
int ZelAckStutoSbox(int state, int option) {
  SboxClientState s = SboxStateCopy();
  if (Unusable(s.g_pSboxSuccessIp)) return -1;
  CloudSettings settings = GetCloudSettings();
  const Platform::UniqueFd sock(OpenBoundSocket(kBindZelAckStutoSbox, "ZelAckStutoSbox", settings));
  if (!sock) return -1;
  std::int32_t code = state == 1 ? kSboxReportLinked : state == 2 ? kSboxReportLoggedOut : kSboxReportLoginFailed;
  SboxMessage req;
  req.MsgHead = kSboxMsgHead;
  req.check = code + kSboxCheckOffset;
  req.code = code;
  SetField(req.sboxName, s.g_pSboxSeriNameM);
  SetField(req.serial, s.g_pRcvSerNum);
  SetField(req.password, s.g_pRcvPassword);
  // The label and tuner of the last answer are sent back with the report.
  req.label = s.g_ClientReqInfor.label;
  req.tuner = s.g_ClientReqInfor.tuner;
  auto bytes = EncodeSboxMessage(req);
  // The request carries the password: both copies are wiped when the exchange ends.
  const Platform::WipeAtExit wipeRequest(req);
  const Platform::WipeAtExit wipeBytes(bytes);
  const std::string& ip = s.g_pSboxSuccessIp;
  int port = settings.sboxPort;
  std::array<std::uint8_t, kSboxMessageSize> buffer{};
  int result = -1;
  for (int attempt = 0; attempt < 3 && result != 1; ++attempt) {
    Platform::Log("[S-Box]ZelAckStutoSbox Send to S-Box: %s->%d S-Box-Name:%s SN:%s \n", ip.c_str(), port,
                  s.g_pSboxSeriNameM.c_str(), s.g_pRcvSerNum.c_str());
    if (!SendDatagram(sock.get(), ip, port, bytes)) {
      Platform::Log("[Error]ZelAckStutoSbox Send to CMS Error");
      // A pause that returns false ends the attempts, leaving the result at -1.
      if (!CloudPause(settings.retryPauseMs)) break;
      continue;
    }
    if (option == 2) {
      // Sent at logout: nobody waits for the S-box.
      CloudPause(settings.sboxNoWaitPauseMs);
      // Here 1 means only that the datagram was sent.
      result = 1;
      break;
    }
    WaitResult got = WaitForReply(sock.get(), ip, port, settings.waits.ZelAckStutoSbox, buffer, "ZelAckStutoSbox");
    if (got.kind == WaitResult::Cancelled) break;
    if (got.kind == WaitResult::Timeout) {
      Platform::Log("[Error]ZelAckStutoSbox Select time to connect proxy server.");
    } else if (got.kind == WaitResult::RecvError) {
      Platform::Log("[Error]ZelAckStutoSbox recvfrom the proxy msg Error");
    } else {
      // Only the bytes received are examined. A reply that fails the check or has another code
      // uses up one attempt, and the next send follows without a pause.
      std::span<const std::uint8_t> reply(buffer.data(), got.size);
      if (CheckReply(reply, kSboxMsgHead) == ReplyCheck::Accepted && DecodeSboxMessage(reply).code == kSboxSuccess) {
        result = 1;
      } else {
        Platform::Log("[Error]ZelAckStutoSbox the MsgType Error!");
      }
    }
  }
  return result;
}

int ZelAckUserLinkRYSt(int state, int option) {
  // The result is dropped on purpose of the interface: the caller gets 1 whether or not the S-box
  // confirmed.
  ZelAckStutoSbox(state, option);
  return 1;
}

int ZelChgTvtable(int index) {
  // The check comes before the cast, since a negative index would turn into a huge std::size_t.
  if (index < 0 || index >= static_cast<int>(kSboxChannelCount)) return 0;
  return WithState([&](SboxClientState& s) { return s.g_ClientReqInfor.channels[static_cast<std::size_t>(index)]; });
}

int CalculateTwoSBoxID(const char* sn, char* outId, char* outId2) {
  std::string mainName, secondName;
  bool ok = TwoSboxNames(ClipText(sn, 64), &mainName, &secondName);
  // Eleven bytes hold the ten symbols of a serial name and the NUL. This function works from sn
  // alone and does not touch the login state.
  CopyText(outId, 11, mainName);
  CopyText(outId2, 11, secondName);
  return ok ? 1 : -1;
}

}  // namespace utility
