// zarnex-cli's steering commands: what each line means, the task fields of the schedule
// commands, and the printed table and schedule lines.
#include <gtest/gtest.h>

#include <set>

#include "Net/VcpProtocol.h"
#include "cli/CliSteering.h"

namespace {

using cli::ParseSteeringCommand;
using Kind = cli::SteeringCommand::Kind;

// Each line is parsed and held against the expected kind, number and letter. A field that a case
// leaves out is expected as 0, so a command without an argument has to leave it at 0. Numbers may
// be hexadecimal: "ir 0x24" gives 2*16+4 = 36, the same as "ir 36".
TEST(CliSteering, CommandLines) {
  struct Case {
    const char* line;
    std::optional<Kind> kind;  // nullopt: refused (or an empty line)
    int number = 0;
    char letter = 0;
  } cases[] = {
      {"channel 12", Kind::Channel, 12},
      {"  channel   7  ", Kind::Channel, 7},
      {"channel", std::nullopt},
      {"channel x", std::nullopt},
      {"channel -1", std::nullopt},
      {"up", Kind::Up},
      {"down", Kind::Down},
      {"up 2", std::nullopt},
      {"return", Kind::Return},
      {"source C", Kind::Source, 0, 'C'},
      {"source D 1", Kind::Source, 1, 'D'},
      {"source c", std::nullopt},
      {"source CS", std::nullopt},
      {"quality 0", Kind::Quality, 0},
      {"quality 3", std::nullopt},
      {"ir 36", Kind::Ir, 36},
      {"ir 0x24", Kind::Ir, 36},
      {"frqtable", Kind::FrqTable},
      {"schedule", Kind::Schedule},
      {"schedule delete 7", Kind::ScheduleDelete, 7},
      {"schedule delete", std::nullopt},
      {"schedule add --start 2030:01:01:20:00 --end 2030:01:01:21:00 --file a.ts", Kind::ScheduleAdd},
      {"schedule add --start 2030:01:01:20:00 --file a.ts", std::nullopt},
      {"schedule add --start 2030:01:01:20:00 --end 2030:01:01:21:00 --file a.ts --disk", std::nullopt},
      {"schedule add --start 2030:01:01:20:00 --end 2030:01:01:21:00 --file a.ts --color 3", std::nullopt},
      {"schedule modify 3 --file b.ts", Kind::ScheduleModify, 3},
      {"schedule modify --file b.ts", std::nullopt},
      {"schedule remove 3", std::nullopt},
      {"cancel-prerecord 1", Kind::CancelPreRecord, 1},
      {"cancel-prerecord 3", std::nullopt},
      {"quit", Kind::Quit},
      {"dance", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = ParseSteeringCommand(c.line);
    // An ASSERT, because the checks below read through parsed.command, which must not be empty
    // there.
    ASSERT_EQ(parsed.command.has_value(), c.kind.has_value()) << parsed.error;
    if (!c.kind) {
      // A refused line has to say why, while an empty line gives neither a command nor an error.
      // Comparing the two empty() results checks both directions at once.
      EXPECT_EQ(parsed.error.empty(), std::string(c.line).empty());
      continue;
    }
    EXPECT_EQ(parsed.command->kind, *c.kind);
    EXPECT_EQ(parsed.command->number, c.number);
    EXPECT_EQ(parsed.command->letter, c.letter);
  }
  // The quality numbers 0, 1 and 2 map to the codes 9, 7 and 6; a number outside them, such as 5,
  // gives 0.
  EXPECT_EQ(cli::QualityCode(0), 9);
  EXPECT_EQ(cli::QualityCode(1), 7);
  EXPECT_EQ(cli::QualityCode(2), 6);
  EXPECT_EQ(cli::QualityCode(5), 0);
}

// Runs the whole way from the typed flags to the entry: the parser fills TaskFields, then
// ApplyTaskFields writes them into a RecordEntry.
TEST(CliSteering, TaskFields) {
  auto parsed = ParseSteeringCommand(
      "schedule add --start 2030:01:01:20:00 --end 2030:01:01:21:00 --file news.ts --disk 2 --format 1 "
      "--source 0 --channel 5 --freq 482000 --mark 0x41 --repeat 2");
  ASSERT_TRUE(parsed.command) << parsed.error;
  RecordEntry task;
  // A value that is neither the default nor the expected one, so the 0 checked at the end shows
  // that ApplyTaskFields cleared it.
  task.is_cover = 9;
  // An empty string means success; otherwise the returned text is the reason for the refusal.
  ASSERT_EQ(cli::ApplyTaskFields(parsed.command->task, task), "");
  EXPECT_EQ(TextField(task.start_time), "2030:01:01:20:00");
  EXPECT_EQ(TextField(task.end_time), "2030:01:01:21:00");
  EXPECT_EQ(TextField(task.record_file), "news.ts");
  EXPECT_EQ(task.disk_id, 2);
  EXPECT_EQ(task.video_format, 1);
  EXPECT_EQ(task.video_source, 0);
  EXPECT_EQ(task.channel, 5);
  EXPECT_EQ(task.uFrq, 482000u);
  EXPECT_EQ(task.mark, 0x41);
  // --repeat lands in day_week; there is no field named after the flag.
  EXPECT_EQ(task.day_week, 2);
  EXPECT_EQ(task.is_cover, 0);

  // Sets one field and leaves the others not given, so a refusal can only come from the value
  // under test.
  auto withFlag = [](const std::string& flag, const std::string& value) {
    cli::TaskFields f;
    if (flag == "start") f.start = value;
    if (flag == "end") f.end = value;
    if (flag == "file") f.file = value;
    return f;
  };
  // The bad values are a date with the wrong separators, an hour of one digit, a file name of 33
  // characters and an empty one.
  struct Bad {
    const char* flag;
    std::string value;
  } bad[] = {{"start", "2030-01-01 20:00"}, {"end", "2030:01:01:2:00"}, {"file", std::string(33, 'f')}, {"file", ""}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.value);
    RecordEntry t;
    EXPECT_NE(cli::ApplyTaskFields(withFlag(b.flag, b.value), t), "");
  }
  // 32 characters is the longest file name taken; the 33 above are one too many.
  RecordEntry t;
  EXPECT_EQ(cli::ApplyTaskFields(withFlag("file", std::string(32, 'f')), t), "");
}

// A new task is the schedule editor's new task: CIF on the block's first disk, once, the
// editor's first source of the box model, on the channel the box is on.
TEST(CliSteering, ANewTaskIsTheEditorsNewTask) {
  RecordDataBlock b;
  // The first disk's Id is 5, unlike its index 0, so the check on disk_id shows that the Id is
  // used and not the position.
  b.disk_desc.disk_num = 2;
  b.disk_desc.disks[0].Id = 5;
  b.disk_desc.disks[1].Id = 6;
  // Of the player types tried, only 4 starts on source 0; the others start on 2.
  const struct { int playerType, source; } cases[] = {{2, 2}, {3, 2}, {4, 0}, {5, 2}, {6, 2}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playerType);
    const RecordEntry t = cli::DefaultTask(b, c.playerType, 3, 490000);
    EXPECT_EQ(t.video_format, 1);
    EXPECT_EQ(t.video_source, c.source);
    EXPECT_EQ(t.disk_id, 5);
    EXPECT_EQ(t.channel, 3);
    EXPECT_EQ(t.uFrq, 490000u);
    EXPECT_EQ(t.day_week, 1);
    EXPECT_EQ(t.mark, 0);
  }
  EXPECT_EQ(cli::DefaultTask(RecordDataBlock{}, 3, 1, 474000).disk_id, 1);  // no disk: sent as 1 and refused
}

