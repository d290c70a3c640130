// The segmenter's clock over a long stream: the real clips, looped many times as the box
// does (each loop starts again at a key frame, the box's timestamps run on), through the
// segmenter and the TS writer in virtual time. Over thousands of frames, through every
// change of the 30 fps video step, each stream's decoding times only ever increase and
// ffmpeg decodes the joined segments without a word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Net/AvFrame.h"
#include "Net/CQD_Net_Segmenter.h"
#include "Net/NetSleep.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "tests/unit/segmenter/SegmenterScript.h"
#include "tools/media/MediaSplitter.h"

namespace fs = std::filesystem;

namespace {

void PutU32LE(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// The box's encoder output, already queued: a clip of loopFrames access units looped, and
// the audio frames looped beside it, stamped in milliseconds as the box stamps them.
class LoopedClip : public CQD_Net_FrameSource {
 public:
  LoopedClip(std::vector<media::AccessUnit> clip, std::vector<std::vector<std::uint8_t>> audio, int fps, int frames,
             std::uint32_t baseMs)
      : m_clip(std::move(clip)), m_audio(std::move(audio)), m_fps(fps), m_frames(frames), m_baseMs(baseMs) {}

  std::function<void()> onExhausted;

  bool GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) override {
    if (m_video >= m_frames) return Exhausted();
    const media::AccessUnit& au = m_clip[static_cast<std::size_t>(m_video) % m_clip.size()];
    std::vector<std::uint8_t> r(av::kVideoAccessUnit + au.bytes.size(), 0);
    r[av::kVideoChannelId] = 18;
    r[av::kVideoFormatCode] = m_fps == 30 ? 6 : 1;
    r[av::kVideoSource] = 2;
    const std::uint32_t ts = VideoMs(m_video);
    PutU32LE(r, av::kVideoTimestamp, ts);
    std::memcpy(r.data() + av::kVideoAccessUnit, au.bytes.data(), au.bytes.size());
    std::memcpy(dst, r.data(), r.size());
    *frameLen = static_cast<std::uint32_t>(r.size());
    *timeStamp = static_cast<int>(ts);
    *naluType = static_cast<char>(r[av::kVideoNalHeader]);
    ++m_video;
    return true;
  }
  bool GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) override {
    const std::uint32_t ts = m_baseMs + static_cast<std::uint32_t>(m_audioSlot * 32);
    if (m_video >= m_frames && ts > VideoMs(m_frames - 1)) return Exhausted();
    const auto& frame = m_audio[static_cast<std::size_t>(m_audioSlot) % m_audio.size()];
    std::vector<std::uint8_t> r(av::kAudioAdts + frame.size());
    PutU32LE(r, av::kAudioTimestamp, ts);
    std::memcpy(r.data() + av::kAudioAdts, frame.data(), frame.size());
    std::memcpy(dst, r.data(), r.size());
    *frameLen = static_cast<std::uint32_t>(r.size());
    *timeStamp = static_cast<int>(ts);
    ++m_audioSlot;
    return true;
  }
  bool GetVideoInfor(int* channelId, int* palNtsc, int* source) override {
    *channelId = 18;
    *palNtsc = m_fps == 30 ? 6 : 1;
    *source = 2;
    return true;
  }

 private:
  std::uint32_t VideoMs(int slot) const {
    const double due = m_fps == 30 ? slot * 1001000.0 / 30.0 : slot * 40000.0;
    return m_baseMs + static_cast<std::uint32_t>(due / 1000.0);
  }
  bool Exhausted() {
    if (onExhausted) onExhausted();
    return false;
  }

  std::vector<media::AccessUnit> m_clip;
  std::vector<std::vector<std::uint8_t>> m_audio;
  int m_fps, m_frames;
  std::uint32_t m_baseMs;
  int m_video = 0;
  long m_audioSlot = 0;
};

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct ClockCase {
  int fps;
  int clipFrames;  // frames of the clip before it loops (whole GOPs)
  int frames;      // frames of the stream
};

class SegmenterClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(SegmenterClock, DecodingTimesOnlyIncreaseAcrossClipLoops) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  const ClockCase c = GetParam();
  auto units = media::LoadAccessUnits(media::MediaDir() / ("ch1_" + std::to_string(c.fps) + ".h264"));
  auto audio = media::LoadAdtsFrames(media::MediaDir() / "audio_32k.aac");
  ASSERT_GE(units.size(), static_cast<std::size_t>(c.clipFrames)) << "no test media in " << media::MediaDir();
  ASSERT_FALSE(audio.empty());
  units.resize(static_cast<std::size_t>(c.clipFrames));
  ASSERT_TRUE(units[0].key);

  const fs::path dir = fs::temp_directory_path() / ("zarnex-segmenter-clock-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Platform::SetLogQuiet(true);
  std::optional<segtest::VirtualTime> time(std::in_place);

  LoopedClip stream(units, audio, c.fps, c.frames, 123456);
  segtest::NoServer server;
  CQD_Net_Segmenter::Shared shared;
  CQD_Net_Segmenter::Ports ports;
  ports.frames = &stream;
  ports.playlist = &server;
  ports.report = [](int) {};
  {
    CQD_Net_Segmenter segmenter(shared, ports, dir.string());
    stream.onExhausted = [&] { segmenter.RequestStop(); };
    segmenter.ArmRun();
    segmenter.Run();
    segmenter.CloseTSMuxerThread();
  }
  time.reset();

  // The segments joined in their order, as a player plays them.
  const fs::path joined = dir / "joined.ts";
  {
    std::ofstream out(joined, std::ios::binary);
    for (int n = CQD_Net_Segmenter::kFirstFileNumber;; ++n) {
      std::ifstream in(dir / CQD_Net_Segmenter::SegmentName(n), std::ios::binary);
      if (!in) break;
      out << in.rdbuf();
    }
  }
  const std::string packets =
      Output("ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 '" + joined.string() + "'");
  std::map<int, long long> last;
  std::map<int, int> count;
  int backwards = 0;
  std::string firstBackwards;
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) {
    int index = 0;
    long long dts = 0;
    if (std::sscanf(line.c_str(), "%d,%lld", &index, &dts) != 2) continue;
    if (count[index]++ && dts <= last[index]) {
      if (backwards++ == 0) firstBackwards = line + " after " + std::to_string(last[index]);
    }
    last[index] = dts;
  }
  EXPECT_GE(count[0], c.frames * 9 / 10) << "the video of the stream is not all there";
  EXPECT_GT(count[1], 0);
  EXPECT_EQ(backwards, 0) << "first: packet " << firstBackwards;
  EXPECT_EQ(Output("ffmpeg -nostdin -v error -i '" + joined.string() + "' -f null - 2>&1"), "");
  fs::remove_all(dir);
}

// Two GOPs looped: many loops within the stream; 3300 frames at 30 fps reach past the
// first changes of the video step (more than 100 s of stream).
INSTANTIATE_TEST_SUITE_P(Loops, SegmenterClock, ::testing::Values(ClockCase{30, 60, 3300}, ClockCase{25, 50, 3000}),
                         [](const auto& param) { return std::to_string(param.param.fps) + "fps"; });

}  // namespace
