#pragma once
// The records of the box control commands (tuning, source, AV attributes, IR keys) and
// the parsers of the box's replies that carry data: the frequency table, the IR code
// tables and the box information block. Pure functions over bytes, little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boxctl {

// Sizes of the records in a request's data area.
inline constexpr std::size_t kChannelRecordSize = 36;
inline constexpr std::size_t kSourceRecordSize = 9;
inline constexpr std::size_t kAvAttrRecordSize = 28;
inline constexpr std::size_t kIrKeyRecordSize = 72;
inline constexpr std::size_t kIrDeviceNameMax = 67;  // characters; the 68th byte ends it
inline constexpr const char* kDefaultIrDevice = "zelmobileir";

// Frequency table limits: channel counts 1..200 are accepted (count layout).
inline constexpr std::uint32_t kMaxChannelCount = 200;
inline constexpr std::size_t kCountHeadSize = 36;
inline constexpr std::size_t kCountEntrySize = 40;
inline constexpr std::size_t kAaEntrySize = 8;
inline constexpr std::size_t kAaEntriesOffset = 2;

// IR code tables.
inline constexpr std::size_t kIrTableBlockSize = 131072;
inline constexpr std::size_t kIrTableNames = 10;
inline constexpr std::size_t kIrTableNameSize = 128;  // 127 characters and the terminator
inline constexpr std::size_t kIrKeyEntrySize = 512;

// Box information block.
inline constexpr std::size_t kBoxInfoSize = 948;
inline constexpr std::size_t kBoxVersionOffset = 628;
inline constexpr std::size_t kBoxVersionSize = 80;
inline constexpr std::size_t kVersionTextSize = 128;  // `m_strVersion`
inline constexpr const char* kClientVersion = "2.1.4";
}  // namespace boxctl

// The source record, request and reply.
struct CMD_Setsource {
  char source = 0;             // 'C', 'S', 'T' or 'D'
  std::int32_t iSysFlay = 0;   // reply: non-zero when the new source has a signal
  std::int32_t iSysValue = 0;  // reply: refusal reason (1 a recording runs, 2 another)
};

namespace boxctl {

std::array<std::uint8_t, kSourceRecordSize> EncodeSetSource(const CMD_Setsource& record);
CMD_Setsource DecodeSetSource(std::span<const std::uint8_t, kSourceRecordSize> bytes);

// The current source number a source letter selects ('C' 0, 'S' 1, 'T' 2, 'D' 3);
// nothing for any other letter (the number stays).
std::optional<int> SourceNumberOf(char letter);

// Channel change: frequency at 0, channel number at 28, the rest zero.
std::array<std::uint8_t, kChannelRecordSize> EncodeChannelRecord(std::uint32_t frequency, std::uint32_t channel);

// AV attributes of a quality preset (0, 1, 2; any other index is all zero) with the
// caller's resolution code.
std::array<std::uint8_t, kAvAttrRecordSize> EncodeAvAttrRecord(int presetIndex, int resolutionCode);

// IR key: the key code and the device name, cut to 67 characters and terminated.
std::array<std::uint8_t, kIrKeyRecordSize> EncodeIrKeyRecord(std::uint32_t key, std::string_view deviceName);

// A u32 at the start of a data area (DVB-T value, IDR time, pre-record answer).
std::array<std::uint8_t, 4> EncodeU32(std::uint32_t value);

struct FrqEntry {
  std::uint32_t channel = 0;
  std::uint32_t frequency = 0;
};

// What a frequency-table reply of result 203 says.
struct FrqTableReply {
  enum class Status {
    Entries,   // entries (maybe none) to store
    Empty,     // no extension data
    BadFlag,   // layout 0xAA without its flag byte
    BadCount,  // count layout with a count outside 1..200
  } status = Status::Empty;
  std::uint32_t count = 0;  // the count field (count layout)
  std::vector<FrqEntry> entries;
};

// Player type 0 uses the 0xAA layout (8-byte entries from offset 2, as many as ext/8,
// those that fit the bytes received); every other type the count layout (40-byte
// entries after a 36-byte head, (ext - 36) / 40 of them).
FrqTableReply ParseFrqTable(int playerType, std::span<const std::uint8_t> ext);

// The channel the up/down keys select: up examines current+1, then on while at most
// 199, then 0..199; down examines current-1, then on while above 0, then 200..0. The
// first channel inTable accepts; nothing when none is.
std::optional<int> FindUpDownChannel(int current, bool up, const std::function<bool(int)>& inTable);

// One IR code table as parsed: its name and its key count.
struct IrTableEntry {
  std::string name;  // at most 127 characters
  int keyCount = 0;  // the signed count byte; 0 or less: no keys
};

// The names of at most 10 tables from a code-table block: byte 1 the table count, then
// per table a length byte, the name, a signed key count and 512 bytes per key. Stops
// at the end of the bytes given, whatever the counts and lengths say; a table whose
// name is cut short by the end still counts with what was there.
std::vector<IrTableEntry> ParseIrCodeTable(std::span<const std::uint8_t> block);

// A table name ends in "AV" (two characters at least).
bool IsAvTableName(std::string_view name);

// Which IR table names the device for player type 4: the AV table (0 if table 0 is
// one, else 1) for source number 0, the other table for any other source.
struct IrDeviceChoice {
  int avIndex = 0;  // index of the AV table
  int table = 0;    // the table chosen
};
IrDeviceChoice ChooseIrTable(std::string_view table0Name, int sourceNumber);

// The firmware version text of a box information block: the 80 bytes at 628 up to
// their first zero (bytes beyond the block count as zero).
std::string BoxVersionOf(std::span<const std::uint8_t> block);

// The client's version against the box's, as byte strings: < 0 the client's sorts
// first, 0 equal, > 0 the client's sorts after (the box counts as older).
int CompareVersionText(std::string_view client, std::string_view box);

}  // namespace boxctl
