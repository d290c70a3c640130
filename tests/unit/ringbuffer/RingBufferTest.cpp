/*
 * Covers the ring buffer's two ways of use: a plain byte stream (RB_Write_X, RB_Read_X,
 * RB_GetFirst_XB) and length-prefixed records (RB_Write_X2, RB_Read_X2, RB_GetLen_X). Both draw on
 * the same storage and share one rule: a write must be smaller than the free space, so the buffer
 * never fills completely. The tests look at the contents only through the public calls, steering
 * the positions by writing and reading beforehand. LogCapture collects the logged lines, since
 * which refusals are silent and which are logged is part of what is checked.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Net/CQD_Net_RingBuffer.h"
#include "tests/support/LogCapture.h"

namespace {

// Rising values make a byte that is lost, repeated or out of place show up in a comparison; past
// 255 they go on at 0.
std::vector<std::uint8_t> Bytes(size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(RingBuffer, NewBufferAndTheOneFreeByteRule) {
  testsupport::LogCapture log;
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(64));
  EXPECT_EQ(rb.RB_MAXSize(), 64u);
  // The free space is reported in full, yet a write of 64 is refused below and 63 is the most that
  // fits. The one byte then left cannot be used either, so the last write of 1 fails.
  EXPECT_EQ(rb.RB_MaxWriteSize(), 64u);
  EXPECT_EQ(rb.RB_MaxReadSize(), 0u);
  auto data = Bytes(64);
  EXPECT_FALSE(rb.RB_Write_X(data.data(), 64));
  EXPECT_TRUE(log.Contains("RB error:buffer is full,can not write any more\n"));
  std::uint32_t written = 0;
  EXPECT_TRUE(rb.RB_Write_X(data.data(), 63, &written));
  EXPECT_EQ(written, 63u);
  EXPECT_EQ(rb.RB_MaxWriteSize(), 1u);
  EXPECT_EQ(rb.RB_MaxReadSize(), 63u);
  EXPECT_FALSE(rb.RB_Write_X(data.data(), 1));
}

TEST(RingBuffer, ByteStreamWrapsAndPeeksWithoutMoving) {
  testsupport::LogCapture log;
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(16));
  std::vector<std::uint8_t> out(16);
  // Walk the positions around the end several times with every split point.
  std::uint8_t next = 0;
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 1 to 15, the most a buffer of 16 takes. The starts are the running sum
    // modulo 16: 0, 1, 3, 6, 10, 15. The sixth round thus writes 6 bytes from index 15, one at the
    // end and five from index 0.
    std::uint32_t n = 1 + static_cast<std::uint32_t>(round % 15);
    std::vector<std::uint8_t> in(n);
    // next goes on counting across rounds, so bytes left over from the round before do not pass
    // for new ones.
    for (auto& b : in) b = next++;
    ASSERT_TRUE(rb.RB_Write_X(in.data(), n));
    ASSERT_TRUE(rb.RB_GetFirst_XB(out.data(), n));
    ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + n), in);
    // The peek must leave the amount to read as it was; the read after it returns the same bytes
    // and empties the buffer.
    ASSERT_EQ(rb.RB_MaxReadSize(), n);
    ASSERT_TRUE(rb.RB_Read_X(out.data(), n));
    ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + n), in);
    ASSERT_EQ(rb.RB_MaxReadSize(), 0u);
  }
  EXPECT_TRUE(log.Texts().empty());
}

TEST(RingBuffer, ReadAndPeekRefusals) {
  testsupport::LogCapture log;
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(32));
  std::uint8_t buf[64];
  // Empty: silent failures.
  EXPECT_FALSE(rb.RB_Read_X(buf, 4));
  EXPECT_FALSE(rb.RB_GetFirst_XB(buf, 4));
  EXPECT_TRUE(log.Texts().empty());
  auto data = Bytes(8);
  ASSERT_TRUE(rb.RB_Write_X(data.data(), 8));

  struct Case {
    // Sizes outside 1 to 32 count as wrong whatever the buffer holds. 9 is a valid size but more
    // than the 8 bytes stored: a read logs that, a peek just fails.
    bool peek;
    std::uint32_t n;
    const char* logged;  // nullptr: no line
  } cases[] = {
      {false, 0, "RB error:read size error\n"},
      {false, 33, "RB error:read size error\n"},
      {false, 9, "RB error:buffer is not enough data to read\n"},
      {true, 0, "RB error:get size error(0 or >m_ulSize)\n"},
      {true, 33, "RB error:get size error(0 or >m_ulSize)\n"},
      {true, 9, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.peek ? "peek " : "read ") << c.n);
    // Cleared for each case, so that the count of one line below belongs to this call alone.
    log.Clear();
    EXPECT_FALSE(c.peek ? rb.RB_GetFirst_XB(buf, c.n) : rb.RB_Read_X(buf, c.n));
    auto lines = log.Texts();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.logged);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  EXPECT_EQ(rb.RB_MaxReadSize(), 8u);  // nothing moved
  log.Clear();
  EXPECT_FALSE(rb.RB_Write_X(data.data(), 0));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"RB error:write data len = 0 \n"});
}

TEST(RingBuffer, RecordSizesAndWrapPlacements) {
  testsupport::LogCapture log;
  // Each case pre-fills `offset` bytes (written and read away) so that the record
  // starts there, then writes and reads back one record of `len` bytes.
  struct Case {
    std::uint32_t offset;
    std::uint32_t len;
    // Bytes taken in the ring: four for the length word plus the data, rounded up to a multiple of
    // four. For 9 bytes of data that is 13, so 16.
    std::uint32_t used;
  } cases[] = {
      {0, 5, 12},                            // L = 5 takes 12 bytes
      {0, 4, 8},   {0, 1, 8},  {56, 5, 12},  // record ends exactly at the end
      {60, 5, 12},                           // only the length word fits: all data at 0
      {52, 9, 16},                           // data split across the end
      {48, 5, 12}, {60, 1, 8}, {44, 20, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " len " << c.len);
    CQD_Net_RingBuffer rb;
    ASSERT_TRUE(rb.RB_Init(64));
    std::vector<std::uint8_t> scratch(64);
    // Offset 0 needs no filling, and the unsigned subtraction below would wrap round to a huge
    // length.
    if (c.offset) {
      // For offset 52 this is 48 bytes of data, and 48 + 4 ends exactly at 52. The offsets in the
      // table are multiples of four, so no padding is added and the length word is never split by
      // the end.
      std::uint32_t fill = c.offset - 4;  // one record of offset bytes
      ASSERT_TRUE(rb.RB_Write_X2(scratch.data(), fill));
      std::uint32_t l = 0;
      ASSERT_TRUE(rb.RB_Read_X2(scratch.data(), 64, &l));
      ASSERT_EQ(l, fill);
    }
    // Starting at 0xA0 sets the data apart from the zeros of the filling record and of out.
    auto data = Bytes(c.len, 0xA0);
    std::uint32_t used = 0;
    ASSERT_TRUE(rb.RB_Write_X2(data.data(), c.len, &used));
    EXPECT_EQ(used, c.used);
    // Gives the length of the next record without taking it: the amount to read, checked next,
    // still counts the length word and the padding too.
    EXPECT_EQ(rb.RB_GetLen_X(), c.len);
    EXPECT_EQ(rb.RB_MaxReadSize(), c.used);
    std::vector<std::uint8_t> out(64, 0);
    std::uint32_t len = 0;
    // At offset 52 with 9 bytes, the length word lies at 52 to 55, eight data bytes at 56 to 63
    // and the ninth at index 0, so the read has to join two pieces.
    ASSERT_TRUE(rb.RB_Read_X2(out.data(), 64, &len));
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + len), data);
    EXPECT_EQ(rb.RB_MaxReadSize(), 0u);
  }
  EXPECT_TRUE(log.Texts().empty());
}

TEST(RingBuffer, RecordWithLengthWordInLastFourBytesHasDataAtZero) {
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(32));
  std::uint8_t scratch[32] = {};
  std::uint32_t l;
  ASSERT_TRUE(rb.RB_Write_X2(scratch, 24));  // 28 bytes: next record starts at 28
  ASSERT_TRUE(rb.RB_Read_X2(scratch, 32, &l));
  std::uint8_t rec[6] = {1, 2, 3, 4, 5, 6};
  // 4 + 6 = 10 is rounded up to 12: the length word fills 28 to 31, the data goes to 0 to 5, and
  // two bytes of padding lead up to index 8.
  ASSERT_TRUE(rb.RB_Write_X2(rec, 6));
  // The data went to index 0: a byte-stream peek of the storage is not available, so
  // check through a second record that follows at index 8 (S - E = 12 - 4).
  std::uint8_t rec2[3] = {7, 8, 9};
  ASSERT_TRUE(rb.RB_Write_X2(rec2, 3));
  // The second record takes 4 + 3 = 7, rounded up to 8. If the two overlapped, the lengths or
  // bytes read back below would not match.
  EXPECT_EQ(rb.RB_MaxReadSize(), 12u + 8u);
  std::uint8_t out[32];
  ASSERT_TRUE(rb.RB_Read_X2(out, 32, &l));
  EXPECT_EQ(l, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), std::vector<std::uint8_t>(rec, rec + 6));
  ASSERT_TRUE(rb.RB_Read_X2(out, 32, &l));
  EXPECT_EQ(l, 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), std::vector<std::uint8_t>(rec2, rec2 + 3));
}

TEST(RingBuffer, RecordRefusals) {
  testsupport::LogCapture log;
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(32));
  std::uint8_t buf[64] = {};
  // A value no call would report, so that an untouched length can be told from one set to 0.
  std::uint32_t len = 0xDEADBEEF;
  EXPECT_FALSE(rb.RB_Read_X2(buf, 64, &len));  // empty: silent, length untouched
  EXPECT_EQ(len, 0xDEADBEEFu);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_FALSE(rb.RB_Write_X2(buf, 0));
  EXPECT_TRUE(log.Contains("RB error:write data len = 0 \n"));
  log.Clear();
  EXPECT_FALSE(rb.RB_Write_X2(buf, 28));  // S = 32 = free bytes: refused
  EXPECT_TRUE(log.Contains("RB error:buffer is full,can not write any more\n"));
  EXPECT_TRUE(rb.RB_Write_X2(buf, 24));  // S = 28 < 32
  // A record longer than the reader's buffer is dropped whole, not copied past it.
  log.Clear();
  EXPECT_FALSE(rb.RB_Read_X2(buf, 16, &len));
  // The length is reported although the read fails, so the caller learns how much was dropped. All
  // 28 bytes of the record are gone, and the next read is not stuck on it.
  EXPECT_EQ(len, 24u);
  EXPECT_EQ(rb.RB_MaxReadSize(), 0u);
  EXPECT_EQ(log.Texts().size(), 1u);
}

TEST(RingBuffer, ClearDropsUnreadAndWritingGoesOn) {
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(32));
  auto data = Bytes(30);
  ASSERT_TRUE(rb.RB_Write_X(data.data(), 10));
  // With the 10 unread bytes still held, only 22 would be free and the write of 30 below would be
  // refused.
  rb.RB_Clear();
  EXPECT_EQ(rb.RB_MaxReadSize(), 0u);
  ASSERT_TRUE(rb.RB_Write_X(data.data(), 30));  // full capacity minus one is free again
  std::vector<std::uint8_t> out(30);
  ASSERT_TRUE(rb.RB_Read_X(out.data(), 30));
  EXPECT_EQ(out, data);
}

TEST(RingBuffer, WithoutStorage) {
  testsupport::LogCapture log;
  CQD_Net_RingBuffer rb;
  // A size of 0 is refused and leaves the object without storage, but a later RB_Init with a real
  // size still works on it.
  EXPECT_FALSE(rb.RB_Init(0));
  std::uint8_t buf[8] = {};
  std::uint32_t len = 0;
  EXPECT_EQ(rb.RB_MaxReadSize(), 0u);
  EXPECT_TRUE(log.Contains("RB error:m_pRB == NULL\n"));
  ASSERT_TRUE(rb.RB_Init(16));
  // After this the object must behave as it did before it had storage: sizes are 0 and reads,
  // peeks and writes fail without touching memory.
  rb.RB_Destroy();
  log.Clear();
  EXPECT_EQ(rb.RB_MaxReadSize(), 0u);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"RB error:m_pRB == NULL\n"});
  EXPECT_EQ(rb.RB_MaxWriteSize(), 0u);
  EXPECT_FALSE(rb.RB_Write_X(buf, 4));
  // The free space counts as 0 without storage, so the write is turned away by the same check, and
  // with the same line, as on a full buffer.
  EXPECT_TRUE(log.Contains("RB error:buffer is full,can not write any more\n"));
  EXPECT_FALSE(rb.RB_Read_X(buf, 4));
  EXPECT_FALSE(rb.RB_GetFirst_XB(buf, 4));
  EXPECT_FALSE(rb.RB_Write_X2(buf, 4));
  EXPECT_FALSE(rb.RB_Read_X2(buf, 8, &len));
  EXPECT_EQ(rb.RB_GetLen_X(), 0u);
  EXPECT_EQ(rb.RB_MAXSize(), 0u);
}

}  // namespace
