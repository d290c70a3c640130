#pragma once
// The viewer's command line: what each option asks for, the usage text, and the few
// options read before the display is opened.
#include <optional>
#include <string>

#include "viewer/QdFastZap.h"
#include "viewer/ViewerRules.h"

namespace app {

// The usage text, printed by -h and --help.
extern const char* const kUsage;

struct AppOptions {
  std::string sn;
  bool passwordStdin = false;
  std::optional<viewer::DirectAddress> direct;
  bool login = false;
  std::string settingsDir;
  std::optional<int> httpPort;
  std::optional<int> remindTimeoutMs;
  std::optional<bool> reconnect;
  std::string videosDir;
  std::string picturesDir;
  std::optional<viewer::FastZapMode> fastZap;
  std::optional<int> avTimeoutMs;
  std::optional<int> reconnectPauseMs;
  std::optional<int> timeshiftMinutes;
  std::string statsFile;
  int statsIntervalMs = 250;
  std::string audioSink;
  int busTimeoutMs = 2000;
  bool verbose = false;
};

// The command line read in full. Help: -h or --help came before anything not understood.
// Bad: error says why (without the program's name), and the program ends with status 2.
struct AppOptionsResult {
  enum class Kind { Run, Help, Bad };
  Kind kind = Kind::Run;
  AppOptions options;
  std::string error;
};
AppOptionsResult ParseAppOptions(int argc, const char* const* argv);

// What is read before the display and the session bus are opened: whether help is asked
// for anywhere on the line, the diagnostic lines, and the session bus's deadline (its
// default where the value is not understood; the full reading rejects it later).
struct EarlyOptions {
  bool help = false;
  bool verbose = false;
  int busTimeoutMs = 2000;
};
EarlyOptions ScanEarlyOptions(int argc, const char* const* argv);

}  // namespace app
