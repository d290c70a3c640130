#pragma once
// AV stream frames as the box sends them, for the receiver's tests and fuzz seeds.
#include <cstdint>
#include <vector>

#include "Net/AvFrame.h"

namespace avtest {

using Bytes = std::vector<std::uint8_t>;

inline void PutU32LE(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU32BE(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A frame of size bytes in all (L = size - 4) of any type, its body counting up.
inline Bytes RawFrame(std::uint32_t size, std::uint32_t type) {
  Bytes f(size < 8 ? 8 : size, 0);
  PutU32BE(f, 0, size - 4);
  PutU32LE(f, 4, type);
  for (std::size_t i = 8; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

// A video frame carrying one access unit (start code, NAL header, payload bytes).
inline Bytes VideoFrame(std::uint32_t ts, bool key, std::size_t payload = 16, int channelId = 18, int formatCode = 6,
                        int source = 2) {
  Bytes f = RawFrame(static_cast<std::uint32_t>(32 + 5 + payload), av::kVideoType);
  f[9] = static_cast<std::uint8_t>(channelId);
  f[10] = static_cast<std::uint8_t>(formatCode);
  f[11] = static_cast<std::uint8_t>(source);
  PutU32LE(f, 20, ts);
  f[32] = f[33] = f[34] = 0;
  f[35] = 1;
  f[36] = key ? 0x67 : 0x41;
  return f;
}

// An audio frame carrying adtsSize bytes of AAC data.
inline Bytes AudioFrame(std::uint32_t ts, std::size_t adtsSize = 80) {
  Bytes f = RawFrame(static_cast<std::uint32_t>(24 + adtsSize), av::kAudioType);
  PutU32LE(f, 12, ts);
  return f;
}

// The record the receiver queues for a frame.
inline Bytes VideoRecordOf(const Bytes& frame) { return Bytes(frame.begin() + 8, frame.end()); }
inline Bytes AudioRecordOf(const Bytes& frame) {
  Bytes r(frame.begin() + 20, frame.end());
  for (int i = 0; i < 4; ++i) r[i] = frame[12 + i];
  return r;
}

inline void Append(Bytes& stream, const Bytes& frame) { stream.insert(stream.end(), frame.begin(), frame.end()); }

// A live stream: 30000/1001 frames a second with a key frame every 30 (format code 6),
// and audio every 32 ms, in time order.
inline Bytes LiveStream(std::uint32_t startTs, int videoFrames, std::size_t payload) {
  Bytes stream;
  std::uint32_t audioTs = startTs;
  for (int i = 0; i < videoFrames; ++i) {
    const std::uint32_t ts = startTs + static_cast<std::uint32_t>((i * 1001 + 15) / 30);
    while (audioTs <= ts + 40) {
      Append(stream, AudioFrame(audioTs, 200));
      audioTs += 32;
    }
    Append(stream, VideoFrame(ts, i % 30 == 0, payload, 1, 6, 2));
  }
  return stream;
}

}  // namespace avtest
