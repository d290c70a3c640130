#pragma once
// The box's wire records, seen from the box: the 161-byte command frame and the records
// its data area and extension carry, the AV stream frames the box sends, and the LAN
// search datagrams. Plain structs with explicit little-endian (and, for the AV frame
// length, big-endian) encode/decode functions; nothing here touches a socket.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boxsim {

using Bytes = std::vector<std::uint8_t>;

// ---- byte helpers (bounds are the caller's promise; every caller checks sizes first)
void PutU16LE(std::span<std::uint8_t> out, size_t off, std::uint16_t v);
void PutU32LE(std::span<std::uint8_t> out, size_t off, std::uint32_t v);
void PutU32BE(std::span<std::uint8_t> out, size_t off, std::uint32_t v);
std::uint16_t GetU16LE(std::span<const std::uint8_t> in, size_t off);
std::uint32_t GetU32LE(std::span<const std::uint8_t> in, size_t off);
std::uint32_t GetU32BE(std::span<const std::uint8_t> in, size_t off);
inline std::int32_t GetI32LE(std::span<const std::uint8_t> in, size_t off) {
  return static_cast<std::int32_t>(GetU32LE(in, off));
}
// Writes text into a fixed field of size bytes: at most size - 1 characters, the rest zero.
void PutText(std::span<std::uint8_t> out, size_t off, size_t size, std::string_view text);
// Reads a NUL-terminated text from a fixed field; *terminated tells whether a NUL was inside.
std::string GetText(std::span<const std::uint8_t> in, size_t off, size_t size, bool* terminated = nullptr);
// True when bytes [off, off + size) are all zero.
bool AllZero(std::span<const std::uint8_t> in, size_t off, size_t size);

// ---- command frame
inline constexpr size_t kVcpHeaderSize = 161;
inline constexpr size_t kVcpDataOffset = 25;
inline constexpr size_t kVcpDataSize = 128;
inline constexpr size_t kVcpExtLengthOffset = 153;
static_assert(8 + 1 + 4 + 4 + 4 + 4 + kVcpDataSize + 4 + 4 == kVcpHeaderSize);
static_assert(kVcpDataOffset + kVcpDataSize == kVcpExtLengthOffset);

enum CommandId : std::uint32_t {
  CMDID_LOG_LOGIN = 0x0101003F,
  CMDID_LOG_LOGOUT = 0x0102003F,
  CMDID_TV_SET_CHANNEL = 0x0201003F,
  CMDID_TV_GET_FRQ_TABLE = 0x0204003F,
  CMDID_TV_SET_DVBT = 0x0230003F,
  CMDID_REMOTER_NORMAL_ENTER = 0x0304003F,
  CMDID_REMOTER_GET_CODE_TAB = 0x0305003F,
  CMDID_BOXREC_SET_TIME = 0x0501003F,
  CMDID_BOXREC_SET_TIMEZONE = 0x0502003F,
  CMDID_BOXREC_GET_INFO = 0x0503003F,
  CMDID_BOXREC_ADD_TASK = 0x0504003F,
  CMDID_BOXREC_DEL_TASK = 0x0505003F,
  CMDID_BOXREC_MODIFY_TASK = 0x0506003F,
  VCP_BOXREC_SEND_REMIND = 0x0507003F,
  CMDID_BOXREC_CANCEL_PRERECORD = 0x0508003F,
  CMDID_OTHER_SET_SOURCE = 0x0803003F,
  CMDID_OTHER_SET_AV_FORMAT = 0x0804003F,
  CMDID_OTHER_KEEP_ALIVE = 0x0806003F,
  CMDID_OTHER_GET_BOX_INFO = 0x0807003F,
  VCP_OTHER_NOTICE_FORCE_LOGOUT = 0x080F003F,
  CMDID_OTHER_SET_IDR_TIME = 0x0813003F,
};

enum ResultCode : std::uint32_t {
  VCP_LOG_LOGIN_RES_OK = 200,
  VCP_LOG_LOGIN_RES_USER_ERR = 201,
  VCP_LOG_LOGIN_RES_PAW_ERR = 202,
  CMDRES_OK = 203,
  CMDRES_FAIL = 204,
  VCP_LOG_CMD_RESPONES_BOX_BUSY = 205,
  VCP_LOG_CMD_RESPONES_DIF_CLI = 206,
  VCP_LOG_LOGIN_RES_REFUSED = 207,
  VCP_LOG_RES_USER_NO_LOG_WHEN_REC = 208,
  CMDRES_AP_CMD_OP_NOTALLOW = 219,
};

// The command's name ("CMDID_LOG_LOGIN"); nullptr for an id the box does not know.
const char* CommandName(std::uint32_t id);

