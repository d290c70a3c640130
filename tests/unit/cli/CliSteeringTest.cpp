// zarnex-cli's steering commands: what each line means, the task fields of the schedule
// commands, and the printed table and schedule lines.
#include <gtest/gtest.h>

#include "Net/VcpProtocol.h"
#include "cli/CliSteering.h"

namespace {

using cli::ParseSteeringCommand;
using Kind = cli::SteeringCommand::Kind;

// Tests both directions of the text interface. ParseSteeringCommand turns a line into a kind with
// a number, a letter and task fields, or into an error; ApplyTaskFields then checks those fields
// and copies them into a RecordEntry. The other way, FrqTableLines and ScheduleLines turn received
// tables into lines of text, and Token escapes a value so that it stays one word.
TEST(CliSteering, CommandLines) {
  struct Case {
    const char* line;
    std::optional<Kind> kind;  // nullopt: refused (or an empty line)
    // The number of the command, or 0 if it has none: in "source D 1" it is the 1 after the
    // letter. The ir command also reads hex, so 0x24 is 2 * 16 + 4 = 36.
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
    ASSERT_EQ(parsed.command.has_value(), c.kind.has_value()) << parsed.error;
    if (!c.kind) {
      // An empty line is refused without a message, so a caller can skip it silently; the other
      // refused lines here must give a reason.
      EXPECT_EQ(parsed.error.empty(), std::string(c.line).empty());
      continue;
    }
    EXPECT_EQ(parsed.command->kind, *c.kind);
    EXPECT_EQ(parsed.command->number, c.number);
    EXPECT_EQ(parsed.command->letter, c.letter);
  }
  EXPECT_EQ(cli::QualityCode(0), 9);
  EXPECT_EQ(cli::QualityCode(1), 7);
  EXPECT_EQ(cli::QualityCode(2), 6);
  // A quality outside 0 to 2 gives 0, which is none of the three codes above.
  EXPECT_EQ(cli::QualityCode(5), 0);
}

TEST(CliSteering, TaskFields) {
  auto parsed = ParseSteeringCommand(
      "schedule add --start 2030:01:01:20:00 --end 2030:01:01:21:00 --file news.ts --disk 2 --format 1 "
      "--source 0 --channel 5 --freq 482000 --mark 0x41 --repeat 2");
  ASSERT_TRUE(parsed.command) << parsed.error;
  RecordEntry task;
  // A value other than 0, so the check below proves that ApplyTaskFields resets the field and does
  // not merely leave it as it was.
  task.is_cover = 9;
  // An empty string means success; anything else is the reason for the refusal.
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
  // The --repeat value is stored in day_week.
  EXPECT_EQ(task.day_week, 2);
  EXPECT_EQ(task.is_cover, 0);

  // Sets one field and leaves the others unset. Unset fields are not demanded here, as "schedule
  // modify 3 --file b.ts" needs; that an add has its --end is checked by the parser. Unset differs
  // from empty: an empty file name is refused.
  auto withFlag = [](const std::string& flag, const std::string& value) {
    cli::TaskFields f;
    if (flag == "start") f.start = value;
    if (flag == "end") f.end = value;
    if (flag == "file") f.file = value;
    return f;
  };
  // The second row has a one-digit hour, and the file name of 33 characters is one more than the
  // 32 accepted below.
  struct Bad {
    const char* flag;
    std::string value;
  } bad[] = {{"start", "2030-01-01 20:00"}, {"end", "2030:01:01:2:00"}, {"file", std::string(33, 'f')}, {"file", ""}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.value);
    RecordEntry t;
    EXPECT_NE(cli::ApplyTaskFields(withFlag(b.flag, b.value), t), "");
  }
  RecordEntry t;
  EXPECT_EQ(cli::ApplyTaskFields(withFlag("file", std::string(32, 'f')), t), "");
}

TEST(CliSteering, PrintedLines) {
  // Sorted by number: as text "10" would come before "2". The closing line counts the entries.
  EXPECT_EQ(cli::FrqTableLines({{"10", "546000"}, {"2", "482000"}, {"1", "474000"}}),
            (std::vector<std::string>{"frq 1 474000", "frq 2 482000", "frq 10 546000", "frqtable 3"}));
  // Space, backslash and control byte become \x and two hex digits. Escaping the backslash too
  // keeps a literal "\x20" in a name apart from an escaped space.
  EXPECT_EQ(cli::Token("USB DISK\\1\x01"), "USB\\x20DISK\\x5C1\\x01");
  // An empty value still takes up a word, so the line keeps its shape.
  EXPECT_EQ(cli::Token(""), "-");

  RecordDataBlock b;
  std::fill(b.time_str.begin(), b.time_str.end(), 't');  // no terminator
  b.disk_desc.disk_num = 1;
  b.disk_desc.disks[0].Id = 1;
  CopyTextField(b.disk_desc.disks[0].name, "USB-DISK1");
  b.disk_desc.disks[0].size = 50000;
  b.schedules.task_num = 40;  // more than the block holds
  auto lines = cli::ScheduleLines(b);
  // One heading, one disk and 18 tasks: the claimed 40 is cut to what the block holds, and the
  // heading prints 18 as well.
  ASSERT_EQ(lines.size(), 1u + 1u + 18u);
  // The time has no terminator, so reading has to stop at the field's 20 characters.
  EXPECT_EQ(lines[0], "schedule time=" + std::string(20, 't') + " zone=- disks=1 tasks=18");
  EXPECT_EQ(lines[1], "disk id=1 name=USB-DISK1 free=50000");
  EXPECT_EQ(lines[2],
            "task id=0 start=- end=- disk=0 file=- format=0 source=0 channel=0 freq=0 mark=0x00 cover=0 repeat=0");
}

}  // namespace
