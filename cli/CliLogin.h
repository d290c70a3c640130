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
  int lanWaitMs = 1000;     // each of the two waits for answers to the search
  int relayWaitMs = 12000;  // each wait for a relay lookup server (8000 for its second message)
  bool relayWaitGiven = false;
};

// Takes a search option at args[i] (moving i past its value). Nothing when args[i] is
// not a search option; else an empty text, or why its value is refused.
std::optional<std::string> ParseSearchArg(const std::vector<std::string>& args, std::size_t& i, SearchOptions& search);

// The LAN search and relay lookup settings of these options (binding loopback when only
// loopback addresses are asked).
CQD_Net_P2PServer::Settings SearchSettings(const SearchOptions& search);

// The lines of --help on the search options.
const char* SearchUsage();

// The cloud directory: the servers the login parameters name, and the client's ports
// and waits. Unset values keep the property store's names and the protocol's own ports
// and waits.
struct CloudOptions {
  std::vector<std::string> cms;         // CMS main and backup (host names or addresses)
  std::vector<std::string> p2pServers;  // relay addresses 1 and 2 of the login parameters
  std::vector<std::string> sboxes;      // S-box addresses 1 and 2 (S-box boxes)
  std::string dynServer;                // dynamic directory; empty: the built-in name
  std::optional<std::uint16_t> cmsPort, dirPort, p2pPort, sboxPort;
  std::optional<int> waitMs;   // every wait for a reply
  std::optional<int> pauseMs;  // every pause between steps
};

// Takes a cloud option at args[i] (moving i past its value), as ParseSearchArg does.
std::optional<std::string> ParseCloudArg(const std::vector<std::string>& args, std::size_t& i, CloudOptions& cloud);

// The lines of --help on the cloud options.
const char* CloudUsage();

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
  bool reconnect = false;         // --reconnect: log in again by itself after a lost link
  int reconnectPauseMs = 0;       // the pause before each attempt (0: the viewer's growing pauses)
  bool verbose = false;
  // Where a login without --direct seeks the box. Loopback unless the user names other
  // addresses, so nothing is broadcast on the host's network by default.
  SearchOptions search;
  CloudOptions cloud;
  // A PlayerType text instead of the one of the serial number's prefix ("K100Player"
  // searches and then asks the relay lookup servers; an unknown text asks the CMS).
  std::string playerType;
};

struct ParseResult {
  std::optional<LoginOptions> options;
  bool help = false;
  std::string error;  // set when the arguments are refused
};

// Parses the arguments that follow "login".
ParseResult ParseLoginArgs(const std::vector<std::string>& args);

// "HOST:PORT" with a dotted IPv4 host and a port 1..65535 (the window's direct address).
std::optional<HostPort> ParseHostPort(std::string_view text);

// Why --sn refuses a text as a serial number (the login view's rule); empty when it is one.
std::string SerialNumberError(std::string_view sn);

struct PlayerChoice {
  int type;                // player type 2..6
  const char* playerType;  // the PlayerType string of the login parameters
};

// The player type from the serial number's prefix: "qzV", "qzG", "qzK", "qzD" on the
// first three characters, "ve" on the first two. Nothing for any other serial number.
std::optional<PlayerChoice> PlayerForSerial(std::string_view sn);

// The player type of the options: --player-type if given (the text must outlive the
// choice), else the serial number's prefix.
std::optional<PlayerChoice> PlayerFor(const LoginOptions& options);

// The login parameters as the main window fills them, from the options instead of the
// property store (whose defaults stand where the options say nothing).
Login_Pm MakeLoginPm(const LoginOptions& options, std::string_view password, const PlayerChoice& player,
                     std::string_view dir);

// The session manager's settings the options change: the HTTP port, the AV silence
// (ten bandwidth windows of a tenth of it each), the search, and the cloud client's
// ports, waits and binding (loopback when every cloud server named is on loopback or
// under .invalid, which never resolves).
CQD_Net_Manager::Settings ManagerSettings(const LoginOptions& options);

// Codes after which the CLI's session is over: the login failed or the link was lost.
bool EndsTheSession(int code);

const char* LoginUsage();

}  // namespace cli
