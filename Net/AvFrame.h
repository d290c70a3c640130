#pragma once
// The box's AV stream: a sequence of frames, each an 8-byte head (length big-endian,
// type little-endian) and a video (0xD2) or audio (0xD3) body; and the records the AV
// receiver queues for the segmenter. Reassembly is a pure step over the raw stream ring,
// so that a test and a fuzz target can drive it without a socket.
#include <cstdint>
#include <span>

#include "Net/CQD_Net_RingBuffer.h"

namespace av {

inline constexpr std::uint32_t kHeadSize = 8;
inline constexpr std::uint32_t kMaxFrameSize = 0x80000;  // L + 4 at most
inline constexpr std::uint32_t kVideoType = 0x000000D2;
inline constexpr std::uint32_t kAudioType = 0x000000D3;

// Where the records start within a frame.
inline constexpr std::uint32_t kVideoRecordStart = 8;
inline constexpr std::uint32_t kAudioRecordStart = 20;
// The shortest frames (L + 4) that carry every fixed field: a video frame up to its
// first NAL header (offset 36), an audio frame up to the start of its AAC data.
inline constexpr std::uint32_t kMinVideoFrame = 37;
inline constexpr std::uint32_t kMinAudioFrame = 24;

// Fields of a video record (the frame from offset 8 on).
inline constexpr std::uint32_t kVideoChannelId = 1;
inline constexpr std::uint32_t kVideoFormatCode = 2;
inline constexpr std::uint32_t kVideoSource = 3;
inline constexpr std::uint32_t kVideoTimestamp = 12;
inline constexpr std::uint32_t kVideoAccessUnit = 24;
inline constexpr std::uint32_t kVideoNalHeader = 28;
// Fields of an audio record (timestamp, then the ADTS frame).
inline constexpr std::uint32_t kAudioTimestamp = 0;
inline constexpr std::uint32_t kAudioAdts = 4;

// NAL type 7 (sequence parameter set) in the first NAL header starts a key frame.
inline bool IsKeyFrameNal(std::uint8_t nalHeader) { return (nalHeader & 0x1F) == 7; }

struct FrameHead {
  std::uint32_t length = 0;  // L: bytes after the length field
  std::uint32_t type = 0;
  // L + 4, without overflow.
  std::uint64_t FrameSize() const { return std::uint64_t{length} + 4; }
};
FrameHead DecodeFrameHead(std::span<const std::uint8_t, kHeadSize> head);

enum class FrameStatus {
  NeedMore,  // no whole frame buffered yet; nothing consumed
  Video,     // a video frame: record is its video record
  Audio,     // an audio frame: record is its audio record
  Other,     // a frame of another type, consumed and dropped
  TooShort,  // a video or audio frame too short for its fixed fields, consumed and dropped
  Oversize,  // the head announces more than kMaxFrameSize bytes; nothing consumed
};

struct TakenFrame {
  FrameStatus status = FrameStatus::NeedMore;
  FrameHead head;
  std::span<const std::uint8_t> record;  // inside the frame buffer; Video and Audio only
  // From a video frame's bytes 9, 10, 11.
  int channelId = 0;
  int formatCode = 0;
  int source = 0;
};

// Takes the next whole frame out of the raw stream ring into frameBuffer (which must
// hold kMaxFrameSize bytes) and builds its record there. An audio record gets the
// frame's timestamp moved in front of the AAC data.
TakenFrame TakeFrame(CQD_Net_RingBuffer& raw, std::span<std::uint8_t> frameBuffer);

// Kilobits per second of a 3 s window that received bytes bytes.
inline int WindowBandwidth(std::uint64_t bytes) { return static_cast<int>(bytes / 3072 * 8); }

}  // namespace av
