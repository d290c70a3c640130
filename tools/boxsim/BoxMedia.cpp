/*
 * Loads the test clips and paces them out as AV frames. The pacer maps wall time to a stream
 * position through an anchor pair and a rate, and numbers video and audio slots whose due times
 * follow from the slot number alone. Start() must come first to set the anchors; Produce() then
 * emits, in due order, every slot the position has passed and returns when to call it again.
 * Switch() and SetRate() only change the state that the next Produce() reads.
 */
#include "tools/boxsim/BoxMedia.h"

#include <algorithm>
#include <cmath>

namespace boxsim {
namespace {

constexpr double kAudioFrameUs = 1024.0 * 1000000.0 / 32000.0;  // 32 ms
// A pacer that fell this far behind in wall time (a stopped process, a slow host) skips
// ahead instead of bursting. At a higher speed the same wall time is more stream time: a
// busy host's short stall of a fast stream is caught up, not skipped.
constexpr double kMaxLagUs = 2000000.0;

// Expects a four-byte start code, so byte 4 is the NAL header, whose low five bits hold the type.
// A unit too short for that gives -1.
int FirstNalType(const media::AccessUnit& au) { return au.bytes.size() > 4 ? (au.bytes[4] & 0x1F) : -1; }

}  // namespace

// Fills a local set and moves it to *out only at the end, so a failure leaves *out untouched.
bool LoadMediaClips(const std::filesystem::path& dir, int fps, MediaClips* out, std::string* error) {
  MediaClips clips;
  clips.fps = fps;
  for (int n = 1; n <= kClipCount; ++n) {
    auto path = dir / ("ch" + std::to_string(n) + "_" + std::to_string(fps) + ".h264");
    auto units = media::LoadAccessUnits(path);
    if (units.empty()) {
      *error = "cannot load " + path.string() + " (scripts/make-media DIR makes the test media)";
      return false;
    }
    if (!units.front().key || FirstNalType(units.front()) != 7) {
      *error = path.string() + " does not start with a key frame that opens with its SPS";
      return false;
    }
    clips.video.push_back(std::move(units));
  }
  auto audioPath = dir / "audio_32k.aac";
  clips.audio = media::LoadAdtsFrames(audioPath);
  if (clips.audio.empty()) {
    *error = "cannot load " + audioPath.string();
    return false;
  }
  *out = std::move(clips);
  return true;
}

AvPacer::AvPacer(const MediaClips& clips) : m_clips(clips) {}

// Time before the anchor counts as none, so the position never falls behind it. At rate 2, 500000
// us after the anchor add 1000000 us of stream.
double AvPacer::Position(std::uint64_t nowUs) const {
  double elapsed = nowUs >= m_wallAnchorUs ? static_cast<double>(nowUs - m_wallAnchorUs) : 0.0;
  return m_posAnchorUs + elapsed * m_rate;
}

double AvPacer::VideoDue(std::uint64_t slot) const {
  // 30000/1001 frames per second, or 25.
  return m_clips.fps == 30 ? static_cast<double>(slot) * 1001000.0 / 30.0 : static_cast<double>(slot) * 40000.0;
}

double AvPacer::AudioDue(std::uint64_t slot) const { return static_cast<double>(slot) * kAudioFrameUs; }

std::uint64_t AvPacer::WallOf(double position) const {
  double wall = static_cast<double>(m_wallAnchorUs) + (position - m_posAnchorUs) / m_rate;
  // Rounds up so that a caller waking at this time does not find the frame still not due.
  return wall <= static_cast<double>(m_wallAnchorUs) ? m_wallAnchorUs : static_cast<std::uint64_t>(std::ceil(wall));
}

const std::vector<media::AccessUnit>& AvPacer::Clip() const {
  return m_clips.video[static_cast<size_t>(m_look.clip) % m_clips.video.size()];
}

void AvPacer::Start(std::uint64_t nowUs, const StreamLook& look, std::uint32_t timestampBaseMs, double rate) {
  m_look = look;
  m_pending.reset();
  m_gapEndUs = 0;
  m_rate = rate;
  m_wallAnchorUs = nowUs;
  m_posAnchorUs = 0;
  m_videoSlot = 0;
  m_audioSlot = 0;
  m_videoCursor = 0;
  m_audioCursor = 0;
  m_resync = true;
  m_padNext = 0;
  m_timestampBaseMs = timestampBaseMs;
  m_lastTimestampMs = timestampBaseMs;
}

void AvPacer::Switch(std::uint64_t nowUs, const StreamLook& look, int gapMs) {
  m_pending = look;
  // A second switch during a gap replaces the waiting picture, and the later of the two gap ends
  // counts.
  m_gapEndUs = std::max(m_gapEndUs, Position(nowUs) + gapMs * 1000.0);
}

void AvPacer::SetFormatCode(std::int8_t code) {
  m_look.formatCode = code;
  if (m_pending) m_pending->formatCode = code;
}

void AvPacer::SetRate(std::uint64_t nowUs, double rate) {
  // The position must be taken with the old anchor and rate before either is replaced, or the
  // stream would jump.
  m_posAnchorUs = Position(nowUs);
  m_wallAnchorUs = nowUs;
  m_rate = rate;
}

std::uint64_t AvPacer::Produce(std::uint64_t nowUs, bool silent, std::vector<PacedFrame>* out) {
  double pos = Position(nowUs);
  // At rate 8 the limit is 16 s of stream, still 2 s of wall time; rates below 1 keep the plain 2
  // s.
  const double maxLag = kMaxLagUs * std::max(m_rate, 1.0);
  while (VideoDue(m_videoSlot) + maxLag < pos) {
    ++m_videoSlot;
    m_videoCursor = (m_videoCursor + 1) % Clip().size();
    m_resync = true;
  }
  while (AudioDue(m_audioSlot) + maxLag < pos) {
    ++m_audioSlot;
    m_audioCursor = (m_audioCursor + 1) % m_clips.audio.size();
  }
  while (true) {
    double v = VideoDue(m_videoSlot);
    double a = AudioDue(m_audioSlot);
    // The earlier of the two goes first, and video wins a tie, so frames leave in timestamp order.
    double due = std::min(v, a);
    if (due > pos) break;
    bool inGap = due < m_gapEndUs;
    if (!inGap && m_pending) {
      m_look = *m_pending;
      m_pending.reset();
      m_resync = true;
    }
    auto timestamp = static_cast<std::uint32_t>(m_timestampBaseMs + static_cast<std::uint64_t>(due / 1000.0));
    if (v <= a) {
      const auto& clip = Clip();
      // The clip may have just changed to a shorter one, so the cursor is brought into its range.
      m_videoCursor %= clip.size();
      if (silent || inGap) {
        // Frames were left out, so the next one sent has to be a key frame that a decoder can
        // start from.
        m_resync = true;
      } else {
        if (m_resync) {
          size_t i = m_videoCursor;
          // Searches forward, wrapping at the end, and gives up after one full round. Loading has
          // made sure that each clip has a key frame at its start.
          while (!clip[i].key) {
            i = (i + 1) % clip.size();
            if (i == m_videoCursor) break;
          }
          m_videoCursor = i;
          m_resync = false;
        }
        const auto& au = clip[m_videoCursor];
        VideoFrameInfo info{m_look.channelId, m_look.formatCode, m_look.source, timestamp};
        out->push_back(PacedFrame{EncodeVideoFrame(info, au.bytes, m_padNext), true, au.key});
        m_padNext = 0;
        m_lastTimestampMs = timestamp;
      }
      ++m_videoSlot;
      m_videoCursor = (m_videoCursor + 1) % clip.size();
    } else {
      if (!silent && !inGap) {
        out->push_back(PacedFrame{EncodeAudioFrame(timestamp, m_clips.audio[m_audioCursor]), false, false});
      }
      // Audio slots advance even when nothing is sent, which keeps sound and picture aligned after
      // a gap.
      ++m_audioSlot;
      m_audioCursor = (m_audioCursor + 1) % m_clips.audio.size();
    }
  }
  return WallOf(std::min(VideoDue(m_videoSlot), AudioDue(m_audioSlot)));
}

}  // namespace boxsim
