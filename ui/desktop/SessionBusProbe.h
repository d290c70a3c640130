#pragma once
// Whether the session bus answers at all, asked on a socket of our own with a deadline
// before anything else in the process (Qt, the keyring) talks to it: a bus that accepts
// and never answers would otherwise hold the program in its first call to the bus.
#include <chrono>
#include <string>

namespace zarnex::desktop {

enum class BusAnswer {
  Answers,  // the bus took the authentication and answered its greeting (Hello)
  Missing,  // no address, or nothing listens there: every caller fails at once anyway
  Silent,   // connected, but no answer within the deadline
  Unknown,  // an address this probe does not speak (tcp, launchd...): not asked
};

// Probes the bus at address (a D-Bus address list, "unix:path=/run/user/1000/bus").
// detail tells what happened, for the log.
BusAnswer ProbeBus(const std::string& address, std::chrono::milliseconds timeout, std::string& detail);

// At program start: probes DBUS_SESSION_BUS_ADDRESS and, when the bus is silent, points
// the variable at an address where nothing listens, so that every later user of the bus
// in this process gives up at once (no single-instance rule, media keys, screensaver
// hold, notifications or keyring for this run) instead of waiting for it. False then.
bool GuardSessionBus(std::chrono::milliseconds timeout);

}  // namespace zarnex::desktop
