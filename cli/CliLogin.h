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

// The LAN search and the relay lookup.
struct SearchOptions {
  std::string lanAddress = "127.0.0.1";  // where the search is sent (a box: 255.255.255.255)
  std::uint16_t lanPort = 8955;          // where the boxes listen
  std::uint16_t lanReplyPort = 0;        // local port the answers come to (a box: 8900); 0 any
  std::vector<std::string> relays = {"127.0.0.1", "127.0.0.2"};
  std::uint16_t relayPort = 1128;
};

// Takes a search option at args[i] (moving i past its value). Nothing when args[i] is
// not a search option; else an empty text, or why its value is refused.
std::optional<std::string> ParseSearchArg(const std::vector<std::string>& args, std::size_t& i, SearchOptions& search);

// The LAN search and relay lookup settings of these options (binding loopback when only
// loopback addresses are asked).
CQD_Net_P2PServer::Settings SearchSettings(const SearchOptions& search);

// The lines of --help on the search options.
const char* SearchUsage();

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
  int remindTimeoutMs = 30000;    // an unanswered recording warning lets the recording go ahead
  bool verbose = false;
  // Where a login without --direct seeks the box. Loopback unless the user names other
  // addresses, so nothing is broadcast on the host's network by default.
  SearchOptions search;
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
