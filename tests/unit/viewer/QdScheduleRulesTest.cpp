// The schedule's rules: box time texts, the table's rows, file names, the overlap check
// and the checks a task passes before it is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/ConfigFakes.h"
#include "viewer/QdScheduleRules.h"

namespace viewer::test {
namespace {

// 2030-01-06 is a Sunday, 2030-01-07 a Monday.
TEST(BoxTime, TextsAreTheBoxsWallClockReadAndWrittenAlike) {
  // The round trip takes in a leap day in a century year divisible by 400 and a date before 2000.
  for (const char* text : {"2030:01:07:08:00", "2000:02:29:23:59", "1999:12:31:00:00"}) {
    SCOPED_TRACE(text);
    auto t = ParseBoxTime(text);
    ASSERT_TRUE(t);
    EXPECT_EQ(FormatBoxTime(*t), text);
  }
  EXPECT_EQ(BoxWeekday(*ParseBoxTime("2030:01:06:12:00")), 0);
  EXPECT_EQ(BoxWeekday(*ParseBoxTime("2030:01:07:00:00")), 1);
  // Just before 1970, where a count from the Unix epoch is negative and a plain remainder by 7
  // could be negative too. The day is a Wednesday, 3 with Sunday as 0.
  EXPECT_EQ(BoxWeekday(*ParseBoxTime("1969:12:31:23:59")), 3);
  // Differences are in minutes and run over midnight: 30 to the end of the day and 10 after it.
  EXPECT_EQ(*ParseBoxTime("2030:01:08:00:10") - *ParseBoxTime("2030:01:07:23:30"), 40);
  // Parsing is strict. Values out of range are refused, not carried over into the next month or
  // hour, and so are a missing part, other separators, a letter among the digits and a digit too
  // many.
  for (const char* bad : {"", "2030:01:07:08", "2030:13:01:00:00", "2030:02:30:00:00", "2030:01:07:24:00",
                          "2030:01:07:08:60", "2030-01-07-08-00", "2030:01:07:08:0x", "2030:01:07:08:000"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseBoxTime(bad));
  }
}

TEST(ScheduleRow, ColumnsOfATask) {
  struct Case {
    RecordEntry task;
    const char *source, *quality, *repeat, *duration, *time;
  };
  // Takes the task by value and overwrites three fields; the casts narrow the ints to the widths
  // of the entry's fields.
  auto with = [](RecordEntry t, int source, int channel, int format) {
    t.video_source = static_cast<std::uint8_t>(source);
    t.channel = static_cast<std::uint16_t>(channel);
    t.video_format = static_cast<std::uint8_t>(format);
    return t;
  };
  // The duration column keeps only the time of day. The weekly case ends two days and 15 minutes
  // later and shows 15m; the last one ends an hour before it starts and wraps to 1440 - 60 =
  // 1380m. That last case also holds unknown codes: the source turns blank, the quality falls back
  // to CIF and the repetition to once.
  const Case cases[] = {
      {with(Task(4, "2030:01:07:20:00", "2030:01:07:21:30"), 2, 12, 2), "C12", "H-D1", "once", "90m", "20:00"},
      {with(Task(5, "2030:01:07:23:30", "2030:01:08:00:30", kRepeatDaily, 0x20), 3, 0, 4), "CAM", "D1", "daily", "60m",
       "23:30"},
      {with(Task(6, "2030:01:07:08:00", "2030:01:09:08:15", kRepeatWeekly, 0x20), 0, 0, 1), "AV", "CIF", "weekly",
       "15m", "08:00"},
      {with(Task(7, "2030:01:07:08:00", "2030:01:07:07:00", 9), 7, 0, 9), "", "CIF", "once", "1380m", "08:00"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    ScheduleRow r = MakeScheduleRow(c.task, static_cast<int>(i));
    EXPECT_EQ(r.column("0"), std::to_string(c.task.Id));
    // The row's place in the table counted from 1, not the task's Id, padded with a space to two
    // characters.
    EXPECT_EQ(r.column("1"), " " + std::to_string(i + 1));
    EXPECT_EQ(r.column("2"), "2030/01/07");
    EXPECT_EQ(r.column("3"), c.time);
    EXPECT_EQ(r.column("4"), c.duration);
    EXPECT_EQ(r.column("5"), c.source);
    EXPECT_EQ(r.column("6"), c.quality);
    EXPECT_EQ(r.column("7"), c.repeat);
  }
  // Times that cannot be parsed still give a row, with an empty date. Index 11 gives 12, where no
  // padding is needed.
  EXPECT_EQ(MakeScheduleRow(Task(1, "x", "y"), 11).column("1"), "12");
  EXPECT_EQ(MakeScheduleRow(Task(1, "x", "y"), 11).column("2"), "");
}

TEST(RecordFileName, ByPlayerTypeAndSource) {
  struct Case {
    int type, source;
    const char* name;  // nullptr: unchanged
    int videoSource;
  } cases[] = {
      {2, 0, "C07-300107-2005", 2}, {2, 1, "C07-300107-2005", 2}, {3, 0, "C07-300107-2005", 2},
      {5, 0, "C07-300107-2005", 2}, {3, 1, "AV-300107-2005", 0},  {5, 1, "AV-300107-2005", 0},
      {4, 0, "AV-300107-2005", 0},  {4, 1, "CAM-300107-2005", 3}, {6, 0, nullptr, 0},
      {0, 1, nullptr, 0},           {3, 2, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.source));
    // Channel 7 is padded to C07, and 2030:01:07:20:05 becomes 300107-2005. The channel appears
    // only in names of tuner recordings.
    RecordFileName r = recordFileName(c.type, c.source, 7, "2030:01:07:20:05");
    if (c.name) {
      EXPECT_EQ(r.fileName, c.name);
    } else {
      // No name is given for an unknown type or source. The videoSource of 0 does not tell this
      // apart, because AV has 0 as well; a caller has to look at fileName.
      EXPECT_FALSE(r.fileName);
    }
    EXPECT_EQ(r.videoSource, c.videoSource);
  }
}

// The two sides are not interchangeable. An existing task that starts in the minute the new one
// ends conflicts (21:00 against 20:00-21:00), while a new task that starts in the minute the
// existing one ends does not (11:00 after 10:00-11:00).
struct OverlapCase {
  const char* name;
  RecordEntry existing;
  RecordEntry added;
  bool conflict;
};

// A repeating task is compared by its marked weekdays and time of day, not by its stored date: a
// daily task dated January 1 with 0x20 meets a one-time task on Monday the 14th. A one-time task
// takes its weekday from its start date.
TEST(Overlap, TheBoxsTasksAgainstANewOne) {
  // In the cases across midnight the part after 00:00 belongs to the following weekday, and the
  // week wraps: a Saturday task, 0x01, from 23:30 to 00:30 reaches into Sunday, 0x40, and meets
  // the task that starts there at 00:05.
  const OverlapCase cases[] = {
      {"once inside once", Task(1, "2030:01:07:20:30", "2030:01:07:20:45"),
       Task(0, "2030:01:07:20:00", "2030:01:07:21:00"), true},
      {"once touching once", Task(1, "2030:01:07:21:00", "2030:01:07:22:00"),
       Task(0, "2030:01:07:20:00", "2030:01:07:21:00"), true},
      {"once after once", Task(1, "2030:01:07:21:01", "2030:01:07:22:00"),
       Task(0, "2030:01:07:20:00", "2030:01:07:21:00"), false},
      {"once on another day", Task(1, "2030:01:08:20:30", "2030:01:08:20:45"),
       Task(0, "2030:01:07:20:00", "2030:01:07:21:00"), false},
      {"weekly Monday touches daily with Monday", Task(1, "2030:01:01:09:00", "2030:01:01:10:00", kRepeatDaily, 0x22),
       Task(0, "2030:01:07:08:00", "2030:01:07:09:00", kRepeatWeekly, 0x20), true},
      {"weekly Monday before daily with Monday", Task(1, "2030:01:01:09:01", "2030:01:01:10:00", kRepeatDaily, 0x22),
       Task(0, "2030:01:07:08:00", "2030:01:07:09:00", kRepeatWeekly, 0x20), false},
      {"weekly Monday against daily without Monday",
       Task(1, "2030:01:01:08:30", "2030:01:01:10:00", kRepeatDaily, 0x41),
       Task(0, "2030:01:07:08:00", "2030:01:07:09:00", kRepeatWeekly, 0x20), false},
      {"once on a day of a daily task", Task(1, "2030:01:01:08:30", "2030:01:01:10:00", kRepeatDaily, 0x20),
       Task(0, "2030:01:14:09:00", "2030:01:14:09:30"), true},
      {"daily on the day of a once task", Task(1, "2030:01:07:08:30", "2030:01:07:10:00"),
       Task(0, "2030:01:06:09:00", "2030:01:06:09:30", kRepeatDaily, 0x20), true},
      {"new starts where the existing ends", Task(1, "2030:01:07:10:00", "2030:01:07:11:00", kRepeatWeekly, 0x20),
       Task(0, "2030:01:07:11:00", "2030:01:07:12:00", kRepeatWeekly, 0x20), false},
      {"a day_week outside 1..3 never conflicts", Task(1, "2030:01:07:20:00", "2030:01:07:21:00", 0),
       Task(0, "2030:01:07:20:00", "2030:01:07:21:00"), false},
      // Across midnight: a daily Monday task from 23:30 for an hour covers Tuesday 00:00-00:30.
      {"once just after midnight in a daily task", Task(1, "2030:01:07:23:30", "2030:01:08:00:30", kRepeatDaily, 0x20),
       Task(0, "2030:01:08:00:10", "2030:01:08:00:20"), true},
      {"once after the daily task across midnight", Task(1, "2030:01:07:23:30", "2030:01:08:00:30", kRepeatDaily, 0x20),
       Task(0, "2030:01:08:00:31", "2030:01:08:01:00"), false},
      {"weekly across midnight against weekly early on the next day",
       Task(1, "2030:01:01:00:00", "2030:01:01:00:20", kRepeatWeekly, 0x10),
       Task(0, "2030:01:07:23:50", "2030:01:08:00:10", kRepeatWeekly, 0x20), true},
      {"Saturday night into Sunday morning", Task(1, "2030:01:06:00:05", "2030:01:06:00:30", kRepeatDaily, 0x40),
       Task(0, "2030:01:05:23:30", "2030:01:06:00:30", kRepeatWeekly, 0x01), true},
      {"once across midnight against daily on the next day",
       Task(1, "2030:01:01:00:00", "2030:01:01:01:00", kRepeatDaily, 0x10),
       Task(0, "2030:01:07:23:30", "2030:01:08:00:15"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing false for the edit flag keeps the existing task in the comparison.
    EXPECT_EQ(isTaskOverride(Block("2030:01:01:00:00", 50000, {c.existing}), c.added, false), c.conflict);
  }
}

TEST(Overlap, AnEditSkipsTheTaskItReplaces) {
  const RecordDataBlock b = Block("2030:01:01:00:00", 50000, {Task(3, "2030:01:07:20:00", "2030:01:07:21:00")});
  // Carries the Id of the stored task and overlaps it from 20:30 to 21:00.
  RecordEntry edited = Task(3, "2030:01:07:20:30", "2030:01:07:21:30");
  EXPECT_FALSE(isTaskOverride(b, edited, true));
  // The matching Id alone exempts nothing; the edit flag has to be set as well.
  EXPECT_TRUE(isTaskOverride(b, edited, false));
}

// A one-time H-D1 task on the box's disk, starting 10 minutes after the box's clock.
RecordEntry NewTask(const std::string& start = "2030:01:07:20:10", int dayWeek = kRepeatOnce, int mark = 0) {
  // The end is left empty because CheckRecordTask writes it, from the start and the duration it is
  // given.
  RecordEntry e = Task(0, start, "", dayWeek, mark);
  // H-D1 takes more room than CIF, and the space limits in the cases below are worked out for it.
  e.video_format = 2;
  return e;
}

// The limits are tested from both sides: 17 tasks against 18, 519 against 520 of free space for an
// hour of H-D1, and a start 3 against 4 minutes ahead. In the conflict cases the new task runs
// from 20:10 to 21:10, so a task at 21:00 clashes and one at 21:11 does not.
TEST(CheckRecordTask, EachCheckRefusesAlone) {
  std::vector<RecordEntry> full;
  // The filler tasks lie a year later, so they use up the task limit without overlapping the task
  // under test.
  for (int i = 0; i < 18; ++i) full.push_back(Task(i + 1, "2031:01:01:00:00", "2031:01:01:00:01"));
  struct Case {
    const char* name;
    RecordDataBlock block;
    RecordEntry entry;
    bool isEdit;
    // A position in the block's disk list, not a disk Id; nullopt means that none is selected,
    // which is reported as missing space.
    std::optional<std::size_t> disk;
    int duration;
    // The alert's key; an empty one means the task passed.
    const char* key;
  } cases[] = {
      {"18 tasks refuse an add", Block("2030:01:07:20:00", 50000, full), NewTask(), false, 0, 60,
       "strRecAddTasksError"},
      {"17 tasks take an add", Block("2030:01:07:20:00", 50000, {full.begin(), full.end() - 1}), NewTask(), false, 0,
       60, ""},
      {"an edit of one of 18 tasks passes", Block("2030:01:07:20:00", 50000, full), Task(18, "2030:01:07:20:10", ""),
       true, 0, 60, ""},
      {"H-D1 60 minutes on 519", Block("2030:01:07:20:00", 519), NewTask(), false, 0, 60, "strRecSpaceError"},
      {"H-D1 60 minutes on 520", Block("2030:01:07:20:00", 520), NewTask(), false, 0, 60, ""},
      {"a tiny disk", Block("2030:01:07:20:00", 50), NewTask(), false, 0, 1, "strRecSpaceError"},
      {"no disk chosen", Block("2030:01:07:20:00"), NewTask(), false, std::nullopt, 60, "strRecSpaceError"},
      {"no length", Block("2030:01:07:20:00"), NewTask(), false, 0, 0, "strRecDurationError"},
      {"no length on a tiny disk", Block("2030:01:07:20:00", 50), NewTask(), false, 0, 0, "strRecDurationError"},
      {"a length below nothing", Block("2030:01:07:20:00"), NewTask(), false, 0, -5, "strRecDurationError"},
      {"daily without a day", Block("2030:01:07:20:00"), NewTask("2030:01:07:20:10", kRepeatDaily, 0), false, 0, 60,
       "strRecWeekError"},
      {"once 239 s ahead", Block("2030:01:07:20:00"), NewTask("2030:01:07:20:03"), false, 0, 60, "strRecTimeError"},
      {"once 240 s ahead", Block("2030:01:07:20:00"), NewTask("2030:01:07:20:04"), false, 0, 60, ""},
      {"once in the past", Block("2030:01:07:20:00"), NewTask("2030:01:06:20:04"), false, 0, 60, "strRecTimeError"},
      {"the box's clock unreadable", Block("soon"), NewTask(), false, 0, 60, "strRecTimeError"},
      {"a conflict", Block("2030:01:07:20:00", 50000, {Task(1, "2030:01:07:21:00", "2030:01:07:22:00")}), NewTask(),
       false, 0, 60, "strRecDateError"},
      {"just clear of the next task",
       Block("2030:01:07:20:00", 50000, {Task(1, "2030:01:07:21:11", "2030:01:07:22:00")}), NewTask(), false, 0, 60,
       ""},
  };
  // Not const, because CheckRecordTask writes into the entry it checks.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckRecordTask(c.block, c.entry, c.isEdit, c.disk, c.duration), c.key);
  }
}

// Takes one fault away at a time, so each call uncovers the next check: the task limit, then
// space, the missing day, the start time and last the overlap. The duration check, not failing
// here, comes before space, as the case without length on a tiny disk shows above.
TEST(CheckRecordTask, TheFirstFailingCheckIsTheOneReported) {
  std::vector<RecordEntry> full;
  for (int i = 0; i < 18; ++i) full.push_back(Task(i + 1, "2030:01:07:20:00", "2030:01:07:23:00"));
  // Everything is wrong: no space, no day, started, overlapping.
  RecordEntry e = NewTask("2030:01:07:19:00", kRepeatDaily, 0);
  EXPECT_EQ(CheckRecordTask(Block("2030:01:07:20:00", 10, full), e, false, 0, 600), "strRecAddTasksError");
  EXPECT_EQ(CheckRecordTask(Block("2030:01:07:20:00", 10, full), e, true, 0, 600), "strRecSpaceError");
  EXPECT_EQ(CheckRecordTask(Block("2030:01:07:20:00", 99999, full), e, true, 0, 600), "strRecWeekError");
  // A one-time task needs no marked day, which leaves the start an hour in the past as the first
  // fault.
  e.day_week = kRepeatOnce;
  EXPECT_EQ(CheckRecordTask(Block("2030:01:07:20:00", 99999, full), e, true, 0, 600), "strRecTimeError");
  // An hour ahead of the clock, but inside the existing 20:00-23:00.
  SetFieldText(e.start_time, "2030:01:07:21:00");
  EXPECT_EQ(CheckRecordTask(Block("2030:01:07:20:00", 99999, full), e, true, 0, 600), "strRecDateError");
}

TEST(CheckRecordTask, ARepeatingTaskAlreadyStartedMovesToItsNextDay) {
  struct Case {
    const char* name;
    const char* start;
    int dayWeek, mark;
    // Expected texts after the check. With 90 minutes, 19:00 ends at 20:30.
    const char *newStart, *newEnd;
  } cases[] = {
      // The box's clock: Monday 2030-01-07 20:00.
      {"daily Mon+Thu: Thursday", "2030:01:07:19:00", kRepeatDaily, 0x20 | 0x04, "2030:01:10:19:00",
       "2030:01:10:20:30"},
      {"daily Mon+Sun: next Sunday", "2030:01:07:19:00", kRepeatDaily, 0x20 | 0x40, "2030:01:13:19:00",
       "2030:01:13:20:30"},
      {"daily Monday alone: a week on", "2030:01:07:20:03", kRepeatDaily, 0x20, "2030:01:14:20:03", "2030:01:14:21:33"},
      {"daily still ahead stays", "2030:01:07:20:04", kRepeatDaily, 0x20, "2030:01:07:20:04", "2030:01:07:21:34"},
      {"weekly Monday: a week on", "2030:01:07:08:00", kRepeatWeekly, 0x20, "2030:01:14:08:00", "2030:01:14:09:30"},
      {"weekly ahead stays", "2030:01:08:08:00", kRepeatWeekly, 0x10, "2030:01:08:08:00", "2030:01:08:09:30"},
      {"Monday and Tuesday: Tuesday", "2030:01:07:19:45", kRepeatDaily, 0x20 | 0x10, "2030:01:08:19:45",
       "2030:01:08:21:15"},
  };
  // The lead of four minutes decides here too: on Monday at 20:00, a start at 20:03 counts as gone
  // and moves a week on, while 20:04 stays. Otherwise the next marked day is taken, so Monday with
  // Thursday goes to the 10th and Monday with Sunday to the 13th.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordEntry e = NewTask(c.start, c.dayWeek, c.mark);
    ASSERT_EQ(CheckRecordTask(Block("2030:01:07:20:00"), e, false, 0, 90), "");
    EXPECT_EQ(FieldText(e.start_time), c.newStart);
    EXPECT_EQ(FieldText(e.end_time), c.newEnd);
    // Filled in from the disk at position 0, whose Id in the block is 1.
    EXPECT_EQ(e.disk_id, 1);
    EXPECT_EQ(e.is_cover, 0);
  }
}

// Whatever zone the computer is in, the end is start + duration and the lead is measured
// on the box's clock.
TEST(CheckRecordTask, TheComputersZoneChangesNothing) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv below may change or free the text that getenv points to.
  const std::string before = saved ? saved : "";
  // The list includes offsets that are not whole hours, Kolkata with 30 minutes and Chatham with
  // 45, so an error in minutes would show as well.
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York", "Pacific/Chatham", "Asia/Kolkata"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed TZ before any time is computed.
    tzset();
    // Four minutes after the clock of 23:26, just enough, and with its end on the next day.
    RecordEntry once = NewTask("2030:01:07:23:30");
    ASSERT_EQ(CheckRecordTask(Block("2030:01:07:23:26"), once, false, 0, 60), "");
    EXPECT_EQ(FieldText(once.end_time), "2030:01:08:00:30");
    // One minute less than the lead needed.
    RecordEntry early = NewTask("2030:01:07:23:29");
    EXPECT_EQ(CheckRecordTask(Block("2030:01:07:23:26"), early, false, 0, 60), "strRecTimeError");
    // Monday 23:00 has passed, and Tuesday is marked too, so the task moves by one day.
    RecordEntry daily = NewTask("2030:01:07:23:00", kRepeatDaily, 0x20 | 0x10);
    ASSERT_EQ(CheckRecordTask(Block("2030:01:07:23:26"), daily, false, 0, 45), "");
    EXPECT_EQ(FieldText(daily.start_time), "2030:01:08:23:00");
    EXPECT_EQ(FieldText(daily.end_time), "2030:01:08:23:45");
  }
  // The pointer is only tested for null here, to tell a variable that was unset from an empty one;
  // the value comes from the copy.
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Puts the restored zone into effect for the tests that run later in this process.
  tzset();
}

