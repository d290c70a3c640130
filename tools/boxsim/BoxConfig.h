#pragma once
// The simulated box's settings: what it is (serial number, model, password, channels,
// disks and tasks), how it answers (login result, forced result codes, RTSP shape),
// where it listens, and the faults armed from the start. Filled from a scenario file
// (JSON or key=value lines) and the command line; every scenario key is also a
// command-line option of the same name (--key value).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/boxsim/BoxWire.h"
#include "tools/boxsim/CloudConfig.h"

namespace boxsim {

struct ChannelDef {
  int number = 0;
  std::uint32_t frequency = 0;
  std::string name;
};

struct Fault {
  std::string name;
  std::string arg;  // empty when none was given
};

struct BoxConfig {
  // Where the box listens.
  std::string bindAddress = "127.0.0.1";
  bool allowNonLoopback = false;
  int rtspPort = 554;
  int cmdPort = 5001;
  int avPort = 5002;
  int lanPort = 8955;
  int lanReplyPort = 0;      // 0: answer to the port the query came from
  std::string advertisedIp;  // address put into the LAN answer; empty: the bind address
  std::string controlSocket;
  bool exitOnEof = false;

  // What the box is.
  std::string sn = "qzG0012345";
  std::string password = "123456";  // the documented default; never logged
  int model = -1;                   // player type 0..6 of the box; -1: from the serial number
  std::string boxName = "ZarnexBox";
  std::string mac = "02:5a:52:00:00:01";
  int httpPort = 80;
  std::string firmware = "2.1.5";

  // Login.
  std::string loginResult = "200";  // answer to a login whose credentials are right
  int userMask = 0;                 // 0: a random non-zero mask per login
  bool strictMask = true;           // refuse (204) a request with a wrong mask
  int busyRecordings1 = 1;          // rerserver1 of a busy (205) reply
  int busyRecordings2 = 0;          // rerserver2
  int preRecordings = 0;            // rerserver3: pre-recordings a cancel_rec login cancels
  int keepaliveTimeoutMs = 20000;   // 0: never drop a silent session

  // Media.
  int fps = 30;
  double speed = 1.0;
  std::filesystem::path mediaDir;  // empty: media::MediaDir()
  int formatCode = -1;             // -1: 6 at 30 fps, 1 at 25 fps
  int channelCount = 4;
  std::vector<ChannelDef> channels;  // empty: channels 1..channelCount
  int startChannel = -1;             // -1: the first channel
  char source = 0;                   // 0: 'T' (tuner), 'D' (camera) for model 4
  std::map<char, bool> signal;       // per source letter; missing: signal present
  std::string sourceResult = "ok";   // ok | fail | refuse-rec | refuse-other
  int channelGapMs = 400;
  std::size_t avQueueLimit = 4 * 1024 * 1024;

  // Forced result codes per command (login excluded), e.g. {"frq-table", 219}.
  std::map<std::string, std::uint32_t> results;

  // Recording schedule.
  std::vector<DiskEntry> disks;  // empty: one default disk
  std::vector<RecordEntry> tasks;
  std::string timeZone = "UTC";
  int timeZoneId = 0;
  std::string serverName = "zarnex-box";

  // IR code tables (sent to every model; the client asks for them on model 4).
  std::vector<std::string> irTables = {"zelstbAV", "zelcam"};
  int irKeys = 4;

  // RTSP shape.
  int rtspTracks = 2;
  bool rtspPortsHeader = true;
  std::string rtspLabel = "av_port_num=";
  std::map<std::string, int> rtspStatus;  // "DESCRIBE"/"SETUP"/"PLAY" -> status code

  // Faults and their pacing.
  std::vector<Fault> faults;
  int dripUs = 1000;
  int forceLogoutCloseMs = 200;

  // The cloud servers around the box (off unless enabled).
  CloudConfig cloud;
};

// The command names accepted by --result / "result" (frq-table, channel, source, ...).
const std::vector<std::string>& ResultCommandNames();

// Player type of a serial number's prefix: qzV 2, qzG 3, qzK 4, qzD 5, ve 6, else 0.
int ModelFromSn(std::string_view sn);

// Applies one setting by its key (the long option name without "--"). fromCommandLine
// allows the keys a scenario file may not hold (allow-non-loopback). False with a reason.
bool ApplySetting(BoxConfig& config, std::string_view key, std::string_view value, bool fromCommandLine,
                  std::string* error);
// Loads a scenario: a JSON object, or key=value lines with # comments.
bool LoadScenario(BoxConfig& config, const std::filesystem::path& path, std::string* error);
// Parses the command line (the scenario first, then the other options over it); -h or
// --help sets *help, --version sets *version (when given), and nothing else is read then.
bool ParseCommandLine(BoxConfig& config, int argc, char** argv, std::string* error, bool* help,
                      bool* version = nullptr);
// Fills derived defaults and checks the whole; false with a reason.
bool FinalizeConfig(BoxConfig& config, std::string* error);
std::string UsageText();

// Parses "NAME[=ARG]".
Fault ParseFault(std::string_view text);
// Checks a fault's name and argument; false with a reason.
bool CheckFault(const Fault& fault, std::string* error);
// The fault names the box knows.
const std::vector<std::string>& KnownFaults();
// Parses a task "start,end,disk,file,format,source,channel,frequency,mark,dayweek".
bool ParseTaskCsv(std::string_view text, RecordEntry* entry, std::string* error);

// True for an IPv4 address text inside 127.0.0.0/8.
bool IsLoopbackText(std::string_view address);

}  // namespace boxsim
