#pragma once
// Where the segmenter takes its frames from: the AV receiver's two record queues (or,
// in tests, a scripted stream).
#include <cstdint>

namespace Platform {
class EventCount;
}

class CQD_Net_FrameSource {
 public:
  // The largest record a source hands out; destinations hold this many bytes.
  static constexpr std::uint32_t kFrameBufferSize = 0x80000;

  virtual ~CQD_Net_FrameSource() = default;
  // Takes the next video record into dst: its length, its timestamp (record offset 12)
  // and its first NAL header byte (record offset 28). False when none is queued.
  virtual bool GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) = 0;
  // Takes the next audio record into dst: its length and its timestamp (offset 0).
  virtual bool GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) = 0;
  // Channel id, format code and source of the last video frame received. True.
  virtual bool GetVideoInfor(int* channelId, int* palNtsc, int* source) = 0;
  // Bumped each time a video (audio) record is queued, so that the segmenter can wait for
  // the next one instead of polling; none when the source cannot tell (it then polls).
  virtual Platform::EventCount* VideoQueued() { return nullptr; }
  virtual Platform::EventCount* AudioQueued() { return nullptr; }
};
