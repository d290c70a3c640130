#pragma once
// The steering commands of zarnex-cli's login session (one per line on standard input),
// the task fields of the schedule commands, and the lines it prints for the box's
// frequency table and recording block.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Net/RecordProtocol.h"
#include "viewer/QdScheduleRules.h"

namespace cli {

// The fields a "schedule add" or "schedule modify" line gives; the others keep their
// defaults (add) or the task's values (modify).
struct TaskFields {
  std::optional<std::string> start, end, file;
  std::optional<int> disk, format, source, channel, freq, mark, repeat;
};

struct SteeringCommand {
  enum class Kind {
    Quit,
    Channel,  // number: the channel
    Up,
    Down,
    Return,   // back to the channel before the last change
    Source,   // letter, number: iSysValue
    Quality,  // number: preset index 0..2
    Ir,       // number: key code
    FrqTable,
    Schedule,         // read the block and print it
    ScheduleAdd,      // task
    ScheduleModify,   // number: task id; task
    ScheduleDelete,   // number: task id
    CancelPreRecord,  // number: 1 or 2
    RecordStart,      // text: the file (empty: the videos directory)
    RecordStop,
    Snapshot,  // text: the file
  } kind = Kind::Quit;
  int number = 0;
  char letter = 0;
  std::string text;
  TaskFields task;
};

struct ParsedCommand {
  std::optional<SteeringCommand> command;
  std::string error;  // why the line is refused (empty line: neither)
};

// One line of standard input.
ParsedCommand ParseSteeringCommand(std::string_view line);

// The resolution code that goes with a quality preset: 9, 7, 6 (0 for another index).
int QualityCode(int index);

// A task from the given fields over base. Empty text when it is sound, else why not:
// the time texts are "yyyy:MM:dd:HH:mm", the file name at most 32 characters.
std::string ApplyTaskFields(const TaskFields& fields, RecordEntry& task);

using ChannelTable = viewer::ChannelTable;

// A new task as the schedule editor offers it: the block's first disk, CIF (the editor's
// quality index 0), the source of the editor's first source item for this player type,
// once, no weekdays; here on the given channel (the one the box is tuned to) with its
// frequency.
RecordEntry DefaultTask(const RecordDataBlock& block, int playerType, int channel, int freq);

// The frequency of a task whose frequency was not given, for a new task or when its
// channel or source was given: a tuner task's is its channel's in the box's table (kept
// when the table lacks the channel), an input's 0.
void FillFrequency(const TaskFields& fields, bool isNew, const ChannelTable& channels, RecordEntry& task);

// What zarnex-cli tells for a task the box cannot record.
std::string TaskFaultText(viewer::TaskFault fault, const RecordEntry& task, const ChannelTable& channels);

// Box text made one printable token: bytes outside '!'..'~' and the backslash as \xHH.
std::string Token(std::string_view text);

// "frq CH FREQ" per entry in channel order, then "frqtable N".
std::vector<std::string> FrqTableLines(const std::map<std::string, std::string>& table);

// "schedule ...", then "disk ..." and "task ..." lines of the block's valid entries.
std::vector<std::string> ScheduleLines(const RecordDataBlock& block);

// The lines of --help on the steering commands.
const char* SteeringUsage();

}  // namespace cli
