#pragma once
// The box's command frame: the 161-byte header `vcp_header`, the 112-byte user record
// `usermanager`, the command ids and result codes, with explicit little-endian encoding,
// and the step that takes one frame out of the reassembly ring.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class CQD_Net_RingBuffer;

// Command ids: group in the high byte, command in the second, 0x003F below.
inline constexpr std::uint32_t CMDID_LOG_LOGIN = 0x0101003F;
inline constexpr std::uint32_t CMDID_LOG_LOGOUT = 0x0102003F;
inline constexpr std::uint32_t CMDID_TV_SET_CHANNEL = 0x0201003F;
inline constexpr std::uint32_t CMDID_TV_GET_FRQ_TABLE = 0x0204003F;
inline constexpr std::uint32_t CMDID_TV_SET_DVBT = 0x0230003F;
inline constexpr std::uint32_t CMDID_REMOTER_NORMAL_ENTER = 0x0304003F;
inline constexpr std::uint32_t CMDID_REMOTER_GET_CODE_TAB = 0x0305003F;
inline constexpr std::uint32_t CMDID_BOXREC_SET_TIME = 0x0501003F;
inline constexpr std::uint32_t CMDID_BOXREC_SET_TIMEZONE = 0x0502003F;
inline constexpr std::uint32_t CMDID_BOXREC_GET_INFO = 0x0503003F;
inline constexpr std::uint32_t CMDID_BOXREC_ADD_TASK = 0x0504003F;
inline constexpr std::uint32_t CMDID_BOXREC_DEL_TASK = 0x0505003F;
inline constexpr std::uint32_t CMDID_BOXREC_MODIFY_TASK = 0x0506003F;
inline constexpr std::uint32_t VCP_BOXREC_SEND_REMIND_ID = 0x0507003F;  // notice from the box
inline constexpr std::uint32_t CMDID_BOXREC_CANCEL_PRERECORD = 0x0508003F;
inline constexpr std::uint32_t CMDID_OTHER_SET_SOURCE = 0x0803003F;
inline constexpr std::uint32_t CMDID_OTHER_SET_AV_FORMAT = 0x0804003F;
inline constexpr std::uint32_t CMDID_OTHER_KEEP_ALIVE = 0x0806003F;
inline constexpr std::uint32_t CMDID_OTHER_GET_BOX_INFO = 0x0807003F;
inline constexpr std::uint32_t VCP_OTHER_NOTICE_FORCE_LOGOUT_ID = 0x080F003F;  // notice from the box
inline constexpr std::uint32_t CMDID_OTHER_SET_IDR_TIME = 0x0813003F;

// Result codes (`proc_state`) of the box's replies.
inline constexpr std::uint32_t VCP_LOG_LOGIN_RES_OK = 200;
inline constexpr std::uint32_t VCP_LOG_LOGIN_RES_USER_ERR = 201;
inline constexpr std::uint32_t VCP_LOG_LOGIN_RES_PAW_ERR = 202;
inline constexpr std::uint32_t CMDRES_OK = 203;
inline constexpr std::uint32_t CMDRES_FAIL = 204;
inline constexpr std::uint32_t VCP_LOG_CMD_RESPONES_BOX_BUSY = 205;
inline constexpr std::uint32_t VCP_LOG_CMD_RESPONES_DIF_CLI = 206;
inline constexpr std::uint32_t VCP_LOG_LOGIN_RES_REFUSED = 207;  // the box gives it no name
inline constexpr std::uint32_t VCP_LOG_RES_USER_NO_LOG_WHEN_REC = 208;
inline constexpr std::uint32_t CMDRES_AP_CMD_OP_NOTALLOW = 219;

// Frame header, both directions. Offsets in the comments.
struct vcp_header {
  std::array<char, 8> magic{};           // 0: "VCP1.0" and two zeros
  std::uint8_t user_mask = 0;            // 8
  std::uint32_t maj_id = 0;              // 9: command id
  std::uint32_t reserved1 = 0;           // 13
  std::uint32_t reserved2 = 0;           // 17
  std::uint32_t proc_state = 0;          // 21: result code in replies
  std::array<std::uint8_t, 128> data{};  // 25: the command's record
  std::uint32_t ext_len = 0;             // 153: extension bytes after the header
  std::uint32_t reserved3 = 0;           // 157
};

namespace vcp {
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kUserMaskOffset = 8;
inline constexpr std::size_t kMajIdOffset = 9;
inline constexpr std::size_t kReserved1Offset = 13;
inline constexpr std::size_t kReserved2Offset = 17;
inline constexpr std::size_t kProcStateOffset = 21;
inline constexpr std::size_t kDataOffset = 25;
inline constexpr std::size_t kDataSize = 128;
inline constexpr std::size_t kExtLenOffset = 153;
inline constexpr std::size_t kReserved3Offset = 157;
inline constexpr std::size_t kHeaderSize = 161;
static_assert(kDataOffset + kDataSize == kExtLenOffset);
static_assert(kReserved3Offset + 4 == kHeaderSize);
inline constexpr std::string_view kMagic = "VCP1.0";
}  // namespace vcp

