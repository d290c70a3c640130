#pragma once
// Fast zap (the low-latency mode): with it the window starts the picture with a short
// buffer and so shows a new channel soon after the box tunes. It suits a box on the local
// network or reached directly; over a relay or the cloud the long buffer rides out the
// Internet's pauses, so there it is off unless the user turns it on.
#include <string_view>

#include "Net/Login_Pm.h"

namespace viewer {

enum class FastZapMode { Auto = 0, On = 1, Off = 2 };

// The stored number of a mode (the property store's spare number) and back; any other
// number reads as Auto.
FastZapMode FastZapModeOf(int stored);

// True when the box's address is on this host or a private network (RFC 1918, link-local).
bool IsLocalNetworkAddress(std::string_view ipv4);

// Whether fast zap applies to a session: always with On, never with Off; with Auto for a
// box reached directly (link type 0) or at its remembered address (1), or found by the
// search at a local-network address (2) - never through the cloud line's S-boxes
// (player type 6).
bool FastZapApplies(FastZapMode mode, int linkType, std::string_view boxIp, int playerType);

// The same rule at login, before the box is reached, from the login record: the way the
// session manager will take (a forced search, the given address, the remembered one
// unless it is "127.0.0.1", else the search) and the address it starts from (a search
// is judged by the remembered address, or as not local without one). The session's
// segmenter is set up with it; the window decides again once the stream is there.
bool FastZapAtLogin(FastZapMode mode, const Login_Pm& pm, int playerType);

}  // namespace viewer
