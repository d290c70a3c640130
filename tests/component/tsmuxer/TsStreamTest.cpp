// Writes the test media through TsMuxerInterface the way the segmenter does (tables at
// each file's start and every 15 video frames, one PES per frame, audio up to each video
// frame's time, a clock reference packet every third audio frame) and lets ffprobe and
// ffmpeg judge the files, alone and played one after the other.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TsMuxer/src/TsMuxerInterface.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tools/media/MediaSplitter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveTool(const char* name) { return RunCommand(std::string("command -v ") + name).status == 0; }

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What was handed to the writer, to compare with what the judges read back.
struct Written {
  std::vector<std::uint64_t> video_pts, audio_pts, pcr_bases;
  std::vector<fs::path> files;
};

// The segmenter's clocks and cadence over whole media files: video PTS 57000 + k * step,
// audio PTS 57120 + k * 2880 (k from 1), the PCR packet base 52120 + k * 2880.
Written WriteLikeTheSegmenter(const fs::path& dir, const std::vector<media::AccessUnit>& video,
                              const std::vector<Bytes>& audio, std::uint64_t video_step, double frame_ms,
                              std::size_t frames_per_file) {
  TsMuxerInterface muxer;
  Written out;
  TS_writer* writer = nullptr;
  const std::uint32_t pids[] = {TS_VIDEO_PID, TS_AUDIO_PID};
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264, TS_STREAM_TYPE_AAC_ADTS};
  auto tables = [&] {
    EXPECT_EQ(muxer.WriteTSProgramData(writer, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0), 0);
  };
  auto next_file = [&] {
    EXPECT_EQ(muxer.TSWriterUninit(writer), 0);
    out.files.push_back(dir / ("lumivexa" + std::to_string(10000 + out.files.size()) + ".ts"));
    EXPECT_EQ(muxer.TSWriterInit(&writer, out.files.back().c_str()), 0);
    tables();
  };
  next_file();
  EXPECT_EQ(muxer.WriteTSPacketWithPcr(writer, TS_PCR_PID, 0x20, 1, 55000, 0), 0);
  out.pcr_bases.push_back(55000);

  std::uint64_t T = 0, A = 0;
  int frames_since_tables = 0, audio_since_pcr = 0;
  std::size_t next_audio = 0;
  for (std::size_t k = 0; k < video.size(); ++k) {
    if (k > 0 && k % frames_per_file == 0) next_file();
    const auto& unit = video[k];
    T += video_step;
    EXPECT_EQ(muxer.WriteTSPacketWithH264(unit.bytes.data(), static_cast<int>(unit.bytes.size()), unit.key ? 1 : 0,
                                          writer, TS_VIDEO_PID, T + 57000),
              0);
    out.video_pts.push_back(T + 57000);
    if (++frames_since_tables == 15) {
      tables();
      frames_since_tables = 0;
    }
    // Audio up to the video frame's time (the box stamps both in milliseconds; an AAC
    // frame of 1024 samples at 32 kHz lasts 32 ms).
    double video_ms = static_cast<double>(k) * frame_ms;
    while (next_audio < audio.size()) {
      double audio_ms = static_cast<double>(next_audio) * 32.0;
      const Bytes& frame = audio[next_audio++];
      A += 2880;
      if (++audio_since_pcr == 3) {
        EXPECT_EQ(muxer.WriteTSPacketWithPcr(writer, TS_PCR_PID, 0x20, 1, A + 52120, 0), 0);
        out.pcr_bases.push_back(A + 52120);
        audio_since_pcr = 0;
      }
      EXPECT_EQ(
          muxer.WriteTSPacketWithAAC(frame.data(), static_cast<int>(frame.size()), writer, TS_AUDIO_PID, A + 57120), 0);
      out.audio_pts.push_back(A + 57120);
      if (audio_ms >= video_ms) break;
    }
  }
  EXPECT_EQ(muxer.TSWriterUninit(writer), 0);
  return out;
}

std::uint64_t DecodePts(const std::uint8_t* p) {
  return (std::uint64_t{p[0] & 0x0Eu} << 29) | (std::uint64_t{p[1]} << 22) | (std::uint64_t{p[2] & 0xFEu} << 14) |
         (std::uint64_t{p[3]} << 7) | (p[4] >> 1);
}

std::uint64_t DecodePcrBase(const std::uint8_t* p) {
  return (std::uint64_t{p[0]} << 25) | (std::uint64_t{p[1]} << 17) | (std::uint64_t{p[2]} << 9) |
         (std::uint64_t{p[3]} << 1) | (p[4] >> 7);
}