// zarnex-cli's tasks come with their end: the same checks, the duration from the texts.
TEST(CheckTypedTask, TheEditorsChecksOnATaskWithItsEnd) {
  struct Case {
    const char* name;
    const char *start, *end;
    // The disk is an Id here, unlike the list position CheckRecordTask takes, so an Id the block
    // lacks is a fault of its own.
    int disk, format, dayWeek, mark;
    bool isEdit;
    // A fault means that a field cannot be right and leaves the key empty; kNone with a key means
    // that a check of the schedule refused the task. A task passes only with neither.
    TaskFault fault;
    const char* key;
  } cases[] = {
      {"sound", "2030:01:07:21:00", "2030:01:07:22:00", 1, 2, kRepeatOnce, 0, false, TaskFault::kNone, ""},
      {"end before start", "2030:01:07:22:00", "2030:01:07:21:00", 1, 2, kRepeatOnce, 0, false,
       TaskFault::kEndNotAfterStart, ""},
      {"no length", "2030:01:07:22:00", "2030:01:07:22:00", 1, 2, kRepeatOnce, 0, false, TaskFault::kEndNotAfterStart,
       ""},
      {"an unknown disk", "2030:01:07:21:00", "2030:01:07:22:00", 7, 2, kRepeatOnce, 0, false, TaskFault::kDisk, ""},
      {"H-D1 over 520", "2030:01:07:21:00", "2030:01:07:22:01", 1, 2, kRepeatOnce, 0, false, TaskFault::kNone,
       "strRecSpaceError"},
      {"CIF fits where H-D1 does not", "2030:01:07:21:00", "2030:01:07:22:01", 1, 1, kRepeatOnce, 0, false,
       TaskFault::kNone, ""},
      {"daily without a day", "2030:01:07:21:00", "2030:01:07:22:00", 1, 2, kRepeatDaily, 0, false, TaskFault::kNone,
       "strRecWeekError"},
      {"too soon", "2030:01:07:20:03", "2030:01:07:21:00", 1, 2, kRepeatOnce, 0, false, TaskFault::kNone,
       "strRecTimeError"},
      {"over task 3", "2030:01:07:22:40", "2030:01:07:23:10", 1, 1, kRepeatOnce, 0, false, TaskFault::kNone,
       "strRecDateError"},
      {"task 3 itself moved", "2030:01:07:22:40", "2030:01:07:23:10", 1, 1, kRepeatOnce, 0, true, TaskFault::kNone, ""},
  };
  const ChannelTable channels = {{"1", "474000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has the same Id as the task already in the block, so the edit flag alone decides whether
    // 22:40-23:10 conflicts with the stored 22:30-23:00.
    RecordEntry e = Task(3, c.start, c.end, c.dayWeek, c.mark);
    e.disk_id = static_cast<std::uint8_t>(c.disk);
    e.video_format = static_cast<std::uint8_t>(c.format);
    // 520 is just enough for 60 minutes of H-D1: the case with 61 minutes is refused, and the same
    // length in CIF fits.
    const RecordDataBlock b = Block("2030:01:07:20:00", 520, {Task(3, "2030:01:07:22:30", "2030:01:07:23:00")});
    const TypedTaskCheck check = CheckTypedTask(b, channels, e, c.isEdit);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.key, c.key);
    EXPECT_EQ(check.passed(), c.fault == TaskFault::kNone && !*c.key);
    if (check.passed()) {
      // The duration is end minus start, so writing back start plus duration has to give the typed
      // end again. Read only for tasks that passed.
      EXPECT_EQ(FieldText(e.end_time), c.end);
    }
  }
}

