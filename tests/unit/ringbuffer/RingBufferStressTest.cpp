// A writer and a reader thread move 1 GB of mixed-size records through a record-mode
// buffer while a third thread clears it now and then. Every record must come out whole
// (its sequence number and fill pattern intact, in order) or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Net/CQD_Net_RingBuffer.h"
#include "tests/support/LogCapture.h"

namespace {

constexpr std::uint32_t kMaxRecord = 64 * 1024;

void Fill(std::uint8_t* p, std::uint32_t len, std::uint64_t seq) {
  std::memcpy(p, &seq, sizeof seq);
  for (std::uint32_t i = sizeof seq; i < len; ++i) p[i] = static_cast<std::uint8_t>(seq * 31 + i);
}

bool Check(const std::uint8_t* p, std::uint32_t len, std::uint64_t* seq) {
  if (len < sizeof *seq) return false;
  std::memcpy(seq, p, sizeof *seq);
  for (std::uint32_t i = sizeof *seq; i < len; ++i) {
    if (p[i] != static_cast<std::uint8_t>(*seq * 31 + i)) return false;
  }
  return true;
}

TEST(RingBufferStress, OneGigabyteOfRecordsWithConcurrentClears) {
  testsupport::LogCapture quiet;  // "buffer is full" lines are expected and many
  CQD_Net_RingBuffer rb;
  ASSERT_TRUE(rb.RB_Init(0x200000));
  constexpr std::uint64_t kTotal = 1ull << 30;

  std::atomic<bool> writerDone{false};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bad{0}, outOfOrder{0}, readBytes{0}, readRecords{0};

  std::thread writer([&] {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::uint32_t> size(8, kMaxRecord);
    std::vector<std::uint8_t> buf(kMaxRecord);
    std::uint64_t written = 0;
    for (std::uint64_t seq = 0; written < kTotal; ++seq) {
      std::uint32_t len = (seq % 7 == 0) ? 8 + static_cast<std::uint32_t>(seq % 13) : size(rng);
      Fill(buf.data(), len, seq);
      while (!rb.RB_Write_X2(buf.data(), len)) std::this_thread::yield();
      written += len;
    }
    writerDone = true;
  });

  std::thread reader([&] {
    std::vector<std::uint8_t> buf(kMaxRecord);
    std::uint64_t last = 0;
    bool first = true;
    for (;;) {
      std::uint32_t len = 0;
      if (!rb.RB_Read_X2(buf.data(), kMaxRecord, &len)) {
        if (writerDone && rb.RB_MaxReadSize() == 0) break;
        std::this_thread::yield();
        continue;
      }
      std::uint64_t seq = 0;
      if (!Check(buf.data(), len, &seq)) ++bad;
      if (!first && seq <= last) ++outOfOrder;
      first = false;
      last = seq;
      readBytes += len;
      ++readRecords;
    }
    stop = true;
  });

  std::thread clearer([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      rb.RB_Clear();
    }
  });

  writer.join();
  reader.join();
  clearer.join();
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_EQ(outOfOrder.load(), 0u);
  EXPECT_GT(readRecords.load(), 0u);
  EXPECT_LE(readBytes.load(), kTotal + kMaxRecord);
}

}  // namespace