// Our own reading of the stream: packet framing, continuity per PID, and the time stamps
// of every PES start and clock reference packet.
void CheckInvariants(const Bytes& ts, const Written& written) {
  ASSERT_EQ(ts.size() % TS_PACKET_SIZE, 0u);
  std::map<std::uint32_t, int> last_cc;
  std::vector<std::uint64_t> video_pts, audio_pts, pcr_bases;
  for (std::size_t at = 0; at < ts.size(); at += TS_PACKET_SIZE) {
    const std::uint8_t* p = ts.data() + at;
    ASSERT_EQ(p[0], 0x47) << "packet " << at / TS_PACKET_SIZE;
    std::uint32_t pid = ((p[1] & 0x1Fu) << 8) | p[2];
    int cc = p[3] & 0x0F;
    bool payload = (p[3] & 0x10) != 0;
    if (!payload) {
      ASSERT_EQ(pid, TS_PCR_PID);
      ASSERT_EQ(p[3], 0x20);
      ASSERT_EQ(p[4], 183);
      ASSERT_EQ(p[5], 0x10);
      pcr_bases.push_back(DecodePcrBase(p + 6));
      continue;
    }
    auto last = last_cc.find(pid);
    if (last != last_cc.end()) {
      ASSERT_EQ(cc, (last->second + 1) & 0x0F) << "PID " << pid << " packet " << at / TS_PACKET_SIZE;
    }
    last_cc[pid] = cc;
    if ((p[1] & 0x40) && (pid == TS_VIDEO_PID || pid == TS_AUDIO_PID)) {
      std::size_t offset = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
      ASSERT_LE(offset + 14, std::size_t{TS_PACKET_SIZE});
      const std::uint8_t* pes = p + offset;
      ASSERT_EQ(pes[0] << 16 | pes[1] << 8 | pes[2], 1);
      (pid == TS_VIDEO_PID ? video_pts : audio_pts).push_back(DecodePts(pes + 9));
    }
  }
  EXPECT_EQ(video_pts, written.video_pts);
  EXPECT_EQ(audio_pts, written.audio_pts);
  EXPECT_EQ(pcr_bases, written.pcr_bases);
}

// ffprobe's packet list: time stamps per stream in writing order.
void CheckProbedTimestamps(const fs::path& file, const Written& written) {
  auto probe = RunCommand("ffprobe -v error -show_entries packet=codec_type,pts -of csv=p=0 '" + file.string() + "'");
  ASSERT_EQ(probe.status, 0) << probe.output;
  std::vector<std::uint64_t> video, audio;
  std::istringstream lines(probe.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;  // ffprobe separates the packets by empty lines
    auto comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    std::string type = line.substr(0, comma);
    std::uint64_t pts = std::stoull(line.substr(comma + 1));  // "type,pts,"
    if (type == "video") {
      video.push_back(pts);
    } else if (type == "audio") {
      audio.push_back(pts);
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(video, written.video_pts);
  EXPECT_EQ(audio, written.audio_pts);
}

class TsStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("ffprobe") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    ASSERT_TRUE(tmp_.Made());
  }

  // Judges every segment alone and the segments played one after the other.
  void Judge(const Written& written) {
    ASSERT_FALSE(written.files.empty());
    fs::path joined = dir_ / "joined.ts";
    Bytes all;
    for (const auto& file : written.files) {
      SCOPED_TRACE(file.string());
      auto probe = RunCommand("ffprobe -v error '" + file.string() + "'");
      EXPECT_EQ(probe.status, 0);
      EXPECT_EQ(probe.output, "");
      Bytes bytes = ReadFile(file);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    std::ofstream(joined, std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    CheckInvariants(all, written);

    auto probe = RunCommand("ffprobe -v error '" + joined.string() + "'");
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "");
    auto decode = RunCommand("ffmpeg -nostdin -hide_banner -v warning -i '" + joined.string() + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "") << "ffmpeg reported problems";
    // The demuxer reports broken continuity counters at debug level only.
    auto demux = RunCommand("ffmpeg -nostdin -hide_banner -v debug -i '" + joined.string() +
                            "' -map 0 -c copy -f null - 2>&1 | grep -c 'Continuity check failed'");
    EXPECT_EQ(demux.output, "0\n");
    CheckProbedTimestamps(joined, written);
  }

  testsupport::LogCapture log_;  // the writer's progress lines
  testsupport::TempDir tmp_{"zarnex_tsstream"};
  fs::path dir_ = tmp_.Path();
};

TEST_F(TsStreamTest, ThirtyFramesPerSecondInSegmentsOfSixtyFrames) {
  auto video = media::LoadAccessUnits(media::MediaDir() / "video_30.h264");
  auto audio = media::LoadAdtsFrames(media::MediaDir() / "audio_32k.aac");
  ASSERT_GE(video.size(), 240u);
  ASSERT_GE(audio.size(), 240u);
  Written written = WriteLikeTheSegmenter(dir_, video, audio, 3001, 1001.0 / 30.0, 60);
  EXPECT_EQ(written.video_pts.size(), video.size());
  EXPECT_GE(written.files.size(), 4u);
  Judge(written);
  EXPECT_FALSE(log_.Contains("###"));
}

TEST_F(TsStreamTest, TwentyFiveFramesPerSecondStepsBy3600) {
  auto video = media::LoadAccessUnits(media::MediaDir() / "video_25.h264");
  auto audio = media::LoadAdtsFrames(media::MediaDir() / "audio_32k.aac");
  ASSERT_GE(video.size(), 75u);
  video.resize(75);  // three seconds in segments of 25 frames
  Written written = WriteLikeTheSegmenter(dir_, video, audio, 3600, 40.0, 25);
  EXPECT_EQ(written.files.size(), 3u);
  EXPECT_EQ(written.video_pts[1] - written.video_pts[0], 3600u);
  Judge(written);
  EXPECT_FALSE(log_.Contains("###"));
}

}  // namespace
