#pragma once
// The cloud directory's datagrams: the CMS, relay, directory and S-box messages, each a
// fixed-size record that starts with `MsgHead` and `MsgType`, with explicit
// little-endian encoding. Text fields are NUL-padded within their size; a text that
// fills its field has no terminator. Decoding never reads past the bytes it is given:
// bytes missing from a short datagram read as zero, bytes beyond the size are ignored.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace utility {

inline constexpr std::int32_t kCloudMsgHead = 0x00DD8808;  // CMS, relay and directory messages
inline constexpr std::int32_t kSboxMsgHead = 0xFBDA;       // S-box messages

inline constexpr std::size_t kCmsMessageSize = 204;
inline constexpr std::size_t kRelayMessageSize = 100;
inline constexpr std::size_t kDirectoryMessageSize = 128;
inline constexpr std::size_t kSboxMessageSize = 1192;
inline constexpr std::size_t kSboxChannelCount = 256;

// Message types and result codes of the CMS, relay and directory servers. Codes marked
// local are never sent; the routines return them.
inline constexpr std::int32_t kDirRequest = 0x00DF8001;
inline constexpr std::int32_t kDirFound = 0x00DF8003;
inline constexpr std::int32_t kDirUnregistered = 0x00DF8005;
inline constexpr std::int32_t kCmsLoginRequest = 0x00DF8006;
inline constexpr std::int32_t kCmsAckNoFreeDevice = 0x00DF8007;
inline constexpr std::int32_t kCmsAckNoAnswer = 0x00DF8008;
inline constexpr std::int32_t kCmsPasswordWrong = 0x00DF800A;
inline constexpr std::int32_t kCmsAccepted = 0x00DF800C;
inline constexpr std::int32_t kCmsSnUnregistered = 0x00DF800D;
inline constexpr std::int32_t kCmsAckSubAllocationFailed = 0x00DF800E;
inline constexpr std::int32_t kCmsServiceMoved = 0x00DF800F;
inline constexpr std::int32_t kCmsNoAnswer = 0x00DF8010;  // local
inline constexpr std::int32_t kCmsUserTypeWrong = 0x00DF8011;
inline constexpr std::int32_t kCmsAckAccepted = 0x00DF8012;
inline constexpr std::int32_t kCmsAckReceived = 0x00DF8013;
inline constexpr std::int32_t kCmsNoRelayLeft = 0x00DF8014;
inline constexpr std::int32_t kCmsAllocationExhausted = 0x00DF8015;  // local
inline constexpr std::int32_t kCmsDirectoryUnknownSn = 0x00DF8016;   // local
inline constexpr std::int32_t kRelayAttestRequest = 0x00DF8066;
inline constexpr std::int32_t kRelayFound = 0x00DF8067;
inline constexpr std::int32_t kRelayAllocationRequest = 0x00DF8068;
inline constexpr std::int32_t kRelayDeviceNotFound = 0x00DF8069;
inline constexpr std::int32_t kRelayServiceOff = 0x00DF806A;
inline constexpr std::int32_t kRelayNoFreeDevice = 0x00DF806B;
inline constexpr std::int32_t kRelayNotLinked = 0x00DF806C;
inline constexpr std::int32_t kRelayLinked = 0x00DF806D;
inline constexpr std::int32_t kRelayLinkReport = 0x00DF806E;
inline constexpr std::int32_t kCmsAccountExpired = 0x00DF80DD;
inline constexpr std::int32_t kCmsPasswordChangeRequest = 0x00DF8134;
inline constexpr std::int32_t kCmsPasswordChangeFailed = 0x00DF8135;
inline constexpr std::int32_t kCmsPasswordChanged = 0x00DF8136;
inline constexpr std::int32_t kCmsUserOnDevice = 0x00DF8137;
inline constexpr std::int32_t kRelayVersionFlag = 0x00DF8258;  // offset 40 of a lookup with given relays

// Access kinds (offset 52 of a relay lookup, offset 196 of a CMS reply).
inline constexpr std::int32_t kAccessAttest = 0xDD8B31;
inline constexpr std::int32_t kAccessAllocation = 0xDD886B;
inline constexpr std::int32_t kAccessKind60 = 0xDD8860;
inline constexpr std::int32_t kAccessKind61 = 0xDD8861;
inline constexpr std::int32_t kAccessKindCF = 0xDD88CF;

