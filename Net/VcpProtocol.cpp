/*
 * Converts command frames and user records between structs and wire bytes, and takes received
 * frames out of the reassembly ring. Each field is moved on its own to a fixed offset, so struct
 * padding never reaches the wire, and each encoder must agree with its decoder offset by offset.
 * On receipt, VcpTakeFrame copies a header from the ring, tests it with VcpMagicMatches, decodes
 * it, and consumes bytes only once the whole frame has arrived. Nothing is remembered between
 * calls: an incomplete frame stays in the ring and is examined afresh next time.
 */
#include "Net/VcpProtocol.h"

#include <cstring>

#include "Net/CQD_Net_RingBuffer.h"
#include "Net/LeBytes.h"
#include "Platform/Log.h"

namespace {

using lebytes::GetU32;
using lebytes::PutU32;

// The casts keep the bit pattern, so -1 travels as 0xFFFFFFFF and GetI32 turns it back into -1.
void PutI32(std::uint8_t* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }
std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }

// Folds only A to Z, so the magic test does not depend on the process locale as tolower would.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

vcp_header MakeVcpHeader(std::uint32_t majId, std::uint8_t userMask) {
  vcp_header head;
  // Copies six characters into the eight-byte field; the two bytes left zero by the initializer
  // supply the terminator that VcpMagicMatches looks for.
  std::memcpy(head.magic.data(), vcp::kMagic.data(), vcp::kMagic.size());
  head.user_mask = userMask;
  head.maj_id = majId;
  return head;
}

std::array<std::uint8_t, vcp::kHeaderSize> EncodeVcpHeader(const vcp_header& head) {
  std::array<std::uint8_t, vcp::kHeaderSize> out{};
  std::memcpy(out.data() + vcp::kMagicOffset, head.magic.data(), head.magic.size());
  out[vcp::kUserMaskOffset] = head.user_mask;
  PutU32(out.data() + vcp::kMajIdOffset, head.maj_id);
  PutU32(out.data() + vcp::kReserved1Offset, head.reserved1);
  PutU32(out.data() + vcp::kReserved2Offset, head.reserved2);
  PutU32(out.data() + vcp::kProcStateOffset, head.proc_state);
  std::memcpy(out.data() + vcp::kDataOffset, head.data.data(), head.data.size());
  PutU32(out.data() + vcp::kExtLenOffset, head.ext_len);
  PutU32(out.data() + vcp::kReserved3Offset, head.reserved3);
  return out;
}

// Does not test the magic, so the caller checks that first. The 32-bit fields sit at odd offsets
// such as 9 and 153, which is why they are assembled from bytes and not read through a cast
// pointer.
vcp_header DecodeVcpHeader(std::span<const std::uint8_t, vcp::kHeaderSize> bytes) {
  const std::uint8_t* p = bytes.data();
  vcp_header head;
  std::memcpy(head.magic.data(), p + vcp::kMagicOffset, head.magic.size());
  head.user_mask = p[vcp::kUserMaskOffset];
  head.maj_id = GetU32(p + vcp::kMajIdOffset);
  head.reserved1 = GetU32(p + vcp::kReserved1Offset);
  head.reserved2 = GetU32(p + vcp::kReserved2Offset);
  head.proc_state = GetU32(p + vcp::kProcStateOffset);
  std::memcpy(head.data.data(), p + vcp::kDataOffset, head.data.size());
  head.ext_len = GetU32(p + vcp::kExtLenOffset);
  head.reserved3 = GetU32(p + vcp::kReserved3Offset);
  return head;
}

bool VcpMagicMatches(std::span<const std::uint8_t> head) {
  if (head.size() < vcp::kMagic.size() + 1) return false;
  for (std::size_t i = 0; i < vcp::kMagic.size(); ++i) {
    if (LowerAscii(static_cast<char>(head[i])) != LowerAscii(vcp::kMagic[i])) return false;
  }
  // The seventh byte must end the text: "vcp1.0" followed by zero matches, "VCP1.01" does not. An
  // eighth byte is not looked at.
  return head[vcp::kMagic.size()] == 0;
}

std::array<std::uint8_t, vcp::kUserManagerSize> EncodeUserManager(const usermanager& user) {
  std::array<std::uint8_t, vcp::kUserManagerSize> out{};
  std::uint8_t* p = out.data();
  p[0] = user.user_id;
  p[1] = user.user_level;
  // The whole 33-byte field is copied, including whatever follows the text's terminator;
  // CopyTextField zeroes that tail.
  std::memcpy(p + vcp::kUserNameOffset, user.user_name.data(), user.user_name.size());
  std::memcpy(p + vcp::kPasswordOffset, user.password.data(), user.password.size());
  // The two text fields end at 35 + 33 = 68, where the single bytes begin. These literal offsets
  // are repeated in DecodeUserManager, so a change here must be made there too.
  p[68] = user.net_type;
  p[69] = user.video_source;
  p[70] = user.client_type;
  p[71] = user.video_size;
  PutU32(p + 72, user.country);
  PutI32(p + 76, user.tv_channel);
  PutI32(p + 80, user.tv_fre);
  p[84] = user.cur_user_num;
  p[85] = user.audio_br;
  p[86] = user.rand_port;
  p[87] = user.cancel_rec;
  PutI32(p + 88, user.upnp_vs);
  PutI32(p + 92, user.rerserver0);
  PutI32(p + 96, user.rerserver1);
  PutI32(p + 100, user.rerserver2);
  PutI32(p + 104, user.rerserver3);
  PutI32(p + 108, user.rerserver4);
  return out;
}

