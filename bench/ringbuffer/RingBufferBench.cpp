// CQD_Net_RingBuffer in record and byte mode against plain memcpy of the same bytes.
// A ring transfer copies every byte twice (in, then out), so the reference does the same:
// memcpy into a store of the ring's capacity at an advancing position, then out of it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "Net/CQD_Net_RingBuffer.h"
#include "Platform/Log.h"

namespace {

constexpr std::uint32_t kRecordCapacity = 0x200000;  // the video frame queue
constexpr std::uint32_t kByteCapacity = 0x300000;    // the raw AV stream buffer

void SizeArgs(benchmark::internal::Benchmark* b) {
  for (int size : {188, 4096, 65536, 512 * 1024}) b->Arg(size);
}

void BM_RingBufferRecord(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  CQD_Net_RingBuffer rb;
  rb.RB_Init(kRecordCapacity);
  std::vector<std::uint8_t> in(size, 0x11), out(size);
  std::uint32_t len = 0;
  for (auto _ : state) {
    if (!rb.RB_Write_X2(in.data(), size) || !rb.RB_Read_X2(out.data(), size, &len)) {
      state.SkipWithError("ring refused a record");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RingBufferRecord)->Apply(SizeArgs);

void BM_RingBufferBytes(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  CQD_Net_RingBuffer rb;
  rb.RB_Init(kByteCapacity);
  std::vector<std::uint8_t> in(size, 0x22), out(size);
  for (auto _ : state) {
    if (!rb.RB_Write_X(in.data(), size) || !rb.RB_Read_X(out.data(), size)) {
      state.SkipWithError("ring refused the bytes");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RingBufferBytes)->Apply(SizeArgs);

void BM_MemcpyInAndOut(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> store(kRecordCapacity), in(size, 0x33), out(size);
  std::uint32_t pos = 0;
  for (auto _ : state) {
    if (pos + size > store.size()) pos = 0;
    std::memcpy(store.data() + pos, in.data(), size);
    benchmark::ClobberMemory();
    std::memcpy(out.data(), store.data() + pos, size);
    pos += (size + 3) & ~3u;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MemcpyInAndOut)->Apply(SizeArgs);

// The AV path as it runs: one thread writes records, another reads them, each retrying
// when the ring is full or empty. One iteration moves 32 MiB.
void BM_RingBufferRecordTwoThreads(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const std::uint64_t total = 32u << 20;
  const std::uint64_t count = total / size;
  Platform::SetLogQuiet(true);  // "buffer is full" is logged at every refused write
  CQD_Net_RingBuffer rb;
  rb.RB_Init(kRecordCapacity);
  std::vector<std::uint8_t> in(size, 0x44), out(size);
  for (auto _ : state) {
    std::thread writer([&] {
      for (std::uint64_t i = 0; i < count;) {
        if (rb.RB_Write_X2(in.data(), size)) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    });
    std::uint32_t len = 0;
    for (std::uint64_t i = 0; i < count;) {
      if (rb.RB_Read_X2(out.data(), size, &len)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
    writer.join();
  }
  Platform::SetLogQuiet(false);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(count * size));
}
BENCHMARK(BM_RingBufferRecordTwoThreads)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
