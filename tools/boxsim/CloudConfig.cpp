/*
 * Turns key and value texts into a CloudConfig and reads them back. A table describes the
 * per-server answer settings; ApplyCloudSetting checks each of those values against its table row
 * and stores it as text, while passwords, enabled kinds, ports and server lists have their own
 * branches. FinalizeCloudConfig comes after the settings, because it fills in default servers and
 * tests ports, counts and addresses against each other. CloudValue then resolves a setting for one
 * server, and ScriptSteps cuts a stored script into its steps.
 */
#include "tools/boxsim/CloudConfig.h"

#include <arpa/inet.h>

#include <algorithm>

#include "Platform/Numbers.h"

namespace boxsim {
namespace {

// Selects the branch of CheckValue that judges a value. It affects checking only: an accepted
// value is stored as text whatever its type, so readers parse it again.
enum class Type { Script, Triple, Pair, Int, Text, IntList, Choice };

// One row of the settings table. The fallback is handed out by CloudValue without passing
// CheckValue, so a new row must bring a default that is valid for its own type.
struct KeySpec {
  std::string key;
  Type type;
  std::vector<std::string> words;  // script steps or choices
  size_t maxLen = 0;               // texts
  std::string fallback;            // default (empty: derived by the servers)
};

// Built on the first call and never changed afterwards, which keeps the row pointers returned by
// FindSpec valid for the life of the program.
const std::vector<KeySpec>& Specs() {
  static const std::vector<KeySpec> specs = {
      {"cms-login",
       Type::Script,
       {"accept", "password", "unregistered", "moved", "user-type", "no-relay", "expired", "silent", "bad-head",
        "bad-type", "zero-type"},
       0,
       "accept"},
      {"cms-ack",
       Type::Script,
       {"accept", "accept-c", "received", "no-relay", "silent", "bad-head", "bad-type", "zero-type"},
       0,
       "accept"},
      {"cms-password",
       Type::Script,
       {"changed", "failed", "moved", "password", "unregistered", "user-type", "silent", "bad-head", "bad-type",
        "zero-type"},
       0,
       "changed"},
      {"cms-notify", Type::Script, {"ok", "silent", "bad-head", "bad-type", "zero-type"}, 0, "ok"},
      {"dir-lookup",
       Type::Script,
       {"found", "unregistered", "silent", "bad-head", "bad-type", "zero-type"},
       0,
       "found"},
      {"relay-attest",
       Type::Script,
       {"found", "not-found", "off", "no-free", "empty-name", "silent", "bad-head", "bad-type", "zero-type"},
       0,
       "found"},
      {"relay-alloc",
       Type::Script,
       {"found", "not-found", "off", "no-free", "empty-name", "silent", "bad-head", "bad-type", "zero-type"},
       0,
       "found"},
      {"relay-report", Type::Script, {"ok", "silent", "bad-head", "bad-type", "zero-type"}, 0, "ok"},
      {"sbox-info", Type::Script, {"ok", "refuse", "wait", "silent", "bad-head", "bad-type", "zero-check"}, 0, "ok"},
      {"sbox-report", Type::Script, {"ok", "silent", "bad-head", "bad-type"}, 0, "ok"},
      {"lookup-query",
       Type::Script,
       {"found", "wait", "offline", "unknown", "wait-offline", "wait-unknown", "other-sn", "silent"},
       0,
       "found"},
      {"cms-attest", Type::Triple, {}, 0, ""},
      {"cms-alloc", Type::Triple, {}, 0, ""},
      {"cms-ack-attest", Type::Triple, {}, 0, ""},
      {"cms-ack-alloc", Type::Triple, {}, 0, ""},
      {"cms-relay-kind", Type::Int, {}, 0, "0xDD8B31"},
      {"cms-moved-to", Type::Pair, {}, 0, ""},
      {"dir-cms", Type::Pair, {}, 0, ""},
      {"relay-device", Type::Text, {}, 12, ""},
      {"relay-kind", Type::Int, {}, 0, "0"},
      {"box-ip", Type::Text, {}, 19, ""},
      {"box-port", Type::Int, {}, 0, "0"},
      {"sbox-label", Type::Text, {}, 16, "zarnex-label"},
      {"sbox-tuner", Type::Int, {}, 0, "1"},
      {"sbox-channels", Type::IntList, {}, 0, ""},
      {"lookup-delay-ms", Type::Int, {}, 0, "100"},
      {"lookup-address-from", Type::Choice, {"relay", "peer"}, 0, "relay"},
      {"lookup-address-kind", Type::Int, {}, 0, "2"},
  };
  return specs;
}

const KeySpec* FindSpec(std::string_view key) {
  for (const auto& s : Specs()) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

// Accepts decimal or hex from the lowest signed 32-bit value to the highest unsigned one, so both
// -1 and 0xFFFFFFFF pass. Callers needing a narrower range, such as ports, test it themselves. On
// failure *out keeps its old value.
bool ParseNumber(std::string_view text, long long* out) {
  const std::optional<long long> value =
      Platform::ParseNumber(text, -2147483648LL, 0xFFFFFFFFLL, Platform::NumberForm::DecimalOrHex);
  if (value) *out = *value;
  return value.has_value();
}

// Keeps empty parts: "a,,b" gives "a", "", "b", and an empty text gives one empty part. The result
// therefore has at least one element, and a stray comma shows up as an extra part that the checks
// can count or reject.
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// The copy into a std::string supplies the terminating NUL that inet_pton needs and a string_view
// does not promise.
bool IsIpv4(std::string_view text) {
  in_addr a{};
  return inet_pton(AF_INET, std::string(text).c_str(), &a) == 1;
}

// Tests the top byte in host order, so the whole 127.x.x.x block counts, not just its first
// address. That leaves room for several servers of one kind on a single machine.
bool IsLoopback(std::string_view text) {
  in_addr a{};
  return inet_pton(AF_INET, std::string(text).c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Judges a value after any server prefix has been cut off. On failure *error gets the key and the
// reason; on success it is left alone.
bool CheckValue(const KeySpec& keyDef, std::string_view value, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = keyDef.key + ": " + why;
    return false;
  };
  long long n = 0;
  switch (keyDef.type) {
    case Type::Script: {
      for (const auto& step : Split(value, ',')) {
        // A step may be a listed word or any number, so "silent,accept,3" passes for cms-login.
        // The parsed number is dropped, since only its validity matters here.
        if (std::find(keyDef.words.begin(), keyDef.words.end(), step) == keyDef.words.end() && !ParseNumber(step, &n)) {
          std::string list;
          for (const auto& w : keyDef.words) list += (list.empty() ? "" : " ") + w;
          return fail("'" + step + "' is not a step (" + list.append(", or a code)"));
        }
      }
      return true;
    }
    case Type::Triple: {
      auto p = Split(value, ',');
      // Only the number of parts and their lengths are checked. The address parts need not be
      // valid IPv4, so a script can hand out odd ones.
      if (p.size() != 3 || p[0].size() > 24 || p[1].size() > 20 || p[2].size() > 20) {
        return fail("NAME,ADDRESS,ADDRESS2 (24, 20 and 20 characters at most)");
      }
      return true;
    }
    case Type::Pair: {
      auto p = Split(value, ',');
      if (p.size() != 2 || p[0].size() > 20 || p[1].size() > 20) return fail("ADDRESS,ADDRESS2 (20 characters each)");
      return true;
    }
    case Type::Int:
      return ParseNumber(value, &n) ? true : fail("not a number");
    case Type::Text:
      return value.size() <= keyDef.maxLen ? true : fail("at most " + std::to_string(keyDef.maxLen) + " characters");
    case Type::IntList: {
      auto p = Split(value, ',');
      if (p.size() > 256) return fail("at most 256 entries");
      for (const auto& e : p) {
        if (!ParseNumber(e, &n)) return fail("a comma-separated list of numbers");
      }
      return true;
    }
    case Type::Choice:
      // The message names the choices of the one Choice row in the table; another such row would
      // need its own text.
      return std::find(keyDef.words.begin(), keyDef.words.end(), value) != keyDef.words.end() ? true
                                                                                              : fail("relay or peer");
  }
  // Every enumerator returns inside the switch, so this line only gives the function a result on
  // all formal paths.
  return true;
}

}  // namespace

const std::vector<std::string>& CloudKinds() {
  static const std::vector<std::string> kinds = {"cms", "dir", "relay", "sbox", "lookup"};
  return kinds;
}

// Must accept the same keys as ApplyCloudSetting: a key handled there but absent here would not be
// recognised as a cloud setting.
bool IsCloudSetting(std::string_view key) {
  if (key == "cloud" || key == "relay-entry" || key == "sbox-password" || FindSpec(key)) return true;
  for (const auto& kind : CloudKinds()) {
    if (key == kind + "-port" || key == kind + "-port-count" || key == kind + "-servers") return true;
  }
  return false;
}

// The order of the branches decides what may change while the servers run: table settings and
// relay-entry come before the runtime test, everything after it is fixed at start. An unknown key
// at run time therefore gets the "cannot change" message.
bool ApplyCloudSetting(CloudConfig& c, std::string_view key, std::string_view value, bool fromCommandLine, bool runtime,
                       std::string* error) {
  std::string k(key);
  long long n = 0;
  if (const KeySpec* keyDef = FindSpec(key)) {
    std::string server;
    std::string_view v = value;
    // A value may begin with a server's IPv4 address and '=', which limits it to that server. If
    // the text before the first '=' is no IPv4 address, the whole value is kept, so a label such
    // as "a=b" survives intact.
    if (size_t eq = value.find('='); eq != std::string_view::npos && IsIpv4(value.substr(0, eq))) {
      server = std::string(value.substr(0, eq));
      v = value.substr(eq + 1);
    }
    if (!CheckValue(*keyDef, v, error)) return false;
    // The last setting for the same key and server wins. Without a prefix the server name is
    // empty, which CloudValue treats as the entry for all servers.
    c.values[k][server] = std::string(v);
    return true;
  }
  if (k == "relay-entry") {
    size_t eq = value.find('=');
    // The npos test has to come first, because the length arithmetic relies on a real position.
    // For "r1=abc", eq is 2 and the address length is 6 - 2 - 1 = 3.
    if (eq == std::string_view::npos || eq == 0 || eq > 12 || value.size() - eq - 1 > 20) {
      *error = "relay-entry: NAME=ADDRESS (a name of 1 to 12 characters)";
      return false;
    }
    // Entries are appended, so repeating a name adds a second entry instead of replacing the
    // first.
    c.relayEntries.emplace_back(std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)));
    return true;
  }
  if (runtime) {
    *error = "'" + k + "' cannot change while the servers run";
    return false;
  }
  if (k == "sbox-password") {
    // Refused before the value is looked at, and neither error message repeats the password.
    if (fromCommandLine) {
      *error = "a password never goes on the command line: put sbox-password in a scenario";
      return false;
    }
    if (value.size() > 16) {
      *error = "sbox-password: at most 16 characters";
      return false;
    }
    c.sboxPassword = std::string(value);
    return true;
  }
  if (k == "cloud") {
    // Adds to what is enabled (a JSON list gives one kind at a time); 0 or none clears.
    if (value == "0" || value == "none" || value.empty()) {
      c.enabled.clear();
      return true;
    }
    if (value == "1" || value == "all") {
      c.enabled.insert(CloudKinds().begin(), CloudKinds().end());
      return true;
    }
    for (const auto& kind : Split(value, ',')) {
      if (std::find(CloudKinds().begin(), CloudKinds().end(), kind) == CloudKinds().end()) {
        *error = "cloud: all, or a list of cms dir relay sbox lookup";
        return false;
      }
      c.enabled.insert(kind);
    }
    return true;
  }
  // These keys are built from the kind names, so a kind added to CloudKinds gets its port, count
  // and server keys here and in IsCloudSetting.
  for (const auto& kind : CloudKinds()) {
    if (k == kind + "-port") {
      if (!ParseNumber(value, &n) || n < 0 || n > 65535) {
        *error = k + ": a port from 0 to 65535";
        return false;
      }
      c.ports[kind] = static_cast<int>(n);
      return true;
    }
    if (k == kind + "-port-count") {
      if (!ParseNumber(value, &n) || n < 1 || n > 8) {
        *error = k + ": 1 to 8";
        return false;
      }
      c.portCounts[kind] = static_cast<int>(n);
      return true;
    }
    if (k == kind + "-servers") {
      auto list = Split(value, ',');
      // An empty value arrives as one empty part, which IsIpv4 rejects.
      if (list.empty() || list.size() > 8 || !std::all_of(list.begin(), list.end(), IsIpv4)) {
        *error = k + ": 1 to 8 IPv4 addresses";
        return false;
      }
      c.servers[kind] = list;
      return true;
    }
  }
  *error = "unknown setting '" + k + "'";
  return false;
}

// Also modifies the config: a kind without servers gets the loopback address, whether or not that
// kind is enabled. All kinds are checked, and the first failure ends the pass with the reason in
// *error.
bool FinalizeCloudConfig(CloudConfig& c, bool allowNonLoopback, std::string* error) {
  for (const auto& kind : CloudKinds()) {
    auto& list = c.servers[kind];
    if (list.empty()) list.push_back("127.0.0.1");
    // Sorting puts equal addresses side by side for adjacent_find; it works on a copy so that the
    // configured server order is kept.
    std::vector<std::string> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      *error = kind + "-servers: an address twice";
      return false;
    }
    if (!allowNonLoopback && !std::all_of(list.begin(), list.end(), IsLoopback)) {
      *error = kind + "-servers: loopback addresses only (give --allow-non-loopback to use others)";
      return false;
    }
    int count = c.portCounts.count(kind) ? c.portCounts[kind] : 1;
    // Port 0 asks the system for an ephemeral port, which gives no known first port to count up
    // from.
    if (count > 1 && c.ports[kind] == 0) {
      *error = kind + "-port-count: needs a fixed ";
      *error += kind + "-port";
      return false;
    }
    // The last port is the first plus count - 1: 65528 with 8 ports ends exactly at 65535 and
    // passes, 65529 does not.
    if (c.ports[kind] + count - 1 > 65535) {
      *error = kind + "-port-count: runs past port 65535";
      return false;
    }
  }
  return true;
}

