#pragma once
// What the cloud directory client may be told to do differently: the servers' ports,
// the local binding, the waits of every exchange and the pauses between steps. The
// defaults are the protocol's own values; tests point the client at simulators on
// loopback ports and shorten the waits.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace utility {

using Micros = std::chrono::microseconds;

// Destination ports of one server kind: first, first + 1, ... first + count - 1.
struct PortRange {
  int first = 0;
  int count = 1;
};

// The longest wait for a reply to one send, per routine.
struct CloudWaits {
  Micros LinkCmsServer{12'006'363};
  Micros ModifyUserPsd{12'002'363};
  Micros AnswerAcktoCms{12'008'563};
  Micros AckUsrOnDvstoCms{12'006'556};
  Micros AckLinkDvsStoP2PSvr{12'000'266};
  Micros GetCmsAddrbyDynamicSvr{12'005'589};
  Micros RequestP2pServer{12'006'689};
  Micros ZelVeskRequestP2pServer{12'006'689};
  Micros ZelRequestSboxRYInfor{12'006'363};
  Micros ZelAckStutoSbox{6'000'009};
};

// Default names of the servers the viewer is given no other name for. They lie under
// the reserved .invalid domain, so they never resolve to a real host.
inline constexpr const char* kDefaultDynamicServerName = "dyn.zarnex.invalid";
inline constexpr const char* kDefaultDynamicServerName2 = "dyn-backup.zarnex.invalid";
// Default relay addresses: loopback, so nothing reaches another host by default.
inline constexpr const char* kDefaultRelayAddress = "127.0.0.1";
inline constexpr const char* kDefaultRelayAddress2 = "127.0.0.1";

struct CloudSettings {
  PortRange cmsPorts{2408, 4};
  PortRange relayPorts{1339, 4};
  PortRange directoryPorts{3309, 8};
  int sboxPort = 80;

  // Local end of every exchange: all interfaces, at a port drawn from the clock
  // (Rand + the routine's offsets). Tests bind 127.0.0.1, and usually let the system
  // pick the port (drawLocalPort false) so that parallel runs never share one.
  std::string localAddress = "0.0.0.0";
  bool drawLocalPort = true;
  // Seconds the port draws are seeded with; empty: the wall clock.
  std::function<std::int64_t()> clockSeconds;

  CloudWaits waits;
  int retryPauseMs = 10;           // after a send that heard nothing
  int createLinkPauseMs = 1000;    // CreateLinkSocket, before it draws the port
  int ackPauseMs = 1000;           // AnswerAcktoCms, before it sends
  int directoryAdoptPauseMs = 10;  // after adopting the directory's CMS pair
  int sboxWaitPauseMs = 3000;      // after an S-box asked to wait
  int sboxNoWaitPauseMs = 200;     // after a status report that waits for no answer
};

// The settings every routine takes at its start (a copy; any thread).
CloudSettings GetCloudSettings();
void SetCloudSettings(CloudSettings settings);

}  // namespace utility
