/*
 * Turns typed command lines into SteeringCommand values, edits recording tasks from their flags,
 * and formats the box's tables as text lines. Parsing checks only the form and number ranges;
 * whether the box can record a task is a separate question, whose answer arrives as a TaskFault
 * and is worded here. A new task starts from DefaultTask, then takes the user's flags through
 * ApplyTaskFields, and FillFrequency comes last because it reads the source and channel those
 * steps left in the task. The functions keep no state between calls and send nothing themselves.
 */
#include "cli/CliSteering.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Net/SessionNumbers.h"
#include "Net/VcpProtocol.h"
#include "Platform/Numbers.h"
#include "viewer/ViewerRules.h"

namespace cli {
namespace {

// Splits at white space with no quoting, so a file name cannot contain a blank: "snapshot a b.png"
// gives three words and is refused.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::optional<int> Number(std::string_view text, int low, int high) {
  return Platform::ParseInt(text, low, high, Platform::NumberForm::DecimalOrHex);
}

// Checks the form only: 16 characters, digits except for colons at positions 4, 7, 10 and 13.
// "0000:99:99:99:99" passes here; a time that does not exist is the matter of kStartNotATime and
// kEndNotATime.
bool IsTimeText(std::string_view t) {
  if (t.size() != 16) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool colon = i == 4 || i == 7 || i == 10 || i == 13;
    if (colon ? t[i] != ':' : (t[i] < '0' || t[i] > '9')) return false;
  }
  return true;
}

// Parses "--flag VALUE" pairs from words[from].
std::string ParseTaskFlags(const std::vector<std::string>& words, std::size_t from, TaskFields& task) {
  // Flags and values are taken strictly in pairs, so the word after a flag is its value even if it
  // looks like a flag: "--start --end" stores "--end" as the start, which ApplyTaskFields then
  // refuses. A flag given twice keeps its last value.
  for (std::size_t i = from; i < words.size(); i += 2) {
    const std::string& flag = words[i];
    if (i + 1 >= words.size()) return flag + " needs a value";
    const std::string& v = words[i + 1];
    // Each row ties a flag to the TaskFields member it fills. The upper limits match the types
    // ApplyTaskFields casts to (255 for one byte, 65535 for two), so those casts lose nothing;
    // widening a limit means checking the cast too. 0x7F leaves one bit for each weekday.
    struct NumberFlag {
      const char* name;
      std::optional<int> TaskFields::*field;
      long low, high;
    } numbers[] = {
        {"--disk", &TaskFields::disk, 0, 255},        {"--format", &TaskFields::format, 0, 255},
        {"--source", &TaskFields::source, 0, 255},    {"--channel", &TaskFields::channel, 0, 65535},
        {"--freq", &TaskFields::freq, 0, 0x7FFFFFFF}, {"--mark", &TaskFields::mark, 0, 0x7F},
        {"--repeat", &TaskFields::repeat, 0, 255},
    };
    bool done = false;
    for (const auto& n : numbers) {
      if (flag != n.name) continue;
      auto value = Number(v, n.low, n.high);
      if (!value) return flag + " needs a number " + std::to_string(n.low) + ".." + std::to_string(n.high);
      task.*n.field = *value;
      done = true;
    }
    // The loop over the table cannot continue the outer loop itself, so this keeps a number flag
    // from reaching the "unknown schedule flag" branch.
    if (done) continue;
    if (flag == "--start") {
      task.start = v;
    } else if (flag == "--end") {
      task.end = v;
    } else if (flag == "--file") {
      task.file = v;
    } else {
      return "unknown schedule flag: " + flag;
    }
  }
  return "";
}

}  // namespace

int QualityCode(int index) { return viewer::QualityCode(index); }

