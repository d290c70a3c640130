#pragma once
// The login command of zarnex-cli: its options, the player type from the serial
// number's prefix, and the login parameters filled as the main window fills them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Net/CQD_Net_Manager.h"
#include "Net/Login_Pm.h"

namespace cli {

struct HostPort {
  std::string host;  // dotted IPv4
  std::uint16_t port = 0;
};

struct LoginOptions {
  std::string sn;
  bool passwordStdin = false;
  std::optional<HostPort> direct;  // --direct: connect to this address
  std::optional<HostPort> last;    // --last: the address of the last successful login
  std::string dir;                 // empty: a private temporary directory for the run
  int quality = 2;                 // stream quality preset 0..2
  int source = 0;                  // last source 0..2
  int channel = 18;
  int freq = 2324;
  std::uint16_t httpPort = 8080;  // first port of the loopback HTTP server; 0: any free port
  int avTimeoutMs = 30000;        // AV silence after which the link counts as lost
  bool verbose = false;
};

struct ParseResult {
  std::optional<LoginOptions> options;
  bool help = false;
  std::string error;  // set when the arguments are refused
};

// Parses the arguments that follow "login".
ParseResult ParseLoginArgs(const std::vector<std::string>& args);

// "HOST:PORT" with a dotted IPv4 host and a port 1..65535.
std::optional<HostPort> ParseHostPort(std::string_view text);

struct PlayerChoice {
  int type;                // player type 2..6
  const char* playerType;  // the PlayerType string of the login parameters
};

// The player type from the serial number's prefix: "qzV", "qzG", "qzK", "qzD" on the
// first three characters, "ve" on the first two. Nothing for any other serial number.
std::optional<PlayerChoice> PlayerForSerial(std::string_view sn);

// The login parameters as the main window fills them, from the options instead of the
// property store (whose defaults stand where the options say nothing).
Login_Pm MakeLoginPm(const LoginOptions& options, std::string_view password, const PlayerChoice& player,
                     std::string_view dir);

// The session manager's settings the options change: the HTTP port, the AV silence
// (ten bandwidth windows of a tenth of it each).
CQD_Net_Manager::Settings ManagerSettings(const LoginOptions& options);

// Codes after which the CLI's session is over: the login failed or the link was lost.
bool EndsTheSession(int code);

const char* LoginUsage();

}  // namespace cli