// Looks for the server's own value first, then the one for all servers, then the table default. A
// key outside the table with nothing stored gives an empty string.
std::string CloudValue(const CloudConfig& c, const std::string& key, const std::string& server) {
  auto it = c.values.find(key);
  if (it != c.values.end()) {
    if (auto own = it->second.find(server); own != it->second.end()) return own->second;
    if (auto all = it->second.find(""); all != it->second.end()) return all->second;
  }
  const KeySpec* keyDef = FindSpec(key);
  return keyDef ? keyDef->fallback : std::string();
}

std::vector<std::string> ScriptSteps(std::string_view value) { return Split(value, ','); }

// Unlike Split, treats a run of spaces or tabs as one separator and yields no empty words. There
// is no quoting, so a word cannot contain a space.
std::vector<std::string> ControlWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Written by hand and not derived from Specs(), so a setting added to the table must be added here
// too.
std::string CloudUsageText() {
  return R"(Cloud servers (off unless --cloud names them; see tools/boxsim/README.md):
  --cloud all|cms,dir,relay,sbox,lookup   which servers run
  --cms-port N --dir-port N --relay-port N --sbox-port N --lookup-port N
                            (0 = ephemeral; 2408 3309 1339 80 1128)
  --KIND-port-count N       listen on N ports from the first   --KIND-servers A,B,...
  --cms-login S --cms-ack S --cms-password S --cms-notify S --dir-lookup S
  --relay-attest S --relay-alloc S --relay-report S --sbox-info S --sbox-report S
  --lookup-query S          answer scripts: steps separated by commas, [ADDR=] for one server
  --cms-attest N,IP,IP2 --cms-alloc N,IP,IP2 --cms-ack-attest --cms-ack-alloc --cms-relay-kind K
  --cms-moved-to IP,IP2 --dir-cms IP,IP2 --relay-device NAME --relay-kind K --relay-entry NAME=IP
  --box-ip IP --box-port N --sbox-label TEXT --sbox-tuner N --sbox-channels A,B,...
  --lookup-delay-ms N --lookup-address-from relay|peer --lookup-address-kind N
)";
}

}  // namespace boxsim
