// The AV stream of the simulated box: frame records around real H.264 and AAC that a real
// decoder accepts, paced timestamps, and a tuner-like channel change.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/component/boxsim/BoxSimFixture.h"
#include "tests/support/TempDir.h"
#include "tools/media/MediaSplitter.h"

namespace rawbox {
namespace {

struct AvFrame {
  bool video = false;
  int channel = 0;
  int formatCode = 0;
  int source = 0;
  std::uint32_t timestamp = 0;
  Bytes payload;  // the access unit or the ADTS frame
};

// Offsets count from the start of the record, whose type sits at offset 4. Video payload starts at
// 32 and audio payload at 24; for audio the channel, format and source fields keep their zeros.
// Returns nullopt when no record arrives in time.
std::optional<AvFrame> ReadAvFrame(Socket& av) {
  auto raw = av.RecvAvFrame(3000);
  if (!raw) return std::nullopt;
  const Bytes& f = *raw;
  AvFrame out;
  std::uint32_t type = Get32(f, 4);
  EXPECT_TRUE(type == 0xD2 || type == 0xD3) << type;
  out.video = type == 0xD2;
  if (out.video) {
    // 37 is the 32-byte header, a 4-byte start code and one NAL header byte. The fatal ASSERT
    // macros cannot be used here because the function returns a value.
    EXPECT_GE(f.size(), 37u);
    out.channel = static_cast<std::int8_t>(f[9]);
    out.formatCode = static_cast<std::int8_t>(f[10]);
    out.source = static_cast<std::int8_t>(f[11]);
    out.timestamp = Get32(f, 20);
    out.payload.assign(f.begin() + 32, f.end());
  } else {
    out.timestamp = Get32(f, 12);
    out.payload.assign(f.begin() + 24, f.end());
  }
  return out;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  // Error output is merged into the result, so a complaint from the tool, or from the shell when
  // the tool is missing, breaks the comparison with the expected text.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class BoxSimStream : public testing::TestWithParam<int> {};

TEST_P(BoxSimStream, ReassemblesIntoStreamsThatFfprobeAccepts) {
  const int fps = GetParam();
  BoxSim box({"fps=" + std::to_string(fps), "speed=20"});
  ASSERT_TRUE(box.Started());
  auto reply = box.Login();
  ASSERT_TRUE(reply);
  ASSERT_EQ(Result(*reply), 200u);

  const testsupport::TempDir tmp("zarnex-boxsim-stream" + std::to_string(fps));
  ASSERT_TRUE(tmp.Made());
  const std::filesystem::path dir = tmp.Path();
  std::ofstream h264(dir / "out.h264", std::ios::binary);
  std::ofstream aac(dir / "out.aac", std::ios::binary);
  const int wantVideo = 12 * fps;  // twelve seconds of stream time: the ten-second clip loops
  int videoFrames = 0;
  int audioFrames = 0;
  std::uint32_t lastVideoTs = 0;
  std::uint32_t lastAudioTs = 0;
  while (videoFrames < wantVideo) {
    auto f = ReadAvFrame(box.av);
    ASSERT_TRUE(f);
    if (f->video) {
      // The first NAL header sits at frame offset 36, after a 4-byte start code.
      ASSERT_GE(f->payload.size(), 5u);
      EXPECT_EQ(Bytes(f->payload.begin(), f->payload.begin() + 4), (Bytes{0, 0, 0, 1}));
      if (videoFrames == 0) {
        EXPECT_EQ(f->payload[4] & 0x1F, 7) << "the stream starts at a key frame";
      }
      EXPECT_EQ(f->channel, 1);
      EXPECT_EQ(f->source, 2);
      EXPECT_EQ(f->formatCode, fps == 30 ? 6 : 1);
      if (videoFrames > 0) {
        // The nominal 30 fps is really 30000/1001, or 33.37 ms a frame, so whole-millisecond steps
        // alternate between 33 and 34. At 25 fps a step is exactly 40 ms.
        std::uint32_t step = f->timestamp - lastVideoTs;
        if (fps == 30) {
          EXPECT_TRUE(step == 33 || step == 34) << step;
        } else {
          EXPECT_EQ(step, 40u);
        }
      }
      lastVideoTs = f->timestamp;
      // Plain concatenation gives a playable file, since the access units begin with start codes
      // and ADTS frames carry their own headers.
      h264.write(reinterpret_cast<const char*>(f->payload.data()), static_cast<std::streamsize>(f->payload.size()));
      ++videoFrames;
    } else {
      if (audioFrames > 0) {
        // An AAC frame holds 1024 samples, which last 32 ms at 32000 Hz.
        EXPECT_EQ(f->timestamp - lastAudioTs, 32u);
      }
      lastAudioTs = f->timestamp;
      // An ADTS header is at least 7 bytes long and begins with the sync byte 0xFF.
      ASSERT_GE(f->payload.size(), 7u);
      EXPECT_EQ(f->payload[0], 0xFF);
      aac.write(reinterpret_cast<const char*>(f->payload.data()), static_cast<std::streamsize>(f->payload.size()));
      ++audioFrames;
    }
  }
  // Closing flushes the buffered tail; without it the tools below would count too few frames.
  h264.close();
  aac.close();
  // Audio and video share the box clock.
  EXPECT_LE(lastAudioTs > lastVideoTs ? lastAudioTs - lastVideoTs : lastVideoTs - lastAudioTs, 200u);
  // Twelve seconds hold 12000 / 32 = 375 audio frames; ten fewer are tolerated because the loop
  // stops on a video frame.
  EXPECT_GE(audioFrames, 12000 / 32 - 10);

  std::string video = RunCommand(
      "ffprobe -v error -count_frames -show_entries stream=codec_name,r_frame_rate,avg_frame_rate,nb_read_frames "
      "-of default=nw=1 " +
      (dir / "out.h264").string());
  std::string rate = fps == 30 ? "30000/1001" : "25/1";
  EXPECT_EQ(video, "codec_name=h264\nr_frame_rate=" + rate + "\navg_frame_rate=" + rate +
                       "\nnb_read_frames=" + std::to_string(wantVideo) + "\n");
  std::string audio = RunCommand(
      "ffprobe -v error -count_frames -show_entries stream=codec_name,sample_rate,nb_read_frames "
      "-of default=nw=1 " +
      (dir / "out.aac").string());
  EXPECT_EQ(audio, "codec_name=aac\nsample_rate=32000\nnb_read_frames=" + std::to_string(audioFrames) + "\n");
  // At this log level ffmpeg prints errors only, so empty output means both files decoded without
  // a complaint.
  std::string decode = RunCommand("ffmpeg -v error -nostdin -i " + (dir / "out.h264").string() + " -i " +
                                  (dir / "out.aac").string() + " -map 0 -map 1 -f null -");
  EXPECT_EQ(decode, "");
}

INSTANTIATE_TEST_SUITE_P(Rates, BoxSimStream, testing::Values(30, 25));

// Key access units of a clip, for recognising the picture a frame belongs to.
std::map<Bytes, int> KeyUnits(int clip) {
  // Keyed by the full bytes of the unit, so a lookup needs an exact match; if two key units were
  // identical, the later index would remain.
  std::map<Bytes, int> keys;
  auto units = media::LoadAccessUnits(media::MediaDir() / ("ch" + std::to_string(clip) + "_30.h264"));
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].key) keys[units[i].bytes] = static_cast<int>(i);
  }
  return keys;
}

