/*
 * Packs and unpacks the recording records at explicit offsets, so the structs' own padding and
 * byte order never reach the wire. The whole block reuses the entry codec for each of its 18 task
 * slots. Every slot is copied whatever the counts say; DiskCount and TaskCount bound the counts
 * for code that walks the arrays. The command builders fill one request's fields in a zeroed
 * 190-byte block.
 */
#include "Net/RecordProtocol.h"

#include <algorithm>
#include <cstring>

#include "Net/LeBytes.h"

namespace rec {
namespace {

using lebytes::GetU32;
using lebytes::PutU32;

// Copies all N bytes and adds no terminator, so a text that fills its array stays unterminated on
// the wire.
template <std::size_t N>
void PutField(std::uint8_t* p, const std::array<char, N>& field) {
  std::memcpy(p, field.data(), N);
}

template <std::size_t N>
void GetField(std::array<char, N>& field, const std::uint8_t* p) {
  std::memcpy(field.data(), p, N);
}

// Writes no terminator: it relies on a zeroed buffer and on callers passing the field size less
// one.
void PutText(std::uint8_t* p, std::string_view text, std::size_t maxChars) {
  text = text.substr(0, std::min(text.size(), maxChars));
  std::memcpy(p, text.data(), text.size());
}

}  // namespace

std::array<std::uint8_t, kRecordEntrySize> EncodeRecordEntry(const RecordEntry& e) {
  std::array<std::uint8_t, kRecordEntrySize> out{};
  std::uint8_t* p = out.data();
  p[0] = e.Id;
  PutField(p + 1, e.start_time);
  PutField(p + 21, e.end_time);
  p[41] = e.disk_id;
  PutField(p + 42, e.record_file);
  p[75] = e.video_format;
  p[76] = e.video_source;
  // Low byte first: channel 0x0123 is stored as 23 01.
  p[77] = static_cast<std::uint8_t>(e.channel);
  p[78] = static_cast<std::uint8_t>(e.channel >> 8);
  PutU32(p + 79, e.uFrq);
  p[83] = e.mark;
  p[84] = e.is_cover;
  p[85] = e.day_week;
  return out;
}

RecordEntry DecodeRecordEntry(std::span<const std::uint8_t, kRecordEntrySize> bytes) {
  const std::uint8_t* p = bytes.data();
  RecordEntry e;
  e.Id = p[0];
  GetField(e.start_time, p + 1);
  GetField(e.end_time, p + 21);
  e.disk_id = p[41];
  GetField(e.record_file, p + 42);
  e.video_format = p[75];
  e.video_source = p[76];
  e.channel = static_cast<std::uint16_t>(p[77] | p[78] << 8);
  e.uFrq = GetU32(p + 79);
  e.mark = p[83];
  e.is_cover = p[84];
  e.day_week = p[85];
  return e;
}

std::array<std::uint8_t, kRecordDataBlockSize> EncodeRecordDataBlock(const RecordDataBlock& b) {
  std::array<std::uint8_t, kRecordDataBlockSize> out{};
  std::uint8_t* p = out.data();
  p[0] = b.block_header;
  PutField(p + 1, b.time_str);
  PutField(p + 21, b.time_zone);
  p[41] = b.timezone_id;
  PutField(p + 42, b.server_name);
  p[kDiskDescOffset] = b.disk_desc.disk_num;
  for (std::size_t i = 0; i < kMaxDisks; ++i) {
    // Disk i starts at 75 + 21 * i, just past the count byte: disk 2 is at 117 and its size at
    // 134.
    std::uint8_t* d = p + kDiskDescOffset + 1 + i * kDiskEntrySize;
    d[0] = b.disk_desc.disks[i].Id;
    PutField(d + 1, b.disk_desc.disks[i].name);
    PutU32(d + 17, b.disk_desc.disks[i].size);
  }
  p[kSchedulesOffset] = b.schedules.task_num;
  for (std::size_t i = 0; i < kMaxTasks; ++i) {
    auto entry = EncodeRecordEntry(b.schedules.tasks[i]);
    // Task i starts at 244 + 86 * i, so the last one, i = 17, starts at 1706 and ends exactly at
    // 1792.
    std::memcpy(p + kSchedulesOffset + 1 + i * kRecordEntrySize, entry.data(), entry.size());
  }
  return out;
}

RecordDataBlock DecodeRecordDataBlock(std::span<const std::uint8_t, kRecordDataBlockSize> bytes) {
  const std::uint8_t* p = bytes.data();
  RecordDataBlock b;
  b.block_header = p[0];
  GetField(b.time_str, p + 1);
  GetField(b.time_zone, p + 21);
  b.timezone_id = p[41];
  GetField(b.server_name, p + 42);
  // Kept as received, even above 8, so encoding a decoded block gives the same bytes back.
  b.disk_desc.disk_num = p[kDiskDescOffset];
  for (std::size_t i = 0; i < kMaxDisks; ++i) {
    const std::uint8_t* d = p + kDiskDescOffset + 1 + i * kDiskEntrySize;
    b.disk_desc.disks[i].Id = d[0];
    GetField(b.disk_desc.disks[i].name, d + 1);
    b.disk_desc.disks[i].size = GetU32(d + 17);
  }
  b.schedules.task_num = p[kSchedulesOffset];
  for (std::size_t i = 0; i < kMaxTasks; ++i) {
    b.schedules.tasks[i] = DecodeRecordEntry(std::span<const std::uint8_t, kRecordEntrySize>(
        p + kSchedulesOffset + 1 + i * kRecordEntrySize, kRecordEntrySize));
  }
  return b;
}

// A received count of 200 gives 8, so the result can bound a loop over disks.
std::size_t DiskCount(const RecordDataBlock& block) {
  return std::min<std::size_t>(block.disk_desc.disk_num, kMaxDisks);
}
std::size_t TaskCount(const RecordDataBlock& block) {
  return std::min<std::size_t>(block.schedules.task_num, kMaxTasks);
}

CommandBlock TaskCommandBlock(const RecordEntry& task, std::size_t len) {
  CommandBlock out{};
  auto entry = EncodeRecordEntry(task);
  // A len below 86 leaves the tail of the entry zero: with 85, day_week goes out as 0.
  std::memcpy(out.data() + kCmdEntryOffset, entry.data(), std::min(len, kRecordEntrySize));
  return out;
}

CommandBlock DeleteCommandBlock(std::uint32_t taskId) {
  CommandBlock out{};
  // Takes four bytes here, though RecordEntry::Id is one: task 5 is sent as 05 00 00 00.
  PutU32(out.data() + kCmdTaskIdOffset, taskId);
  return out;
}

CommandBlock TimeCommandBlock(std::string_view timeText) {
  CommandBlock out{};
  // Byte 31 stays zero, which ends the text before the zone identifier at 32.
  PutText(out.data() + kCmdTimeOffset, timeText, kCmdTimeSize - 1);
  return out;
}

CommandBlock TimeZoneCommandBlock(std::uint32_t zoneId, std::string_view zoneText) {
  CommandBlock out{};
  PutU32(out.data() + kCmdTimeZoneIdOffset, zoneId);
  // The longest text ends at byte 98, so byte 99 stays zero and the task identifier at 100 is
  // untouched.
  PutText(out.data() + kCmdTimeZoneTextOffset, zoneText, kCmdTimeZoneTextSize - 1);
  return out;
}

}  // namespace rec
