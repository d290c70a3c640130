/*
 * Turns the arguments of the login command into checked options, and those options into the
 * records that the network and viewer classes take. ParseLoginArgs walks the arguments once and
 * offers each to ParseSearchArg, then to ParseCloudArg, then to its own branches; the three share
 * one index, and whoever takes a value moves it onto that value. Checks that involve several
 * options wait until the walk is over. MakeLoginPm and ManagerSettings then build the login record
 * and the network settings, with defaults standing in for options not given. Whether sockets stay
 * on loopback is worked out from the addresses, not asked of the user.
 */
#include "cli/CliLogin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "Net/SessionNumbers.h"
#include "Platform/Numbers.h"
#include "settings/PropertyArchive.h"
#include "viewer/LoginRecord.h"
#include "viewer/NetCodeRules.h"
#include "viewer/ViewerRules.h"

namespace cli {
namespace {

// An empty result is what callers turn into a refusal. Where an error message names a range it
// repeats the bounds passed here by hand, so change the two together.
std::optional<int> SmallNumber(std::string_view text, int low, int high) { return Platform::ParseInt(text, low, high); }

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

bool IsIpv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

// A host name or dotted address of at most max characters: letters, digits, '.', '-'.
bool IsServerName(const std::string& text, std::size_t max) {
  // The empty text needs its own test, because all_of is true for an empty range.
  if (text.empty() || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// A server that only this machine can be: a loopback address, or a name under .invalid
// (never resolved, so never asked).
bool StaysLocal(const std::string& name) {
  constexpr std::string_view invalid = ".invalid";
  if (IsIpv4(name)) return IsLoopback(name);
  // The name must be longer than the suffix, which refuses a bare ".invalid" and keeps the
  // subtraction from wrapping below zero. For "cms.invalid" (11 characters) the last 8 are
  // compared, from position 3.
  return name.size() > invalid.size() && name.compare(name.size() - invalid.size(), invalid.size(), invalid) == 0;
}

// Main and backup from one or two given names (one: both the same); else the defaults.
std::pair<std::string, std::string> Pair(const std::vector<std::string>& given, const char* main, const char* second) {
  if (given.empty()) return {main, second};
  // A single name displaces the default backup too, so a run pointed at one server does not turn
  // to a built-in one. Names past the second would be ignored here, but the parser admits no more
  // than two.
  return {given[0], given.size() > 1 ? given[1] : given[0]};
}

}  // namespace

// The defaults and limits in this text are typed by hand and have to follow ParseCloudArg and the
// settings. --player-type is described here, yet ParseLoginArgs is what reads it.
const char* CloudUsage() {
  return "  --player-type TEXT  the box family instead of the serial number's (K100Player: LAN\n"
         "                      search, then the relay lookup; K100RYPlayer .. K100RVPlayer: LAN\n"
         "                      search, then the CMS; veskPlayer: the S-boxes; another text: the CMS)\n"
         "  --cms NAME          a CMS server (twice for main and backup; default\n"
         "                      cms-main.zarnex.invalid and cms-backup.zarnex.invalid)\n"
         "  --p2p-server NAME   a relay server the CMS lookup tries first and the S-box lookup\n"
         "                      falls back on (twice for both; default the CMS names)\n"
         "  --sbox ADDR         an S-box (twice for both; default none: found through the relays)\n"
         "  --dyn-server NAME   the dynamic directory (default dyn.zarnex.invalid)\n"
         "  --cms-port N, --dir-port N, --p2p-port N, --sbox-port N\n"
         "                      the one port of each cloud server kind (default 2408-2411,\n"
         "                      3309-3316, 1339-1342 and 80)\n"
         "  --cloud-wait-ms MS  every wait for a cloud server's reply (default about 12 s, 6 s for\n"
         "                      an S-box status report; six silent sends cost six waits)\n"
         "  --cloud-pause-ms MS every pause between cloud steps (default the protocol's: 10 ms to\n"
         "                      3 s)\n"
         "  When every cloud server named is a loopback address (or a name under .invalid, which\n"
         "  never resolves), the cloud client binds 127.0.0.1 at ports the system picks.\n";
}

// The answer has three forms: nullopt means the argument is not a cloud option and i has not
// moved; an empty string means it was taken, with i now on its value; other text is the error to
// show. For {"--cms-port", "2500"} i goes from 0 to 1, and the caller's own ++i then steps past
// the value.
std::optional<std::string> ParseCloudArg(const std::vector<std::string>& args, std::size_t& i, CloudOptions& cloud) {
  // This list is the gate for the branches below, the last of which treats whatever is left as a
  // port option. A new option has to be added here and, unless it is a port, given a branch before
  // that last one.
  static const std::vector<std::string> kNames = {"--cms",           "--p2p-server",    "--sbox",     "--dyn-server",
                                                  "--cms-port",      "--dir-port",      "--p2p-port", "--sbox-port",
                                                  "--cloud-wait-ms", "--cloud-pause-ms"};
  // The reference is bound to the element, not to the index, so arg still names the option in
  // messages after i has moved on.
  const std::string& arg = args[i];
  if (std::find(kNames.begin(), kNames.end(), arg) == kNames.end()) return std::nullopt;
  if (i + 1 >= args.size()) return arg + " needs a value";
  const std::string& v = args[++i];
  // A third server is refused instead of replacing an earlier one. The order given is kept, since
  // Pair takes the first as main and the second as backup.
  auto addTo = [&](std::vector<std::string>& list) -> std::optional<std::string> {
    if (list.size() >= 2) return "at most two " + arg + " servers";
    list.push_back(v);
    return std::string();
  };
  if (arg == "--cms" || arg == "--dyn-server") {
    if (!IsServerName(v, 63)) return arg + " needs a host name or address of at most 63 characters";
    if (arg == "--dyn-server") {
      // A repeated --dyn-server replaces the earlier name, while the list options collect theirs.
      cloud.dynServer = v;
      return std::string();
    }
    return addTo(cloud.cms);
  }
  if (arg == "--p2p-server") {
    if (!IsServerName(v, 31)) return arg + " needs a host name or address of at most 31 characters";
    return addTo(cloud.p2pServers);
  }
  if (arg == "--sbox") {
    // Only an address will do here; the two kinds of server above may be given by name.
    if (!IsIpv4(v)) return arg + " needs a dotted IPv4 address";
    return addTo(cloud.sboxes);
  }
  if (arg == "--cloud-wait-ms" || arg == "--cloud-pause-ms") {
    const bool wait = arg == "--cloud-wait-ms";
    // A pause may be 0 but a wait must be at least 1. ManagerSettings asks whether the option was
    // given, not whether it is nonzero, so a pause of 0 does take effect.
    auto n = SmallNumber(v, wait ? 1 : 0, 60000);
    if (!n) return arg + (wait ? " needs milliseconds 1..60000" : " needs milliseconds 0..60000");
    (wait ? cloud.waitMs : cloud.pauseMs) = *n;
    return std::string();
  }
  // Only the four port options get this far. The upper bound of 65535 is what lets the cast below
  // keep the whole value.
  auto n = SmallNumber(v, 1, 65535);
  if (!n) return arg + " needs a port 1..65535";
  const auto port = static_cast<std::uint16_t>(*n);
  if (arg == "--cms-port") cloud.cmsPort = port;
  if (arg == "--dir-port") cloud.dirPort = port;
  if (arg == "--p2p-port") cloud.p2pPort = port;
  if (arg == "--sbox-port") cloud.sboxPort = port;
  return std::string();
}

const char* SearchUsage() {
  return "  --lan-address ADDR  where the LAN search is sent (default 127.0.0.1; a box on the\n"
         "                      local network: 255.255.255.255)\n"
         "  --lan-port N        UDP port the boxes listen on (default 8955)\n"
         "  --lan-reply-port N  local UDP port the answers come to (default 0: any; a box: 8900)\n"
         "  --relay ADDR        a relay lookup server (twice for both; default 127.0.0.1 and\n"
         "                      127.0.0.2)\n"
         "  --relay-port N      UDP port of the relay lookup servers (default 1128)\n"
         "  --lan-wait-ms MS    each of the two waits for answers to the search (default 1000)\n"
         "  --relay-wait-ms MS  each wait for a relay lookup server (default 12000, and 8000 for\n"
         "                      its second message)\n";
}

// Gives the same three kinds of answer as ParseCloudArg and moves i by the same rule.
std::optional<std::string> ParseSearchArg(const std::vector<std::string>& args, std::size_t& i, SearchOptions& search) {
  const std::string& arg = args[i];
  // Names that pass this test without a branch of their own would reach the port code at the end
  // and be dropped there without an error, so extend both places together.
  if (arg != "--lan-address" && arg != "--lan-port" && arg != "--lan-reply-port" && arg != "--relay" &&
      arg != "--relay-port" && arg != "--lan-wait-ms" && arg != "--relay-wait-ms") {
    return std::nullopt;
  }
  if (i + 1 >= args.size()) return arg + " needs a value";
  const std::string& v = args[++i];
  if (arg == "--lan-wait-ms" || arg == "--relay-wait-ms") {
    auto ms = SmallNumber(v, 1, 60000);
    if (!ms) return arg + " needs milliseconds 1..60000";
    if (arg == "--lan-wait-ms") {
      search.lanWaitMs = *ms;
    } else {
      search.relayWaitMs = *ms;
      // The number alone cannot show that the user chose it. SearchSettings needs to know, because
      // the two relay waits differ by default and should stay so unless overridden.
      search.relayWaitGiven = true;
    }
    return std::string();
  }
  if (arg == "--lan-address" || arg == "--relay") {
    if (!IsIpv4(v)) return arg + " needs a dotted IPv4 address";
    if (arg == "--lan-address") {
      search.lanAddress = v;
    } else {
      // The first --relay replaces the defaults, a second one adds the backup server.
      static const std::vector<std::string> defaults = SearchOptions{}.relays;
      if (search.relays == defaults) search.relays.clear();
      if (search.relays.size() >= 2) return std::string("at most two --relay servers");
      search.relays.push_back(v);
    }
    return std::string();
  }
  // Port 0 is accepted only for the reply port, which is bound locally, so the system can pick
  // one. The other two are destinations and need a real number.
  auto n = SmallNumber(v, arg == "--lan-reply-port" ? 0 : 1, 65535);
  if (!n) return arg + (arg == "--lan-reply-port" ? " needs a port 0..65535" : " needs a port 1..65535");
  const auto port = static_cast<std::uint16_t>(*n);
  if (arg == "--lan-port") search.lanPort = port;
  if (arg == "--lan-reply-port") search.lanReplyPort = port;
  if (arg == "--relay-port") search.relayPort = port;
  return std::string();
}

// Fields not assigned here keep the defaults of Settings.
CQD_Net_P2PServer::Settings SearchSettings(const SearchOptions& search) {
  CQD_Net_P2PServer::Settings s;
  s.lanBroadcastAddress = search.lanAddress;
  s.lanQueryPort = search.lanPort;
  s.lanReplyPort = search.lanReplyPort;
  s.lanBindAddress = IsLoopback(search.lanAddress) ? "127.0.0.1" : "0.0.0.0";
  s.relayServer1 = search.relays.empty() ? "127.0.0.1" : search.relays[0];
  s.relayServer2 = search.relays.size() > 1 ? search.relays[1] : s.relayServer1;
  s.relayServerPort = search.relayPort;
  s.lanWaitMs = search.lanWaitMs;
  // One option sets both waits: --relay-wait-ms 500 replaces 12000 and 8000 alike. Without it, the
  // assignment is skipped and they stay apart.
  if (search.relayWaitGiven) s.relayAnswerWaitMs = s.relayAddressWaitMs = search.relayWaitMs;
  if (IsLoopback(s.relayServer1) && IsLoopback(s.relayServer2)) {
    // Only local servers: no fixed local port, so several runs can seek at once.
    s.relayBindAddress = "127.0.0.1";
    s.relayLocalPort = 0;
  }
  return s;
}

// The search and cloud options appear here only as placeholders; their details are in SearchUsage
// and CloudUsage.
const char* LoginUsage() {
  return "usage: zarnex-cli login --sn SN --password-stdin [--direct HOST:PORT | --last HOST:PORT]\n"
         "                        [--dir DIR] [--http-port N] [--av-timeout-ms MS] [search options]\n"
         "                        [cloud options]\n"
         "                        [--quality 0|1|2] [--source 0|1|2] [--channel N --freq F]\n"
         "                        [--remind-timeout-ms MS] [-v]\n"
         "  The password is the first line of standard input; the lines after it are commands\n"
         "  (below). Every notification code is printed on standard output; when the stream is\n"
         "  ready, two lines follow: \"play URL\" names the standard live playlist that any HLS\n"
         "  player can open (a window of the newest segments; players start about three\n"
         "  segments, 6 to 8 s, behind live), and \"play-live-edge URL\" the one-entry playlist\n"
         "  the desktop viewer plays (about 2 s behind live; each segment is handed to one\n"
         "  player, so only players that follow a one-entry playlist keep up with it).\n"
         "  Without --direct the box is sought: the LAN search, then the CMS (the relay lookup\n"
         "  for K100Player boxes); S-box boxes (ve...) ask the S-boxes.\n"
         "  --last 127.0.0.1:PORT stands for no last address (a login then searches).\n"
         "  --sn SN            the box's serial number: 1 to 15 visible ASCII characters\n"
         "  --direct HOST:PORT the box's dotted IPv4 address and RTSP port (as the window\n"
         "                     takes it; --last the same)\n"
         "  --dir DIR          where the segment files and playlists go (default: a private\n"
         "                     temporary directory, removed at exit)\n"
         "  --http-port N      first port of the loopback HTTP server (default 8080; when it is\n"
         "                     taken the next ones tried are N+1, N+3, N+6, ...; 0: any free port)\n"
         "  --av-timeout-ms MS AV silence after which the link counts as lost (default 30000)\n"
         "  --quality 0|1|2    stream quality sent after the login (default 2, CIF)\n"
         "  --remind-timeout-ms MS  a recording warning left unanswered this long lets the\n"
         "                     recording go ahead and ends the session (default 30000)\n"
         "  --reconnect        when the link is lost while playing, log in again by itself and\n"
         "                     return to the channel (a few attempts, about 30 s in all)\n"
         "  --reconnect-pause-ms MS  the pause before each of those attempts\n";
}

// Sharing the viewer's parser keeps the command line and the window accepting the same addresses.
// The error text for --direct and --last describes that rule in words and has to follow it.
std::optional<HostPort> ParseHostPort(std::string_view text) {
  // The window's rule for a direct address.
  auto address = viewer::ParseDirectAddress(text);
  if (!address) return std::nullopt;
  return HostPort{address->host, address->port};
}

// An empty string means the serial number is acceptable, so callers test for text, not for truth.
std::string SerialNumberError(std::string_view sn) {
  switch (viewer::CheckSerialNumber(sn)) {
    case viewer::SerialFault::kNone:
      return "";
    case viewer::SerialFault::kEmpty:
      return "--sn needs a serial number";
    case viewer::SerialFault::kTooLong:
      return "--sn: a serial number has at most " + std::to_string(viewer::kMaxSerialLength) + " characters";
    case viewer::SerialFault::kNotVisible:
      return "--sn: a serial number has only visible ASCII characters other than '/' (no spaces or control characters)";
  }
  // Reached only by a fault value without a case above; such a number is refused rather than let
  // through.
  return "--sn needs a serial number";
}

// The result carries an error, the help flag or the options. The options are stored only at the
// very end, so a refused command line never hands back half-filled ones.
ParseResult ParseLoginArgs(const std::vector<std::string>& args) {
  ParseResult result;
  LoginOptions options;
  auto refuse = [&](const std::string& why) {
    result.error = why;
    return result;
  };
  // Channel 0 and frequency 0 are valid input, so the values cannot show whether the options were
  // given; these flags do.
  bool haveChannel = false, haveFreq = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i only when another argument follows. At the end of the list it returns nullopt, which
    // each branch reports in its own words.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // The condition tests whether the parser recognised the argument, not whether it succeeded: an
    // empty string is also a match and must end the chain, or the argument would be reported as
    // unknown.
    if (auto searchError = ParseSearchArg(args, i, options.search)) {
      if (!searchError->empty()) return refuse(*searchError);
    } else if (auto cloudError = ParseCloudArg(args, i, options.cloud)) {
      if (!cloudError->empty()) return refuse(*cloudError);
    } else if (arg == "--player-type") {
      auto v = value();
      // The text has to fit the fixed field in Login_Pm together with its terminating zero, hence
      // >= and not >. With the 32 bytes the message implies, 31 characters pass and 32 do not.
      if (!v || v->empty() || v->size() >= sizeof(Login_Pm::PlayerType)) {
        return refuse("--player-type needs a text of 1..31 characters");
      }
      options.playerType = *v;
    } else if (arg == "-h" || arg == "--help") {
      // Help ends the walk at once: later arguments are not looked at and required ones are not
      // missed, but a bad argument before it has already been refused.
      result.help = true;
      return result;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--password-stdin") {
      options.passwordStdin = true;
    } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
      // Command lines can be seen by other users in the process list. The branch of its own also
      // matters for the message: the one for unknown arguments would print the text after
      // "--password=" back to the terminal.
      return refuse("the password is never taken from the command line: use --password-stdin");
    } else if (arg == "--sn") {
      auto v = value();
      if (!v) return refuse("--sn needs a serial number");
      if (auto error = SerialNumberError(*v); !error.empty()) return refuse(error);
      options.sn = *v;
    } else if (arg == "--direct" || arg == "--last") {
      auto v = value();
      // A missing value and a malformed one both end up as nullopt and share one message.
      auto hp = v ? ParseHostPort(*v) : std::nullopt;
      if (!hp) return refuse(arg + " needs HOST:PORT with a dotted IPv4 host and a port 1..65535");
      (arg == "--direct" ? options.direct : options.last) = *hp;
    } else if (arg == "--dir") {
      auto v = value();
      if (!v || v->empty()) return refuse("--dir needs a directory");
      options.dir = *v;
    } else if (arg == "--http-port") {
      auto v = value();
      auto n = v ? SmallNumber(*v, 0, 65535) : std::nullopt;
      if (!n) return refuse("--http-port needs a port 0..65535");
      options.httpPort = static_cast<std::uint16_t>(*n);
    } else if (arg == "--av-timeout-ms") {
      auto v = value();
      auto n = v ? SmallNumber(*v, 10, 3600000) : std::nullopt;
      if (!n) return refuse("--av-timeout-ms needs milliseconds 10..3600000");
      options.avTimeoutMs = *n;
    } else if (arg == "--remind-timeout-ms") {
      auto v = value();
      auto n = v ? SmallNumber(*v, 10, 3600000) : std::nullopt;
      if (!n) return refuse("--remind-timeout-ms needs milliseconds 10..3600000");
      options.remindTimeoutMs = *n;
    } else if (arg == "--reconnect") {
      options.reconnect = true;
    } else if (arg == "--reconnect-pause-ms") {
      auto v = value();
      auto n = v ? SmallNumber(*v, 1, 600000) : std::nullopt;
      if (!n) return refuse("--reconnect-pause-ms needs milliseconds 1..600000");
      options.reconnectPauseMs = *n;
    } else if (arg == "--quality" || arg == "--source") {
      auto v = value();
      auto n = v ? SmallNumber(*v, 0, 2) : std::nullopt;
      if (!n) return refuse(arg + " needs 0, 1 or 2");
      (arg == "--quality" ? options.quality : options.source) = *n;
    } else if (arg == "--channel" || arg == "--freq") {
      auto v = value();
      auto n = v ? SmallNumber(*v, 0, 0x7FFFFFFF) : std::nullopt;
      if (!n) return refuse(arg + " needs a number");
      if (arg == "--channel") {
        options.channel = *n;
        haveChannel = true;
      } else {
        options.freq = *n;
        haveFreq = true;
      }
    } else {
      return refuse("unknown argument: " + arg);
    }
  }
  // These checks come after the loop so that the order of the options on the command line makes no
  // difference.
  if (options.sn.empty()) return refuse("--sn is required");
  if (!options.passwordStdin) return refuse("--password-stdin is required");
  if (options.direct && options.last) return refuse("--direct and --last exclude each other");
  // True when exactly one of the two was given; both or neither is fine.
  if (haveChannel != haveFreq) return refuse("--channel and --freq go together");
  // The box family may come from --player-type or from --sn, so it is known only now. If the
  // serial number matches no row, the two checks are skipped and the options are returned all the
  // same.
  if (auto player = PlayerFor(options)) {
    // The S-box boxes keep their S-boxes where the others keep their CMS names.
    if (player->type == kPlayerVesk && !options.cloud.cms.empty())
      return refuse("--cms is for boxes other than S-box boxes");
    if (player->type != kPlayerVesk && !options.cloud.sboxes.empty()) return refuse("--sbox is for S-box boxes only");
  }
  result.options = options;
  return result;
}

std::optional<PlayerChoice> PlayerForSerial(std::string_view sn) {
  // The window's own table.
  auto row = viewer::PlayerTypeForSerial(sn);
  if (!row) return std::nullopt;
  return PlayerChoice{row->type, row->playerType};
}

std::optional<PlayerChoice> PlayerFor(const LoginOptions& options) {
  // A given --player-type overrides the serial number's family. That path always yields a choice,
  // even for an unfamiliar text, so only the serial number path can come back empty.
  if (options.playerType.empty()) return PlayerForSerial(options.sn);
  // c_str() points into options. A choice that holds the bare pointer is good only while options
  // is alive and unchanged.
  return PlayerChoice{CQD_Net_Manager::PlayerTypeOf(options.playerType), options.playerType.c_str()};
}

Login_Pm MakeLoginPm(const LoginOptions& options, std::string_view password, const PlayerChoice& player,
                     std::string_view dir) {
  viewer::LoginRecordInputs in;
  in.player = {player.type, player.playerType};
  in.sn = options.sn;
  in.password = password;
  in.lastSource = options.source;
  in.lastFrequency = options.freq;
  in.lastChannel = options.channel;
  // The S-box boxes: the S-box addresses of the store's spare list (none remembered
  // unless given); the others: the CMS names.
  std::tie(in.cmsMain, in.cmsSecond) = player.type == kPlayerVesk
                                           ? Pair(options.cloud.sboxes, kDefaultAddress, kDefaultAddress)
                                           : Pair(options.cloud.cms, kDefaultCmsMainName, kDefaultCmsSecondName);
  // Without --p2p-server this is the built-in pair of names, even when --cms names other servers.
  std::tie(in.p2pMain, in.p2pSecond) = Pair(options.cloud.p2pServers, kDefaultCmsMainName, kDefaultCmsSecondName);
  in.dir = dir;
  // The flag is needed besides the address, because userIp is filled with a default when --direct
  // is absent.
  in.direct = options.direct.has_value();
  // ParseLoginArgs lets through at most one of --direct and --last, so at least one of the two
  // address and port pairs here holds the defaults.
  in.userIp = options.direct ? options.direct->host : kDefaultAddress;
  in.userPort = options.direct ? options.direct->port : kDefaultPort;
  in.lastIp = options.last ? options.last->host : kDefaultAddress;
  in.lastPort = options.last ? options.last->port : kDefaultPort;
  Login_Pm pm;
  FillLoginRecord(pm, in);
  return pm;
}

// Starts from the default settings and overrides only what was given, so a plain login runs with
// the built-in ports, waits and pauses.
CQD_Net_Manager::Settings ManagerSettings(const LoginOptions& options) {
  CQD_Net_Manager::Settings settings;
  settings.httpPort = options.httpPort;
  settings.p2p = SearchSettings(options.search);

  const CloudOptions& cloud = options.cloud;
  if (!cloud.dynServer.empty()) settings.dynamicServerName = cloud.dynServer;
  utility::CloudSettings& c = settings.cloud;
  // A given port replaces the whole default range: --cms-port 2500 gives {2500, 1}, a single port,
  // where the usage text lists 2408-2411. The two lines below do the same for their kinds.
  if (cloud.cmsPort) c.cmsPorts = {*cloud.cmsPort, 1};
  if (cloud.dirPort) c.directoryPorts = {*cloud.dirPort, 1};
  if (cloud.p2pPort) c.relayPorts = {*cloud.p2pPort, 1};
  if (cloud.sboxPort) c.sboxPort = *cloud.sboxPort;
  if (cloud.waitMs) {
    // The option is in milliseconds and Micros counts microseconds: 250 becomes 250000.
    const utility::Micros w{static_cast<std::int64_t>(*cloud.waitMs) * 1000};
    // The same wait goes into ten places. If waits gains an entry this list has to grow with it,
    // or the new entry will not follow --cloud-wait-ms.
    c.waits = {w, w, w, w, w, w, w, w, w, w};
  }
  if (cloud.pauseMs) {
    const int p = *cloud.pauseMs;
    // One number sets all six pauses, whose defaults differ from each other.
    c.retryPauseMs = c.createLinkPauseMs = c.ackPauseMs = c.directoryAdoptPauseMs = c.sboxWaitPauseMs =
        c.sboxNoWaitPauseMs = p;
  }
  std::vector<std::string> servers = {settings.dynamicServerName};
  for (const auto* list : {&cloud.cms, &cloud.p2pServers, &cloud.sboxes})
    servers.insert(servers.end(), list->begin(), list->end());
  // (The built-in CMS names lie under .invalid.)
  if (std::all_of(servers.begin(), servers.end(), StaysLocal)) {
    // Nothing but this machine to talk to: loopback, and ports the system picks, so that
    // several runs can ask at once.
    c.localAddress = "127.0.0.1";
    c.drawLocalPort = false;
  }
  viewer::SetAvSilenceLimit(settings.avlive, options.avTimeoutMs);
  return settings;
}

bool EndsTheSession(int code) {
  // A code without a rule gives a null pointer and counts as not ending the session.
  const viewer::NetCodeRule* rule = viewer::NetCodeRuleFor(code);
  return rule != nullptr && rule->endsSession;
}

}  // namespace cli