// A request header: all zero but the magic, the user mask and the command id.
vcp_header MakeVcpHeader(std::uint32_t majId, std::uint8_t userMask);
std::array<std::uint8_t, vcp::kHeaderSize> EncodeVcpHeader(const vcp_header& head);
vcp_header DecodeVcpHeader(std::span<const std::uint8_t, vcp::kHeaderSize> bytes);

// The box's magic test: the first bytes read as a NUL-terminated text equal "VCP1.0"
// ignoring case, so six magic characters in any case and a zero seventh byte.
// Needs at least 7 bytes; fewer never match.
bool VcpMagicMatches(std::span<const std::uint8_t> head);

// The box's user record.
struct usermanager {
  std::uint8_t user_id = 0;          // 0
  std::uint8_t user_level = 0;       // 1
  std::array<char, 33> user_name{};  // 2
  std::array<char, 33> password{};   // 35
  std::uint8_t net_type = 0;         // 68
  std::uint8_t video_source = 0;     // 69
  std::uint8_t client_type = 0;      // 70
  std::uint8_t video_size = 0;       // 71
  std::uint32_t country = 0;         // 72
  std::int32_t tv_channel = 0;       // 76
  std::int32_t tv_fre = 0;           // 80
  std::uint8_t cur_user_num = 0;     // 84
  std::uint8_t audio_br = 0;         // 85
  std::uint8_t rand_port = 0;        // 86
  std::uint8_t cancel_rec = 0;       // 87
  std::int32_t upnp_vs = 0;          // 88
  std::int32_t rerserver0 = 0;       // 92
  std::int32_t rerserver1 = 0;       // 96
  std::int32_t rerserver2 = 0;       // 100
  std::int32_t rerserver3 = 0;       // 104
  std::int32_t rerserver4 = 0;       // 108
};

namespace vcp {
inline constexpr std::size_t kUserManagerSize = 112;
inline constexpr std::size_t kUserNameOffset = 2;
inline constexpr std::size_t kPasswordOffset = 35;
inline constexpr std::size_t kNetTypeOffset = 68;
inline constexpr std::size_t kCountryOffset = 72;
inline constexpr std::size_t kCurUserNumOffset = 84;
inline constexpr std::size_t kUpnpVsOffset = 88;
inline constexpr std::size_t kRerserver4Offset = 108;
static_assert(kUserNameOffset + 33 == kPasswordOffset);
static_assert(kPasswordOffset + 33 == kNetTypeOffset);
static_assert(kNetTypeOffset + 4 == kCountryOffset);
static_assert(kCountryOffset + 12 == kCurUserNumOffset);
static_assert(kCurUserNumOffset + 4 == kUpnpVsOffset);
static_assert(kUpnpVsOffset + 20 == kRerserver4Offset);
static_assert(kRerserver4Offset + 4 == kUserManagerSize);
static_assert(kUserManagerSize <= kDataSize);
}  // namespace vcp

std::array<std::uint8_t, vcp::kUserManagerSize> EncodeUserManager(const usermanager& user);
usermanager DecodeUserManager(std::span<const std::uint8_t, vcp::kUserManagerSize> bytes);

// Copies text into a fixed text field: at most the field size less one character,
// the rest zero.
template <std::size_t N>
void CopyTextField(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  text = text.substr(0, std::min(text.size(), N - 1));
  for (std::size_t i = 0; i < text.size(); ++i) field[i] = text[i];
}

// A fixed text field up to its first zero (the whole field when it has none).
template <std::size_t N>
std::string_view TextField(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string_view(field.data(), n);
}

// What one frame step found at the front of the reassembly ring.
enum class VcpFrameStatus {
  NeedMore,  // no whole frame yet; nothing consumed
  Frame,     // one frame taken out: header and extension filled
  BadMagic,  // the front is not a frame header; the stream is out of step
  Oversize,  // the header announces more extension than the buffers can ever hold
};

// One frame step of the command channel's receive loop: when the ring holds more than
// 160 bytes, checks the magic and takes out one whole frame (header, and the extension
// into extBuffer). A frame whose extension does not fit extBuffer or could never fit
// the ring is refused as Oversize without consuming anything. Logs the loop's lines.
VcpFrameStatus VcpTakeFrame(CQD_Net_RingBuffer& ring, std::span<std::uint8_t> extBuffer, vcp_header& head,
                            std::uint32_t& extLen);
