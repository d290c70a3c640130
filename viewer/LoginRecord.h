#pragma once
// The login record (Login_Pm) of a front end's login: the window fills it from the
// property store and the login view, zarnex-cli from its options; both through here, so
// that the record's fields mean the same in both. Also the AV silence limit both front
// ends offer as an option.
#include <string>
#include <string_view>

#include "Net/CQD_Net_AVLive.h"
#include "Net/Login_Pm.h"
#include "viewer/ViewerRules.h"

namespace viewer {

class PropertyPort;

// What a login record is made of.
struct LoginRecordInputs {
  PlayerTypeRow player{0, ""};  // the player type and its PlayerType text
  std::string_view sn;
  std::string_view password;  // copied into the record only
  int lastSource = 0;         // 0..2
  int lastFrequency = 0;
  int lastChannel = 0;
  // The CMS main and backup names; the S-box boxes: their two S-box addresses.
  std::string cmsMain, cmsSecond;
  std::string p2pMain, p2pSecond;  // the relay servers
  std::string dir;                 // where the session's segment files go
  bool direct = false;             // connect to userIp:userPort
  std::string userIp;
  int userPort = 0;
  std::string lastIp;  // the address of the last successful login
  int lastPort = 0;
};

// Fills pm for a new login. The source field is derived from the player type and the
// last source; a last source of 2 leaves it as pm had it.
void FillLoginRecord(Login_Pm& pm, const LoginRecordInputs& in);

// The inputs as the window takes them from the property store (loaded for this box): an
// S-box box's S-box addresses are the store's first two spare strings ("127.0.0.1" for
// both unless the store has two), the others' CMS names are the store's.
LoginRecordInputs LoginInputsFromProperties(PropertyPort& p, const PlayerTypeRow& player, std::string_view sn,
                                            std::string_view password, int lastSource);

// The AV silence after which the link counts as lost: ten bandwidth windows of a tenth
// of it each.
void SetAvSilenceLimit(CQD_Net_AVLive::Settings& avlive, int timeoutMs);

}  // namespace viewer
