/*
 * Translates between the search and relay datagrams and plain structs. Encoders start from a
 * zeroed array and write each field at its fixed offset, so whatever is not written goes out as
 * zero, terminators included. Decoders read through bounds-checked helpers, so a short datagram
 * gives zeros and shortened texts rather than a read past its end. The two match functions then
 * tell whether a decoded message belongs to the queried serial number.
 */
#include "Net/P2PMessages.h"

#include <algorithm>

namespace p2p {
namespace {

// The byte at offset, or zero past what was received.
std::uint8_t ByteAt(std::span<const std::uint8_t> in, std::size_t offset) {
  return offset < in.size() ? in[offset] : 0;
}

std::int32_t I32LE(std::span<const std::uint8_t> in, std::size_t offset) {
  std::uint32_t v = 0;
  // Unsigned until the last cast, so a high byte is not shifted into a sign bit. Bytes 2A 02 00 00
  // give 554, and so does a field cut off after 2A 02.
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(ByteAt(in, offset + i)) << (8 * i);
  return static_cast<std::int32_t>(v);
}

template <std::size_t N>
void PutI32LE(std::array<std::uint8_t, N>& out, std::size_t offset, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Text of a field: up to its first zero, never past the field or the bytes received.
std::string Text(std::span<const std::uint8_t> in, std::size_t offset, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size && offset + i < in.size() && in[offset + i] != 0; ++i) {
    out.push_back(static_cast<char>(in[offset + i]));
  }
  return out;
}

// Writes text into a zeroed field, keeping room for the terminator.
template <std::size_t N>
void PutText(std::array<std::uint8_t, N>& out, std::size_t offset, std::size_t size, std::string_view text) {
  // The size must be at least 1, or size - 1 wraps. With size 7, an 8-character text is cut to 6.
  std::size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

std::optional<std::array<std::uint8_t, kLanQuerySize>> EncodeLanQuery(std::string_view sn) {
  // Refused rather than cut, because a shortened serial number would match other boxes in the
  // prefix test of LanAnswerMatches.
  if (sn.size() > kLanSerialMax) return std::nullopt;
  std::array<std::uint8_t, kLanQuerySize> out{};
  PutText(out, lan::kSerialOffset, lan::kSerialSize, sn);
  return out;
}

std::optional<LanAnswer> DecodeLanAnswer(std::span<const std::uint8_t> in) {
  if (in.empty() || in.size() > kLanAnswerSize) return std::nullopt;
  LanAnswer a;
  a.boxType = static_cast<std::int8_t>(ByteAt(in, lan::kTypeOffset));
  a.sn = Text(in, lan::kSerialOffset, lan::kSerialSize);
  a.name = Text(in, lan::kNameOffset, lan::kNameSize);
  a.mac = Text(in, lan::kMacOffset, lan::kMacSize);
  // Reads 15 of the field's 16 bytes, so the text fits a 16-byte buffer with its terminator even
  // when the field has none.
  a.ip = Text(in, lan::kAddressOffset, kLanAddressMax);
  a.rtspPort = I32LE(in, lan::kRtspPortOffset);
  a.httpPort = I32LE(in, lan::kHttpPortOffset);
  return a;
}

bool LanAnswerMatches(const LanAnswer& answer, std::string_view querySn) {
  // An empty query matches every answer.
  return std::string_view(answer.sn).starts_with(querySn);
}

std::array<std::uint8_t, kLanAnswerSize> EncodeLanAnswer(const LanAnswer& a) {
  std::array<std::uint8_t, kLanAnswerSize> out{};
  out[lan::kTypeOffset] = static_cast<std::uint8_t>(a.boxType);
  PutText(out, lan::kSerialOffset, lan::kSerialSize, a.sn);
  PutText(out, lan::kNameOffset, lan::kNameSize, a.name);
  PutText(out, lan::kMacOffset, lan::kMacSize, a.mac);
  PutText(out, lan::kAddressOffset, lan::kAddressSize, a.ip);
  PutI32LE(out, lan::kRtspPortOffset, a.rtspPort);
  PutI32LE(out, lan::kHttpPortOffset, a.httpPort);
  return out;
}

std::array<std::uint8_t, kRelayMessageSize> EncodeRelayMessage(const RelayMessage& m) {
  std::array<std::uint8_t, kRelayMessageSize> out{};
  PutText(out, relay::kAddressOffset, relay::kAddressSize, m.ip);
  PutI32LE(out, relay::kValidOffset, m.valid);
  PutI32LE(out, relay::kPortOffset, m.port);
  PutText(out, relay::kSerialOffset, relay::kSerialSize, m.sn);
  PutI32LE(out, relay::kKindOffset, m.kind);
  return out;
}

// Bytes past 128 are ignored, whereas DecodeLanAnswer rejects an oversized datagram.
RelayMessage DecodeRelayMessage(std::span<const std::uint8_t> in) {
  in = in.first(std::min(in.size(), kRelayMessageSize));
  RelayMessage m;
  m.ip = Text(in, relay::kAddressOffset, kRelayAddressMax);
  m.valid = I32LE(in, relay::kValidOffset);
  m.port = I32LE(in, relay::kPortOffset);
  m.sn = Text(in, relay::kSerialOffset, relay::kSerialSize);
  m.kind = I32LE(in, relay::kKindOffset);
  return m;
}

// The valid field stays 0, so IsAddressMessage does not take a request for an address message.
std::array<std::uint8_t, kRelayMessageSize> RelayRequest(std::string_view sn, std::int32_t kind) {
  RelayMessage m;
  m.sn = std::string(sn);
  m.kind = kind;
  return EncodeRelayMessage(m);
}

// Full equality, unlike the prefix test of the LAN search.
bool IsAddressMessage(const RelayMessage& m, std::string_view querySn) { return m.valid != 0 && m.sn == querySn; }

}  // namespace p2p
