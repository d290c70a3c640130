#include "tools/boxsim/BoxConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Files.h"
#include "Platform/Numbers.h"

namespace boxsim {
namespace {

// Underscores become dashes before the plurals are folded, so "channel_defs" turns into
// "channel-defs" and then "channel-def". A key that is already normal passes through unchanged;
// that matters because LoadScenario normalizes JSON keys and ApplySetting normalizes them again.
std::string Normalize(std::string_view key) {
  std::string k(key);
  std::replace(k.begin(), k.end(), '_', '-');
  if (k == "tasks") return "task";
  if (k == "disks") return "disk";
  if (k == "faults") return "fault";
  if (k == "results") return "result";
  if (k == "channel-defs") return "channel-def";
  return k;
}

bool ParseInt(std::string_view text, long long lo, long long hi, long long* out) {
  const std::optional<long long> value = Platform::ParseNumber(text, lo, hi, Platform::NumberForm::DecimalOrHex);
  if (value) *out = *value;
  return value.has_value();
}

// Matches lower-case words exactly, so "True" is refused. *out keeps its value on failure.
bool ParseBool(std::string_view text, bool* out) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") {
    *out = true;
  } else if (text == "0" || text == "false" || text == "no" || text == "off") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// Keeps empty fields, so callers can count on positions: "a,,b" gives three parts, "a," gives two
// and an empty text gives one empty part. The parts are copies and do not depend on the lifetime
// of the text.
std::vector<std::string> SplitList(std::string_view text, char sep) {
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

// Splits "NAME=VALUE" at the first '='.
bool SplitPair(std::string_view text, std::string* name, std::string* value) {
  // An empty name is refused but an empty value is not. Later '=' signs stay in the value, which
  // lets a scenario line "result=channel=5" be split here as a line and again as a result setting.
  size_t at = text.find('=');
  if (at == std::string_view::npos || at == 0) return false;
  *name = std::string(text.substr(0, at));
  *value = std::string(text.substr(at + 1));
  return true;
}

// The ranges match the casts below, so neither cast can cut a number short. The name is taken as
// it stands, even when empty; a comma in it would make a fourth part and fail the count.
bool ParseDisk(std::string_view text, DiskEntry* disk, std::string* error) {
  auto parts = SplitList(text, ',');
  long long id = 0;
  long long size = 0;
  if (parts.size() != 3 || !ParseInt(parts[0], 1, 255, &id) || !ParseInt(parts[2], 0, 0xFFFFFFFFLL, &size)) {
    *error = "disk needs ID,NAME,SIZE";
    return false;
  }
  *disk = DiskEntry{static_cast<std::uint8_t>(id), parts[1], static_cast<std::uint32_t>(size)};
  return true;
}

bool ParseChannelDef(std::string_view text, ChannelDef* def, std::string* error) {
  auto parts = SplitList(text, ',');
  long long number = 0;
  long long freq = 0;
  if (parts.size() < 2 || parts.size() > 3 || !ParseInt(parts[0], 0, 127, &number) ||
      !ParseInt(parts[1], 1, 0x7FFFFFFF, &freq)) {
    *error = "channel-def needs NUMBER,FREQUENCY[,NAME] with NUMBER 0..127";
    return false;
  }
  def->number = static_cast<int>(number);
  def->frequency = static_cast<std::uint32_t>(freq);
  // The default name uses the number's text as given: "7,522000" becomes "CH 7". A third part that
  // is present but empty counts as a name, so "7,522000," gives an empty one.
  def->name = parts.size() == 3 ? parts[2] : "CH " + parts[0];
  return true;
}

// Takes dotted IPv4 addresses only, not host names. The copy is there because inet_pton needs a
// null-terminated string, which a string_view does not promise.
bool IsValidIpv4(std::string_view text) {
  in_addr addr{};
  return inet_pton(AF_INET, std::string(text).c_str(), &addr) == 1;
}

bool ApplyJson(BoxConfig& config, const std::string& key, const nlohmann::json& value, std::string* error);

// Renders a JSON value as the text a command-line user would type. Floating-point numbers get six
// decimals, so 1.5 becomes "1.500000": fine for speed, but 25.0 becomes "25.000000", which
// ParseInt refuses. Null and nested values fall through to their JSON text.
std::string JsonScalar(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number()) return std::to_string(value.get<double>());
  return value.dump();
}

// Rebuilds the command-line form of an object and hands it to ApplySetting, so objects get the
// same checks as plain text. A comma inside a text member of a task, disk or channel-def shifts
// the field count and makes the entry fail.
bool ApplyJsonObjectEntry(BoxConfig& config, const std::string& key, const nlohmann::json& obj, std::string* error) {
  auto text = [&](const char* name, const char* fallback) {
    return obj.contains(name) ? JsonScalar(obj[name]) : std::string(fallback);
  };
  // Absent members get defaults, so an empty object yields ",,1,,4,2,0,0,0,1": ten fields that
  // ParseTaskCsv accepts, with empty start, end and file.
  if (key == "task") {
    std::string csv = text("start", "") + "," + text("end", "") + "," + text("disk", "1") + "," + text("file", "") +
                      "," + text("format", "4") + "," + text("source", "2") + "," + text("channel", "0") + "," +
                      text("frequency", "0") + "," + text("mark", "0") + "," + text("day_week", "1");
    return ApplySetting(config, key, csv, false, error);
  }
  if (key == "disk") {
    return ApplySetting(config, key, text("id", "1") + "," + text("name", "") + "," + text("size", "0"), false, error);
  }
  if (key == "channel-def") {
    // The number and frequency have no usable default: an absent one becomes an empty field, which
    // ParseInt refuses. The name is added only if present, so that ParseChannelDef can supply its
    // own.
    std::string csv = text("number", "") + "," + text("frequency", "");
    if (obj.contains("name")) csv += "," + JsonScalar(obj["name"]);
    return ApplySetting(config, key, csv, false, error);
  }
  // Objects of NAME: VALUE pairs: result, rtsp-status, signal.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!ApplySetting(config, key, it.key() + "=" + JsonScalar(it.value()), false, error)) return false;
  }
  return true;
}

