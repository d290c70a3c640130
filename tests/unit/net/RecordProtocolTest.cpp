// The recording block, the task record and the command blocks of the schedule requests.
#include <gtest/gtest.h>

#include "Net/RecordProtocol.h"
#include "Net/VcpProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins the byte layout of the recording data and of the command blocks built from it. One sample
// task feeds the tests: it is encoded alone, placed inside a whole block, and wrapped in an add
// command. Expected bytes are written out by offset, so a moved field or a changed byte order
// fails even where encoding and decoding still agree with each other. Values such as 0x0107 have
// differing bytes to make the order visible.
RecordEntry SampleTask() {
  RecordEntry e;
  e.Id = 5;
  CopyTextField(e.start_time, "2030:01:02:20:00");
  CopyTextField(e.end_time, "2030:01:02:21:30");
  e.disk_id = 1;
  CopyTextField(e.record_file, "C7_news.ts");
  e.video_format = 4;
  e.video_source = 2;
  e.channel = 0x0107;
  e.uFrq = 0x000B5D50;
  e.mark = 0x41;
  e.is_cover = 0;
  e.day_week = 2;
  return e;
}

TEST(RecordRecords, TaskLayout) {
  auto bytes = rec::EncodeRecordEntry(SampleTask());
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1)), "2030:01:02:20:00");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 21)), "2030:01:02:21:30");
  EXPECT_EQ(bytes[41], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 42)), "C7_news.ts");
  // The file name field takes 33 bytes, 42 to 74, so the format starts at 75. The channel 0x0107
  // is stored low byte first, as 07 01.
  EXPECT_EQ((Bytes{bytes[75], bytes[76], bytes[77], bytes[78]}), (Bytes{4, 2, 0x07, 0x01}));
  EXPECT_EQ((Bytes{bytes[79], bytes[80], bytes[81], bytes[82]}), (Bytes{0x50, 0x5D, 0x0B, 0x00}));
  EXPECT_EQ((Bytes{bytes[83], bytes[84], bytes[85]}), (Bytes{0x41, 0, 2}));
  // Comparing the bytes after decoding and encoding again covers every encoded field without
  // comparing the struct's members one by one.
  auto again = rec::EncodeRecordEntry(rec::DecodeRecordEntry(bytes));
  EXPECT_EQ(again, bytes);
}

TEST(RecordRecords, BlockLayoutAndBoundedCounts) {
  RecordDataBlock b;
  CopyTextField(b.time_str, "2030:01:02:19:58");
  CopyTextField(b.time_zone, "UTC");
  b.disk_desc.disk_num = 1;
  b.disk_desc.disks[0].Id = 1;
  CopyTextField(b.disk_desc.disks[0].name, "USB-DISK1");
  b.disk_desc.disks[0].size = 50000;
  b.schedules.task_num = 1;
  b.schedules.tasks[0] = SampleTask();
  auto bytes = rec::EncodeRecordDataBlock(b);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1)), "2030:01:02:19:58");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 21)), "UTC");
  // The disk count sits at 74 and the disks follow at once. A disk takes 21 bytes: id 1, name 16,
  // size 4. Eight of them fill 75 to 242, which puts the task count at 243 and the first task at
  // 244.
  EXPECT_EQ(bytes[74], 1);
  EXPECT_EQ(bytes[75], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 76)), "USB-DISK1");
  EXPECT_EQ((Bytes{bytes[92], bytes[93]}), (Bytes{0x50, 0xC3}));  // 50000
  EXPECT_EQ(bytes[243], 1);
  auto task = rec::EncodeRecordEntry(SampleTask());
  EXPECT_TRUE(std::equal(task.begin(), task.end(), bytes.begin() + 244));
  EXPECT_EQ(rec::EncodeRecordDataBlock(rec::DecodeRecordDataBlock(bytes)), bytes);

  // Counts beyond the arrays and texts without a terminator, as a box might send them.
  std::array<std::uint8_t, rec::kRecordDataBlockSize> wild;
  wild.fill('z');
  // The count bytes claim 200 disks and 255 tasks. DiskCount and TaskCount cut them to the array
  // sizes, 8 and 18, so loops should take their bounds from these functions and not from the raw
  // fields.
  wild[74] = 200;
  wild[243] = 255;
  RecordDataBlock w = rec::DecodeRecordDataBlock(wild);
  EXPECT_EQ(rec::DiskCount(w), 8u);
  EXPECT_EQ(rec::TaskCount(w), 18u);
  // With no zero byte in a field, TextField has to stop at the field's own size: 20, 16 and 33.
  // The last disk and the last task are read to reach the far end of both arrays.
  EXPECT_EQ(TextField(w.time_str).size(), 20u);
  EXPECT_EQ(TextField(w.disk_desc.disks[7].name).size(), 16u);
  EXPECT_EQ(TextField(w.schedules.tasks[17].record_file).size(), 33u);
}

// The kinds of command use separate parts of one 190-byte block: time text at 0, zone id at 32,
// zone text at 36, delete id at 100, task at 104. Texts lose what does not fit before a closing
// zero, so 31 and 63 characters remain.
TEST(RecordRecords, CommandBlocks) {
  auto task = rec::EncodeRecordEntry(SampleTask());
  struct Case {
    const char* name;
    rec::CommandBlock block;
    std::vector<std::pair<std::size_t, Bytes>> set;  // offset, bytes; the rest is zero
  } cases[] = {
      {"add, length 86", rec::TaskCommandBlock(SampleTask(), 86), {{104, Bytes(task.begin(), task.end())}}},
      {"add, length 10", rec::TaskCommandBlock(SampleTask(), 10), {{104, Bytes(task.begin(), task.begin() + 10)}}},
      {"add, length over 86", rec::TaskCommandBlock(SampleTask(), 500), {{104, Bytes(task.begin(), task.end())}}},
      {"delete 7", rec::DeleteCommandBlock(7), {{100, {7, 0, 0, 0}}}},
      {"set time",
       rec::TimeCommandBlock("2030:01:02:03:04"),
       {{0, Bytes{'2', '0', '3', '0', ':', '0', '1', ':', '0', '2', ':', '0', '3', ':', '0', '4'}}}},
      {"set time, 40 characters", rec::TimeCommandBlock(std::string(40, 't')), {{0, Bytes(31, 't')}}},
      {"set time zone", rec::TimeZoneCommandBlock(0x0102, "CET"), {{32, {2, 1, 0, 0}}, {36, {'C', 'E', 'T'}}}},
      {"set time zone, long text",
       rec::TimeZoneCommandBlock(3, std::string(70, 'z')),
       {{32, {3, 0, 0, 0}}, {36, Bytes(63, 'z')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected(190, 0);
    // Offsets must keep the copy inside the 190 bytes. The full task just fits, since 104 + 86 =
    // 190.
    for (const auto& [at, bytes] : c.set) std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    EXPECT_EQ(Bytes(c.block.begin(), c.block.end()), expected);
  }
}

}  // namespace