// A frequency not given: a tuner task's channel's from the table when the task is new or
// its channel or source was given; an input's 0; a given one stays.
TEST(CliSteering, TheFrequencyOfAChannelComesFromTheTable) {
  // Channel and frequency are both text here, so the entry's numeric channel 4 has to find "4" and
  // come back with 498000 as a number.
  const cli::ChannelTable table = {{"1", "474000"}, {"4", "498000"}};
  // An empty argument means that the flag was not given, which differs from a given 0.
  auto fields = [](std::optional<int> channel, std::optional<int> source, std::optional<int> freq) {
    cli::TaskFields f;
    f.channel = channel;
    f.source = source;
    f.freq = freq;
    return f;
  };
  const struct {
    const char* name;
    cli::TaskFields fields;
    bool isNew;
    // The entry's own source and channel when FillFrequency runs, after any flags have been
    // applied to it; the fields above only tell which flags were given.
    int source, channel;
    std::uint32_t freq;
  } cases[] = {
      {"new, on a channel of the table", fields({}, {}, {}), true, 2, 4, 498000},
      {"new, on a channel the table lacks", fields({}, {}, {}), true, 2, 9, 1234},
      {"--channel on a modify", fields(1, {}, {}), false, 2, 1, 474000},
      {"a modify of other fields", fields({}, {}, {}), false, 2, 4, 1234},
      {"--freq given", fields(4, {}, 600000), true, 2, 4, 600000},
      {"an input", fields({}, 0, {}), false, 0, 4, 0},
      {"a camera", fields({}, {}, {}), true, 3, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordEntry t;
    t.video_source = static_cast<std::uint8_t>(c.source);
    t.channel = static_cast<std::uint16_t>(c.channel);
    // 1234 plays the frequency the entry already had, so finding it afterwards means that
    // FillFrequency left it alone. A given --freq is put in the entry first, as FillFrequency is
    // expected to keep it.
    t.uFrq = c.fields.freq ? static_cast<std::uint32_t>(*c.fields.freq) : 1234;
    cli::FillFrequency(c.fields, c.isNew, table, t);
    EXPECT_EQ(t.uFrq, c.freq);
  }
}

// Every fault of a task is told with a reason of its own.
TEST(CliSteering, EachTaskFaultHasItsOwnReason) {
  using viewer::TaskFault;
  // One entry with many things wrong: 30 February as the date, an end one hour before the start, a
  // channel that the table lacks. The fault is passed in by the caller, so the same entry serves
  // for every message.
  RecordEntry t;
  CopyTextField(t.start_time, "2033:02:30:20:00");
  CopyTextField(t.end_time, "2033:02:30:19:00");
  t.video_format = 3;
  t.video_source = 1;
  t.day_week = 0;
  t.disk_id = 99;
  t.channel = 999;
  const TaskFault faults[] = {TaskFault::kStartNotATime, TaskFault::kEndNotATime, TaskFault::kEndNotAfterStart,
                              TaskFault::kFormat,        TaskFault::kSource,      TaskFault::kRepeat,
                              TaskFault::kWeeklyDay,     TaskFault::kDisk,        TaskFault::kChannel};
  std::set<std::string> texts;
  for (TaskFault f : faults) {
    const std::string text = cli::TaskFaultText(f, t, {{"1", "474000"}});
    EXPECT_FALSE(text.empty());
    // None of the values set above contains the digits 18, so a hit would come from the wording of
    // the message itself.
    EXPECT_EQ(text.find("18"), std::string::npos) << text;
    texts.insert(text);
  }
  // The set drops equal texts: two faults sharing one message would leave 8 instead of 9.
  EXPECT_EQ(texts.size(), std::size(faults));
  EXPECT_EQ(cli::TaskFaultText(TaskFault::kChannel, t, {{"1", "474000"}}),
            "the box has no channel 999 (\"frqtable\" lists them)");
  // With an empty table the channel cannot be called wrong, so the text says that the table is
  // still awaited.
  EXPECT_NE(cli::TaskFaultText(TaskFault::kChannel, t, {}).find("has not come yet"), std::string::npos);
  EXPECT_EQ(cli::TaskFaultText(TaskFault::kNone, t, {}), "");
}

TEST(CliSteering, PrintedLines) {
  // Given out of order and expected by number: sorted as text, "10" would come before "2". The
  // closing line carries the count.
  EXPECT_EQ(cli::FrqTableLines({{"10", "546000"}, {"2", "482000"}, {"1", "474000"}}),
            (std::vector<std::string>{"frq 1 474000", "frq 2 482000", "frq 10 546000", "frqtable 3"}));
  // A token must stay one word, so the space, the backslash and the control byte each become \x
  // and two hex digits. Escaping the backslash keeps a literal one apart from an escape. An empty
  // text prints as "-", which keeps its place in the line.
  EXPECT_EQ(cli::Token("USB DISK\\1\x01"), "USB\\x20DISK\\x5C1\\x01");
  EXPECT_EQ(cli::Token(""), "-");

  RecordDataBlock b;
  std::fill(b.time_str.begin(), b.time_str.end(), 't');  // no terminator
  b.disk_desc.disk_num = 1;
  b.disk_desc.disks[0].Id = 1;
  CopyTextField(b.disk_desc.disks[0].name, "USB-DISK1");
  b.disk_desc.disks[0].size = 50000;
  b.schedules.task_num = 40;  // more than the block holds
  auto lines = cli::ScheduleLines(b);
  // One header, one disk and 18 tasks: the 40 claimed above is cut to the entries the block has.
  // An ASSERT, as the lines are indexed below.
  ASSERT_EQ(lines.size(), 1u + 1u + 18u);
  EXPECT_EQ(lines[0], "schedule time=" + std::string(20, 't') + " zone=- disks=1 tasks=18");
  EXPECT_EQ(lines[1], "disk id=1 name=USB-DISK1 free=50000");
  EXPECT_EQ(lines[2],
            "task id=0 start=- end=- disk=0 file=- format=0 source=0 channel=0 freq=0 mark=0x00 cover=0 repeat=0");
}

}  // namespace
