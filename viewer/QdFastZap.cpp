/*
 * Decides from the mode, the way the box is reached and its address whether fast zap is used.
 * FastZapAtLogin predicts the link type from the login record and leaves the verdict to
 * FastZapApplies, which parses an address only when mode, player type and link type have not
 * settled it.
 */
#include "viewer/QdFastZap.h"

#include <arpa/inet.h>

#include <string>

#include "Net/SessionNumbers.h"

namespace viewer {

FastZapMode FastZapModeOf(int stored) {
  switch (stored) {
    case 1:
      return FastZapMode::On;
    case 2:
      return FastZapMode::Off;
    default:
      return FastZapMode::Auto;
  }
}

bool IsLocalNetworkAddress(std::string_view ipv4) {
  in_addr a{};
  if (inet_pton(AF_INET, std::string(ipv4).c_str(), &a) != 1) return false;
  const std::uint32_t ip = ntohl(a.s_addr);
  const auto in = [ip](std::uint32_t net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16);
}

bool FastZapApplies(FastZapMode mode, int linkType, std::string_view boxIp, int playerType) {
  if (mode == FastZapMode::On) return true;
  if (mode == FastZapMode::Off || playerType == kPlayerVesk) return false;
  if (linkType == 0 || linkType == 1) return true;
  return IsLocalNetworkAddress(boxIp);
}

bool FastZapAtLogin(FastZapMode mode, const Login_Pm& pm, int playerType) {
  const std::string_view last = FieldText(pm.lastIp);
  const bool haveLast = last != "127.0.0.1";
  if (pm.linktype != 2 && pm.isDirect == 1) return FastZapApplies(mode, 0, FieldText(pm.userIp), playerType);
  if (pm.linktype != 2 && haveLast) return FastZapApplies(mode, 1, last, playerType);
  // An empty address fails the parse, so Auto then gives false.
  return FastZapApplies(mode, 2, haveLast ? last : std::string_view{}, playerType);
}

}  // namespace viewer