// Has three outcomes: a blank line returns the result untouched, with neither command nor error, a
// refused line sets the error, and an accepted one sets the command. The first word picks the
// branch, and each branch checks its own word count before it indexes into the words.
ParsedCommand ParseSteeringCommand(std::string_view line) {
  ParsedCommand parsed;
  const std::vector<std::string> w = Words(line);
  if (w.empty()) return parsed;
  using Kind = SteeringCommand::Kind;
  SteeringCommand c;
  auto refuse = [&](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };
  // Copies c as it stands at the call, so a branch must fill in kind, number, letter and text
  // before accepting.
  auto accept = [&] {
    parsed.command = c;
    return parsed;
  };
  auto noArgs = [&](Kind kind) {
    if (w.size() != 1) return refuse(w[0] + " takes no argument");
    c.kind = kind;
    return accept();
  };
  // A missing word, an extra word and a number out of range all end in the same refusal: "channel"
  // and "channel 70000" both give "channel needs a channel number".
  auto oneNumber = [&](Kind kind, long low, long high, const char* what) {
    auto n = w.size() == 2 ? Number(w[1], low, high) : std::nullopt;
    if (!n) return refuse(w[0] + " needs " + what);
    c.kind = kind;
    c.number = *n;
    return accept();
  };
  const std::string& verb = w[0];
  if (verb == "quit") return noArgs(Kind::Quit);
  if (verb == "up") return noArgs(Kind::Up);
  if (verb == "down") return noArgs(Kind::Down);
  if (verb == "return") return noArgs(Kind::Return);
  if (verb == "frqtable") return noArgs(Kind::FrqTable);
  if (verb == "channel") return oneNumber(Kind::Channel, 0, 65535, "a channel number");
  if (verb == "quality") return oneNumber(Kind::Quality, 0, 2, "a quality index 0, 1 or 2");
  if (verb == "ir") return oneNumber(Kind::Ir, 0, 0x7FFFFFFF, "a key code");
  if (verb == "cancel-prerecord") return oneNumber(Kind::CancelPreRecord, 1, 2, "1 (cancel the recording) or 2");
  if (verb == "record") {
    if (w.size() >= 2 && w[1] == "stop" && w.size() == 2) {
      c.kind = Kind::RecordStop;
      return accept();
    }
    if (w.size() >= 2 && w[1] == "start" && w.size() <= 3) {
      c.kind = Kind::RecordStart;
      if (w.size() == 3) c.text = w[2];
      return accept();
    }
    return refuse("record needs start [FILE] or stop");
  }
  if (verb == "snapshot") {
    if (w.size() != 2) return refuse("snapshot needs a file");
    c.kind = Kind::Snapshot;
    c.text = w[1];
    return accept();
  }
  if (verb == "source") {
    // The length test comes before the letter is looked up, so "source TV" is refused and not read
    // as T. Only capitals match.
    if (w.size() < 2 || w.size() > 3 || w[1].size() != 1 ||
        std::string_view("CSTD").find(w[1][0]) == std::string::npos) {
      return refuse("source needs a letter C, S, T or D and an optional value");
    }
    c.kind = Kind::Source;
    c.letter = w[1][0];
    if (w.size() == 3) {
      auto n = Number(w[2], -0x7FFFFFFF, 0x7FFFFFFF);
      if (!n) return refuse("source needs a number as its value");
      c.number = *n;
    }
    return accept();
  }
  if (verb == "schedule") {
    // The bare word asks for the schedule to be read; returning here also makes w[1] valid for the
    // tests below.
    if (w.size() == 1) {
      c.kind = Kind::Schedule;
      return accept();
    }
    if (w[1] == "delete") {
      auto n = w.size() == 3 ? Number(w[2], 0, 255) : std::nullopt;
      if (!n) return refuse("schedule delete needs a task id");
      c.kind = Kind::ScheduleDelete;
      c.number = *n;
      return accept();
    }
    // Index of the first flag: 2 after "schedule add", 3 after "schedule modify ID".
    std::size_t flagsFrom = 2;
    if (w[1] == "add") {
      c.kind = Kind::ScheduleAdd;
    } else if (w[1] == "modify") {
      auto n = w.size() >= 3 ? Number(w[2], 1, 255) : std::nullopt;
      if (!n) return refuse("schedule modify needs a task id");
      c.kind = Kind::ScheduleModify;
      c.number = *n;
      flagsFrom = 3;
    } else {
      return refuse("schedule takes add, modify or delete");
    }
    // Only the presence of the texts is checked here, and only for add. A modify may leave out any
    // flag, even all of them, since unset fields keep the task's values; the contents of the texts
    // are checked in ApplyTaskFields.
    if (auto error = ParseTaskFlags(w, flagsFrom, c.task); !error.empty()) return refuse(error);
    if (c.kind == Kind::ScheduleAdd && (!c.task.start || !c.task.end || !c.task.file)) {
      return refuse("schedule add needs --start, --end and --file");
    }
    return accept();
  }
  return refuse("unknown command: " + verb);
}

