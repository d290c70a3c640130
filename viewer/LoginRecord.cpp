/*
 * Builds the login record in two steps and derives the AV timing from a timeout.
 * LoginInputsFromProperties gathers a box's values from the property store, and FillLoginRecord
 * writes such inputs into the record's fixed fields. The inputs can also be filled by hand, since
 * the second step does not touch the store.
 */
#include "viewer/LoginRecord.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Net/SessionNumbers.h"
#include "viewer/ports/PropertyPort.h"

namespace viewer {

void FillLoginRecord(Login_Pm& pm, const LoginRecordInputs& in) {
  pm.uNetType = 1;
  CopyField(pm.PlayerType, in.player.playerType);
  // The field's present value goes in as the fallback, so pm.uLastSource must hold a meaningful
  // value before the call.
  pm.uLastSource = LastSourceField(in.player.type, in.lastSource, pm.uLastSource);
  pm.uLastFreq = static_cast<std::uint32_t>(in.lastFrequency);
  pm.uLastChnID = static_cast<std::uint32_t>(in.lastChannel);
  CopyField(pm.SN, in.sn);
  CopyField(pm.PW, in.password);
  CopyField(pm.CmsDnsMainName, in.cmsMain);
  CopyField(pm.CmsDnsSecondName, in.cmsSecond);
  CopyField(pm.p2pMainIp, in.p2pMain);
  CopyField(pm.p2pSecondIp, in.p2pSecond);
  CopyField(pm.dir, in.dir);
  pm.isDirect = static_cast<char>(in.direct ? 1 : 0);
  CopyField(pm.userIp, in.userIp);
  // The field is a signed 16-bit one: a port above 32767 keeps its bits but reads as negative, so
  // 40000 is stored as -25536.
  pm.userPort = static_cast<std::int16_t>(in.userPort);
  CopyField(pm.lastIp, in.lastIp);
  pm.lastPort = static_cast<std::int16_t>(in.lastPort);
  // Reset explicitly, so that a record used for an earlier login does not carry its old value into
  // this one.
  pm.cancelRecord = 0;
  pm.linktype = 0;
}

LoginRecordInputs LoginInputsFromProperties(PropertyPort& p, const PlayerTypeRow& player, std::string_view sn,
                                            std::string_view password, int lastSource) {
  LoginRecordInputs in;
  in.player = player;
  // The serial number and password are views, not copies: the caller's text must outlive the
  // returned inputs until the record is filled.
  in.sn = sn;
  in.password = password;
  in.lastSource = lastSource;
  in.lastFrequency = p.lastFrequency();
  in.lastChannel = p.lastChannel();
  if (player.type == kPlayerVesk) {
    const std::vector<std::string> extra = p.extraStrings();
    const bool both = extra.size() >= 2;
    in.cmsMain = both ? extra[0] : "127.0.0.1";
    in.cmsSecond = both ? extra[1] : "127.0.0.1";
  } else {
    in.cmsMain = p.cmsMainName();
    in.cmsSecond = p.cmsSecondName();
  }
  in.p2pMain = p.p2pMainIp();
  in.p2pSecond = p.p2pSecondIp();
  in.dir = p.documentDirectory();
  in.direct = p.directConnect() != 0;
  in.userIp = p.userIp();
  in.userPort = p.userPort();
  in.lastIp = p.lastIp();
  in.lastPort = p.lastPort();
  return in;
}

void SetAvSilenceLimit(CQD_Net_AVLive::Settings& avlive, int timeoutMs) {
  avlive.emptyWindowsForNoData = 10;
  // For 5000 ms this gives ten windows of 500 ms, and a receive wait of 1000 ms would be cut to
  // 500. A timeout below 10 divides to 0 and is raised to 1 ms, so the shortest limit is 10 ms.
  avlive.windowMs = std::max(1, timeoutMs / 10);
  // A window is closed at most once a receive wait: the wait must not be the longer.
  avlive.recvWaitMs = std::min(avlive.recvWaitMs, avlive.windowMs);
}

}  // namespace viewer