// Arrays recurse item by item. Settings that append, such as disk or task, collect every item,
// while for a single-value setting the last item wins.
bool ApplyJson(BoxConfig& config, const std::string& key, const nlohmann::json& value, std::string* error) {
  if (value.is_array()) {
    // ir-tables replaces its whole list on each call, so applying the items one by one would leave
    // only the last name. They are joined into one comma-separated value instead.
    if (key == "ir-tables") {
      std::string list;
      for (const auto& item : value) list += (list.empty() ? "" : ",") + JsonScalar(item);
      return ApplySetting(config, key, list, false, error);
    }
    for (const auto& item : value) {
      if (!ApplyJson(config, key, item, error)) return false;
    }
    return true;
  }
  if (value.is_object()) return ApplyJsonObjectEntry(config, key, value, error);
  return ApplySetting(config, key, JsonScalar(value), false, error);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. A new fault has to be added here or CheckFault refuses it.
const std::vector<std::string>& KnownFaults() {
  static const std::vector<std::string> names = {"close-cmd",  "close-av",  "stall-cmd",    "stall-av",
                                                 "stall-rtsp", "bad-magic", "oversize-ext", "oversize-av",
                                                 "drip",       "refuse-av", "slow-av",      "no-login-reply"};
  return names;
}

// Checks the argument without converting or storing it: the Fault keeps its text, and an empty
// argument stays empty. A known name without a branch of its own reaches the last test and may
// carry no argument.
bool CheckFault(const Fault& f, std::string* error) {
  if (std::find(KnownFaults().begin(), KnownFaults().end(), f.name) == KnownFaults().end()) {
    *error = "unknown fault '" + f.name + "'";
    return false;
  }
  long long n = 0;
  if (f.name == "slow-av") {
    char* end = nullptr;
    // The "2" stands in for an omitted factor during this check only; f.arg is not changed.
    std::string arg = f.arg.empty() ? "2" : f.arg;
    double factor = std::strtod(arg.c_str(), &end);
    // Written as !(factor >= 1.0) so that NaN is refused too; factor < 1.0 would be false for NaN
    // and let it through. The *end test refuses trailing text such as "2x".
    if (end == arg.c_str() || *end != 0 || !(factor >= 1.0) || factor > 1000.0) {
      *error = "slow-av needs a FACTOR from 1 to 1000";
      return false;
    }
  } else if (f.name == "drip") {
    if (!f.arg.empty() && f.arg != "cmd" && f.arg != "av" && f.arg != "rtsp" && f.arg != "all") {
      *error = "drip takes cmd, av, rtsp or all";
      return false;
    }
  } else if (f.name == "close-cmd" || f.name == "close-av") {
    if (!f.arg.empty() && !ParseInt(f.arg, 0, 3600000, &n)) {
      *error = f.name + " takes a delay in ms";
      return false;
    }
  } else if (f.name == "oversize-ext") {
    if (!f.arg.empty() && !ParseInt(f.arg, 0, 0xFFFFFFFFLL, &n)) {
      *error = "oversize-ext takes an ext length";
      return false;
    }
  } else if (f.name == "oversize-av") {
    if (!f.arg.empty() && !ParseInt(f.arg, 33, 64 * 1024 * 1024, &n)) {
      *error = "oversize-av takes a frame size from 33 to 64 MiB";
      return false;
    }
  } else if (!f.arg.empty()) {
    *error = f.name + " takes no argument";
    return false;
  }
  return true;
}

// ApplySetting refuses a result for a name that is not in this list. Login is left out because
// login-result sets its answer.
const std::vector<std::string>& ResultCommandNames() {
  static const std::vector<std::string> names = {
      "frq-table", "channel",  "source",   "av-format",       "ir-key",     "ir-table",     "box-info",
      "dvbt",      "rec-info", "rec-add",  "rec-del",         "rec-modify", "rec-set-time", "rec-set-timezone",
      "keepalive", "logout",   "idr-time", "cancel-prerecord"};
  return names;
}

// The match is case-sensitive and no prefix begins another, so the order of the tests does not
// matter. FinalizeConfig calls this only while the model is still negative; an explicit 0 is kept.
int ModelFromSn(std::string_view sn) {
  if (sn.starts_with("qzV")) return 2;
  if (sn.starts_with("qzG")) return 3;
  if (sn.starts_with("qzK")) return 4;
  if (sn.starts_with("qzD")) return 5;
  if (sn.starts_with("ve")) return 6;
  return 0;
}

bool IsLoopbackText(std::string_view address) {
  in_addr addr{};
  if (inet_pton(AF_INET, std::string(address).c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

// Only splits; an unknown name or bad argument passes until CheckFault sees it. "drip=" and "drip"
// give the same Fault, both with an empty arg.
Fault ParseFault(std::string_view text) {
  Fault f;
  size_t at = text.find('=');
  // Without an '=', at is npos and substr takes the whole text.
  f.name = std::string(text.substr(0, at));
  if (at != std::string_view::npos) f.arg = std::string(text.substr(at + 1));
  return f;
}

// Needs exactly ten fields. Start, end and file are copied unchecked, so they may be empty. The
// entry is filled in a local and assigned at the end, which leaves *entry untouched on failure.
bool ParseTaskCsv(std::string_view text, RecordEntry* entry, std::string* error) {
  auto p = SplitList(text, ',');
  long long disk = 0, format = 0, source = 0, channel = 0, freq = 0, mark = 0, dayWeek = 0;
  // Each range equals the width of the matching cast below, so the casts lose nothing.
  if (p.size() != 10 || !ParseInt(p[2], 0, 255, &disk) || !ParseInt(p[4], 0, 255, &format) ||
      !ParseInt(p[5], 0, 255, &source) || !ParseInt(p[6], 0, 65535, &channel) ||
      !ParseInt(p[7], 0, 0xFFFFFFFFLL, &freq) || !ParseInt(p[8], 0, 255, &mark) || !ParseInt(p[9], 0, 255, &dayWeek)) {
    *error = "task needs start,end,disk,file,format,source,channel,frequency,mark,dayweek";
    return false;
  }
  RecordEntry e;
  e.startTime = p[0];
  e.endTime = p[1];
  e.diskId = static_cast<std::uint8_t>(disk);
  e.recordFile = p[3];
  e.videoFormat = static_cast<std::uint8_t>(format);
  e.videoSource = static_cast<std::uint8_t>(source);
  e.channel = static_cast<std::uint16_t>(channel);
  e.frequency = static_cast<std::uint32_t>(freq);
  e.mark = static_cast<std::uint8_t>(mark);
  e.dayWeek = static_cast<std::uint8_t>(dayWeek);
  *entry = e;
  return true;
}

// Compares the normalized key with each setting in turn. Single values and map entries are
// overwritten when a key repeats, while channel-def, disk, task and fault append, so entries from
// a scenario and from the command line add up.
bool ApplySetting(BoxConfig& c, std::string_view rawKey, std::string_view value, bool fromCommandLine,
                  std::string* error) {
  std::string key = Normalize(rawKey);
  long long n = 0;
  bool b = false;
  // Parses the value within lo..hi and stores it only on success. The cast to int is lossless as
  // long as callers keep both bounds inside int, as the ones below do.
  auto intIn = [&](long long lo, long long hi, int* out) {
    if (!ParseInt(value, lo, hi, &n)) {
      *error = key + ": '" + std::string(value) + "' is not a number from " + std::to_string(lo) + " to " +
               std::to_string(hi);
      return false;
    }
    *out = static_cast<int>(n);
    return true;
  };
  auto boolIn = [&](bool* out) {
    if (!ParseBool(value, &b)) {
      *error = key + ": '" + std::string(value) + "' is not 0/1";
      return false;
    }
    *out = b;
    return true;
  };
  std::string name, rest;

  if (key == "bind") {
    // Only the address format is checked here. Whether a non-loopback address is acceptable
    // depends on allow-non-loopback, which may be applied later, so FinalizeConfig decides that.
    if (!IsValidIpv4(value)) {
      *error = "bind: not an IPv4 address";
      return false;
    }
    c.bindAddress = std::string(value);
    return true;
  }
  if (key == "allow-non-loopback") {
    // Refused in scenarios so that loading a file cannot by itself make the box listen beyond
    // loopback; whoever starts the program has to ask for it.
    if (!fromCommandLine) {
      *error = "allow-non-loopback is accepted on the command line only";
      return false;
    }
    return boolIn(&c.allowNonLoopback);
  }
  if (key == "rtsp-port") return intIn(0, 65535, &c.rtspPort);
  if (key == "cmd-port") return intIn(0, 65535, &c.cmdPort);
  if (key == "av-port") return intIn(0, 65535, &c.avPort);
  if (key == "lan-port") return intIn(0, 65535, &c.lanPort);
  if (key == "lan-reply-port") return intIn(0, 65535, &c.lanReplyPort);
  if (key == "advertised-ip") {
    if (!IsValidIpv4(value)) {
      *error = "advertised-ip: not an IPv4 address";
      return false;
    }
    c.advertisedIp = std::string(value);
    return true;
  }
  if (key == "control-socket") {
    c.controlSocket = std::string(value);
    return true;
  }
  if (key == "exit-on-eof") return boolIn(&c.exitOnEof);
  if (key == "sn") {
    if (value.empty() || value.size() > 15) {
      *error = "sn: 1 to 15 characters";
      return false;
    }
    c.sn = std::string(value);
    return true;
  }
  if (key == "password") {
    // Command-line arguments can show up in process listings, so a password there has to come
    // through password-file. A scenario may use either key.
    if (fromCommandLine) {
      *error = "a password never goes on the command line: use --password-file FILE";
      return false;
    }
    if (value.size() > 32) {
      *error = "password: at most 32 characters";
      return false;
    }
    c.password = std::string(value);
    return true;
  }
  if (key == "password-file") {
    auto text = Platform::ReadFileText(std::filesystem::path(std::string(value)));
    if (!text) {
      *error = "password-file: cannot read " + std::string(value);
      return false;
    }
    // Takes the first line without its line ending; if there is none, find_first_of gives npos and
    // the whole text is used. Blanks count as part of the password.
    std::string pw = text->substr(0, text->find_first_of("\r\n"));
    if (pw.size() > 32) {
      *error = "password-file: the password has more than 32 characters";
      return false;
    }
    c.password = pw;
    return true;
  }
  if (key == "model") return intIn(-1, 6, &c.model);
  if (key == "box-name") {
    c.boxName = std::string(value);
    return true;
  }
  if (key == "mac") {
    c.mac = std::string(value);
    return true;
  }
  if (key == "http-port") return intIn(0, 65535, &c.httpPort);
  if (key == "firmware") {
    // The length must stay strictly below the size constant; a text of exactly that size is
    // refused.
    if (value.size() >= kBoxInfoVersionSize) {
      *error = "firmware: at most 79 characters";
      return false;
    }
    c.firmware = std::string(value);
    return true;
  }
  if (key == "login-result") {
    // Kept as text rather than a number because "none" is one of the choices.
    static const std::vector<std::string> ok = {"200", "201", "202", "205", "206", "207", "208", "none"};
    if (std::find(ok.begin(), ok.end(), value) == ok.end()) {
      *error = "login-result: one of 200 201 202 205 206 207 208 none";
      return false;
    }
    c.loginResult = std::string(value);
    return true;
  }
  if (key == "user-mask") return intIn(0, 255, &c.userMask);
  if (key == "strict-mask") return boolIn(&c.strictMask);
  if (key == "busy-recordings1") return intIn(0, 0x7FFFFFFF, &c.busyRecordings1);
  if (key == "busy-recordings2") return intIn(0, 0x7FFFFFFF, &c.busyRecordings2);
  if (key == "pre-recordings") return intIn(0, 0x7FFFFFFF, &c.preRecordings);
  if (key == "keepalive-timeout-ms") return intIn(0, 3600000, &c.keepaliveTimeoutMs);
  if (key == "fps") {
    // Compared as text, so "030" or "30.0" is refused, including a JSON 30.0, which arrives as
    // "30.000000".
    if (value != "25" && value != "30") {
      *error = "fps: 25 or 30";
      return false;
    }
    c.fps = value == "25" ? 25 : 30;
    return true;
  }
  if (key == "speed") {
    std::string text(value);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The negated comparison also refuses NaN, and the end checks refuse empty text and trailing
    // characters.
    if (end == text.c_str() || *end != 0 || !(v >= 0.01) || v > 1000.0) {
      *error = "speed: a factor from 0.01 to 1000";
      return false;
    }
    c.speed = v;
    return true;
  }
  if (key == "media-dir") {
    c.mediaDir = std::string(value);
    return true;
  }
  if (key == "format-code") return intIn(-1, 9, &c.formatCode);
  // Matters only when no channel-def is given; FinalizeConfig then generates this many channels,
  // up to number 127.
  if (key == "channels") return intIn(1, 128, &c.channelCount);
  // Appends without a limit here; FinalizeConfig checks the total once all sources are in.
  if (key == "channel-def") {
    ChannelDef def;
    if (!ParseChannelDef(value, &def, error)) return false;
    c.channels.push_back(def);
    return true;
  }
  if (key == "start-channel") return intIn(-1, 127, &c.startChannel);
  if (key == "source") {
    // The length test comes first, so value[0] exists and a run of letters such as "ST" is not
    // accepted.
    if (value.size() != 1 || std::string_view("CSTD").find(value[0]) == std::string_view::npos) {
      *error = "source: one of C S T D";
      return false;
    }
    c.source = value[0];
    return true;
  }
  if (key == "signal") {
    // "T=0" stores false for 'T'. Letters that are not mentioned get no map entry, which counts as
    // signal present.
    if (!SplitPair(value, &name, &rest) || name.size() != 1 ||
        std::string_view("CSTD").find(name[0]) == std::string_view::npos || !ParseBool(rest, &b)) {
      *error = "signal: LETTER=0|1 with LETTER one of C S T D";
      return false;
    }
    c.signal[name[0]] = b;
    return true;
  }
  if (key == "source-result") {
    if (value != "ok" && value != "fail" && value != "refuse-rec" && value != "refuse-other") {
      *error = "source-result: ok, fail, refuse-rec or refuse-other";
      return false;
    }
    c.sourceResult = std::string(value);
    return true;
  }
  if (key == "channel-gap-ms") return intIn(0, 60000, &c.channelGapMs);
  if (key == "av-queue-limit") {
    // The target is a size_t and intIn writes an int, hence the local. The upper bound, 268435456,
    // fits an int.
    int v = 0;
    if (!intIn(65536, 256 * 1024 * 1024, &v)) return false;
    c.avQueueLimit = static_cast<std::size_t>(v);
    return true;
  }
  if (key == "result") {
    // "frq-table=219" stores 219 under "frq-table". The code is checked before the name, and
    // repeating a name replaces its earlier code.
    if (!SplitPair(value, &name, &rest) || !ParseInt(rest, 0, 0xFFFFFFFFLL, &n)) {
      *error = "result: NAME=CODE";
      return false;
    }
    if (std::find(ResultCommandNames().begin(), ResultCommandNames().end(), name) == ResultCommandNames().end()) {
      *error = "result: unknown command name '" + name + "'";
      return false;
    }
    c.results[name] = static_cast<std::uint32_t>(n);
    return true;
  }
  if (key == "disk") {
    DiskEntry d;
    if (!ParseDisk(value, &d, error)) return false;
    // Counts entries from all sources together, so a command-line disk can fail because the
    // scenario already filled the list.
    if (c.disks.size() >= kMaxDisks) {
      *error = "disk: at most 8 disks";
      return false;
    }
    c.disks.push_back(d);
    return true;
  }
  if (key == "task") {
    RecordEntry e;
    if (!ParseTaskCsv(value, &e, error)) return false;
    if (c.tasks.size() >= kMaxTasks) {
      *error = "task: at most 18 tasks";
      return false;
    }
    c.tasks.push_back(e);
    return true;
  }
  if (key == "time-zone") {
    c.timeZone = std::string(value);
    return true;
  }
  if (key == "time-zone-id") return intIn(0, 255, &c.timeZoneId);
  if (key == "server-name") {
    c.serverName = std::string(value);
    return true;
  }
  if (key == "ir-tables") {
    // Replaces the built-in names instead of adding to them. An empty value splits into one empty
    // name, which the check below refuses, so the list cannot be set to empty.
    c.irTables = SplitList(value, ',');
    if (c.irTables.size() > 10 || std::any_of(c.irTables.begin(), c.irTables.end(),
                                              [](const std::string& t) { return t.empty() || t.size() > 67; })) {
      *error = "ir-tables: 1 to 10 names of 1 to 67 characters";
      return false;
    }
    return true;
  }
  if (key == "ir-keys") return intIn(0, 127, &c.irKeys);
  if (key == "rtsp-tracks") return intIn(0, 2, &c.rtspTracks);
  if (key == "rtsp-ports-header") return boolIn(&c.rtspPortsHeader);
  if (key == "rtsp-label") {
    // The length is fixed: the default, "av_port_num=", has exactly 12 characters and a
    // replacement must have as many.
    if (value.size() != 12 || value.find_first_of("; \r\n") != std::string_view::npos) {
      *error = "rtsp-label: exactly 12 characters without ';' or blanks";
      return false;
    }
    c.rtspLabel = std::string(value);
    return true;
  }
  if (key == "rtsp-status") {
    // "SETUP=454" makes 454 the status stored for SETUP. Method names are case-sensitive, and a
    // repeated method replaces its earlier code.
    if (!SplitPair(value, &name, &rest) || !ParseInt(rest, 100, 999, &n) ||
        (name != "DESCRIBE" && name != "SETUP" && name != "PLAY")) {
      *error = "rtsp-status: DESCRIBE|SETUP|PLAY=CODE";
      return false;
    }
    c.rtspStatus[name] = static_cast<int>(n);
    return true;
  }
  if (key == "fault") {
    // Checked before it is stored, so c.faults gains only known names with acceptable arguments
    // from here.
    Fault f = ParseFault(value);
    if (!CheckFault(f, error)) return false;
    c.faults.push_back(f);
    return true;
  }
  if (key == "drip-us") return intIn(0, 1000000, &c.dripUs);
  if (key == "force-logout-close-ms") return intIn(0, 60000, &c.forceLogoutCloseMs);
  // Tried last, so a key handled above does not reach the cloud settings.
  if (IsCloudSetting(key)) return ApplyCloudSetting(c.cloud, key, value, fromCommandLine, false, error);
  *error = "unknown setting '" + key + "'";
  return false;
}

// Picks the format by content, not by file extension. Both formats apply their entries with
// fromCommandLine false, so keys reserved for the command line fail here.
bool LoadScenario(BoxConfig& config, const std::filesystem::path& path, std::string* error) {
  auto text = Platform::ReadFileText(path);
  if (!text) {
    *error = "scenario: cannot read " + path.string();
    return false;
  }
  // A first non-blank '{' means JSON. An empty or all-blank file takes the key=value path and
  // loads successfully with no settings.
  size_t first = text->find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (*text)[first] == '{') {
    // The false turns parse exceptions off; a syntax error shows up as a discarded value instead.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
      *error = "scenario: " + path.string() + " is not a JSON object";
      return false;
    }
    // nlohmann::json keeps members sorted by key, so they apply in that order and not as written.
    // With both password and password-file present, the file is applied second and wins.
    for (auto it = json.begin(); it != json.end(); ++it) {
      if (!ApplyJson(config, Normalize(it.key()), it.value(), error)) {
        *error = "scenario " + path.string() + ": " + *error;
        return false;
      }
    }
    return true;
  }
  int lineNo = 0;
  // A file that ends in a newline yields one empty last line, which the blank-line test skips.
  // Skipped lines are counted too, so reported numbers match the file.
  for (const auto& raw : SplitList(*text, '\n')) {
    ++lineNo;
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t begin = line.find_first_not_of(" \t");
    // '#' starts a comment only as the first non-blank character; further along a line it belongs
    // to the value.
    if (begin == std::string::npos || line[begin] == '#') continue;
    line = line.substr(begin);
    std::string key, value;
    if (!SplitPair(line, &key, &value)) {
      *error = "scenario " + path.string() + ":" + std::to_string(lineNo) + ": expected key=value";
      return false;
    }
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    size_t v = value.find_first_not_of(" \t");
    // Blanks before the value are dropped but those after it are kept, so "fps = 25" works while a
    // trailing space after 25 makes it fail.
    value = v == std::string::npos ? "" : value.substr(v);
    if (!ApplySetting(config, key, value, false, error)) {
      *error = "scenario " + path.string() + ":" + std::to_string(lineNo) + ": " + *error;
      return false;
    }
  }
  return true;
}

bool ParseCommandLine(BoxConfig& config, int argc, char** argv, std::string* error, bool* help, bool* version) {
  *help = false;
  if (version) *version = false;
  struct Option {
    std::string key;
    std::string value;
  };
  std::vector<Option> options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      *help = true;
      return true;
    }
    if (arg == "--version" && version) {
      *version = true;
      return true;
    }
    if (!arg.starts_with("--") || arg.size() < 3) {
      *error = "unexpected argument '" + arg + "'";
      return false;
    }
    std::string key = arg.substr(2);
    std::string value;
    if (size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    } else if (key == "allow-non-loopback" || key == "exit-on-eof") {
      value = "1";
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      *error = "--" + key + " needs a value";
      return false;
    }
    options.push_back({key, value});
  }
  for (const auto& o : options) {
    if (o.key == "scenario" && !LoadScenario(config, o.value, error)) return false;
  }
  for (const auto& o : options) {
    if (o.key == "scenario") continue;
    if (!ApplySetting(config, o.key, o.value, true, error)) return false;
  }
  return true;
}

