#pragma once
// The rules of the box's recording schedule shared by the schedule editor, the
// configuration window's table and zarnex-cli: reading and writing the box's time texts,
// the rows of the table, the file name of a task, and the checks a task passes before it
// is sent to the box.
//
// Every time text of the box ("yyyy:MM:dd:HH:mm") is the box's own wall clock. It is read
// and written as a plain calendar time, in no zone at all, so the computer's zone never
// moves it: end - start is always the duration, and the start lead is measured against
// the box's clock text.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Net/RecordProtocol.h"

namespace viewer {

// Minutes since 1970-01-01 00:00 of the box's wall clock.
using BoxMinutes = std::int64_t;
inline constexpr BoxMinutes kMinutesPerDay = 24 * 60;

// "yyyy:MM:dd:HH:mm" (exactly 16 characters, a real date and time) or nullopt.
std::optional<BoxMinutes> ParseBoxTime(std::string_view text);
std::string FormatBoxTime(BoxMinutes t);
// The weekday of a box time: 0 Sunday ... 6 Saturday.
int BoxWeekday(BoxMinutes t);

// A fixed text field of a record up to its first zero.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field.data(), n);
}
// Writes text into a fixed field, zero-padded; at most N - 1 characters with terminate,
// all N without.
template <std::size_t N>
void SetFieldText(std::array<char, N>& field, std::string_view text, bool terminate = true) {
  field.fill('\0');
  const std::size_t n = std::min(text.size(), terminate ? N - 1 : N);
  for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
}

// The weekday bit of a task's mark: Sunday 0x40 ... Saturday 0x01.
inline constexpr std::uint8_t DayBit(int day) { return static_cast<std::uint8_t>(0x40 >> day); }

// Repetition (day_week).
inline constexpr int kRepeatOnce = 1;
inline constexpr int kRepeatDaily = 2;
inline constexpr int kRepeatWeekly = 3;

// The configuration window's table: one row per task.
struct ScheduleRow {
  std::string id;        // "0": the task's Id, not shown
  std::string number;    // "1": "%2d" from 1
  std::string date;      // "2": "yyyy/MM/dd"
  std::string time;      // "3": "HH:mm"
  std::string duration;  // "4": "%dm", whole minutes of end - start modulo one day
  std::string source;    // "5": "C%d", "CAM", "AV" or empty
  std::string quality;   // "6": "H-D1", "D1", "CIF"
  std::string repeat;    // "7": "daily", "weekly", "once"
  // The value of a column by its key ("0" to "7"); empty for another key.
  std::string column(std::string_view key) const;
};
ScheduleRow MakeScheduleRow(const RecordEntry& task, int rowIndex);

// Whole minutes from start to end modulo one day (0 when a text is unreadable).
int TaskDurationMinutes(const RecordEntry& task);

// The recording file name and video source for a start text "yyyy:MM:dd:HH:mm", by player
// type and source index. fileName is nullopt where the name stays as it was.
struct RecordFileName {
  std::optional<std::string> fileName;
  int videoSource = 0;
};
RecordFileName recordFileName(int playerType, int sourceIndex, int channel, std::string_view startText);
// The video source a task gets from the editor's source list: by player type and source
// index, as recordFileName gives it.
int EditorVideoSource(int playerType, int sourceIndex);

// The video format of the editor's quality index: 0 CIF 1, 1 H-D1 2, any other D1 4.
int VideoFormatForQuality(int qualityIndex);
// The quality index and source index a new task starts with in the editor.
inline constexpr int kNewTaskQualityIndex = 0;
inline constexpr int kNewTaskSourceIndex = 0;

// Recording units per minute of a video format (1 CIF: 4, 2 H-D1: 7, 4 D1: 11, other: 0).
int UnitsPerMinute(int videoFormat);

// The box's free space left for recordings on a disk is its size less this reserve.
inline constexpr std::int64_t kDiskReserve = 100;
// The most tasks the box holds.
inline constexpr std::size_t kMaxBoxTasks = 18;
// A one-time task starts at least this many seconds after the box's clock.
inline constexpr int kMinStartLeadSeconds = 240;

// Whether the new task (start and end texts, day_week and mark of entry) conflicts with a
// task of the block; when editing, the task with the entry's Id is skipped. Times of day
// are compared on the week's circle, so a task running across midnight is compared on the
// days it really covers.
bool isTaskOverride(const RecordDataBlock& block, const RecordEntry& entry, bool isEdit);

// The checks a task passes before it is sent, in the editor's order, with the changes
// they make to entry on the way. entry holds start_time, video_format, day_week, mark and
// (when editing) Id; diskIndex is the chosen disk of the block (nullopt: none); duration in
// minutes. On success end_time is start + duration, is_cover 0, disk_id the chosen disk's,
// and a repeating task whose start has already come (by the box's clock) has start and end
// moved to its next day. Returns the message key of the first check that fails, or empty;
// a duration below one minute is refused after the task limit, with "strRecDurationError".
std::string CheckRecordTask(const RecordDataBlock& block, RecordEntry& entry, bool isEdit,
                            std::optional<std::size_t> diskIndex, std::int64_t durationMinutes);

// What makes a task given field by field (zarnex-cli's "schedule add|modify") one the box
// cannot record, whatever its schedule holds. The editor's controls never give these.
enum class TaskFault {
  kNone,
  kStartNotATime,     // start_time is not a real "yyyy:MM:dd:HH:mm" (month 13, Feb 30, 24:00)
  kEndNotATime,       // the same for end_time
  kEndNotAfterStart,  // the end is the start or before it
  kFormat,            // video_format other than 1 CIF, 2 H-D1, 4 D1
  kSource,            // video_source other than 0 AV input, 2 tuner, 3 camera input
  kRepeat,            // day_week other than 1 once, 2 daily, 3 weekly
  kWeeklyDay,         // a weekly task whose mark is not exactly one day
  kDisk,              // no disk of the block has the Id disk_id
  kChannel,           // a tuner task on a channel the box's frequency table does not hold
};

// The box's frequency table: channel number -> frequency, both as decimal texts.
using ChannelTable = std::map<std::string, std::string>;

// The first fault of the task's own fields, in the order of the list above.
TaskFault CheckTaskFields(const RecordDataBlock& block, const ChannelTable& channels, const RecordEntry& entry);

// A typed task's check: its fields' own faults first, then the editor's checks with the
// duration end - start and the disk whose Id is disk_id. fault is kNone when the fields
// are sound; key is then the message key of the editor's check that fails, or empty.
struct TypedTaskCheck {
  TaskFault fault = TaskFault::kNone;
  std::string key;
  bool passed() const { return fault == TaskFault::kNone && key.empty(); }
};
TypedTaskCheck CheckTypedTask(const RecordDataBlock& block, const ChannelTable& channels, RecordEntry& entry,
                              bool isEdit);

}  // namespace viewer