struct VcpHeader {
  std::array<std::uint8_t, 8> magic{'V', 'C', 'P', '1', '.', '0', 0, 0};
  std::uint8_t userMask = 0;
  std::uint32_t majId = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t reserved2 = 0;
  std::uint32_t procState = 0;
  std::array<std::uint8_t, kVcpDataSize> data{};
  std::uint32_t extLength = 0;
  std::uint32_t reserved3 = 0;
};

std::array<std::uint8_t, kVcpHeaderSize> EncodeVcpHeader(const VcpHeader& h);
VcpHeader DecodeVcpHeader(std::span<const std::uint8_t, kVcpHeaderSize> in);
// A whole frame: the header (its ext length set to ext.size()) and the extension.
Bytes EncodeCmdFrame(VcpHeader h, std::span<const std::uint8_t> ext = {});

enum class ParseStatus { Ok, Incomplete, Bad };

struct CmdFrameParse {
  ParseStatus status = ParseStatus::Incomplete;
  VcpHeader header;
  std::span<const std::uint8_t> ext;  // points into the parsed buffer
  size_t consumed = 0;                // bytes of the buffer the frame occupies
  std::string error;                  // why the frame is bad
};

// Cuts one command frame from the head of buffer. The magic must read "VCP1.0" in any
// letter case with a zero seventh byte (exactness is judged by the caller); an ext length
// above maxExt is bad, so a peer cannot make the box wait for gigabytes.
CmdFrameParse ParseCmdFrame(std::span<const std::uint8_t> buffer, std::uint32_t maxExt);

// ---- box user record
inline constexpr size_t kUserManagerSize = 112;
inline constexpr size_t kUserNameSize = 33;
inline constexpr size_t kPasswordOffset = 35;
inline constexpr size_t kPasswordSize = 33;
static_assert(1 + 1 + 33 + 33 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 1 + 1 + 1 + 1 + 4 * 6 == kUserManagerSize);

struct UserManager {
  std::uint8_t userId = 0;
  std::uint8_t userLevel = 0;
  std::string userName;
  bool userNameTerminated = true;
  std::string password;
  bool passwordTerminated = true;
  std::uint8_t netType = 0;
  std::uint8_t videoSource = 0;
  std::uint8_t clientType = 0;
  std::uint8_t videoSize = 0;
  std::uint32_t country = 0;
  std::int32_t tvChannel = 0;
  std::int32_t tvFre = 0;
  std::uint8_t curUserNum = 0;
  std::uint8_t audioBr = 0;
  std::uint8_t randPort = 0;
  std::uint8_t cancelRec = 0;
  std::int32_t upnpVs = 0;
  std::int32_t rerserver[5] = {0, 0, 0, 0, 0};
};

std::array<std::uint8_t, kUserManagerSize> EncodeUserManager(const UserManager& u);
UserManager DecodeUserManager(std::span<const std::uint8_t> in);  // in must hold 112 bytes

// ---- control records (data area)
inline constexpr size_t kSetSourceSize = 9;
struct SetSource {
  char source = 0;
  std::int32_t iSysFlay = 0;
  std::int32_t iSysValue = 0;
};
std::array<std::uint8_t, kSetSourceSize> EncodeSetSource(const SetSource& s);
SetSource DecodeSetSource(std::span<const std::uint8_t> in);

inline constexpr size_t kChannelChangeSize = 36;
struct ChannelChange {
  std::uint32_t frequency = 0;
  std::uint32_t channel = 0;
};
ChannelChange DecodeChannelChange(std::span<const std::uint8_t> in);

inline constexpr size_t kAvAttrSize = 28;
inline constexpr size_t kIrKeySize = 72;
inline constexpr size_t kIrDeviceNameSize = 68;
inline constexpr size_t kIrKeyEntrySize = 512;
inline constexpr size_t kBoxInfoSize = 948;
inline constexpr size_t kBoxInfoVersionOffset = 628;
inline constexpr size_t kBoxInfoVersionSize = 80;

// ---- recording block
inline constexpr size_t kRecordEntrySize = 86;
inline constexpr size_t kDiskEntrySize = 21;
inline constexpr size_t kMaxDisks = 8;
inline constexpr size_t kMaxTasks = 18;
inline constexpr size_t kDiskDescriptSize = 1 + kMaxDisks * kDiskEntrySize;
inline constexpr size_t kRecordScheduleSize = 1 + kMaxTasks * kRecordEntrySize;
inline constexpr size_t kRecordDataBlockSize = 1792;
inline constexpr size_t kRecordCommandBlockSize = 190;
inline constexpr size_t kRecordTimeSize = 20;
static_assert(1 + 20 + 20 + 1 + 33 + 1 + 1 + 2 + 4 + 1 + 1 + 1 == kRecordEntrySize);
static_assert(kDiskDescriptSize == 169 && kRecordScheduleSize == 1549);
static_assert(1 + 20 + 20 + 1 + 32 + kDiskDescriptSize + kRecordScheduleSize == kRecordDataBlockSize);
static_assert(32 + 4 + 64 + 4 + kRecordEntrySize == kRecordCommandBlockSize);