// The steps depend on each other: the model is settled before the source, and the channel list
// before the start channel. It writes the derived values into the config, so settings changed
// afterwards do not update them.
bool FinalizeConfig(BoxConfig& c, std::string* error) {
  if (!c.allowNonLoopback && !IsLoopbackText(c.bindAddress)) {
    *error = "bind: " + c.bindAddress + " is not a loopback address (give --allow-non-loopback to use it)";
    return false;
  }
  // With the default serial number, "qzG0012345", this gives model 3.
  if (c.model < 0) c.model = ModelFromSn(c.sn);
  if (c.channels.empty()) {
    // Stops at 127, the highest number channel-def accepts, although channels allows 128. Channel
    // 4 gets 474000 + 8000 * 3 = 498000.
    for (int i = 1; i <= std::min(c.channelCount, 127); ++i) {
      // UHF raster in kHz: channel 1 sits at 474 MHz, 8 MHz apart.
      c.channels.push_back(
          ChannelDef{i, static_cast<std::uint32_t>(474000 + 8000 * (i - 1)), "CH " + std::to_string(i)});
    }
  }
  // Can only trigger on channel-def entries, as the generated list ends at 127.
  if (c.channels.size() > 200) {
    *error = "at most 200 channels";
    return false;
  }
  // With the four generated channels, start-channel 9 is refused. So is 0, because generated
  // numbers begin at 1; only a channel-def can provide a channel 0.
  if (c.startChannel >= 0 && std::none_of(c.channels.begin(), c.channels.end(),
                                          [&](const ChannelDef& d) { return d.number == c.startChannel; })) {
    *error = "start-channel " + std::to_string(c.startChannel) + " is not one of the box's channels";
    return false;
  }
  // front() is valid here: the list was filled above if it was empty, and channels is at least 1.
  if (c.startChannel < 0) c.startChannel = c.channels.front().number;
  // Needs the final model, so it must come after the serial-number lookup above.
  if (c.source == 0) c.source = c.model == 4 ? 'D' : 'T';
  if (c.disks.empty()) c.disks.push_back(DiskEntry{1, "USB-DISK1", 50000});
  // Both sides must agree: 25 fps with code 6 compares false with true and is refused, while 30
  // fps with code 6 passes. Negative codes skip the test and get their default below.
  if (c.formatCode >= 0 && ((c.fps == 30) != (c.formatCode >= 5))) {
    *error = "format-code " + std::to_string(c.formatCode) + " does not belong to the " + std::to_string(c.fps) +
             " fps system (0..4: 25 fps, 5..9: 30 fps)";
    return false;
  }
  if (c.formatCode < 0) c.formatCode = c.fps == 30 ? 6 : 1;
  if (c.mac.size() > 17 || c.boxName.size() > 15) {
    *error = "mac: at most 17 characters; box-name: at most 15";
    return false;
  }
  // Runs last and receives the same allow-non-loopback choice as the bind check.
  return FinalizeCloudConfig(c.cloud, c.allowNonLoopback, error);
}