usermanager DecodeUserManager(std::span<const std::uint8_t, vcp::kUserManagerSize> bytes) {
  const std::uint8_t* p = bytes.data();
  usermanager user;
  user.user_id = p[0];
  user.user_level = p[1];
  std::memcpy(user.user_name.data(), p + vcp::kUserNameOffset, user.user_name.size());
  std::memcpy(user.password.data(), p + vcp::kPasswordOffset, user.password.size());
  user.net_type = p[68];
  user.video_source = p[69];
  user.client_type = p[70];
  user.video_size = p[71];
  user.country = GetU32(p + 72);
  user.tv_channel = GetI32(p + 76);
  user.tv_fre = GetI32(p + 80);
  user.cur_user_num = p[84];
  user.audio_br = p[85];
  user.rand_port = p[86];
  user.cancel_rec = p[87];
  user.upnp_vs = GetI32(p + 88);
  user.rerserver0 = GetI32(p + 92);
  user.rerserver1 = GetI32(p + 96);
  user.rerserver2 = GetI32(p + 100);
  user.rerserver3 = GetI32(p + 104);
  user.rerserver4 = GetI32(p + 108);
  return user;
}

VcpFrameStatus VcpTakeFrame(CQD_Net_RingBuffer& ring, std::span<std::uint8_t> extBuffer, vcp_header& head,
                            std::uint32_t& extLen) {
  const std::uint32_t available = ring.RB_MaxReadSize();
  // 160 bytes or fewer cannot hold a header; 161 is the first amount that goes on.
  if (available <= vcp::kHeaderSize - 1) return VcpFrameStatus::NeedMore;

  // The ninth byte stays zero, so the text is terminated even when all eight received bytes are
  // nonzero.
  char first[9] = {};  // the eight magic bytes as a text for the log lines
  std::uint8_t raw[vcp::kHeaderSize];
  // Looks at the header without removing it, because a NeedMore further down must leave the frame
  // whole for the next call.
  if (!ring.RB_GetFirst_XB(raw, vcp::kHeaderSize)) return VcpFrameStatus::NeedMore;
  std::memcpy(first, raw, 8);
  if (!VcpMagicMatches(std::span<const std::uint8_t>(raw, 8))) {
    Platform::Log("----error str = %s\n", first);
    return VcpFrameStatus::BadMagic;
  }
  Platform::Log("----right str = %s\n", first);
  // The outputs are written before the frame is known to be complete, so head and extLen describe
  // a taken frame only when the result is Frame.
  head = DecodeVcpHeader(std::span<const std::uint8_t, vcp::kHeaderSize>(raw, vcp::kHeaderSize));
  extLen = head.ext_len;

  if (extLen == 0) {
    ring.RB_Read_X(raw, vcp::kHeaderSize);
    Platform::Log("------------rev cmd only CmdHead\n");
    return VcpFrameStatus::Frame;
  }

  Platform::Log("------------rev cmd have exdata len=%d nRBReadSize = %ld nCmdHeadSize = %ld\n",
                static_cast<int>(extLen), static_cast<long>(available), static_cast<long>(vcp::kHeaderSize));
  // The ring holds at most its capacity less one byte; a longer frame can never complete.
  const std::uint64_t frameSize = std::uint64_t{vcp::kHeaderSize} + extLen;
  // The sum is 64-bit because in 32 bits an ext_len of 0xFFFFFFFF plus 161 would wrap to 160 and
  // pass. Without this refusal, a frame too big for the ring would answer NeedMore forever.
  if (extLen > extBuffer.size() || frameSize >= ring.RB_MAXSize()) {
    Platform::Log("----cmd frame ext len=%u does not fit the buffers (%zu bytes), frame refused\n", extLen,
                  extBuffer.size());
    return VcpFrameStatus::Oversize;
  }
  // With ext_len 112 the frame is 273 bytes, so 272 available bytes still wait.
  if (available < frameSize) return VcpFrameStatus::NeedMore;
  // Reads the header a second time, now to consume it, which brings the extension to the front of
  // the ring for the next read.
  ring.RB_Read_X(raw, vcp::kHeaderSize);
  ring.RB_Read_X(extBuffer.data(), extLen);
  return VcpFrameStatus::Frame;
}
