/*
 * Converts between the box's binary control records and C++ values, and holds the small decisions
 * made on those values. The encoders start from a zeroed array of fixed size and write 32-bit
 * fields at set byte offsets, so bytes they don't write go out as zero. The parsers take blocks of
 * varying length and check each offset against the size, since counts and lengths inside a block
 * may promise more than it holds. Nothing here keeps state or does I/O.
 */
#include "Net/BoxControlProtocol.h"

#include <algorithm>
#include <cstring>

#include "Net/LeBytes.h"
#include "Net/SessionNumbers.h"

namespace boxctl {
namespace {

using lebytes::GetU32;
using lebytes::PutU32;

}  // namespace

// The fields are packed with no padding: the letter at byte 0, then the two integers at 1 and 5. A
// plain struct copy would normally align them differently.
std::array<std::uint8_t, kSourceRecordSize> EncodeSetSource(const CMD_Setsource& record) {
  std::array<std::uint8_t, kSourceRecordSize> out{};
  out[0] = static_cast<std::uint8_t>(record.source);
  PutU32(out.data() + 1, static_cast<std::uint32_t>(record.iSysFlay));
  PutU32(out.data() + 5, static_cast<std::uint32_t>(record.iSysValue));
  return out;
}

CMD_Setsource DecodeSetSource(std::span<const std::uint8_t, kSourceRecordSize> bytes) {
  CMD_Setsource record;
  record.source = static_cast<char>(bytes[0]);
  record.iSysFlay = static_cast<std::int32_t>(GetU32(bytes.data() + 1));
  record.iSysValue = static_cast<std::int32_t>(GetU32(bytes.data() + 5));
  return record;
}

// Only these four capitals have a number; a lower-case letter gives none.
std::optional<int> SourceNumberOf(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'S':
      return 1;
    case 'T':
      return 2;
    case 'D':
      return 3;
    default:
      return std::nullopt;
  }
}

// The channel sits at offset 28, and the bytes between it and the frequency stay zero.
std::array<std::uint8_t, kChannelRecordSize> EncodeChannelRecord(std::uint32_t frequency, std::uint32_t channel) {
  std::array<std::uint8_t, kChannelRecordSize> out{};
  PutU32(out.data(), frequency);
  PutU32(out.data() + 28, channel);
  return out;
}

std::array<std::uint8_t, kAvAttrRecordSize> EncodeAvAttrRecord(int presetIndex, int resolutionCode) {
  struct Preset {
    std::uint32_t rate, fps;
  };
  static constexpr Preset kPresets[] = {{2048, 30}, {384, 25}, {200, 25}};
  std::array<std::uint8_t, kAvAttrRecordSize> out{};
  // An index outside the table yields an all-zero record rather than an error, so the caller has
  // to check the index if it must tell the two apart.
  if (presetIndex < 0 || presetIndex > 2) return out;
  const Preset& p = kPresets[presetIndex];
  // Preset 1 writes 384 at offset 0 and 25 at offset 4; bytes 8 to 11 stay zero.
  PutU32(out.data(), p.rate);
  PutU32(out.data() + 4, p.fps);
  PutU32(out.data() + 12, static_cast<std::uint32_t>(resolutionCode));
  PutU32(out.data() + 16, 1);
  return out;
}

std::array<std::uint8_t, kIrKeyRecordSize> EncodeIrKeyRecord(std::uint32_t key, std::string_view deviceName) {
  std::array<std::uint8_t, kIrKeyRecordSize> out{};
  PutU32(out.data(), key);
  // A longer name is cut without notice; a shorter one is followed by the zeros already in the
  // array.
  deviceName = deviceName.substr(0, std::min(deviceName.size(), kIrDeviceNameMax));
  std::memcpy(out.data() + 4, deviceName.data(), deviceName.size());
  return out;
}

std::array<std::uint8_t, 4> EncodeU32(std::uint32_t value) {
  std::array<std::uint8_t, 4> out{};
  PutU32(out.data(), value);
  return out;
}

// The player type, not the data, selects the layout: a flag byte with entries from offset 2, or a
// leading count with entries after a fixed head. Entries are meaningful only when the status is
// Entries.
FrqTableReply ParseFrqTable(int playerType, std::span<const std::uint8_t> ext) {
  FrqTableReply reply;
  if (ext.empty()) {
    reply.status = FrqTableReply::Status::Empty;
    return reply;
  }
  if (playerType == kPlayerK100) {
    if (ext[0] != 0xAA) {
      reply.status = FrqTableReply::Status::BadFlag;
      return reply;
    }
    // ext/8 entries are announced from offset 2; the last of them would end two bytes
    // past the data, so only the entries that are wholly there are read.
    const std::size_t announced = ext.size() / kAaEntrySize;
    for (std::size_t i = 0; i < announced; ++i) {
      const std::size_t at = kAaEntriesOffset + i * kAaEntrySize;
      // With 24 bytes, three entries are announced at 2, 10 and 18; the third would end at 26, so
      // two are read.
      if (at + kAaEntrySize > ext.size()) break;
      reply.entries.push_back({GetU32(ext.data() + at), GetU32(ext.data() + at + 4)});
    }
    reply.status = FrqTableReply::Status::Entries;
    return reply;
  }
  if (ext.size() < 4) {
    // Not even a count: as good as a count of zero.
    reply.status = FrqTableReply::Status::BadCount;
    return reply;
  }
  reply.count = GetU32(ext.data());
  if (reply.count < 1 || reply.count > kMaxChannelCount) {
    reply.status = FrqTableReply::Status::BadCount;
    return reply;
  }
  // The count was only range-checked; the number of entries comes from the bytes present, so the
  // two can differ. The size test also keeps the unsigned subtraction below from wrapping.
  if (ext.size() >= kCountHeadSize) {
    const std::size_t n = (ext.size() - kCountHeadSize) / kCountEntrySize;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = kCountHeadSize + i * kCountEntrySize;
      reply.entries.push_back({GetU32(ext.data() + at), GetU32(ext.data() + at + 4)});
    }
  }
  reply.status = FrqTableReply::Status::Entries;
  return reply;
}