TEST(BoxSimStreamChannel, ChangeGivesAGapThenAKeyFrameOfTheNewPicture) {
  BoxSim box({"speed=10", "channel-gap-ms=500"});
  ASSERT_TRUE(box.Login());
  auto clip1 = KeyUnits(1);
  auto clip3 = KeyUnits(3);
  auto first = ReadAvFrame(box.av);
  while (first && !first->video) first = ReadAvFrame(box.av);
  ASSERT_TRUE(first);
  EXPECT_TRUE(clip1.count(first->payload));  // the first frame is a key frame of channel 1's picture

  // The request data carries 490000 at offset 0 and the new channel number, 3, at offset 28.
  Bytes change(36, 0);
  Put32(change, 0, 490000);
  Put32(change, 28, 3);
  box.cmd.Send(Frame(box.mask, kSetChannel, change));
  // Starting from the first frame keeps the gap defined even if the very next video frame is
  // already the new channel.
  std::uint32_t lastTs = first->timestamp;
  std::optional<AvFrame> switched;
  for (int i = 0; i < 2000 && !switched; ++i) {
    auto f = ReadAvFrame(box.av);
    ASSERT_TRUE(f);
    if (!f->video) continue;
    if (f->channel == 3) {
      switched = f;
    } else {
      EXPECT_EQ(f->channel, 1);
      lastTs = f->timestamp;
    }
  }
  ASSERT_TRUE(switched);
  // The gap is measured between the last old and first new video frame: after an old frame at
  // 1000, the new one may not come before 1500.
  EXPECT_GE(switched->timestamp - lastTs, 500u);
  EXPECT_EQ(switched->payload[4] & 0x1F, 7);
  EXPECT_TRUE(clip3.count(switched->payload)) << "a key frame of channel 3's picture";
  auto reply = box.cmd.RecvFrame(2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Result(*reply), 203u);

  // The box may also change on its own (the "channel" control command).
  box.Control("channel 2");
  auto clip2 = KeyUnits(2);
  // Frames of channel 3 may still be queued, so they are passed over until the first video frame
  // of channel 2.
  for (int i = 0; i < 2000; ++i) {
    auto f = ReadAvFrame(box.av);
    ASSERT_TRUE(f);
    if (f->video && f->channel == 2) {
      EXPECT_TRUE(clip2.count(f->payload));
      break;
    }
  }
  EXPECT_FALSE(box.events.WaitFor({"EV channel", "ch=2", "reason=box"}).empty());
}

}  // namespace
}  // namespace rawbox
