// The AV stream cut into receives of any size and reassembled through the raw ring as
// the receive thread does. Input: chunks, each a length byte and that many stream bytes.
// Every frame taken out must be exactly the next bytes of the stream, its record the
// right slice of it, and nothing may be read or written past a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Net/AvFrame.h"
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
  static std::vector<std::uint8_t> frameBuffer(av::kMaxFrameSize);
  // A small ring, so that a full ring is reachable too.
  CQD_Net_RingBuffer ring;
  ring.RB_Init(4096);
  std::vector<std::uint8_t> stream;  // every byte written, in order
  std::size_t consumed = 0;          // bytes of the stream taken out as frames

  std::size_t at = 0;
  while (at < size) {
    std::size_t want = data[at++];
    std::size_t n = std::min(want, size - at);
    if (n > 0) {
      if (!ring.RB_Write_X(data + at, static_cast<std::uint32_t>(n))) return 0;  // full: the receiver drops them
      stream.insert(stream.end(), data + at, data + at + n);
      at += n;
    }
    for (;;) {
      av::TakenFrame f = av::TakeFrame(ring, frameBuffer);
      if (f.status == av::FrameStatus::NeedMore) break;
      if (f.status == av::FrameStatus::Oversize) {
        Check(f.head.FrameSize() > av::kMaxFrameSize);
        Check(ring.RB_MaxReadSize() == stream.size() - consumed);  // nothing consumed
        return 0;                                                  // the thread ends
      }
      const std::uint64_t frameSize = f.head.FrameSize();
      Check(stream.size() >= consumed + frameSize);
      const std::uint8_t* frame = stream.data() + consumed;
      Check((std::uint32_t{frame[0]} << 24 | std::uint32_t{frame[1]} << 16 | std::uint32_t{frame[2]} << 8 | frame[3]) ==
            f.head.length);
      switch (f.status) {
        case av::FrameStatus::Video:
          Check(f.head.type == av::kVideoType && frameSize >= av::kMinVideoFrame);
          Check(f.record.size() == frameSize - 8);
          Check(std::memcmp(f.record.data(), frame + 8, f.record.size()) == 0);
          Check(f.channelId == static_cast<std::int8_t>(frame[9]));
          break;
        case av::FrameStatus::Audio:
          Check(f.head.type == av::kAudioType && frameSize >= av::kMinAudioFrame);
          Check(f.record.size() == frameSize - 20);
          Check(std::memcmp(f.record.data(), frame + 12, 4) == 0);
          Check(std::memcmp(f.record.data() + 4, frame + 24, f.record.size() - 4) == 0);
          break;
        case av::FrameStatus::TooShort:
          Check(f.head.type == av::kVideoType || f.head.type == av::kAudioType);
          Check(f.record.empty());
          break;
        default:
          Check(f.head.type != av::kVideoType && f.head.type != av::kAudioType && f.record.empty());
          break;
      }
      consumed += frameSize;
      Check(ring.RB_MaxReadSize() == stream.size() - consumed);
    }
  }
  return 0;
}