std::string UsageText() {
  return R"(usage: zarnex-boxsim [options]
A simulated TV tuner box on loopback: RTSP port negotiation, command port, AV stream of
real H.264/AAC, LAN search answer, with faults. Prints "READY rtsp=.. cmd=.. av=.. lan=.."
once bound, then one "EV ..." line per event. Reads control commands on stdin.
Every option is also a scenario key (key=value line or JSON member of the same name).

  --scenario FILE           JSON object or key=value lines
  --bind ADDR               listen address (default 127.0.0.1; loopback only unless
  --allow-non-loopback      ... this is given)
  --rtsp-port N --cmd-port N --av-port N --lan-port N   (0 = ephemeral; 554 5001 5002 8955)
  --lan-reply-port N        answer LAN queries to this port (default: the sender's)
  --advertised-ip ADDR      address in the LAN answer (default: the bind address)
  --sn SN  --password-file FILE  --model 0..6  --firmware TEXT  --box-name NAME
  --login-result 200|201|202|205|206|207|208|none   --user-mask N   --strict-mask 0|1
  --busy-recordings1 N --busy-recordings2 N --pre-recordings N  --keepalive-timeout-ms N
  --fps 25|30  --speed FACTOR  --media-dir DIR  --format-code N  --channels N
  --channel-def NUM,FREQ[,NAME]  --start-channel N  --source C|S|T|D  --signal L=0|1
  --source-result ok|fail|refuse-rec|refuse-other  --channel-gap-ms N  --av-queue-limit N
  --result NAME=CODE        force a reply's result code (frq-table, channel, source, ...)
  --disk ID,NAME,SIZE  --task START,END,DISK,FILE,FORMAT,SOURCE,CHANNEL,FREQ,MARK,DAYWEEK
  --time-zone TEXT  --time-zone-id N  --ir-tables A,B  --ir-keys N
  --rtsp-tracks 0..2  --rtsp-ports-header 0|1  --rtsp-label TEXT12  --rtsp-status M=CODE
  --fault NAME[=ARG]        armed from the start (repeatable)
  --drip-us N  --force-logout-close-ms N
  --control-socket PATH     also take control commands on this UNIX socket
  --exit-on-eof             quit when stdin ends (default: keep running)
  -h, --help                show this text
  --version                 show the program's version
See tools/boxsim/README.md for the scenario keys, control commands and event lines.
)" + CloudUsageText();
}

}  // namespace boxsim
