/*
 * Cuts the raw byte stream into frames, one per TakeFrame call. The head is only peeked at until
 * the whole frame is buffered, so a call that comes too early can simply be repeated. The returned
 * record points into frameBuffer and lasts until the next call overwrites it.
 */
#include "Net/AvFrame.h"

#include <cstring>

namespace av {

FrameHead DecodeFrameHead(std::span<const std::uint8_t, kHeadSize> h) {
  FrameHead head;
  head.length = std::uint32_t{h[0]} << 24 | std::uint32_t{h[1]} << 16 | std::uint32_t{h[2]} << 8 | h[3];
  // Bytes 00 00 01 00 D2 00 00 00 give length 256 and type 0xD2, a frame of 260 bytes.
  head.type = std::uint32_t{h[4]} | std::uint32_t{h[5]} << 8 | std::uint32_t{h[6]} << 16 | std::uint32_t{h[7]} << 24;
  return head;
}

TakenFrame TakeFrame(CQD_Net_RingBuffer& raw, std::span<std::uint8_t> frameBuffer) {
  TakenFrame out;
  std::uint8_t headBytes[kHeadSize];
  if (!raw.RB_GetFirst_XB(headBytes, kHeadSize)) return out;
  out.head = DecodeFrameHead(std::span<const std::uint8_t, kHeadSize>(headBytes, kHeadSize));
  const std::uint64_t size = out.head.FrameSize();
  if (size > kMaxFrameSize || size > frameBuffer.size()) {
    out.status = FrameStatus::Oversize;
    return out;
  }
  const auto n = static_cast<std::uint32_t>(size);
  if (raw.RB_MaxReadSize() < n || !raw.RB_Read_X(frameBuffer.data(), n)) return out;

  std::uint8_t* frame = frameBuffer.data();
  if (out.head.type == kVideoType) {
    if (n < kMinVideoFrame) {
      out.status = FrameStatus::TooShort;
      return out;
    }
    out.status = FrameStatus::Video;
    out.channelId = static_cast<std::int8_t>(frame[9]);
    out.formatCode = static_cast<std::int8_t>(frame[10]);
    out.source = static_cast<std::int8_t>(frame[11]);
    out.record = std::span<const std::uint8_t>(frame + kVideoRecordStart, n - kVideoRecordStart);
  } else if (out.head.type == kAudioType) {
    if (n < kMinAudioFrame) {
      out.status = FrameStatus::TooShort;
      return out;
    }
    out.status = FrameStatus::Audio;
    // Bytes 12 to 15 overwrite bytes 20 to 23, directly before the AAC data at 24, so that the
    // record is one contiguous span.
    std::memmove(frame + kAudioRecordStart, frame + 12, 4);
    out.record = std::span<const std::uint8_t>(frame + kAudioRecordStart, n - kAudioRecordStart);
  } else {
    out.status = FrameStatus::Other;
  }
  return out;
}

}  // namespace av
