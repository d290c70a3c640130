#pragma once
// The datagrams of the LAN search and of the relay lookup: the 16-byte search query,
// the box's answer of at most 66 bytes, and the 128-byte relay message that the query,
// the relay's answers, the address message and the acknowledgement all share.
// Little-endian integers; text fields are NUL-terminated within their size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace p2p {

inline constexpr std::size_t kLanQuerySize = 16;
inline constexpr std::size_t kLanAnswerSize = 66;
inline constexpr std::size_t kRelayMessageSize = 128;

// Longest serial numbers the fields hold (with their terminator).
inline constexpr std::size_t kLanSerialMax = 6;
inline constexpr std::size_t kRelaySerialMax = 7;
// Longest address texts taken from an answer.
inline constexpr std::size_t kLanAddressMax = 15;
inline constexpr std::size_t kRelayAddressMax = 19;

// Kinds of the relay message.
enum RelayKind : std::int32_t {
  RELAY_QUERY = 0,
  RELAY_WAIT = 2,
  RELAY_SN_UNKNOWN = 4,
  RELAY_NOT_ONLINE = 262,
  RELAY_ACK = 521,
};

// Field offsets and sizes.
namespace lan {
inline constexpr std::size_t kSerialOffset = 1, kSerialSize = 7;
inline constexpr std::size_t kTypeOffset = 0;
inline constexpr std::size_t kNameOffset = 8, kNameSize = 16;
inline constexpr std::size_t kMacOffset = 24, kMacSize = 18;
inline constexpr std::size_t kAddressOffset = 42, kAddressSize = 16;
inline constexpr std::size_t kRtspPortOffset = 58;
inline constexpr std::size_t kHttpPortOffset = 62;
static_assert(kHttpPortOffset + 4 == kLanAnswerSize);
static_assert(kSerialOffset + kSerialSize + 8 == kLanQuerySize);
}  // namespace lan

namespace relay {
inline constexpr std::size_t kAddressOffset = 0, kAddressSize = 20;
inline constexpr std::size_t kValidOffset = 20;
inline constexpr std::size_t kPortOffset = 24;
inline constexpr std::size_t kSerialOffset = 32, kSerialSize = 8;
inline constexpr std::size_t kKindOffset = 40;
static_assert(kKindOffset + 4 + 84 == kRelayMessageSize);
}  // namespace relay

static_assert(kLanSerialMax + 1 == lan::kSerialSize);
static_assert(kRelaySerialMax + 1 == relay::kSerialSize);
static_assert(kLanAddressMax + 1 == lan::kAddressSize);
static_assert(kRelayAddressMax + 1 == relay::kAddressSize);

// The search query for a serial number; none when it is longer than the field holds.
std::optional<std::array<std::uint8_t, kLanQuerySize>> EncodeLanQuery(std::string_view sn);

// The box's answer. Texts end at their terminator or their field, whichever comes first.
struct LanAnswer {
  std::int8_t boxType = 0;
  std::string sn;    // at most 7 characters
  std::string name;  // at most 16
  std::string mac;   // at most 18
  std::string ip;    // at most 15: the part a caller may copy
  std::int32_t rtspPort = 0;
  std::int32_t httpPort = 0;
};

// Decodes an answer of 1..66 bytes (bytes the datagram did not carry read as zero);
// none for any other length.
std::optional<LanAnswer> DecodeLanAnswer(std::span<const std::uint8_t> in);
// The box's answer for the queried serial number: the answer's serial number starts
// with the query's (only the queried length is compared).
bool LanAnswerMatches(const LanAnswer& answer, std::string_view querySn);
std::array<std::uint8_t, kLanAnswerSize> EncodeLanAnswer(const LanAnswer& a);

struct RelayMessage {
  std::string ip;  // address message only; at most 19 characters are kept
  std::int32_t valid = 0;
  std::int32_t port = 0;
  std::string sn;  // at most 7 characters are written; decoding keeps up to 8
  std::int32_t kind = 0;
};

// 128 bytes; texts longer than their field are cut to leave room for the terminator.
std::array<std::uint8_t, kRelayMessageSize> EncodeRelayMessage(const RelayMessage& m);
// Decodes at most 128 bytes; bytes the datagram did not carry read as zero.
RelayMessage DecodeRelayMessage(std::span<const std::uint8_t> in);
// The zero message with the serial number and a kind (the query, the acknowledgement).
std::array<std::uint8_t, kRelayMessageSize> RelayRequest(std::string_view sn, std::int32_t kind);
// The address message for a query: a filled address and exactly the queried serial number.
bool IsAddressMessage(const RelayMessage& m, std::string_view querySn);

}  // namespace p2p