// Returns an empty text on success. All checks stand before the first write, so a refused change
// leaves the task exactly as it was; a new check belongs up here too. After that only the fields
// that were given are copied.
std::string ApplyTaskFields(const TaskFields& f, RecordEntry& task) {
  if (f.start && !IsTimeText(*f.start)) return "--start needs yyyy:MM:dd:HH:mm";
  if (f.end && !IsTimeText(*f.end)) return "--end needs yyyy:MM:dd:HH:mm";
  // One byte of record_file is held back for the terminator, so a name that would fill the whole
  // array is refused.
  if (f.file && (f.file->empty() || f.file->size() > task.record_file.size() - 1)) {
    return "--file needs a name of 1 to 32 characters";
  }
  if (f.start) CopyTextField(task.start_time, *f.start);
  if (f.end) CopyTextField(task.end_time, *f.end);
  if (f.file) CopyTextField(task.record_file, *f.file);
  if (f.disk) task.disk_id = static_cast<std::uint8_t>(*f.disk);
  if (f.format) task.video_format = static_cast<std::uint8_t>(*f.format);
  if (f.source) task.video_source = static_cast<std::uint8_t>(*f.source);
  if (f.channel) task.channel = static_cast<std::uint16_t>(*f.channel);
  if (f.freq) task.uFrq = static_cast<std::uint32_t>(*f.freq);
  if (f.mark) task.mark = static_cast<std::uint8_t>(*f.mark);
  if (f.repeat) task.day_week = static_cast<std::uint8_t>(*f.repeat);
  // Cleared on every successful call, for a modified task as well as a new one, whatever the task
  // held before.
  task.is_cover = 0;
  return "";
}

// Gives the values a new task has before the user's flags are applied. The start, end and file are
// not set here: ParseSteeringCommand refuses an add without them, and ApplyTaskFields copies them
// in.
RecordEntry DefaultTask(const RecordDataBlock& block, int playerType, int channel, int freq) {
  RecordEntry task;
  // The first disk entry is read only when the block reports at least one disk; otherwise the id
  // is 1.
  task.disk_id = rec::DiskCount(block) ? block.disk_desc.disks[0].Id : 1;
  task.video_format = static_cast<std::uint8_t>(viewer::VideoFormatForQuality(viewer::kNewTaskQualityIndex));
  // The editor's first source item of the box models it lists sources for (qzK: the AV
  // input); the tuner for the others.
  task.video_source = static_cast<std::uint8_t>(
      IsSearchThenCmsPlayer(playerType) ? viewer::EditorVideoSource(playerType, viewer::kNewTaskSourceIndex) : 2);
  task.channel = static_cast<std::uint16_t>(channel);
  task.uFrq = static_cast<std::uint32_t>(freq);
  task.mark = 0;
  task.day_week = static_cast<std::uint8_t>(viewer::kRepeatOnce);
  return task;
}

// Keeps the frequency in step with the source and channel. A frequency given by the user wins, and
// a modify that touches neither channel nor source keeps the old one. Call it after
// ApplyTaskFields, or it would look up the channel the task had before the change.
void FillFrequency(const TaskFields& fields, bool isNew, const ChannelTable& channels, RecordEntry& task) {
  if (fields.freq || !(isNew || fields.channel || fields.source)) return;
  // Source 2 is the tuner; the other inputs have no frequency, so a value left from an earlier
  // tuner task is cleared.
  if (task.video_source != 2) {
    task.uFrq = 0;
    return;
  }
  // The table is keyed by text, so channel 18 is looked up as "18". A channel the table lacks
  // leaves the frequency as it is, while an entry that is not a number in range gives 0.
  if (auto it = channels.find(std::to_string(task.channel)); it != channels.end()) {
    task.uFrq = static_cast<std::uint32_t>(Platform::ParseNumber(it->second, 0, UINT32_MAX).value_or(0));
  }
}

