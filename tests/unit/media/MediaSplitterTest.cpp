#include <gtest/gtest.h>

#include "tools/media/MediaSplitter.h"

namespace {

TEST(MediaSplitter, SplitsSmallAnnexBIntoUnitsWithFourByteStartCodes) {
  // SPS, PPS, IDR (3-byte start code), then a P slice, then a second P slice.
  std::vector<std::uint8_t> stream = {0,    0, 0, 1, 0x67, 0x42, 0,    0,    0, 1, 0x68, 0xCE, 0,    0,   1, 0x65, 0x88,
                                      0x84, 0, 0, 0, 1,    0x41, 0x9A, 0x10, 0, 0, 1,    0x41, 0x9A, 0x20};
  auto units = media::SplitAnnexB(stream);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_TRUE(units[0].key);
  EXPECT_FALSE(units[1].key);
  std::vector<std::uint8_t> first = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_EQ(units[0].bytes, first);
  EXPECT_EQ(units[2].bytes, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x41, 0x9A, 0x20}));
}

TEST(MediaSplitter, AdtsStopsAtGarbageOrShortFrame) {
  std::vector<std::uint8_t> frame = {0xFF, 0xF1, 0x58, 0x80, 0x01, 0x3F, 0xFC, 0xAA, 0xBB};  // 9 bytes
  std::vector<std::uint8_t> stream = frame;
  stream.insert(stream.end(), frame.begin(), frame.end());
  stream.insert(stream.end(), frame.begin(), frame.begin() + 5);  // cut short
  auto frames = media::SplitAdts(stream);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frame);
}

TEST(MediaSplitter, GeneratedMediaHasKeyFramesEverySecond) {
  struct Case {
    const char* file;
    size_t gop;
  } cases[] = {{"video_30.h264", 30}, {"video_25.h264", 25}, {"ch2_30.h264", 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto units = media::LoadAccessUnits(media::MediaDir() / c.file);
    ASSERT_GE(units.size(), 2 * c.gop);
    for (size_t i = 0; i < units.size(); ++i) {
      ASSERT_EQ(units[i].key, i % c.gop == 0) << "unit " << i;
      // The box's frames start with a 4-byte start code; a key frame's first NAL is the SPS.
      ASSERT_EQ(units[i].bytes[3], 1);
      if (units[i].key) {
        ASSERT_EQ(units[i].bytes[4] & 0x1F, 7);
      }
    }
  }
  auto frames = media::LoadAdtsFrames(media::MediaDir() / "audio_32k.aac");
  EXPECT_GE(frames.size(), 300u);  // 10 s at 32 ms a frame
}

}  // namespace