// Searches from the neighbour of current in the given direction, then wraps round. With channels 2
// and 7 in the table, up from 7 gives 2 and down from 2 gives 7. The wrapped pass includes
// current, so a table holding only channel 5 returns 5 again.
std::optional<int> FindUpDownChannel(int current, bool up, const std::function<bool(int)>& inTable) {
  if (up) {
    for (int c = current + 1;; ++c) {
      if (c != current + 1 && c > 199) break;
      if (inTable(c)) return c;
    }
    for (int c = 0; c <= 199; ++c) {
      if (inTable(c)) return c;
    }
  } else {
    for (int c = current - 1;; --c) {
      if (c != current - 1 && c <= 0) break;
      if (inTable(c)) return c;
    }
    for (int c = 200; c >= 0; --c) {
      if (inTable(c)) return c;
    }
  }
  return std::nullopt;
}

std::vector<IrTableEntry> ParseIrCodeTable(std::span<const std::uint8_t> block) {
  std::vector<IrTableEntry> tables;
  if (block.size() < 2) return tables;
  const std::size_t count = std::min<std::size_t>(block[1], kIrTableNames);
  std::size_t at = 2;
  for (std::size_t t = 0; t < count && at < block.size(); ++t) {
    IrTableEntry entry;
    const std::size_t nameLen = block[at++];
    const std::size_t present = std::min(nameLen, block.size() - at);
    // Only the stored name is shortened; the position still moves past all of its bytes, or the
    // next field would be read from the middle of the name.
    const std::size_t kept = std::min(present, kIrTableNameSize - 1);
    entry.name.assign(reinterpret_cast<const char*>(block.data() + at), kept);
    // A name with a zero in it ends there, as the text it is copied into would.
    entry.name.resize(std::strlen(entry.name.c_str()));
    at += present;
    if (at < block.size()) {
      // The count is read as signed, so a byte of 0x80 or more becomes negative and skips no key
      // entries.
      entry.keyCount = static_cast<std::int8_t>(block[at++]);
      if (entry.keyCount > 0) {
        const std::size_t skip = static_cast<std::size_t>(entry.keyCount) * kIrKeyEntrySize;
        // Limiting the skip to what is left keeps the position within the block; a cut-off table
        // is still returned and ends the loop.
        at += std::min(skip, block.size() - at);
      }
    }
    tables.push_back(std::move(entry));
  }
  return tables;
}

bool IsAvTableName(std::string_view name) { return name.size() >= 2 && name.substr(name.size() - 2) == "AV"; }

IrDeviceChoice ChooseIrTable(std::string_view table0Name, int sourceNumber) {
  IrDeviceChoice choice;
  // Only the first table's name is examined; without the AV ending, table 1 is taken to be the AV
  // one. For a first name ending in AV, source 0 gets table 0 and every other source table 1.
  choice.avIndex = IsAvTableName(table0Name) ? 0 : 1;
  choice.table = sourceNumber == 0 ? choice.avIndex : 1 - choice.avIndex;
  return choice;
}

std::string BoxVersionOf(std::span<const std::uint8_t> block) {
  std::string version;
  for (std::size_t i = 0; i < kBoxVersionSize; ++i) {
    const std::size_t at = kBoxVersionOffset + i;
    // A block too short to reach the version field gives an empty string.
    if (at >= block.size() || block[at] == 0) break;
    version.push_back(static_cast<char>(block[at]));
  }
  return version;
}

// Returns -1 when the client's text sorts before the box's, 1 when after, 0 when equal. "1.2"
// against "1.2.1" gives -1, as the common part is equal and the client's is shorter.
int CompareVersionText(std::string_view client, std::string_view box) {
  // Byte by byte, as unsigned characters, a shorter text sorting first.
  const std::size_t n = std::min(client.size(), box.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, bytes from 0x80 up would otherwise compare as negative and sort before
    // the letters.
    auto a = static_cast<unsigned char>(client[i]);
    auto b = static_cast<unsigned char>(box[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (client.size() == box.size()) return 0;
  return client.size() < box.size() ? -1 : 1;
}

}  // namespace boxctl