// Words a fault for the user; an empty text means there is none. The times go through Token
// because they come from the task's raw fields and may hold blanks or unprintable bytes. The
// switch has no default, so a compiler that warns about unhandled enumerators can point out a new
// fault; the return after it covers any other value.
std::string TaskFaultText(viewer::TaskFault fault, const RecordEntry& task, const ChannelTable& channels) {
  using viewer::TaskFault;
  const std::string start = Token(viewer::FieldText(task.start_time));
  const std::string end = Token(viewer::FieldText(task.end_time));
  switch (fault) {
    case TaskFault::kNone:
      return "";
    case TaskFault::kStartNotATime:
      return "the start " + start + " is not a real date and time";
    case TaskFault::kEndNotATime:
      return "the end " + end + " is not a real date and time";
    case TaskFault::kEndNotAfterStart:
      return "the end " + end + " does not come after the start " + start;
    case TaskFault::kFormat:
      return "the box records in format 1 (CIF), 2 (H-D1) or 4 (D1), not " + std::to_string(task.video_format);
    case TaskFault::kSource:
      return "the box records from source 0 (AV input), 2 (tuner) or 3 (camera input), not " +
             std::to_string(task.video_source);
    case TaskFault::kRepeat:
      return "a task repeats 1 (once), 2 (daily) or 3 (weekly), not " + std::to_string(task.day_week);
    case TaskFault::kWeeklyDay:
      return "a weekly task runs on exactly one day of --mark (Sunday 0x40 ... Saturday 0x01)";
    case TaskFault::kDisk:
      return "the box has no disk " + std::to_string(task.disk_id) + " (\"schedule\" lists its disks)";
    case TaskFault::kChannel:
      // With an empty table every channel would look unknown, so the message names the missing
      // table and not the channel.
      if (channels.empty()) return "the box's frequency table has not come yet, so no tuner channel is known";
      return "the box has no channel " + std::to_string(task.channel) + " (\"frqtable\" lists them)";
  }
  return "";
}

