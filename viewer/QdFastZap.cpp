#include "viewer/QdFastZap.h"

#include <arpa/inet.h>

#include <string>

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
  if (mode == FastZapMode::Off || playerType == 6) return false;
  if (linkType == 0 || linkType == 1) return true;
  return IsLocalNetworkAddress(boxIp);
}

}  // namespace viewer
