#pragma once
// The box's recording records: the whole recording block `RecordDataBlock` (disks and
// up to 18 tasks) the box sends, the task `RecordEntry`, and the 190-byte
// `RecordCommandBlock` the schedule requests carry. Packed, little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rec {
inline constexpr std::size_t kRecordEntrySize = 86;
inline constexpr std::size_t kDiskEntrySize = 21;
inline constexpr std::size_t kMaxDisks = 8;
inline constexpr std::size_t kDiskDescriptSize = 1 + kMaxDisks * kDiskEntrySize;
inline constexpr std::size_t kMaxTasks = 18;
inline constexpr std::size_t kRecordScheduleSize = 1 + kMaxTasks * kRecordEntrySize;
inline constexpr std::size_t kDiskDescOffset = 74;
inline constexpr std::size_t kSchedulesOffset = kDiskDescOffset + kDiskDescriptSize;
inline constexpr std::size_t kRecordDataBlockSize = kSchedulesOffset + kRecordScheduleSize;
inline constexpr std::size_t kRecordCommandBlockSize = 190;
inline constexpr std::size_t kCmdTimeOffset = 0;
inline constexpr std::size_t kCmdTimeSize = 32;
inline constexpr std::size_t kCmdTimeZoneIdOffset = 32;
inline constexpr std::size_t kCmdTimeZoneTextOffset = 36;
inline constexpr std::size_t kCmdTimeZoneTextSize = 64;
inline constexpr std::size_t kCmdTaskIdOffset = 100;
inline constexpr std::size_t kCmdEntryOffset = 104;
static_assert(kDiskDescriptSize == 169);
static_assert(kSchedulesOffset == 243);
static_assert(kRecordScheduleSize == 1549);
static_assert(kRecordDataBlockSize == 1792);
static_assert(kCmdEntryOffset + kRecordEntrySize == kRecordCommandBlockSize);
static_assert(kCmdTimeZoneTextOffset + kCmdTimeZoneTextSize == kCmdTaskIdOffset);
}  // namespace rec

struct RecordEntry {
  std::uint8_t Id = 0;                 // 0: assigned by the box; 0 in an add request
  std::array<char, 20> start_time{};   // 1: "yyyy:MM:dd:HH:mm"
  std::array<char, 20> end_time{};     // 21
  std::uint8_t disk_id = 0;            // 41
  std::array<char, 33> record_file{};  // 42
  std::uint8_t video_format = 0;       // 75: 1 CIF, 2 H-D1, 4 D1
  std::uint8_t video_source = 0;       // 76: 2 tuner, 0 AV input, 3 camera input
  std::uint16_t channel = 0;           // 77
  std::uint32_t uFrq = 0;              // 79
  std::uint8_t mark = 0;               // 83: weekdays, Sunday 0x40 ... Saturday 0x01
  std::uint8_t is_cover = 0;           // 84
  std::uint8_t day_week = 0;           // 85: 1 once, 2 daily on the mark days, 3 weekly
};

struct DiskEntry {
  std::uint8_t Id = 0;          // 0
  std::array<char, 16> name{};  // 1
  std::uint32_t size = 0;       // 17: free capacity
};

struct DiskDescript {
  std::uint8_t disk_num = 0;  // valid entries (the box's word; the reader bounds it to 8)
  std::array<DiskEntry, rec::kMaxDisks> disks{};
};

struct RecordSchedule {
  std::uint8_t task_num = 0;  // valid tasks (the box's word; the reader bounds it to 18)
  std::array<RecordEntry, rec::kMaxTasks> tasks{};
};

struct RecordDataBlock {
  std::uint8_t block_header = 0;       // 0
  std::array<char, 20> time_str{};     // 1: the box's time "yyyy:MM:dd:HH:mm"
  std::array<char, 20> time_zone{};    // 21
  std::uint8_t timezone_id = 0;        // 41
  std::array<char, 32> server_name{};  // 42
  DiskDescript disk_desc;              // 74
  RecordSchedule schedules;            // 243
};

namespace rec {

std::array<std::uint8_t, kRecordEntrySize> EncodeRecordEntry(const RecordEntry& entry);
RecordEntry DecodeRecordEntry(std::span<const std::uint8_t, kRecordEntrySize> bytes);
std::array<std::uint8_t, kRecordDataBlockSize> EncodeRecordDataBlock(const RecordDataBlock& block);
RecordDataBlock DecodeRecordDataBlock(std::span<const std::uint8_t, kRecordDataBlockSize> bytes);

// The counts of a block bounded by what its arrays hold.
std::size_t DiskCount(const RecordDataBlock& block);
std::size_t TaskCount(const RecordDataBlock& block);

// Command blocks: all zero but what each request uses.
using CommandBlock = std::array<std::uint8_t, kRecordCommandBlockSize>;
// Add and modify: the first len bytes (at most 86) of the task at 104.
CommandBlock TaskCommandBlock(const RecordEntry& task, std::size_t len);
// Delete: the task identifier at 100.
CommandBlock DeleteCommandBlock(std::uint32_t taskId);
// Set time: the text (at most 31 characters) at 0.
CommandBlock TimeCommandBlock(std::string_view timeText);
// Set time zone: the identifier at 32, the text (at most 63 characters) at 36.
CommandBlock TimeZoneCommandBlock(std::uint32_t zoneId, std::string_view zoneText);

}  // namespace rec