// Makes one printable word of any text, so that output lines can be split at blanks. An empty text
// becomes "-" to keep its place in the line, and "A B" becomes "A\x20B". The backslash is escaped
// as well, which keeps an escape distinct from the same characters in the text.
std::string Token(std::string_view text) {
  if (text.empty()) return "-";
  std::string out;
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative and print as more than two hex
    // digits; the cast keeps it in 0..255.
    auto c = static_cast<unsigned char>(ch);
    if (c > ' ' && c <= '~' && c != '\\') {
      out.push_back(ch);
    } else {
      // Backslash, x, two digits and the terminator: exactly five.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The map orders its keys as text, which puts "10" before "9", so the rows are sorted again by the
// number in the key. A key that is not a number sorts as 0, and the stable sort keeps rows of
// equal number in map order. The closing line gives the row count and tells a reader that the
// table is complete.
std::vector<std::string> FrqTableLines(const std::map<std::string, std::string>& table) {
  std::vector<std::pair<long, std::string>> rows;
  for (const auto& [ch, frq] : table) {
    rows.push_back({Platform::ParseNumber(ch, LONG_MIN, LONG_MAX).value_or(0), "frq " + Token(ch) + " " + Token(frq)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (auto& r : rows) lines.push_back(std::move(r.second));
  lines.push_back("frqtable " + std::to_string(table.size()));
  return lines;
}

// The first line carries both counts, so a reader knows how many disk lines and then task lines
// follow. Texts from the box pass through Token, so a blank in a disk name cannot split a field.
std::vector<std::string> ScheduleLines(const RecordDataBlock& b) {
  const std::size_t disks = rec::DiskCount(b), tasks = rec::TaskCount(b);
  std::vector<std::string> lines;
  lines.push_back("schedule time=" + Token(TextField(b.time_str)) + " zone=" + Token(TextField(b.time_zone)) +
                  " disks=" + std::to_string(disks) + " tasks=" + std::to_string(tasks));
  for (std::size_t i = 0; i < disks; ++i) {
    const DiskEntry& d = b.disk_desc.disks[i];
    lines.push_back("disk id=" + std::to_string(d.Id) + " name=" + Token(TextField(d.name)) +
                    " free=" + std::to_string(d.size));
  }
  for (std::size_t i = 0; i < tasks; ++i) {
    const RecordEntry& t = b.schedules.tasks[i];
    char mark[8];
    // Printed in hex so that the day bits can be read and given back to --mark: Sunday and
    // Saturday together are 0x40 + 0x01 = 0x41.
    std::snprintf(mark, sizeof mark, "0x%02X", t.mark);
    lines.push_back("task id=" + std::to_string(t.Id) + " start=" + Token(TextField(t.start_time)) +
                    " end=" + Token(TextField(t.end_time)) + " disk=" + std::to_string(t.disk_id) +
                    " file=" + Token(TextField(t.record_file)) + " format=" + std::to_string(t.video_format) +
                    " source=" + std::to_string(t.video_source) + " channel=" + std::to_string(t.channel) +
                    " freq=" + std::to_string(t.uFrq) + " mark=" + mark + " cover=" + std::to_string(t.is_cover) +
                    " repeat=" + std::to_string(t.day_week));
  }
  return lines;
}

// Written by hand beside the parser, so a changed command, flag or range must be changed in both.
// Some values listed here are narrower than what parses: "--format 3" gets through ParseTaskFlags,
// and the fault kFormat is the one that names 1, 2 and 4.
const char* SteeringUsage() {
  return "  Commands on standard input, one per line, once logged in:\n"
         "    channel N            tune to channel N of the box's frequency table\n"
         "    up | down            the next channel of the table up or down (wrapping)\n"
         "    return               back to the channel before the last change\n"
         "    source C|S|T|D [V]   switch the input (V: 1 gives up a running recording)\n"
         "    quality 0|1|2        stream quality (D1, H-D1, CIF)\n"
         "    ir KEY               send an IR remote key code\n"
         "    record start [FILE]  record the stream being received into FILE (MPEG-TS; default: a\n"
         "                         new file in the videos directory) and print \"recording FILE\"\n"
         "    record stop          end it and print \"recorded FILE BYTES\" (a lost link ends it too)\n"
         "    snapshot FILE        the newest key frame of the stream into FILE (a new PNG file of the\n"
         "                         stream's size) and print \"snapshot FILE WIDTHxHEIGHT\"\n"
         "    frqtable             print the frequency table: \"frq CH FREQ\" lines, \"frqtable N\"\n"
         "    schedule             read the recording schedule and print it: \"schedule ...\",\n"
         "                         \"disk ...\" and \"task ...\" lines (printed again on every change)\n"
         "    schedule add --start T --end T --file NAME [--disk ID] [--format 1|2|4]\n"
         "                 [--source 0|2|3] [--channel N] [--freq F] [--mark BITS] [--repeat 1|2|3]\n"
         "                         add a task; T is yyyy:MM:dd:HH:mm; defaults as the schedule\n"
         "                         editor's: the first disk, CIF (1), the tuner (2; qzK boxes:\n"
         "                         the AV input, 0), the channel the box is on and its frequency,\n"
         "                         no weekdays, once (1). --mark: Sunday 0x40 ... Saturday 0x01.\n"
         "                         A task the box cannot record is not sent; the reason is told\n"
         "    schedule modify ID [the same flags]   change a task (the others keep its values)\n"
         "    schedule delete ID   remove a task\n"
         "    cancel-prerecord 1|2 answer the box's recording warning: 1 cancels the recording,\n"
         "                         2 lets it go ahead (and ends the session, as the viewer does)\n"
         "    quit                 log out and leave\n"
         "  Printed besides the codes: \"channel CH FREQ\" after a change, \"source LETTER\n"
         "  signal=F reason=V\" after a source reply, \"task-added ID\".\n";
}

}  // namespace cli
