/*
 * Encodes the box's command frames, records, AV frames and LAN datagrams into fixed byte layouts
 * and decodes them again, field by field, so neither struct padding nor the host's byte order
 * reaches the wire. Received command bytes start in ParseCmdFrame, which recognises a frame and
 * decodes its header; the record decoders then work on spans whose size the caller has checked.
 * Encoders fill zeroed buffers, so bytes that no field covers go out as zero. Nothing is kept
 * between calls. Most offsets are written out in both an encoder and its decoder, so a layout
 * change has to be made in both.
 */
#include "tools/boxsim/BoxWire.h"

#include <algorithm>
#include <cstring>

namespace boxsim {

void PutU16LE(std::span<std::uint8_t> out, size_t off, std::uint16_t v) {
  out[off] = static_cast<std::uint8_t>(v);
  out[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Lowest byte first: 0x0101003F is written as 3F 00 01 01.
void PutU32LE(std::span<std::uint8_t> out, size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[off + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Shifts of 24, 16, 8 and 0 put the highest byte first; a length of 128 becomes 00 00 00 80.
void PutU32BE(std::span<std::uint8_t> out, size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[off + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint16_t GetU16LE(std::span<const std::uint8_t> in, size_t off) {
  return static_cast<std::uint16_t>(in[off] | (in[off + 1] << 8));
}

std::uint32_t GetU32LE(std::span<const std::uint8_t> in, size_t off) {
  std::uint32_t v = 0;
  // Starts at the highest byte and moves down, so each shift makes room for the next lower one: 3F
  // 00 01 01 reads back as 0x0101003F.
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[off + static_cast<size_t>(i)];
  return v;
}

std::uint32_t GetU32BE(std::span<const std::uint8_t> in, size_t off) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | in[off + static_cast<size_t>(i)];
  return v;
}

void PutText(std::span<std::uint8_t> out, size_t off, size_t size, std::string_view text) {
  // A zero-size field has no room even for the NUL, and size - 1 below would wrap to a huge
  // number.
  if (size == 0) return;
  // One byte is kept for the NUL: in a 7-byte field "ABCDEFGH" becomes "ABCDEF" and a zero.
  size_t n = std::min(text.size(), size - 1);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(out.data() + off, text.data(), n);
  std::memset(out.data() + off + n, 0, size - n);
}

// Without a NUL the search stops at the field's end and all size bytes are returned, so a
// completely filled field loses no text.
std::string GetText(std::span<const std::uint8_t> in, size_t off, size_t size, bool* terminated) {
  const auto* begin = in.data() + off;
  const auto* nul = std::find(begin, begin + size, std::uint8_t{0});
  if (terminated) *terminated = nul != begin + size;
  return std::string(begin, nul);
}

bool AllZero(std::span<const std::uint8_t> in, size_t off, size_t size) {
  return std::all_of(in.begin() + static_cast<std::ptrdiff_t>(off),
                     in.begin() + static_cast<std::ptrdiff_t>(off + size), [](std::uint8_t b) { return b == 0; });
}

// The results are string literals, so the pointer stays valid for the whole run. An id added to
// CommandId also needs a case here, otherwise it yields nullptr like an unknown one.
const char* CommandName(std::uint32_t id) {
  switch (id) {
    case CMDID_LOG_LOGIN:
      return "CMDID_LOG_LOGIN";
    case CMDID_LOG_LOGOUT:
      return "CMDID_LOG_LOGOUT";
    case CMDID_TV_SET_CHANNEL:
      return "CMDID_TV_SET_CHANNEL";
    case CMDID_TV_GET_FRQ_TABLE:
      return "CMDID_TV_GET_FRQ_TABLE";
    case CMDID_TV_SET_DVBT:
      return "CMDID_TV_SET_DVBT";
    case CMDID_REMOTER_NORMAL_ENTER:
      return "CMDID_REMOTER_NORMAL_ENTER";
    case CMDID_REMOTER_GET_CODE_TAB:
      return "CMDID_REMOTER_GET_CODE_TAB";
    case CMDID_BOXREC_SET_TIME:
      return "CMDID_BOXREC_SET_TIME";
    case CMDID_BOXREC_SET_TIMEZONE:
      return "CMDID_BOXREC_SET_TIMEZONE";
    case CMDID_BOXREC_GET_INFO:
      return "CMDID_BOXREC_GET_INFO";
    case CMDID_BOXREC_ADD_TASK:
      return "CMDID_BOXREC_ADD_TASK";
    case CMDID_BOXREC_DEL_TASK:
      return "CMDID_BOXREC_DEL_TASK";
    case CMDID_BOXREC_MODIFY_TASK:
      return "CMDID_BOXREC_MODIFY_TASK";
    case VCP_BOXREC_SEND_REMIND:
      return "VCP_BOXREC_SEND_REMIND";
    case CMDID_BOXREC_CANCEL_PRERECORD:
      return "CMDID_BOXREC_CANCEL_PRERECORD";
    case CMDID_OTHER_SET_SOURCE:
      return "CMDID_OTHER_SET_SOURCE";
    case CMDID_OTHER_SET_AV_FORMAT:
      return "CMDID_OTHER_SET_AV_FORMAT";
    case CMDID_OTHER_KEEP_ALIVE:
      return "CMDID_OTHER_KEEP_ALIVE";
    case CMDID_OTHER_GET_BOX_INFO:
      return "CMDID_OTHER_GET_BOX_INFO";
    case VCP_OTHER_NOTICE_FORCE_LOGOUT:
      return "VCP_OTHER_NOTICE_FORCE_LOGOUT";
    case CMDID_OTHER_SET_IDR_TIME:
      return "CMDID_OTHER_SET_IDR_TIME";
    default:
      return nullptr;
  }
}

// The fields lie without gaps: the mask at 8, four 32-bit values from 9, the data area from 25 to
// 152, then two more 32-bit values at 153 and 157. h.extLength is written as given; EncodeCmdFrame
// is what makes it match the extension.
std::array<std::uint8_t, kVcpHeaderSize> EncodeVcpHeader(const VcpHeader& h) {
  std::array<std::uint8_t, kVcpHeaderSize> out{};
  std::copy(h.magic.begin(), h.magic.end(), out.begin());
  out[8] = h.userMask;
  PutU32LE(out, 9, h.majId);
  PutU32LE(out, 13, h.reserved1);
  PutU32LE(out, 17, h.reserved2);
  PutU32LE(out, 21, h.procState);
  std::copy(h.data.begin(), h.data.end(), out.begin() + kVcpDataOffset);
  PutU32LE(out, kVcpExtLengthOffset, h.extLength);
  PutU32LE(out, 157, h.reserved3);
  return out;
}

// The magic is copied as received, letter case included, so a caller can still judge its exact
// spelling after ParseCmdFrame has accepted it.
VcpHeader DecodeVcpHeader(std::span<const std::uint8_t, kVcpHeaderSize> in) {
  VcpHeader h;
  std::copy(in.begin(), in.begin() + 8, h.magic.begin());
  h.userMask = in[8];
  h.majId = GetU32LE(in, 9);
  h.reserved1 = GetU32LE(in, 13);
  h.reserved2 = GetU32LE(in, 17);
  h.procState = GetU32LE(in, 21);
  std::copy(in.begin() + kVcpDataOffset, in.begin() + kVcpDataOffset + kVcpDataSize, h.data.begin());
  h.extLength = GetU32LE(in, kVcpExtLengthOffset);
  h.reserved3 = GetU32LE(in, 157);
  return h;
}

// h is a copy, so setting the length leaves the caller's header alone, and whatever length it held
// before is ignored.
Bytes EncodeCmdFrame(VcpHeader h, std::span<const std::uint8_t> ext) {
  h.extLength = static_cast<std::uint32_t>(ext.size());
  auto head = EncodeVcpHeader(h);
  Bytes out(kVcpHeaderSize + ext.size());
  std::copy(head.begin(), head.end(), out.begin());
  if (!ext.empty()) std::memcpy(out.data() + kVcpHeaderSize, ext.data(), ext.size());
  return out;
}

// Each early return that leaves status alone means Incomplete: the caller keeps its bytes and
// tries again with more. consumed stays 0 unless a whole frame was found.
CmdFrameParse ParseCmdFrame(std::span<const std::uint8_t> buffer, std::uint32_t maxExt) {
  CmdFrameParse r;
  // The magic can be judged as soon as its bytes are there, before the whole header.
  static constexpr char kMagic[] = "vcp1.0";
  // With only "VC" buffered, two bytes are compared and the frame stays incomplete; a wrong first
  // byte is refused at once.
  size_t known = std::min<size_t>(buffer.size(), 7);
  for (size_t i = 0; i < known; ++i) {
    // Index 6 has to be the zero after the text. The eighth magic byte is not looked at here.
    int want = i < 6 ? kMagic[i] : 0;
    int got = buffer[i];
    if (got >= 'A' && got <= 'Z') got += 'a' - 'A';
    if (got != want) {
      r.status = ParseStatus::Bad;
      r.error = "frame does not start with the magic VCP1.0";
      return r;
    }
  }
  if (buffer.size() < kVcpHeaderSize) return r;
  r.header = DecodeVcpHeader(buffer.first<kVcpHeaderSize>());
  // Judged before the size test below; the other way round, an excessive length would come back as
  // Incomplete instead of Bad.
  if (r.header.extLength > maxExt) {
    r.status = ParseStatus::Bad;
    r.error = "ext length " + std::to_string(r.header.extLength) + " above the box's limit " + std::to_string(maxExt);
    return r;
  }
  // An extension of 10 bytes gives 171. Bytes beyond that belong to the next frame and are left to
  // the caller.
  size_t total = kVcpHeaderSize + r.header.extLength;
  if (buffer.size() < total) return r;
  r.status = ParseStatus::Ok;
  // Borrows the buffer's memory, so the caller has to finish with ext before dropping the consumed
  // bytes.
  r.ext = buffer.subspan(kVcpHeaderSize, r.header.extLength);
  r.consumed = total;
  return r;
}

// The two texts sit in 33-byte fields at 2 and 35, so at most 32 characters of each travel, always
// with a NUL. The Terminated flags play no part in encoding.
std::array<std::uint8_t, kUserManagerSize> EncodeUserManager(const UserManager& u) {
  std::array<std::uint8_t, kUserManagerSize> out{};
  out[0] = u.userId;
  out[1] = u.userLevel;
  PutText(out, 2, kUserNameSize, u.userName);
  PutText(out, kPasswordOffset, kPasswordSize, u.password);
  out[68] = u.netType;
  out[69] = u.videoSource;
  out[70] = u.clientType;
  out[71] = u.videoSize;
  PutU32LE(out, 72, u.country);
  PutU32LE(out, 76, static_cast<std::uint32_t>(u.tvChannel));
  PutU32LE(out, 80, static_cast<std::uint32_t>(u.tvFre));
  out[84] = u.curUserNum;
  out[85] = u.audioBr;
  out[86] = u.randPort;
  out[87] = u.cancelRec;
  PutU32LE(out, 88, static_cast<std::uint32_t>(u.upnpVs));
  // Five words at 92, 96, 100, 104 and 108 fill the record up to its end at 112.
  for (size_t i = 0; i < 5; ++i) PutU32LE(out, 92 + 4 * i, static_cast<std::uint32_t>(u.rerserver[i]));
  return out;
}

UserManager DecodeUserManager(std::span<const std::uint8_t> in) {
  UserManager u;
  u.userId = in[0];
  u.userLevel = in[1];
  // The flags record whether the sender closed each text inside its field; if not, the full 33
  // characters are still returned.
  u.userName = GetText(in, 2, kUserNameSize, &u.userNameTerminated);
  u.password = GetText(in, kPasswordOffset, kPasswordSize, &u.passwordTerminated);
  u.netType = in[68];
  u.videoSource = in[69];
  u.clientType = in[70];
  u.videoSize = in[71];
  u.country = GetU32LE(in, 72);
  u.tvChannel = GetI32LE(in, 76);
  u.tvFre = GetI32LE(in, 80);
  u.curUserNum = in[84];
  u.audioBr = in[85];
  u.randPort = in[86];
  u.cancelRec = in[87];
  u.upnpVs = GetI32LE(in, 88);
  for (size_t i = 0; i < 5; ++i) u.rerserver[i] = GetI32LE(in, 92 + 4 * i);
  return u;
}

// Packed: the two 32-bit values follow the single byte directly, at the unaligned offsets 1 and 5.
std::array<std::uint8_t, kSetSourceSize> EncodeSetSource(const SetSource& s) {
  std::array<std::uint8_t, kSetSourceSize> out{};
  out[0] = static_cast<std::uint8_t>(s.source);
  PutU32LE(out, 1, static_cast<std::uint32_t>(s.iSysFlay));
  PutU32LE(out, 5, static_cast<std::uint32_t>(s.iSysValue));
  return out;
}

SetSource DecodeSetSource(std::span<const std::uint8_t> in) {
  return SetSource{static_cast<char>(in[0]), GetI32LE(in, 1), GetI32LE(in, 5)};
}

// Picks two words out of the record and skips what lies between them; in must hold at least 32
// bytes.
ChannelChange DecodeChannelChange(std::span<const std::uint8_t> in) {
  return ChannelChange{GetU32LE(in, 0), GetU32LE(in, 28)};
}

// The texts end exactly where the next field begins: 1 + 20 = 21, 21 + 20 = 41, 42 + 33 = 75. The
// channel and frequency are unaligned at 77 and 79, which the byte-wise helpers allow.
std::array<std::uint8_t, kRecordEntrySize> EncodeRecordEntry(const RecordEntry& e) {
  std::array<std::uint8_t, kRecordEntrySize> out{};
  out[0] = e.id;
  PutText(out, 1, kRecordTimeSize, e.startTime);
  PutText(out, 21, kRecordTimeSize, e.endTime);
  out[41] = e.diskId;
  PutText(out, 42, 33, e.recordFile);
  out[75] = e.videoFormat;
  out[76] = e.videoSource;
  PutU16LE(out, 77, e.channel);
  PutU32LE(out, 79, e.frequency);
  out[83] = e.mark;
  out[84] = e.isCover;
  out[85] = e.dayWeek;
  return out;
}

RecordEntry DecodeRecordEntry(std::span<const std::uint8_t> in) {
  RecordEntry e;
  e.id = in[0];
  e.startTime = GetText(in, 1, kRecordTimeSize);
  e.endTime = GetText(in, 21, kRecordTimeSize);
  e.diskId = in[41];
  e.recordFile = GetText(in, 42, 33);
  e.videoFormat = in[75];
  e.videoSource = in[76];
  e.channel = GetU16LE(in, 77);
  e.frequency = GetU32LE(in, 79);
  e.mark = in[83];
  e.isCover = in[84];
  e.dayWeek = in[85];
  return e;
}

namespace {
// The fields before the disk part take 1 + 20 + 20 + 1 + 32 = 74 bytes; the disk part takes 169,
// so the schedule starts at 243.
constexpr size_t kDiskDescOffset = 74;
constexpr size_t kScheduleOffset = kDiskDescOffset + kDiskDescriptSize;
}  // namespace

std::array<std::uint8_t, kRecordDataBlockSize> EncodeRecordDataBlock(const RecordDataBlock& b) {
  std::array<std::uint8_t, kRecordDataBlockSize> out{};
  out[0] = b.blockHeader;
  PutText(out, 1, 20, b.timeStr);
  PutText(out, 21, 20, b.timeZone);
  out[41] = b.timezoneId;
  PutText(out, 42, 32, b.serverName);
  // Disks past the eighth are dropped, and the count byte holds the reduced number, so it agrees
  // with the entries that follow it.
  size_t disks = std::min(b.disks.size(), kMaxDisks);
  out[kDiskDescOffset] = static_cast<std::uint8_t>(disks);
  for (size_t i = 0; i < disks; ++i) {
    // The extra 1 steps over the count byte: the second disk starts at 74 + 1 + 21 = 96, its name
    // at 97 and its size at 113.
    size_t at = kDiskDescOffset + 1 + i * kDiskEntrySize;
    out[at] = b.disks[i].id;
    PutText(out, at + 1, 16, b.disks[i].name);
    PutU32LE(out, at + 17, b.disks[i].size);
  }
  // With all 18 tasks the last entry ends at 243 + 1 + 18 * 86 = 1792, exactly the end of the
  // block.
  size_t tasks = std::min(b.tasks.size(), kMaxTasks);
  out[kScheduleOffset] = static_cast<std::uint8_t>(tasks);
  for (size_t i = 0; i < tasks; ++i) {
    auto entry = EncodeRecordEntry(b.tasks[i]);
    std::copy(entry.begin(), entry.end(),
              out.begin() + static_cast<std::ptrdiff_t>(kScheduleOffset + 1 + i * kRecordEntrySize));
  }
  return out;
}

RecordDataBlock DecodeRecordDataBlock(std::span<const std::uint8_t> in) {
  RecordDataBlock b;
  b.blockHeader = in[0];
  b.timeStr = GetText(in, 1, 20);
  b.timeZone = GetText(in, 21, 20);
  b.timezoneId = in[41];
  b.serverName = GetText(in, 42, 32);
  // The count byte can say up to 255; the cap keeps the reads inside the block, so 200 is taken as
  // 8. The task count below is treated the same way.
  size_t disks = std::min<size_t>(in[kDiskDescOffset], kMaxDisks);
  for (size_t i = 0; i < disks; ++i) {
    size_t at = kDiskDescOffset + 1 + i * kDiskEntrySize;
    b.disks.push_back(DiskEntry{in[at], GetText(in, at + 1, 16), GetU32LE(in, at + 17)});
  }
  size_t tasks = std::min<size_t>(in[kScheduleOffset], kMaxTasks);
  for (size_t i = 0; i < tasks; ++i) {
    b.tasks.push_back(DecodeRecordEntry(in.subspan(kScheduleOffset + 1 + i * kRecordEntrySize, kRecordEntrySize)));
  }
  return b;
}

// The entry at 104 has the same 86-byte layout as one in the schedule, so a change to
// EncodeRecordEntry alters both records.
std::array<std::uint8_t, kRecordCommandBlockSize> EncodeRecordCommandBlock(const RecordCommandBlock& c) {
  std::array<std::uint8_t, kRecordCommandBlockSize> out{};
  PutText(out, 0, 32, c.timeText);
  PutU32LE(out, 32, c.timeZoneId);
  PutText(out, 36, 64, c.timeZoneText);
  PutU32LE(out, 100, c.taskId);
  auto entry = EncodeRecordEntry(c.entry);
  std::copy(entry.begin(), entry.end(), out.begin() + 104);
  return out;
}

RecordCommandBlock DecodeRecordCommandBlock(std::span<const std::uint8_t> in) {
  RecordCommandBlock c;
  c.timeText = GetText(in, 0, 32);
  c.timeZoneId = GetU32LE(in, 32);
  c.timeZoneText = GetText(in, 36, 64);
  c.taskId = GetU32LE(in, 100);
  c.entry = DecodeRecordEntry(in.subspan(104, kRecordEntrySize));
  return c;
}

Bytes EncodeVideoFrame(const VideoFrameInfo& info, std::span<const std::uint8_t> accessUnit, size_t padTo) {
  // padTo can only lengthen the frame; a value below the natural size changes nothing.
  size_t size = std::max(kAvVideoHeadSize + accessUnit.size(), padTo);
  Bytes out(size, 0);
  // The prefix counts everything after itself, padding included: a 100-byte access unit gives 132
  // bytes and a prefix of 128, and with padTo 200 the prefix is 196.
  PutU32BE(out, 0, static_cast<std::uint32_t>(size - 4));
  PutU32LE(out, 4, kAvVideoType);
  out[9] = static_cast<std::uint8_t>(info.channelId);
  out[10] = static_cast<std::uint8_t>(info.formatCode);
  out[11] = static_cast<std::uint8_t>(info.source);
  PutU32LE(out, 20, info.timestampMs);
  std::copy(accessUnit.begin(), accessUnit.end(), out.begin() + kAvVideoHeadSize);
  return out;
}

Bytes EncodeAudioFrame(std::uint32_t timestampMs, std::span<const std::uint8_t> adtsFrame) {
  Bytes out(kAvAudioHeadSize + adtsFrame.size(), 0);
  PutU32BE(out, 0, static_cast<std::uint32_t>(out.size() - 4));
  PutU32LE(out, 4, kAvAudioType);
  // The timestamp sits at 12 here, not at 20 as in a video frame, and the head is 8 bytes shorter.
  PutU32LE(out, 12, timestampMs);
  std::copy(adtsFrame.begin(), adtsFrame.end(), out.begin() + kAvAudioHeadSize);
  return out;
}

std::optional<LanQuery> DecodeLanQuery(std::span<const std::uint8_t> in) {
  if (in.size() != kLanQuerySize) return std::nullopt;
  LanQuery q;
  q.sn = GetText(in, 1, 7, &q.snTerminated);
  // A malformed query is still returned with its text, so the caller can decide what to do with
  // it.
  q.wellFormed = in[0] == 0 && AllZero(in, 8, 8);
  return q;
}

Bytes EncodeLanQuery(std::string_view sn) {
  Bytes out(kLanQuerySize, 0);
  PutText(out, 1, 7, sn);
  return out;
}

// Fields of 7, 16, 18 and 16 bytes follow the type byte and end at 58. The address field holds 15
// characters and a NUL, enough for the longest dotted IPv4 text; the ports are little-endian
// 32-bit values.
std::array<std::uint8_t, kLanAnswerSize> EncodeLanAnswer(const LanAnswer& a) {
  std::array<std::uint8_t, kLanAnswerSize> out{};
  out[0] = static_cast<std::uint8_t>(a.boxType);
  PutText(out, 1, 7, a.sn);
  PutText(out, 8, 16, a.name);
  PutText(out, 24, 18, a.mac);
  PutText(out, 42, 16, a.ip);
  PutU32LE(out, 58, static_cast<std::uint32_t>(a.rtspPort));
  PutU32LE(out, 62, static_cast<std::uint32_t>(a.httpPort));
  return out;
}

LanAnswer DecodeLanAnswer(std::span<const std::uint8_t> in) {
  LanAnswer a;
  a.boxType = static_cast<std::int8_t>(in[0]);
  a.sn = GetText(in, 1, 7);
  a.name = GetText(in, 8, 16);
  a.mac = GetText(in, 24, 18);
  a.ip = GetText(in, 42, 16);
  a.rtspPort = GetI32LE(in, 58);
  a.httpPort = GetI32LE(in, 62);
  return a;
}

}  // namespace boxsim
