/*
 * Turns the box's time texts into signed minute counts and judges on those counts whether a
 * recording task can go into the schedule. CheckTypedTask checks the fields first, then hands
 * entry to CheckRecordTask, which fills in disk and times, moves a past repeating start on and
 * ends with isTaskOverride, the comparison with the tasks of the block. Table rows use the same
 * counts, while file names are cut straight from the start text. No state is kept between calls,
 * but entry is changed in place, even when a later check refuses it.
 */
#include "viewer/QdScheduleRules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Net/SessionNumbers.h"
#include "Platform/Log.h"

namespace viewer {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr BoxMinutes kMinutesPerWeek = 7 * kMinutesPerDay;

// C++'s % takes the sign of a, so the second step lifts a negative remainder into 0 to m - 1: -30
// with m = 1440 gives 1410, 23:30 on the day before. m must be positive.
BoxMinutes FloorMod(BoxMinutes a, BoxMinutes m) { return ((a % m) + m) % m; }

// Takes exactly n digits, so a sign or a space gives nullopt. The range is not checked against t
// here: ParseBoxTime tests the length first.
std::optional<int> Digits(std::string_view t, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

// The days a task runs on (bits of mark) and where on the week's circle it starts.
struct WeekPlace {
  std::uint8_t days = 0;
  BoxMinutes timeOfDay = 0;
  BoxMinutes length = 0;
};

std::optional<WeekPlace> PlaceOf(int dayWeek, std::uint8_t mark, BoxMinutes start, BoxMinutes end) {
  WeekPlace p;
  p.timeOfDay = FloorMod(start, kMinutesPerDay);
  // Modulo one day, an end past midnight still gives a positive length: 23:30 to 00:30 is
  // timeOfDay 1410 with length 60.
  p.length = FloorMod(end - start, kMinutesPerDay);
  if (dayWeek == kRepeatOnce) {
    // The date alone fixes the day and mark is ignored, so against a repeating task a one-time
    // task counts on its weekday, whichever week it falls in.
    p.days = DayBit(BoxWeekday(start));
  } else if (dayWeek == kRepeatDaily || dayWeek == kRepeatWeekly) {
    p.days = mark & 0x7F;
  } else {
    return std::nullopt;
  }
  return p;
}

// Times of day overlap when the existing task starts no later than the new one ends and
// the new one starts before the existing one ends (for two tasks within one day this is
// "e2 >= s1, and e2 < e1 or s2 < e1"). Compared on every day each runs, a week either
// side, so a task across midnight meets the next day's tasks.
bool PlacesOverlap(const WeekPlace& existing, const WeekPlace& added) {
  for (int de = 0; de < 7; ++de) {
    if (!(existing.days & DayBit(de))) continue;
    const BoxMinutes s1 = de * kMinutesPerDay + existing.timeOfDay;
    const BoxMinutes e1 = s1 + existing.length;
    for (int dn = 0; dn < 7; ++dn) {
      if (!(added.days & DayBit(dn))) continue;
      const BoxMinutes s2 = dn * kMinutesPerDay + added.timeOfDay;
      const BoxMinutes e2 = s2 + added.length;
      // Needed at the week's seam: an existing task on Saturday 23:30 for 60 minutes is 10050 to
      // 10110, a new one on Sunday 00:15 for 30 is 15 to 45. Shifted by -10080 the first becomes
      // -30 to 30, and the two meet.
      for (BoxMinutes shift : {-kMinutesPerWeek, BoxMinutes{0}, kMinutesPerWeek}) {
        if (s1 + shift <= e2 && s2 < e1 + shift) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<BoxMinutes> ParseBoxTime(std::string_view t) {
  if (t.size() != 16 || t[4] != ':' || t[7] != ':' || t[10] != ':' || t[13] != ':') return std::nullopt;
  auto y = Digits(t, 0, 4), mo = Digits(t, 5, 2), d = Digits(t, 8, 2), h = Digits(t, 11, 2), mi = Digits(t, 14, 2);
  if (!y || !mo || !d || !h || !mi || *h > 23 || *mi > 59) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month(static_cast<unsigned>(*mo)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // The chrono types take out-of-range months and days without complaint; ok() is what refuses
  // month 13 or 30 February.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<BoxMinutes>(sys_days{ymd}.time_since_epoch().count()) * kMinutesPerDay + *h * 60 + *mi;
}

std::string FormatBoxTime(BoxMinutes t) {
  // Taking off the time of day first makes the division exact, also before 1970: -30 becomes -1440
  // and then day -1, where plain division would give day 0.
  const BoxMinutes dayCount = (t - FloorMod(t, kMinutesPerDay)) / kMinutesPerDay;
  const BoxMinutes m = FloorMod(t, kMinutesPerDay);
  const std::chrono::year_month_day ymd{sys_days{days{dayCount}}};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d:%02u:%02u:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(m / 60),
                static_cast<int>(m % 60));
  return buf;
}

int BoxWeekday(BoxMinutes t) {
  const BoxMinutes dayCount = (t - FloorMod(t, kMinutesPerDay)) / kMinutesPerDay;
  return static_cast<int>(std::chrono::weekday{sys_days{days{dayCount}}}.c_encoding());
}

int TaskDurationMinutes(const RecordEntry& task) {
  auto s = ParseBoxTime(FieldText(task.start_time));
  auto e = ParseBoxTime(FieldText(task.end_time));
  if (!s || !e) return 0;
  return static_cast<int>(FloorMod(*e - *s, kMinutesPerDay));
}

std::string ScheduleRow::column(std::string_view key) const {
  if (key == "0") return id;
  if (key == "1") return number;
  if (key == "2") return date;
  if (key == "3") return time;
  if (key == "4") return duration;
  if (key == "5") return source;
  if (key == "6") return quality;
  if (key == "7") return repeat;
  return "";
}

// An unreadable start leaves date and time empty, and an unreadable start or end shows as 0m.
// Unknown codes are not refused either: the source stays empty, the quality falls to CIF and the
// repeat to once.
ScheduleRow MakeScheduleRow(const RecordEntry& task, int rowIndex) {
  ScheduleRow r;
  char buf[48];
  r.id = std::to_string(task.Id);
  std::snprintf(buf, sizeof buf, "%2d", rowIndex + 1);
  r.number = buf;
  if (auto s = ParseBoxTime(FieldText(task.start_time))) {
    const std::string t = FormatBoxTime(*s);
    r.date = t.substr(0, 4) + "/" + t.substr(5, 2) + "/" + t.substr(8, 2);
    r.time = t.substr(11, 2) + ":" + t.substr(14, 2);
  }
  std::snprintf(buf, sizeof buf, "%dm", TaskDurationMinutes(task));
  r.duration = buf;
  switch (task.video_source) {
    case 2:
      r.source = "C" + std::to_string(task.channel);
      break;
    case 3:
      r.source = "CAM";
      break;
    case 0:
      r.source = "AV";
      break;
    default:
      break;
  }
  r.quality = task.video_format == 2 ? "H-D1" : task.video_format == 4 ? "D1" : "CIF";
  r.repeat = task.day_week == kRepeatDaily ? "daily" : task.day_week == kRepeatWeekly ? "weekly" : "once";
  return r;
}

// For kPlayerK100RY sourceIndex has no say. Combinations for which recordFileName gives no name
// come out as 0, the same value as the AV input.
int EditorVideoSource(int playerType, int sourceIndex) {
  const bool typeTuner = playerType == kPlayerK100RZ || playerType == kPlayerK100RV;
  if (playerType == kPlayerK100RY || (typeTuner && sourceIndex == 0)) return 2;
  if (playerType == kPlayerK100RW && sourceIndex == 1) return 3;
  return 0;
}

// Only the length of startText is checked; its characters are copied by position. Channel 7 at
// 2024:03:05:20:15 on a tuner source gives C07-240305-2015.
RecordFileName recordFileName(int playerType, int sourceIndex, int channel, std::string_view startText) {
  RecordFileName out;
  if (startText.size() < 16) return out;
  const std::string yy(startText.substr(2, 2)), mm(startText.substr(5, 2)), dd(startText.substr(8, 2)),
      hh(startText.substr(11, 2)), mi(startText.substr(14, 2));
  char buf[96];
  const bool typeTuner = playerType == kPlayerK100RZ || playerType == kPlayerK100RV;
  if (playerType == kPlayerK100RY || (typeTuner && sourceIndex == 0)) {
    std::snprintf(buf, sizeof buf, "C%02d-%s%s%s-%s%s", channel, yy.c_str(), mm.c_str(), dd.c_str(), hh.c_str(),
                  mi.c_str());
  } else if ((typeTuner && sourceIndex == 1) || (playerType == kPlayerK100RW && sourceIndex == 0)) {
    std::snprintf(buf, sizeof buf, "AV-%s%s%s-%s%s", yy.c_str(), mm.c_str(), dd.c_str(), hh.c_str(), mi.c_str());
  } else if (playerType == kPlayerK100RW && sourceIndex == 1) {
    std::snprintf(buf, sizeof buf, "CAM-%s%s%s-%s%s", yy.c_str(), mm.c_str(), dd.c_str(), hh.c_str(), mi.c_str());
  } else {
    return out;
  }
  out.videoSource = EditorVideoSource(playerType, sourceIndex);
  out.fileName = buf;
  return out;
}

int VideoFormatForQuality(int qualityIndex) {
  switch (qualityIndex) {
    case 0:
      return 1;
    case 1:
      return 2;
    default:
      return 4;
  }
}

int UnitsPerMinute(int videoFormat) {
  switch (videoFormat) {
    case 1:
      return 4;
    case 2:
      return 7;
    case 4:
      return 11;
    default:
      return 0;
  }
}

// Unreadable times in entry give false, and a task of the block with unreadable times is passed
// over, so CheckRecordTask writes freshly formatted texts into entry before it asks.
bool isTaskOverride(const RecordDataBlock& block, const RecordEntry& entry, bool isEdit) {
  const auto s2 = ParseBoxTime(FieldText(entry.start_time));
  const auto e2 = ParseBoxTime(FieldText(entry.end_time));
  if (!s2 || !e2) return false;
  Platform::Log("********* newTask times = %s\n", FieldText(entry.start_time).c_str());
  const auto added = PlaceOf(entry.day_week, entry.mark, *s2, *e2);
  for (std::size_t i = 0; i < rec::TaskCount(block); ++i) {
    const RecordEntry& t = block.schedules.tasks[i];
    if (isEdit && t.Id == entry.Id) continue;
    const auto s1 = ParseBoxTime(FieldText(t.start_time));
    const auto e1 = ParseBoxTime(FieldText(t.end_time));
    if (!s1 || !e1) continue;
    Platform::Log("******** boxTask starttime:%s endtime:%s\n", FieldText(t.start_time).c_str(),
                  FieldText(t.end_time).c_str());
    if (t.day_week == kRepeatOnce && entry.day_week == kRepeatOnce) {
      // Two one-time tasks: their texts in time order; a shared minute counts.
      if (*s2 <= *e1 && *e2 >= *s1) return true;
      // Full dates have settled this pair; going on to the weekday comparison would make two
      // Monday tasks of different weeks conflict.
      continue;
    }
    const auto existing = PlaceOf(t.day_week, t.mark, *s1, *e1);
    if (!existing || !added) continue;
    if (PlacesOverlap(*existing, *added)) return true;
  }
  return false;
}

// The first failing check decides the key, and what was written to entry before it stays: is_cover
// once the limit is passed, disk_id after the space check, the times just before the overlap
// check.
std::string CheckRecordTask(const RecordDataBlock& block, RecordEntry& entry, bool isEdit,
                            std::optional<std::size_t> diskIndex, std::int64_t durationMinutes) {
  // An edit replaces a task and never adds one, so only an add meets the limit.
  if (!isEdit && rec::TaskCount(block) >= kMaxBoxTasks) return "strRecAddTasksError";
  entry.is_cover = 0;
  if (durationMinutes <= 0) return "strRecDurationError";
  if (!diskIndex || *diskIndex >= rec::DiskCount(block)) return "strRecSpaceError";
  const DiskEntry& disk = block.disk_desc.disks[*diskIndex];
  const std::int64_t needed = UnitsPerMinute(entry.video_format) * durationMinutes;
  // In signed arithmetic a size below the reserve goes negative and is refused. H-D1 for 90
  // minutes needs 7 * 90 = 630, so size must be at least 730.
  if (static_cast<std::int64_t>(disk.size) - kDiskReserve < needed) {
    return "strRecSpaceError";
  }
  entry.disk_id = disk.Id;
  if (entry.day_week == kRepeatDaily && (entry.mark & 0x7F) == 0) return "strRecWeekError";

  auto start = ParseBoxTime(FieldText(entry.start_time));
  const auto boxNow = ParseBoxTime(FieldText(block.time_str));
  if (!start || !boxNow) return "strRecTimeError";
  BoxMinutes end = *start + durationMinutes;
  const std::int64_t leadSeconds = (*start - *boxNow) * 60;
  if (entry.day_week == kRepeatOnce) {
    // A one-time task is refused rather than moved to another day. With the box at 20:00, a start
    // at 20:03 is 180 seconds ahead and fails, one at 20:04 is 240 and passes.
    if (leadSeconds < kMinStartLeadSeconds) {
      Platform::Log("----once starttime = %s minseconds = %f box date %s\n", FormatBoxTime(*start).c_str(),
                    static_cast<double>(leadSeconds), FieldText(block.time_str).c_str());
      return "strRecTimeError";
    }
  } else if (entry.day_week == kRepeatDaily && leadSeconds < kMinStartLeadSeconds) {
    // The next marked day after the box's today, or a week on when today is the only one.
    const int today = BoxWeekday(*boxNow);
    int next = 7;
    // The modulo carries the search past Saturday. On a Wednesday (3) with Monday and Friday
    // marked, mark 0x22, u = 1 tests 0x04 and u = 2 tests 0x02, so next is 2.
    for (int u = 1; u < 7; ++u) {
      if (entry.mark & DayBit((today + u) % 7)) {
        next = u;
        break;
      }
    }
    *start += next * kMinutesPerDay;
    end += next * kMinutesPerDay;
  } else if (entry.day_week == kRepeatWeekly && leadSeconds < kMinStartLeadSeconds) {
    *start += 7 * kMinutesPerDay;
    end += 7 * kMinutesPerDay;
  }
  // isTaskOverride reads the texts of entry, so the moved times have to be written back before it
  // is called.
  SetFieldText(entry.start_time, FormatBoxTime(*start));
  SetFieldText(entry.end_time, FormatBoxTime(end));
  if (isTaskOverride(block, entry, isEdit)) return "strRecDateError";
  return "";
}

TaskFault CheckTaskFields(const RecordDataBlock& block, const ChannelTable& channels, const RecordEntry& entry) {
  const auto start = ParseBoxTime(FieldText(entry.start_time));
  if (!start) return TaskFault::kStartNotATime;
  const auto end = ParseBoxTime(FieldText(entry.end_time));
  if (!end) return TaskFault::kEndNotATime;
  if (*end <= *start) return TaskFault::kEndNotAfterStart;
  if (UnitsPerMinute(entry.video_format) == 0) return TaskFault::kFormat;
  if (entry.video_source != 0 && entry.video_source != 2 && entry.video_source != 3) return TaskFault::kSource;
  if (entry.day_week != kRepeatOnce && entry.day_week != kRepeatDaily && entry.day_week != kRepeatWeekly) {
    return TaskFault::kRepeat;
  }
  const unsigned days = entry.mark;
  // days & (days - 1) clears the lowest set bit, so anything left means a second day: 0x22 leaves
  // 0x20, while 0x20 leaves 0.
  if (entry.day_week == kRepeatWeekly && (days == 0 || days > 0x7F || (days & (days - 1)) != 0)) {
    return TaskFault::kWeeklyDay;
  }
  bool disk = false;
  for (std::size_t i = 0; i < rec::DiskCount(block); ++i) disk = disk || block.disk_desc.disks[i].Id == entry.disk_id;
  if (!disk) return TaskFault::kDisk;
  if (entry.video_source == 2 && !channels.count(std::to_string(entry.channel))) return TaskFault::kChannel;
  return TaskFault::kNone;
}

TypedTaskCheck CheckTypedTask(const RecordDataBlock& block, const ChannelTable& channels, RecordEntry& entry,
                              bool isEdit) {
  TypedTaskCheck check;
  check.fault = CheckTaskFields(block, channels, entry);
  if (check.fault != TaskFault::kNone) return check;
  std::optional<std::size_t> disk;
  for (std::size_t i = 0; i < rec::DiskCount(block); ++i) {
    if (block.disk_desc.disks[i].Id == entry.disk_id) {
      disk = i;
      break;
    }
  }
  // CheckTaskFields has already parsed both texts without fault, which is why they are
  // dereferenced unchecked below; the disk search succeeds for the same reason.
  const auto start = ParseBoxTime(FieldText(entry.start_time));
  const auto end = ParseBoxTime(FieldText(entry.end_time));
  check.key = CheckRecordTask(block, entry, isEdit, disk, *end - *start);
  return check;
}

}  // namespace viewer
