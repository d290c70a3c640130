/*
 * Turns the cloud datagrams into structs and back, by fixed byte offsets and without shared state.
 * The Parse functions read through GetField and GetI32, which take bytes past the end as zero, so
 * a datagram of any length parses; judging head and type is left to the caller. The Encode
 * functions write into a zeroed array, so bytes that no field covers go out as zero.
 */
#include "tools/boxsim/CloudWire.h"

namespace boxsim::cloud {
namespace {

void Put32(std::span<std::uint8_t> out, size_t off, std::int32_t v) {
  PutU32LE(out, off, static_cast<std::uint32_t>(v));
}

}  // namespace

// Writes all size bytes: a shorter text is zero-padded, a longer one is cut and gets no
// terminator. The caller must keep off + size within out.
void PutField(std::span<std::uint8_t> out, size_t off, size_t size, std::string_view text) {
  for (size_t i = 0; i < size; ++i) out[off + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

// Bytes past the end count as NUL, so full needs size non-zero bytes that really arrived: a
// 12-byte field at offset 8 of a 14-byte datagram gives at most 6 characters and full false.
std::string GetField(std::span<const std::uint8_t> in, size_t off, size_t size, bool* full) {
  std::string text;
  size_t i = 0;
  for (; i < size; ++i) {
    std::uint8_t b = off + i < in.size() ? in[off + i] : 0;
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  if (full) *full = i == size;
  return text;
}

// Short input loses the high bytes: 08 88 DD without a fourth byte still gives 0x00DD8808.
std::int32_t GetI32(std::span<const std::uint8_t> in, size_t off) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    std::uint8_t b = off + i < in.size() ? in[off + i] : 0;
    v |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  return static_cast<std::int32_t>(v);
}

CmsRequest ParseCmsRequest(std::span<const std::uint8_t> in) {
  CmsRequest r;
  r.head = GetI32(in, 0);
  r.type = GetI32(in, 4);
  r.serial = GetField(in, 8, 12);
  r.password = GetField(in, 20, 24);
  r.newPassword = GetField(in, 112, 20);
  r.relayName = GetField(in, 132, 24);
  r.subCode = GetI32(in, 200);
  return r;
}

// The reply has its own layout: offset 112 holds attest.ip2 here but the new password in a
// request. Fields run without a gap from 68 to 199.
std::array<std::uint8_t, kCmsSize> EncodeCmsReply(std::int32_t head, std::int32_t type, const RelayTriple& attest,
                                                  const RelayTriple& alloc, std::int32_t relayKind) {
  std::array<std::uint8_t, kCmsSize> out{};
  Put32(out, 0, head);
  Put32(out, 4, type);
  PutField(out, 68, 24, attest.name);
  PutField(out, 92, 20, attest.ip);
  PutField(out, 112, 20, attest.ip2);
  PutField(out, 132, 24, alloc.name);
  PutField(out, 156, 20, alloc.ip);
  PutField(out, 176, 20, alloc.ip2);
  Put32(out, 196, relayKind);
  return out;
}

RelayRequest ParseRelayRequest(std::span<const std::uint8_t> in) {
  RelayRequest r;
  r.head = GetI32(in, 0);
  r.type = GetI32(in, 4);
  r.name = GetField(in, 8, 12);
  r.versionFlag = GetI32(in, 40);
  r.linkState = GetI32(in, 48);
  r.accessKind = GetI32(in, 52);
  r.serial = GetField(in, 60, 40);
  return r;
}

std::array<std::uint8_t, kRelaySize> EncodeRelayReply(std::int32_t head, std::int32_t type, std::string_view name,
                                                      std::string_view boxIp, std::int32_t port,
                                                      std::int32_t accessKind) {
  std::array<std::uint8_t, kRelaySize> out{};
  Put32(out, 0, head);
  Put32(out, 4, type);
  PutField(out, 8, 12, name);
  PutField(out, 20, 20, boxIp);
  Put32(out, 44, port);
  Put32(out, 52, accessKind);
  return out;
}

DirRequest ParseDirRequest(std::span<const std::uint8_t> in) {
  DirRequest r;
  r.head = GetI32(in, 0);
  r.type = GetI32(in, 4);
  r.serial = GetField(in, 8, 12);
  return r;
}

std::array<std::uint8_t, kDirSize> EncodeDirReply(std::int32_t head, std::int32_t type, std::string_view cmsMain,
                                                  std::string_view cmsBackup) {
  std::array<std::uint8_t, kDirSize> out{};
  Put32(out, 0, head);
  Put32(out, 4, type);
  PutField(out, 44, 20, cmsMain);
  PutField(out, 64, 20, cmsBackup);
  return out;
}

SboxRequest ParseSboxRequest(std::span<const std::uint8_t> in) {
  SboxRequest r;
  r.head = GetI32(in, 0);
  r.check = GetI32(in, 4);
  r.code = GetI32(in, 8);
  r.sboxName = GetField(in, 12, 12);
  r.serial = GetField(in, 24, 12);
  r.password = GetField(in, 36, 36);
  r.label = GetField(in, 100, 16);
  r.tuner = GetI32(in, 116);
  return r;
}

std::array<std::uint8_t, kSboxSize> EncodeSboxReply(const SboxAnswer& a) {
  std::array<std::uint8_t, kSboxSize> out{};
  Put32(out, 0, a.head);
  Put32(out, 4, a.check);
  Put32(out, 8, a.code);
  PutField(out, 100, 16, a.label);
  Put32(out, 116, a.tuner);
  PutField(out, 120, 24, a.boxIp);
  Put32(out, 144, a.port);
  PutField(out, 148, 16, a.boxPassword);
  // The table ends at 164 + 4 * 256 = 1188, so the last four of the 1192 bytes stay zero.
  for (size_t i = 0; i < kSboxChannels; ++i) Put32(out, 164 + 4 * i, a.channels[i]);
  return out;
}

LookupMessage ParseLookupMessage(std::span<const std::uint8_t> in) {
  LookupMessage m;
  m.ip = GetField(in, 0, 20);
  m.valid = GetI32(in, 20);
  m.port = GetI32(in, 24);
  m.reserved = GetI32(in, 28);
  m.sn = GetField(in, 32, 8);
  m.kind = GetI32(in, 40);
  // One non-zero byte turns this false for good; a datagram of 44 bytes or fewer leaves it true.
  for (size_t i = 44; i < in.size() && i < kLookupSize; ++i) m.tailZero = m.tailZero && in[i] == 0;
  return m;
}

std::array<std::uint8_t, kLookupSize> EncodeLookupMessage(const LookupMessage& m) {
  std::array<std::uint8_t, kLookupSize> out{};
  PutField(out, 0, 19, m.ip);  // NUL-terminated within its 20 bytes
  Put32(out, 20, m.valid);
  Put32(out, 24, m.port);
  // Seven of the eight bytes, so the last stays zero as terminator. m.reserved is not written; its
  // bytes go out as zero.
  PutField(out, 32, 7, m.sn);
  Put32(out, 40, m.kind);
  return out;
}

}  // namespace boxsim::cloud
