#pragma once
// The cloud servers' datagrams, seen from the servers: the CMS (204 bytes), relay (100),
// directory (128) and S-box (1192) messages that start with a head and a type, and the
// 128-byte messages of the relay lookup servers. Little-endian; text fields NUL-padded,
// a text that fills its field has no terminator. Requests are parsed from whatever
// arrived (missing bytes read as zero); replies are built whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/boxsim/BoxWire.h"

namespace boxsim::cloud {

inline constexpr std::int32_t kHead = 0x00DD8808;
inline constexpr std::int32_t kSboxHead = 0xFBDA;
inline constexpr std::int32_t kBadHead = 0x0BADBEEF;  // what a faulty server puts in the head
inline constexpr size_t kCmsSize = 204;
inline constexpr size_t kRelaySize = 100;
inline constexpr size_t kDirSize = 128;
inline constexpr size_t kSboxSize = 1192;
inline constexpr size_t kLookupSize = 128;
inline constexpr size_t kSboxChannels = 256;

// Types and codes.
enum : std::int32_t {
  DIR_REQUEST = 0x00DF8001,
  DIR_FOUND = 0x00DF8003,
  DIR_UNREGISTERED = 0x00DF8005,
  CMS_LOGIN = 0x00DF8006,
  CMS_ACK_NO_FREE = 0x00DF8007,
  CMS_ACK_NO_ANSWER = 0x00DF8008,
  CMS_PASSWORD_WRONG = 0x00DF800A,
  CMS_ACCEPTED = 0x00DF800C,
  CMS_SN_UNREGISTERED = 0x00DF800D,
  CMS_ACK_SUB_ALLOCATION = 0x00DF800E,
  CMS_MOVED = 0x00DF800F,
  CMS_USER_TYPE = 0x00DF8011,
  CMS_ACK_ACCEPTED = 0x00DF8012,
  CMS_ACK_RECEIVED = 0x00DF8013,
  CMS_NO_RELAY = 0x00DF8014,
  CMS_EXPIRED = 0x00DF80DD,
  CMS_PASSWORD_CHANGE = 0x00DF8134,
  CMS_PASSWORD_FAILED = 0x00DF8135,
  CMS_PASSWORD_CHANGED = 0x00DF8136,
  CMS_USER_ON_DEVICE = 0x00DF8137,
  RELAY_ATTEST = 0x00DF8066,
  RELAY_FOUND = 0x00DF8067,
  RELAY_ALLOCATION = 0x00DF8068,
  RELAY_NOT_FOUND = 0x00DF8069,
  RELAY_SERVICE_OFF = 0x00DF806A,
  RELAY_NO_FREE = 0x00DF806B,
  RELAY_NOT_LINKED = 0x00DF806C,
  RELAY_LINKED = 0x00DF806D,
  RELAY_LINK_REPORT = 0x00DF806E,
  UNKNOWN_TYPE = 0x00DF8FFF,  // a positive code no client knows
  SBOX_INFO = 60691,
  SBOX_SUCCESS = 60692,
  SBOX_RELOCATE = 60693,
  SBOX_WAIT = 60699,
  SBOX_REPORT_FAILED = 60701,
  SBOX_REPORT_LINKED = 60702,
  SBOX_REPORT_LOGGED_OUT = 60703,
  SBOX_UNKNOWN = 60999,
};
// Relay lookup kinds.
enum : std::int32_t {
  LOOKUP_QUERY = 0,
  LOOKUP_WAIT = 2,
  LOOKUP_UNKNOWN_SN = 4,
  LOOKUP_OFFLINE = 262,
  LOOKUP_ACK = 521
};

// ---- byte helpers for fields that may be filled to the last byte
void PutField(std::span<std::uint8_t> out, size_t off, size_t size, std::string_view text);
// The text of a field up to its first NUL; *full tells that it has none.
std::string GetField(std::span<const std::uint8_t> in, size_t off, size_t size, bool* full = nullptr);
// A 32-bit value from bytes that may be short (missing bytes are zero).
std::int32_t GetI32(std::span<const std::uint8_t> in, size_t off);

// A relay server's name and its two addresses, as a CMS names it.
struct RelayTriple {
  std::string name;
  std::string ip;
  std::string ip2;
};

struct CmsRequest {
  std::int32_t head = 0;
  std::int32_t type = 0;
  std::string serial;        // 8, 12 bytes
  std::string password;      // 20, 24 bytes (the old one in a change)
  std::string newPassword;   // 112, 20 bytes (password change)
  std::string relayName;     // 132, 24 bytes (acknowledgement)
  std::int32_t subCode = 0;  // 200
};
CmsRequest ParseCmsRequest(std::span<const std::uint8_t> in);
std::array<std::uint8_t, kCmsSize> EncodeCmsReply(std::int32_t head, std::int32_t type, const RelayTriple& attest,
                                                  const RelayTriple& alloc, std::int32_t relayKind);

struct RelayRequest {
  std::int32_t head = 0;
  std::int32_t type = 0;
  std::string name;              // 8, 12 bytes: serial number, S-box serial name or device name
  std::int32_t versionFlag = 0;  // 40
  std::int32_t linkState = 0;    // 48
  std::int32_t accessKind = 0;   // 52
  std::string serial;            // 60, 40 bytes (link-state report)
};
RelayRequest ParseRelayRequest(std::span<const std::uint8_t> in);
std::array<std::uint8_t, kRelaySize> EncodeRelayReply(std::int32_t head, std::int32_t type, std::string_view name,
                                                      std::string_view boxIp, std::int32_t port,
                                                      std::int32_t accessKind);

struct DirRequest {
  std::int32_t head = 0;
  std::int32_t type = 0;
  std::string serial;  // 8, 12 bytes
};
DirRequest ParseDirRequest(std::span<const std::uint8_t> in);
std::array<std::uint8_t, kDirSize> EncodeDirReply(std::int32_t head, std::int32_t type, std::string_view cmsMain,
                                                  std::string_view cmsBackup);

struct SboxRequest {
  std::int32_t head = 0;
  std::int32_t check = 0;  // 4: code + 99
  std::int32_t code = 0;   // 8
  std::string sboxName;    // 12, 12 bytes
  std::string serial;      // 24, 12 bytes
  std::string password;    // 36, 36 bytes
  std::string label;       // 100, 16 bytes (status report)
  std::int32_t tuner = 0;  // 116
};
SboxRequest ParseSboxRequest(std::span<const std::uint8_t> in);
struct SboxAnswer {
  std::int32_t head = kSboxHead;
  std::int32_t check = 1;
  std::int32_t code = SBOX_SUCCESS;
  std::string label;
  std::int32_t tuner = 0;
  std::string boxIp;
  std::int32_t port = 0;
  std::string boxPassword;
  std::array<std::int32_t, kSboxChannels> channels{};
};
std::array<std::uint8_t, kSboxSize> EncodeSboxReply(const SboxAnswer& a);

// The relay lookup servers' message (all kinds share the layout).
struct LookupMessage {
  std::string ip;             // 0, 20 bytes (address message)
  std::int32_t valid = 0;     // 20: non-zero in the address message
  std::int32_t port = 0;      // 24
  std::int32_t reserved = 0;  // 28
  std::string sn;             // 32, 8 bytes
  std::int32_t kind = 0;      // 40
  bool tailZero = true;       // bytes 44..127 all zero
};
LookupMessage ParseLookupMessage(std::span<const std::uint8_t> in);
std::array<std::uint8_t, kLookupSize> EncodeLookupMessage(const LookupMessage& m);

}  // namespace boxsim::cloud