struct RecordEntry {
  std::uint8_t id = 0;
  std::string startTime;  // "yyyy:MM:dd:HH:mm"
  std::string endTime;
  std::uint8_t diskId = 0;
  std::string recordFile;
  std::uint8_t videoFormat = 0;  // 1 CIF, 2 H-D1, 4 D1
  std::uint8_t videoSource = 0;  // 2 tuner, 0 AV input, 3 camera input
  std::uint16_t channel = 0;
  std::uint32_t frequency = 0;
  std::uint8_t mark = 0;  // weekday set
  std::uint8_t isCover = 0;
  std::uint8_t dayWeek = 0;  // 1 once, 2 daily on the mark days, 3 weekly
};
std::array<std::uint8_t, kRecordEntrySize> EncodeRecordEntry(const RecordEntry& e);
RecordEntry DecodeRecordEntry(std::span<const std::uint8_t> in);  // in must hold 86 bytes

struct DiskEntry {
  std::uint8_t id = 0;
  std::string name;
  std::uint32_t size = 0;  // free capacity
};

struct RecordDataBlock {
  std::uint8_t blockHeader = 0;
  std::string timeStr;  // "yyyy:MM:dd:HH:mm"
  std::string timeZone;
  std::uint8_t timezoneId = 0;
  std::string serverName;
  std::vector<DiskEntry> disks;    // at most 8
  std::vector<RecordEntry> tasks;  // at most 18
};
std::array<std::uint8_t, kRecordDataBlockSize> EncodeRecordDataBlock(const RecordDataBlock& b);
RecordDataBlock DecodeRecordDataBlock(std::span<const std::uint8_t> in);  // in must hold 1792 bytes

struct RecordCommandBlock {
  std::string timeText;  // at 0, 32 bytes
  std::uint32_t timeZoneId = 0;
  std::string timeZoneText;  // at 36, 64 bytes
  std::uint32_t taskId = 0;  // at 100
  RecordEntry entry;         // at 104
};
std::array<std::uint8_t, kRecordCommandBlockSize> EncodeRecordCommandBlock(const RecordCommandBlock& c);
RecordCommandBlock DecodeRecordCommandBlock(std::span<const std::uint8_t> in);  // in must hold 190 bytes

// ---- AV stream frames (box to client)
inline constexpr std::uint32_t kAvVideoType = 0xD2;
inline constexpr std::uint32_t kAvAudioType = 0xD3;
inline constexpr size_t kAvVideoHeadSize = 32;  // the access unit starts here
inline constexpr size_t kAvAudioHeadSize = 24;  // the ADTS frame starts here
inline constexpr size_t kAvMaxFrameSize = 0x80000;

struct VideoFrameInfo {
  std::int8_t channelId = 0;
  std::int8_t formatCode = 0;  // 0..4: 25 fps system; 5..9: 30 fps system
  std::int8_t source = 0;
  std::uint32_t timestampMs = 0;
};
// A video frame; padTo > frame size pads it with zeros to that many bytes in all.
Bytes EncodeVideoFrame(const VideoFrameInfo& info, std::span<const std::uint8_t> accessUnit, size_t padTo = 0);
Bytes EncodeAudioFrame(std::uint32_t timestampMs, std::span<const std::uint8_t> adtsFrame);

// ---- LAN search
inline constexpr size_t kLanQuerySize = 16;
inline constexpr size_t kLanAnswerSize = 66;

struct LanQuery {
  std::string sn;
  bool snTerminated = true;
  bool wellFormed = true;  // first byte and tail zero
};
// Decodes a 16-byte query; nullopt for any other size.
std::optional<LanQuery> DecodeLanQuery(std::span<const std::uint8_t> in);
Bytes EncodeLanQuery(std::string_view sn);

struct LanAnswer {
  std::int8_t boxType = 0;
  std::string sn;  // at most 6 characters travel
  std::string name;
  std::string mac;
  std::string ip;
  std::int32_t rtspPort = 0;
  std::int32_t httpPort = 0;
};
std::array<std::uint8_t, kLanAnswerSize> EncodeLanAnswer(const LanAnswer& a);
LanAnswer DecodeLanAnswer(std::span<const std::uint8_t> in);  // in must hold 66 bytes

}  // namespace boxsim
