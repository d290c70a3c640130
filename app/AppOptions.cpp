/*
 * Turns the command line into an AppOptions value or a reason to stop. ParseAppCommandLine first
 * drops the arguments meant for Qt and hands the rest to ParseAppOptions, which reads them from
 * left to right and checks their values. Help, a version request or the first bad argument ends
 * the reading at once. Both passes rely on TakesValue to tell an option's value from the next
 * option, so they agree on where each option ends.
 */
#include "app/AppOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Numbers.h"
#include "viewer/LoginDialog.h"

namespace app {

// The names, ranges and defaults here are plain text, so a changed option has to be changed here
// as well as in the parser below.
const char* const kUsage = R"(usage: zarnex [options]

The Zarnex desktop viewer: log in to a TV tuner box, watch its live stream and steer it.

options:
  --sn SN                 put the box serial number SN (10 to 15 visible characters)
                          into the login view
  --password-stdin        read the password from the first line of standard input and
                          put it into the login view (a password never goes on the
                          command line)
  --direct HOST:PORT      reach the box at HOST:PORT (a dotted IPv4 address and its RTSP
                          port) instead of seeking it; stored as the box's direct address, like the settings do
  --login                 log in at once, as the login button does
  --settings-dir DIR      keep every settings archive, the language choice and the
                          segment files under DIR, and passwords in memory for this run
                          only (the desktop's keyring is not used)
  --http-port N           first port of the loopback HTTP server (default 8080; 0: any free)
  --remind-timeout-ms N   how long the recording warning waits for an answer (default 30000)
  --reconnect on|off      store whether the window logs in again by itself when the
                          link to the box is lost while playing (stored; default on)
  --reconnect-pause-ms N  the pause before each of the attempts to log in again
                          (default 1000, 2000, 4000, 8000, 15000)
  --av-timeout-ms N       AV silence after which the link counts as lost (default 30000)
  --fast-zap auto|on|off  store the fast zap mode: a short buffer, so the picture starts
                          and changes channel sooner (auto: for a box on the local network
                          or reached directly; the default)
  --timeshift-minutes N   how much a pause of the live picture keeps behind the live edge
                          (1..600; default 30): beyond it the oldest minutes go
  --videos-dir DIR        where recordings go (default: the desktop's videos directory)
  --pictures-dir DIR      where snapshots go (default: the desktop's pictures directory)
  --stats-file F          write the movie's frame figures to F every 250 ms
  --stats-interval-ms N   ... every N ms instead (10..10000)
  --audio-sink DESC       GStreamer audio sink (default autoaudiosink; "fakesink sync=true"
                          plays without sound)
  --bus-timeout-ms N      how long the session bus may take to answer at start before the
                          desktop services are left out for the run (default 2000)
  -v, --verbose           print the diagnostic lines
  -h, --help              show this text
  --version               show the program's version

Qt's own options (-platform NAME, -style NAME, -reverse and the like) are passed to Qt.
)";

namespace {

// An empty result stands for a value that was not accepted, and the callers turn it into their
// error message.
std::optional<int> parseInt(std::string_view text, int low, int high) { return Platform::ParseInt(text, low, high); }

// ParseAppOptions reads *v without a check in the branches of these options, so an option with a
// value must be listed here or that branch would read an empty optional. The match is exact:
// "--sn=X" is not recognised and ends as an unknown argument.
bool TakesValue(std::string_view arg) {
  for (std::string_view name :
       {"--sn", "--direct", "--settings-dir", "--http-port", "--remind-timeout-ms", "--reconnect",
        "--reconnect-pause-ms", "--timeshift-minutes", "--av-timeout-ms", "--fast-zap", "--videos-dir",
        "--pictures-dir", "--stats-file", "--stats-interval-ms", "--audio-sink", "--bus-timeout-ms"}) {
    if (arg == name) return true;
  }
  return false;
}

// Qt's own options: those QGuiApplication, QApplication and the X11 platform take from
// the command line, each with one dash or two; "-style=NAME" and the like in one piece.
enum class QtOption { No, Alone, WithValue };
// Tells whether an argument belongs to Qt and whether the next one goes with it.
QtOption QtOptionKind(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return QtOption::No;
  // Removing one dash lets a single list serve both spellings: "--style" is compared as "-style".
  if (arg.starts_with("--")) arg.remove_prefix(1);
  for (std::string_view name : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
                                "-qwindowicon", "-qwindowtitle", "-geometry", "-title", "-icon", "-session", "-display",
                                "-name", "-visual", "-style", "-stylesheet"}) {
    if (arg == name) return QtOption::WithValue;
  }
  for (std::string_view name : {"-reverse", "-widgetcount", "-cmap", "-sync", "-nograb", "-dograb", "-testability"}) {
    if (arg == name) return QtOption::Alone;
  }
  // The value is part of the same argument, so nothing after it may be skipped. Only these
  // prefixes are known in this form: "-platform=NAME" matches nothing and is left for
  // ParseAppOptions to refuse.
  for (std::string_view prefix : {"-style=", "-stylesheet=", "-qmljsdebugger="}) {
    if (arg.starts_with(prefix)) return QtOption::Alone;
  }
  return QtOption::No;
}

}  // namespace

// Collects pointers to the original strings, not copies, in their original order.
AppOptionsResult ParseAppCommandLine(int argc, const char* const* argv) {
  std::vector<const char*> ours;
  // The program name keeps its place because ParseAppOptions starts reading at index 1.
  if (argc > 0) ours.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The program's own options are tested first so that their values are kept even when they look
    // like Qt options: in "--stats-file -style", "-style" is the file name.
    if (TakesValue(arg)) {
      ours.push_back(argv[i]);
      // When the value is missing, the option goes on alone and ParseAppOptions reports it.
      if (i + 1 < argc) ours.push_back(argv[++i]);
      continue;
    }
    switch (QtOptionKind(arg)) {
      case QtOption::WithValue:
        // Skips the value too: of "-style NAME --login" only "--login" is passed on. If the Qt
        // option is the last argument, the loop simply ends.
        ++i;
        break;
      case QtOption::Alone:
        break;
      case QtOption::No:
        ours.push_back(argv[i]);
        break;
    }
  }
  return ParseAppOptions(static_cast<int>(ours.size()), ours.data());
}

// Expects the arguments without Qt's options, as any argument it does not know is an error.
AppOptionsResult ParseAppOptions(int argc, const char* const* argv) {
  AppOptionsResult result;
  AppOptions& o = result.options;
  // Marks the shared result as bad and returns a copy of it, so a branch can fail in one
  // statement. Options read before the error remain set in that copy.
  auto bad = [&result](std::string why) {
    result.kind = AppOptionsResult::Kind::Bad;
    result.error = std::move(why);
    return result;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option that takes a value takes the next argument, whatever it is.
    std::optional<std::string> v;
    if (TakesValue(arg)) {
      if (i + 1 >= argc) return bad(std::string(arg) + " needs a value");
      v = argv[++i];
    }
    // Later arguments are not looked at: "--help --bogus" shows the help, while "--bogus --help"
    // reports the unknown argument.
    if (arg == "-h" || arg == "--help") {
      result.kind = AppOptionsResult::Kind::Help;
      return result;
    } else if (arg == "--version") {
      result.kind = AppOptionsResult::Kind::Version;
      return result;
    } else if (arg == "--sn") {
      if (!viewer::SerialNumberAcceptable(*v)) {
        return bad("--sn wants a box serial number (" + std::to_string(viewer::LoginDialog::kMinSerialLength) + " to " +
                   std::to_string(viewer::LoginDialog::kMaxSerialLength) + " visible characters)");
      }
      o.sn = *v;
    } else if (arg == "--password-stdin") {
      // Only records the request; standard input is not read here.
      o.passwordStdin = true;
    } else if (arg == "--direct") {
      o.direct = viewer::ParseDirectAddress(*v);
      if (!o.direct) return bad("--direct wants HOST:PORT with a dotted IPv4 host and a port 1..65535");
    } else if (arg == "--login") {
      o.login = true;
    } else if (arg == "--settings-dir") {
      o.settingsDir = *v;
    } else if (arg == "--http-port") {
      o.httpPort = parseInt(*v, 0, 65535);
      // Tests whether a number was accepted, not its value, so port 0 passes.
      if (!o.httpPort) return bad("--http-port wants a port number, not " + *v);
    } else if (arg == "--remind-timeout-ms") {
      // The upper limit is one day, 24 * 3600 * 1000 = 86400000 ms.
      o.remindTimeoutMs = parseInt(*v, 1, 24 * 3600 * 1000);
      if (!o.remindTimeoutMs) return bad("--remind-timeout-ms wants milliseconds, not " + *v);
    } else if (arg == "--reconnect") {
      if (*v != "on" && *v != "off") return bad("--reconnect wants on or off, not " + *v);
      // Only "on" and "off" get this far, so one comparison decides.
      o.reconnect = *v == "on";
    } else if (arg == "--reconnect-pause-ms") {
      // The upper limit is ten minutes, 600 * 1000 = 600000 ms.
      o.reconnectPauseMs = parseInt(*v, 1, 600 * 1000);
      if (!o.reconnectPauseMs) return bad("--reconnect-pause-ms wants milliseconds, not " + *v);
    } else if (arg == "--timeshift-minutes") {
      o.timeshiftMinutes = parseInt(*v, 1, 600);
      if (!o.timeshiftMinutes) return bad("--timeshift-minutes wants 1 to 600 minutes, not " + *v);
    } else if (arg == "--av-timeout-ms") {
      o.avTimeoutMs = parseInt(*v, 10, 3600 * 1000);
      if (!o.avTimeoutMs) return bad("--av-timeout-ms wants milliseconds 10..3600000, not " + *v);
    } else if (arg == "--fast-zap") {
      if (*v == "auto") {
        o.fastZap = viewer::FastZapMode::Auto;
      } else if (*v == "on") {
        o.fastZap = viewer::FastZapMode::On;
      } else if (*v == "off") {
        o.fastZap = viewer::FastZapMode::Off;
      } else {
        return bad("--fast-zap wants auto, on or off, not " + *v);
      }
    } else if (arg == "--videos-dir" || arg == "--pictures-dir") {
      (arg == "--videos-dir" ? o.videosDir : o.picturesDir) = *v;
    } else if (arg == "--stats-file") {
      o.statsFile = *v;
    } else if (arg == "--stats-interval-ms") {
      // Parsed into a local first, so the interval in the options is replaced only by an accepted
      // value. --bus-timeout-ms does the same.
      auto ms = parseInt(*v, 10, 10000);
      if (!ms) return bad("--stats-interval-ms wants milliseconds 10..10000, not " + *v);
      o.statsIntervalMs = *ms;
    } else if (arg == "--audio-sink") {
      // Taken as it stands; a description that cannot be used is not noticed here.
      o.audioSink = *v;
    } else if (arg == "--bus-timeout-ms") {
      auto ms = parseInt(*v, 1, 60000);
      if (!ms) return bad("--bus-timeout-ms wants milliseconds 1..60000, not " + *v);
      o.busTimeoutMs = *ms;
    } else if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else {
      // (Qt's own options, -platform and the like, were taken out before.)
      return bad("unknown argument " + std::string(arg) + " (zarnex --help lists them)");
    }
  }
  // Reached when every argument was accepted. An option given twice keeps its last value:
  // "--http-port 8080 --http-port 0" leaves 0.
  return result;
}

}  // namespace app
