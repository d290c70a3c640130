// The command stream cut into receives of any size and reassembled through the ring as
// the receive loop does. Input: chunks, each a length byte and that many stream bytes.
// Every frame taken out must be exactly the next bytes of the stream, and nothing may
// be read or written past a buffer. The first byte picks the buffers: even, an
// extension buffer smaller than the ring; odd, a ring smaller than the extension buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Net/CQD_Net_RingBuffer.h"
#include "Net/VcpProtocol.h"
#include "Platform/Log.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Platform::SetLogQuiet(true);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  // Small buffers, so that either limit (extension buffer, ring capacity) is reachable.
  CQD_Net_RingBuffer ring;
  ring.RB_Init(1024);
  std::vector<std::uint8_t> ext(data[0] % 2 == 0 ? 700 : 2048);
  std::vector<std::uint8_t> stream;  // every byte written, in order
  std::size_t consumed = 0;          // bytes of the stream taken out as frames

  std::size_t at = 1;
  while (at < size) {
    std::size_t want = data[at++];
    std::size_t n = std::min(want, size - at);
    if (n > 0) {
      if (!ring.RB_Write_X(data + at, static_cast<std::uint32_t>(n))) return 0;  // full: dropped
      stream.insert(stream.end(), data + at, data + at + n);
      at += n;
    }
    for (;;) {
      vcp_header head;
      std::uint32_t extLen = 0;
      VcpFrameStatus status = VcpTakeFrame(ring, ext, head, extLen);
      if (status == VcpFrameStatus::BadMagic || status == VcpFrameStatus::Oversize) return 0;  // the thread ends
      if (status == VcpFrameStatus::NeedMore) break;
      Check(extLen <= ext.size());
      Check(stream.size() >= consumed + vcp::kHeaderSize + extLen);
      Check(VcpMagicMatches(std::span<const std::uint8_t>(stream.data() + consumed, 8)));
      auto raw = EncodeVcpHeader(head);
      Check(std::memcmp(raw.data(), stream.data() + consumed, vcp::kHeaderSize) == 0);
      Check(std::memcmp(ext.data(), stream.data() + consumed + vcp::kHeaderSize, extLen) == 0);
      consumed += vcp::kHeaderSize + extLen;
      Check(ring.RB_MaxReadSize() == stream.size() - consumed);
    }
  }
  return 0;
}