// S-box codes (offset 8).
inline constexpr std::int32_t kSboxInfoRequest = 60691;
inline constexpr std::int32_t kSboxSuccess = 60692;
inline constexpr std::int32_t kSboxRefusedRelocate = 60693;
inline constexpr std::int32_t kSboxRefused94 = 60694;
inline constexpr std::int32_t kSboxRefused95 = 60695;
inline constexpr std::int32_t kSboxRefused96 = 60696;
inline constexpr std::int32_t kSboxRefused97 = 60697;
inline constexpr std::int32_t kSboxNoneAnswered = 60698;  // local
inline constexpr std::int32_t kSboxWait = 60699;
inline constexpr std::int32_t kSboxRefused100 = 60700;
inline constexpr std::int32_t kSboxReportLoginFailed = 60701;
inline constexpr std::int32_t kSboxReportLinked = 60702;
inline constexpr std::int32_t kSboxReportLoggedOut = 60703;
inline constexpr std::int32_t kSboxCheckOffset = 99;  // offset 4 of a request: its code + 99

// A fixed text field up to its first NUL (the whole field when it has none).
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string(field.data(), n);
}
// Fills a field with text, NUL-padded; at most N characters (then no terminator).
template <std::size_t N>
void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  for (std::size_t i = 0; i < N && i < text.size(); ++i) field[i] = text[i];
}

// CMS request and reply (204 bytes).
struct CmsMessage {
  std::int32_t MsgHead = 0;           // 0
  std::int32_t MsgType = 0;           // 4: request type, or result code
  std::array<char, 12> serial{};      // 8: serial number (requests)
  std::array<char, 24> password{};    // 20: password; the old one in a password change
  std::array<char, 24> attestName{};  // 68: attest relay server name (replies)
  std::array<char, 20> attestIp{};    // 92: attest relay server address (replies)
  std::array<char, 20> attestIp2{};   // 112: its second address; the new password in a change request
  std::array<char, 24> allocName{};   // 132: allocation relay name; the failed relay in an acknowledgement
  std::array<char, 20> allocIp{};     // 156
  std::array<char, 20> allocIp2{};    // 176
  std::int32_t relayKind = 0;         // 196: relay request kind to use (replies)
  std::int32_t ackSubCode = 0;        // 200: acknowledgement sub-code (requests)
};

// P2P relay server lookup, link-state report and reply (100 bytes).
struct RelayMessage {
  std::int32_t MsgHead = 0;       // 0
  std::int32_t MsgType = 0;       // 4
  std::array<char, 12> name{};    // 8: serial number (lookup); device name (report, reply)
  std::array<char, 20> boxIp{};   // 20: box address (replies)
  std::int32_t versionFlag = 0;   // 40: kRelayVersionFlag with given relays, else 0
  std::int32_t rtspPort = 0;      // 44: box RTSP port (replies)
  std::int32_t linkState = 0;     // 48: kRelayLinked / kRelayNotLinked (report)
  std::int32_t accessKind = 0;    // 52
  std::array<char, 40> serial{};  // 60: serial number (report)
};

// Dynamic directory request and reply (128 bytes).
struct DirectoryMessage {
  std::int32_t MsgHead = 0;            // 0
  std::int32_t MsgType = 0;            // 4
  std::array<char, 12> serial{};       // 8: serial number (request)
  std::array<char, 20> cmsMainIp{};    // 44: CMS main address (reply)
  std::array<char, 20> cmsBackupIp{};  // 64: CMS backup address (reply)
};

// S-box request, status report and reply (1192 bytes), one layout both ways.
struct SboxMessage {
  std::int32_t MsgHead = 0;                                // 0
  std::int32_t check = 0;                                  // 4: request code + 99; in a reply > 0
  std::int32_t code = 0;                                   // 8: request or result code
  std::array<char, 12> sboxName{};                         // 12: serial name of the main S-box
  std::array<char, 12> serial{};                           // 24: box serial number
  std::array<char, 36> password{};                         // 36: box password given by the user
  std::array<char, 16> label{};                            // 100: box label (reply, status report)
  std::int32_t tuner = 0;                                  // 116: tuner number
  std::array<char, 24> boxIp{};                            // 120: box address (reply)
  std::int32_t rtspPort = 0;                               // 144: box RTSP port (reply)
  std::array<char, 16> boxPassword{};                      // 148: password for the box login (reply)
  std::array<std::int32_t, kSboxChannelCount> channels{};  // 164: channel table (reply)
};

std::array<std::uint8_t, kCmsMessageSize> EncodeCmsMessage(const CmsMessage& m);
CmsMessage DecodeCmsMessage(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kRelayMessageSize> EncodeRelayMessage(const RelayMessage& m);
RelayMessage DecodeRelayMessage(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kDirectoryMessageSize> EncodeDirectoryMessage(const DirectoryMessage& m);
DirectoryMessage DecodeDirectoryMessage(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kSboxMessageSize> EncodeSboxMessage(const SboxMessage& m);
SboxMessage DecodeSboxMessage(std::span<const std::uint8_t> bytes);

// How a received datagram stands before its routine looks at it: accepted only with the
// expected head and a result field (offset 4) above 0.
enum class ReplyCheck { Accepted, WrongHead, BadType };
ReplyCheck CheckReply(std::span<const std::uint8_t> bytes, std::int32_t expectedHead);

}  // namespace utility
