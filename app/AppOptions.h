#pragma once
// The viewer's command line: what each option asks for and the usage text. The whole
// line is read before the display is opened.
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

// The command line read in full. Help (Version): -h or --help (--version) came before
// anything not understood. Bad: error says why (without the program's name), and the
// program ends with status 2.
struct AppOptionsResult {
  enum class Kind { Run, Help, Version, Bad };
  Kind kind = Kind::Run;
  AppOptions options;
  std::string error;
};
AppOptionsResult ParseAppOptions(int argc, const char* const* argv);

// The whole command line as the program is started with it, read before the display is
// opened: Qt's own options (-platform NAME, -style NAME, -reverse, ... with one dash or
// two) are left to Qt, and the rest is read as ParseAppOptions reads it. A value of one
// of ours is ours, even when it reads like one of Qt's.
AppOptionsResult ParseAppCommandLine(int argc, const char* const* argv);

}  // namespace app
