// Reassembly of the box's AV frames from the raw stream: cuts anywhere, several frames
// at once, the size limits, frame types, the records queued, the bandwidth figure.
#include <gtest/gtest.h>

#include "Net/AvFrame.h"
#include "tests/support/LogCapture.h"
#include "tests/unit/net/AvTestFrames.h"

namespace {

using avtest::Bytes;

// Each test gets a fresh ring, which plays the received stream, and a work buffer as large as the
// largest frame. Write puts bytes in, Take asks for one frame, and Record copies the result so
// that it can be compared with the expected bytes.
class AvFrameTake : public ::testing::Test {
 protected:
  // The ring has to hold a frame one byte over the limit together with the audio frame behind it,
  // or the write in SizeLimits fails.
  void SetUp() override { ring.RB_Init(0x300000); }
  // Writes the half-open range from..to, with the end cut to the size of the data. An empty range
  // writes nothing.
  void Write(const Bytes& bytes, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    if (to > from) {
      ASSERT_TRUE(ring.RB_Write_X(bytes.data() + from, static_cast<std::uint32_t>(to - from)));
    }
  }
  av::TakenFrame Take() { return av::TakeFrame(ring, buffer); }
  Bytes Record(const av::TakenFrame& f) { return Bytes(f.record.begin(), f.record.end()); }

  testsupport::LogCapture log;
  CQD_Net_RingBuffer ring;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(av::kMaxFrameSize);
};

TEST_F(AvFrameTake, AFrameCutAnywhereIsTakenOnlyWhenWhole) {
  const Bytes frame = avtest::VideoFrame(123456, true, 40, -3, 7, 1);
  // The cuts fall inside the 4-byte length field, right after it, on both sides of byte 8, further
  // in, and one byte before the end.
  for (std::size_t cut :
       {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{8}, std::size_t{30}, frame.size() - 1}) {
    SCOPED_TRACE(cut);
    ring.RB_Clear();
    Write(frame, 0, cut);
    EXPECT_EQ(Take().status, av::FrameStatus::NeedMore);
    EXPECT_EQ(ring.RB_MaxReadSize(), cut);  // nothing consumed
    // Only the rest is written. The frame comes out whole because the failed attempt left the
    // first part in the ring.
    Write(frame, cut);
    auto taken = Take();
    ASSERT_EQ(taken.status, av::FrameStatus::Video);
    EXPECT_EQ(Record(taken), avtest::VideoRecordOf(frame));
    EXPECT_EQ(taken.channelId, -3);
    EXPECT_EQ(taken.formatCode, 7);
    EXPECT_EQ(taken.source, 1);
    EXPECT_EQ(ring.RB_MaxReadSize(), 0u);
  }
}

TEST_F(AvFrameTake, FramesBufferedTogetherComeOutInOrder) {
  Bytes stream;
  const Bytes video = avtest::VideoFrame(1000, false);
  const Bytes audio = avtest::AudioFrame(1016, 80);  // L = 100
  const Bytes other = avtest::RawFrame(50, 0x000001D2);
  avtest::Append(stream, video);
  avtest::Append(stream, other);
  avtest::Append(stream, audio);
  Write(stream);

  auto first = Take();
  ASSERT_EQ(first.status, av::FrameStatus::Video);
  EXPECT_EQ(Record(first), avtest::VideoRecordOf(video));
  // Only the whole word 0x000000D2 is video.
  EXPECT_EQ(Take().status, av::FrameStatus::Other);
  auto third = Take();
  ASSERT_EQ(third.status, av::FrameStatus::Audio);
  // The length leaves out its own 4 bytes: 24 bytes of fields and 80 of data make 104, so L is
  // 100.
  EXPECT_EQ(third.head.length, 100u);
  ASSERT_EQ(third.record.size(), 84u);  // the timestamp, then 80 bytes of AAC data
  EXPECT_EQ(Record(third), avtest::AudioRecordOf(audio));
  // The timestamp is stored low byte first: 1016 is 0x3F8, so the bytes are F8 03 00 00.
  EXPECT_EQ(third.record[0] | third.record[1] << 8 | third.record[2] << 16 | third.record[3] << 24, 1016);
  EXPECT_EQ(Take().status, av::FrameStatus::NeedMore);
}

// The sizes given to RawFrame include the length field. Each limit is tried on both sides: 37 and
// 36 bytes for video, 24 and 23 for audio.
TEST_F(AvFrameTake, SizeLimits) {
  struct Case {
    const char* name;
    Bytes frame;
    av::FrameStatus status;
  } cases[] = {
      {"largest frame", avtest::RawFrame(av::kMaxFrameSize, av::kVideoType), av::FrameStatus::Video},
      {"one byte more", avtest::RawFrame(av::kMaxFrameSize + 1, av::kVideoType), av::FrameStatus::Oversize},
      {"video up to its NAL header", avtest::RawFrame(37, av::kVideoType), av::FrameStatus::Video},
      {"video without a NAL header", avtest::RawFrame(36, av::kVideoType), av::FrameStatus::TooShort},
      {"audio without AAC data", avtest::RawFrame(24, av::kAudioType), av::FrameStatus::Audio},
      {"audio short of its fields", avtest::RawFrame(23, av::kAudioType), av::FrameStatus::TooShort},
      // L = 0: the frame is its length field alone; what follows is the next frame.
      {"length 0", Bytes{0, 0, 0, 0}, av::FrameStatus::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ring.RB_Clear();
    Write(c.frame);
    const Bytes next = avtest::AudioFrame(7);
    Write(next);
    auto taken = Take();
    EXPECT_EQ(taken.status, c.status);
    if (c.status == av::FrameStatus::Oversize) {
      EXPECT_EQ(ring.RB_MaxReadSize(), c.frame.size() + next.size());  // nothing consumed
      // An oversize frame stays in the ring and blocks it, so no next frame can be expected. A
      // frame that is too short is consumed by its length instead.
      continue;
    }
    // The stream stays in step: the next frame follows.
    auto after = Take();
    EXPECT_EQ(after.status, av::FrameStatus::Audio);
    EXPECT_EQ(Record(after), avtest::AudioRecordOf(next));
  }
  // A length near 2^32 does not wrap round to a small frame.
  ring.RB_Clear();
  Bytes huge = avtest::RawFrame(8, av::kVideoType);
  // L becomes 4294967295, and adding the 4 bytes of the field in 32 bits would give 3. The answer
  // is Oversize although only 8 bytes have arrived, so the limit is checked before waiting for the
  // rest.
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
  Write(huge);
  EXPECT_EQ(Take().status, av::FrameStatus::Oversize);
}

// The bytes are divided by 3 * 1024 first and multiplied by 8 afterwards, so the result moves in
// steps of 8. 384000 / 3072 = 125 gives 1000, while 3071 rounds down to 0.
TEST(AvBandwidth, KilobitsPerSecondOfAThreeSecondWindow) {
  EXPECT_EQ(av::WindowBandwidth(384000), 1000);
  EXPECT_EQ(av::WindowBandwidth(3071), 0);
  EXPECT_EQ(av::WindowBandwidth(3072), 8);
  EXPECT_EQ(av::WindowBandwidth(0), 0);
}

}  // namespace
