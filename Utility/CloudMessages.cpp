/*
 * Converts the four cloud message structs to and from their fixed-size wire records. Each encoder
 * starts from a zeroed Writer and puts the fields at the offsets named below; the matching decoder
 * wraps the received bytes in a Reader and takes the fields from the same offsets, so a layout
 * change has to reach both. CheckReply reads only the first eight bytes and needs no decoded
 * message. No state is kept between calls.
 */
#include "Utility/CloudMessages.h"

#include <algorithm>

namespace utility {
namespace {

// Field offsets. Each layout's last field ends at the message size.
namespace cms {
// The password ends at 44 and attestName starts at 68; the 24 bytes between belong to no field, so
// they are sent as zero and skipped on receipt.
constexpr std::size_t kSerial = 8, kPassword = 20, kAttestName = 68, kAttestIp = 92, kAttestIp2 = 112, kAllocName = 132,
                      kAllocIp = 156, kAllocIp2 = 176, kRelayKind = 196, kAckSubCode = 200;
static_assert(kAckSubCode + 4 == kCmsMessageSize);
static_assert(kPassword + 24 <= kAttestName && kAttestName + 24 == kAttestIp && kAttestIp2 + 20 == kAllocName);
static_assert(kAllocIp2 + 20 == kRelayKind);
}  // namespace cms
namespace relay {
// Bytes 56 to 59, between the access kind and the serial, belong to no field.
constexpr std::size_t kName = 8, kBoxIp = 20, kVersion = 40, kPort = 44, kLinkState = 48, kAccessKind = 52,
                      kSerial = 60;
static_assert(kName + 12 == kBoxIp && kBoxIp + 20 == kVersion && kSerial + 40 == kRelayMessageSize);
}  // namespace relay
namespace dir {
// The backup address ends at 84, so an encoded message carries zeros from there to its end at 128.
constexpr std::size_t kSerial = 8, kCmsMain = 44, kCmsBackup = 64;
static_assert(kSerial + 12 <= kCmsMain && kCmsBackup + 20 <= kDirectoryMessageSize);
}  // namespace dir
namespace sbox {
constexpr std::size_t kCheck = 4, kCode = 8, kSboxName = 12, kSerial = 24, kPassword = 36, kLabel = 100, kTuner = 116,
                      kBoxIp = 120, kPort = 144, kBoxPassword = 148, kChannels = 164;
static_assert(kSboxName + 12 == kSerial && kSerial + 12 == kPassword && kPassword + 36 <= kLabel);
static_assert(kLabel + 16 == kTuner && kBoxIp + 24 == kPort && kBoxPassword + 16 == kChannels);
// The channel table takes 4 * 256 = 1024 bytes and ends at 164 + 1024 = 1188, inside the 1192-byte
// message.
static_assert(kChannels + 4 * kSboxChannelCount <= kSboxMessageSize);
}  // namespace sbox

// Writer over a fixed array; reader over the received bytes (missing bytes read as zero).
template <std::size_t Size>
struct Writer {
  // Zeroed up front, because the encoders never write the gaps between fields.
  std::array<std::uint8_t, Size> out{};
  // Low byte first whatever the host's byte order: 0x00DD8808 goes out as 08 88 DD 00. The offset
  // is not checked, so at + 4 must not exceed Size.
  void I32(std::size_t at, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  // Copies all N characters, padding included; N comes from the field's type, so resizing a struct
  // field also changes how many wire bytes it covers.
  template <std::size_t N>
  void Text(std::size_t at, const std::array<char, N>& field) {
    // Checks the field's length alone; that at + N stays inside the array rests on the offsets
    // above.
    static_assert(N <= Size);
    for (std::size_t i = 0; i < N; ++i) out[at + i] = static_cast<std::uint8_t>(field[i]);
  }
};

struct Reader {
  std::span<const std::uint8_t> in;
  std::uint8_t Byte(std::size_t at) const { return at < in.size() ? in[at] : 0; }
  std::int32_t I32(std::size_t at) const {
    std::uint32_t u = 0;
    // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up by
    // 24 would not fit a signed int. With a 6-byte datagram, I32(4) gets its two low bytes and
    // zeros above them.
    for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(Byte(at + i)) << (8 * i);
    return static_cast<std::int32_t>(u);
  }
  // Overwrites the whole field and adds no terminator, so a field has to be read with its size as
  // the limit.
  template <std::size_t N>
  void Text(std::size_t at, std::array<char, N>& field) const {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(Byte(at + i));
  }
};

}  // namespace

std::array<std::uint8_t, kCmsMessageSize> EncodeCmsMessage(const CmsMessage& m) {
  Writer<kCmsMessageSize> w;
  w.I32(0, m.MsgHead);
  w.I32(4, m.MsgType);
  w.Text(cms::kSerial, m.serial);
  w.Text(cms::kPassword, m.password);
  w.Text(cms::kAttestName, m.attestName);
  w.Text(cms::kAttestIp, m.attestIp);
  w.Text(cms::kAttestIp2, m.attestIp2);
  w.Text(cms::kAllocName, m.allocName);
  w.Text(cms::kAllocIp, m.allocIp);
  w.Text(cms::kAllocIp2, m.allocIp2);
  w.I32(cms::kRelayKind, m.relayKind);
  w.I32(cms::kAckSubCode, m.ackSubCode);
  return w.out;
}

CmsMessage DecodeCmsMessage(std::span<const std::uint8_t> bytes) {
  // first() requires a count no larger than the span, hence the min for short datagrams.
  Reader r{bytes.first(std::min(bytes.size(), kCmsMessageSize))};
  CmsMessage m;
  m.MsgHead = r.I32(0);
  m.MsgType = r.I32(4);
  r.Text(cms::kSerial, m.serial);
  r.Text(cms::kPassword, m.password);
  r.Text(cms::kAttestName, m.attestName);
  r.Text(cms::kAttestIp, m.attestIp);
  r.Text(cms::kAttestIp2, m.attestIp2);
  r.Text(cms::kAllocName, m.allocName);
  r.Text(cms::kAllocIp, m.allocIp);
  r.Text(cms::kAllocIp2, m.allocIp2);
  m.relayKind = r.I32(cms::kRelayKind);
  m.ackSubCode = r.I32(cms::kAckSubCode);
  return m;
}

std::array<std::uint8_t, kRelayMessageSize> EncodeRelayMessage(const RelayMessage& m) {
  Writer<kRelayMessageSize> w;
  w.I32(0, m.MsgHead);
  w.I32(4, m.MsgType);
  w.Text(relay::kName, m.name);
  w.Text(relay::kBoxIp, m.boxIp);
  w.I32(relay::kVersion, m.versionFlag);
  w.I32(relay::kPort, m.rtspPort);
  w.I32(relay::kLinkState, m.linkState);
  w.I32(relay::kAccessKind, m.accessKind);
  w.Text(relay::kSerial, m.serial);
  return w.out;
}

RelayMessage DecodeRelayMessage(std::span<const std::uint8_t> bytes) {
  Reader r{bytes.first(std::min(bytes.size(), kRelayMessageSize))};
  RelayMessage m;
  m.MsgHead = r.I32(0);
  m.MsgType = r.I32(4);
  r.Text(relay::kName, m.name);
  r.Text(relay::kBoxIp, m.boxIp);
  m.versionFlag = r.I32(relay::kVersion);
  m.rtspPort = r.I32(relay::kPort);
  m.linkState = r.I32(relay::kLinkState);
  m.accessKind = r.I32(relay::kAccessKind);
  r.Text(relay::kSerial, m.serial);
  return m;
}

std::array<std::uint8_t, kDirectoryMessageSize> EncodeDirectoryMessage(const DirectoryMessage& m) {
  Writer<kDirectoryMessageSize> w;
  w.I32(0, m.MsgHead);
  w.I32(4, m.MsgType);
  w.Text(dir::kSerial, m.serial);
  w.Text(dir::kCmsMain, m.cmsMainIp);
  w.Text(dir::kCmsBackup, m.cmsBackupIp);
  return w.out;
}

DirectoryMessage DecodeDirectoryMessage(std::span<const std::uint8_t> bytes) {
  Reader r{bytes.first(std::min(bytes.size(), kDirectoryMessageSize))};
  DirectoryMessage m;
  m.MsgHead = r.I32(0);
  m.MsgType = r.I32(4);
  r.Text(dir::kSerial, m.serial);
  r.Text(dir::kCmsMain, m.cmsMainIp);
  r.Text(dir::kCmsBackup, m.cmsBackupIp);
  return m;
}

std::array<std::uint8_t, kSboxMessageSize> EncodeSboxMessage(const SboxMessage& m) {
  Writer<kSboxMessageSize> w;
  w.I32(0, m.MsgHead);
  // Written as given: the caller has already added kSboxCheckOffset to the request code, e.g.
  // 60691 + 99 = 60790.
  w.I32(sbox::kCheck, m.check);
  w.I32(sbox::kCode, m.code);
  w.Text(sbox::kSboxName, m.sboxName);
  w.Text(sbox::kSerial, m.serial);
  w.Text(sbox::kPassword, m.password);
  w.Text(sbox::kLabel, m.label);
  w.I32(sbox::kTuner, m.tuner);
  w.Text(sbox::kBoxIp, m.boxIp);
  w.I32(sbox::kPort, m.rtspPort);
  w.Text(sbox::kBoxPassword, m.boxPassword);
  for (std::size_t i = 0; i < kSboxChannelCount; ++i) w.I32(sbox::kChannels + 4 * i, m.channels[i]);
  return w.out;
}

SboxMessage DecodeSboxMessage(std::span<const std::uint8_t> bytes) {
  Reader r{bytes.first(std::min(bytes.size(), kSboxMessageSize))};
  SboxMessage m;
  m.MsgHead = r.I32(0);
  m.check = r.I32(sbox::kCheck);
  m.code = r.I32(sbox::kCode);
  r.Text(sbox::kSboxName, m.sboxName);
  r.Text(sbox::kSerial, m.serial);
  r.Text(sbox::kPassword, m.password);
  r.Text(sbox::kLabel, m.label);
  m.tuner = r.I32(sbox::kTuner);
  r.Text(sbox::kBoxIp, m.boxIp);
  m.rtspPort = r.I32(sbox::kPort);
  r.Text(sbox::kBoxPassword, m.boxPassword);
  // A datagram cut off at 200 bytes fills channels 0 to 8, (200 - 164) / 4 = 9 entries, and leaves
  // the rest zero.
  for (std::size_t i = 0; i < kSboxChannelCount; ++i) m.channels[i] = r.I32(sbox::kChannels + 4 * i);
  return m;
}

ReplyCheck CheckReply(std::span<const std::uint8_t> bytes, std::int32_t expectedHead) {
  Reader r{bytes};
  // The size test is needed because missing bytes read as zero: the three bytes 08 88 DD alone
  // would otherwise match kCloudMsgHead.
  if (bytes.size() < 8 || r.I32(0) != expectedHead) return ReplyCheck::WrongHead;
  // The field is signed, so a value with its top bit set counts as negative and gives BadType, as
  // zero does.
  return r.I32(4) > 0 ? ReplyCheck::Accepted : ReplyCheck::BadType;
}

}  // namespace utility