// A task the box cannot record is refused for its own reason, before the schedule's
// checks: on a full schedule too, and however far ahead it lies.
TEST(CheckTypedTask, EachImpossibleFieldHasItsOwnFault) {
  auto task = [](const char* start, const char* end) { return Task(0, start, end); };
  // Sets one field through a pointer to member, on a copy, so the shared entries stay as they are.
  // decltype of e.*field is a reference, which has to be removed before the cast to the field's
  // type.
  auto with = [](RecordEntry e, auto field, int value) {
    e.*field = static_cast<std::remove_reference_t<decltype(e.*field)>>(value);
    return e;
  };
  const RecordEntry sound = task("2033:05:01:20:00", "2033:05:01:21:00");
  // 0x41 marks Sunday and Saturday, while a weekly task must have exactly one day. Its start,
  // 2033-05-01, is a Sunday, so the case with 0x40 agrees with its date.
  RecordEntry weeklyTwo = with(with(sound, &RecordEntry::day_week, kRepeatWeekly), &RecordEntry::mark, 0x41);
  struct Case {
    const char* name;
    RecordEntry entry;
    // Given per case because a tuner task's channel must be in the table, and an empty table
    // refuses even the sound task. For source 0 the channel is not looked up.
    ChannelTable channels;
    TaskFault fault;
  } cases[] = {
      {"three years ahead", sound, {{"1", "474000"}}, TaskFault::kNone},
      {"February 30", task("2033:02:30:20:00", "2033:02:30:21:00"), {{"1", "474000"}}, TaskFault::kStartNotATime},
      {"month 13", task("2033:13:01:20:00", "2033:13:01:21:00"), {{"1", "474000"}}, TaskFault::kStartNotATime},
      {"ends at 24:00", task("2033:05:01:23:00", "2033:05:01:24:00"), {{"1", "474000"}}, TaskFault::kEndNotATime},
      {"ends on February 29 of 2033",
       task("2033:02:28:23:00", "2033:02:29:01:00"),
       {{"1", "474000"}},
       TaskFault::kEndNotATime},
      {"ends as it starts",
       task("2033:05:01:20:00", "2033:05:01:20:00"),
       {{"1", "474000"}},
       TaskFault::kEndNotAfterStart},
      {"ends before it starts",
       task("2033:05:01:20:00", "2033:04:30:21:00"),
       {{"1", "474000"}},
       TaskFault::kEndNotAfterStart},
      {"format 3", with(sound, &RecordEntry::video_format, 3), {{"1", "474000"}}, TaskFault::kFormat},
      {"format 0", with(sound, &RecordEntry::video_format, 0), {{"1", "474000"}}, TaskFault::kFormat},
      {"source 1", with(sound, &RecordEntry::video_source, 1), {{"1", "474000"}}, TaskFault::kSource},
      {"repeat 0", with(sound, &RecordEntry::day_week, 0), {{"1", "474000"}}, TaskFault::kRepeat},
      {"repeat 4", with(sound, &RecordEntry::day_week, 4), {{"1", "474000"}}, TaskFault::kRepeat},
      {"weekly on two days", weeklyTwo, {{"1", "474000"}}, TaskFault::kWeeklyDay},
      {"weekly on no day", with(weeklyTwo, &RecordEntry::mark, 0), {{"1", "474000"}}, TaskFault::kWeeklyDay},
      {"weekly on Sunday", with(weeklyTwo, &RecordEntry::mark, 0x40), {{"1", "474000"}}, TaskFault::kNone},
      {"disk 99", with(sound, &RecordEntry::disk_id, 99), {{"1", "474000"}}, TaskFault::kDisk},
      {"channel 999", with(sound, &RecordEntry::channel, 999), {{"1", "474000"}}, TaskFault::kChannel},
      {"no table yet", sound, {}, TaskFault::kChannel},
      {"an input's channel is the box's own",
       with(with(sound, &RecordEntry::video_source, 0), &RecordEntry::channel, 999),
       {},
       TaskFault::kNone},
  };
  std::vector<RecordEntry> full;
  for (int i = 0; i < 18; ++i) full.push_back(Task(i + 1, "2031:01:01:00:00", "2031:01:01:00:01"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on an empty schedule and on a full one. The fault must be the same on both,
    // which shows that the fields are checked before the task limit.
    for (const RecordDataBlock& b : {Block("2030:01:07:20:00"), Block("2030:01:07:20:00", 50000, full)}) {
      // A fresh copy for each block, since the check can rewrite the entry.
      RecordEntry e = c.entry;
      EXPECT_EQ(CheckTaskFields(b, c.channels, e), c.fault);
      const TypedTaskCheck check = CheckTypedTask(b, c.channels, e, false);
      EXPECT_EQ(check.fault, c.fault);
      // A sound task meets the schedule's checks: the full one refuses it for its limit.
      if (c.fault == TaskFault::kNone) {
        // The count is 0 for the first block and 18 for the second, so it tells which of the two
        // is being checked.
        EXPECT_EQ(check.key, rec::TaskCount(b) ? "strRecAddTasksError" : "");
      }
    }
  }
}

// A new task in the editor and in zarnex-cli starts with the same quality: CIF.
TEST(NewTask, TheEditorsDefaultQualityIsCif) {
  // The format codes do not simply follow the index: 0, 1 and 2 give 1, 2 and 4, and 3 is the code
  // refused with kFormat above. An index past the list, such as 7, gives 4.
  EXPECT_EQ(VideoFormatForQuality(kNewTaskQualityIndex), 1);
  EXPECT_EQ(VideoFormatForQuality(1), 2);
  EXPECT_EQ(VideoFormatForQuality(2), 4);
  EXPECT_EQ(VideoFormatForQuality(7), 4);
}

}  // namespace
}  // namespace viewer::test
