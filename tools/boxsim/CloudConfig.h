#pragma once
// Settings of the simulated cloud servers: which kinds run (CMS, dynamic directory,
// relay servers, S-boxes, relay lookup servers), on which loopback addresses and port,
// and how each server answers. Every setting is a scenario key and a command-line
// option of the same name; the answer settings may also change at run time
// ("cloud KEY VALUE" on stdin).
//
// Answers follow scripts: a comma-separated list of steps, one per request of that
// kind to that server, the last step repeating ("silent,silent,accept"). A value may
// be given for one server only by putting its address first ("127.0.0.2=silent").
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boxsim {

// The server kinds: cms, dir, relay, sbox, lookup.
const std::vector<std::string>& CloudKinds();

struct CloudConfig {
  std::set<std::string> enabled;
  std::map<std::string, int> ports = {{"cms", 2408}, {"dir", 3309}, {"relay", 1339}, {"sbox", 80}, {"lookup", 1128}};
  std::map<std::string, int> portCounts;                    // kind -> ports from the first (default 1)
  std::map<std::string, std::vector<std::string>> servers;  // kind -> addresses (default 127.0.0.1)
  // Answer settings: key -> server address ("" for every server) -> value.
  std::map<std::string, std::map<std::string, std::string>> values;
  std::vector<std::pair<std::string, std::string>> relayEntries;  // further names a relay knows -> address
  std::string sboxPassword;  // the login password the S-boxes hand out; empty: the box's
};

// True for a key CloudConfig takes.
bool IsCloudSetting(std::string_view key);
// Applies one cloud setting. runtime: only the answer settings (and relay-entry) may
// change. False with a reason.
bool ApplyCloudSetting(CloudConfig& config, std::string_view key, std::string_view value, bool fromCommandLine,
                       bool runtime, std::string* error);
// Fills the defaults and checks the whole (loopback addresses unless allowed).
bool FinalizeCloudConfig(CloudConfig& config, bool allowNonLoopback, std::string* error);
// The value of an answer setting for one server: its own, else the one for every server,
// else empty.
std::string CloudValue(const CloudConfig& config, const std::string& key, const std::string& server);
// The steps of a script value.
std::vector<std::string> ScriptSteps(std::string_view value);
// The words of a control line, split at blanks and tabs.
std::vector<std::string> ControlWords(const std::string& line);
std::string CloudUsageText();

}  // namespace boxsim
