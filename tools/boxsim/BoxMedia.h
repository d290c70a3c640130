#pragma once
// The box's encoder output: the test clips (one per picture, looped) and the pacer that
// turns them into AV stream frames at real time (or a chosen speed), with millisecond
// timestamps that run on across loops, and a tuner-like switch: a short gap, then a key
// frame of the new picture.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/boxsim/BoxWire.h"
#include "tools/media/MediaSplitter.h"

namespace boxsim {

inline constexpr int kClipCount = 4;

struct MediaClips {
  int fps = 30;
  std::vector<std::vector<media::AccessUnit>> video;  // kClipCount clips
  std::vector<Bytes> audio;                           // ADTS frames, 1024 samples at 32 kHz each
};

// Loads chN_<fps>.h264 (N = 1..4) and audio_32k.aac from dir. Every clip must start with a
// key frame whose first NAL unit is the sequence parameter set.
bool LoadMediaClips(const std::filesystem::path& dir, int fps, MediaClips* out, std::string* error);

// What the frames show and carry.
struct StreamLook {
  int clip = 0;  // 0..kClipCount-1
  std::int8_t channelId = 0;
  std::int8_t source = 2;
  std::int8_t formatCode = 6;
};

struct PacedFrame {
  Bytes bytes;
  bool video = false;
  bool key = false;
};

class AvPacer {
 public:
  explicit AvPacer(const MediaClips& clips);

  // Starts a stream at nowUs: the first video frame is a key frame, timestamps begin at
  // timestampBaseMs. rate is frames of stream time per unit of wall time (speed / slowdown).
  void Start(std::uint64_t nowUs, const StreamLook& look, std::uint32_t timestampBaseMs, double rate);
  // Switches the picture: nothing for gapMs of stream time, then a key frame of the new look.
  void Switch(std::uint64_t nowUs, const StreamLook& look, int gapMs);
  void SetFormatCode(std::int8_t code);
  void SetRate(std::uint64_t nowUs, double rate);
  // The next video frame sent will be a key frame.
  void Resync() { m_resync = true; }
  // The next video frame is padded with zeros to totalSize bytes.
  void PadNextVideo(size_t totalSize) { m_padNext = totalSize; }

  // Appends the frames due by nowUs; while silent, due frames are skipped instead.
  // Returns the wall time (us) at which the next frame falls due.
  std::uint64_t Produce(std::uint64_t nowUs, bool silent, std::vector<PacedFrame>* out);

  const StreamLook& Look() const { return m_pending ? *m_pending : m_look; }
  std::uint32_t LastTimestampMs() const { return m_lastTimestampMs; }

 private:
  double Position(std::uint64_t nowUs) const;
  double VideoDue(std::uint64_t slot) const;
  double AudioDue(std::uint64_t slot) const;
  std::uint64_t WallOf(double position) const;
  const std::vector<media::AccessUnit>& Clip() const;

  const MediaClips& m_clips;
  StreamLook m_look;
  std::optional<StreamLook> m_pending;  // applies when the gap ends
  double m_gapEndUs = 0;
  double m_rate = 1.0;
  std::uint64_t m_wallAnchorUs = 0;
  double m_posAnchorUs = 0;
  std::uint64_t m_videoSlot = 0;
  std::uint64_t m_audioSlot = 0;
  size_t m_videoCursor = 0;
  size_t m_audioCursor = 0;
  bool m_resync = true;
  size_t m_padNext = 0;
  std::uint32_t m_timestampBaseMs = 0;
  std::uint32_t m_lastTimestampMs = 0;
};

}  // namespace boxsim
