// The transport stream writer against libavformat's mpegts muxer: both write the same
// ten seconds of access units (H.264 30 fps + AAC 32 kHz, in the segmenter's order) into
// a file. bytes_per_second counts input bytes, so the two figures compare directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Log.h"
#include "TsMuxer/src/TsMuxerInterface.h"
#include "bench/tsmuxer/TsBenchInput.h"
#include "bench/tsmuxer/TsBenchRuns.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;

using tsbench::Input;
using tsbench::LoadInput;
using tsbench::RunLibav;
using tsbench::RunWriter;

// The process id keeps simultaneous runs apart. Cleanup builds the same directory name again to
// remove it, so the two must change together.
fs::path OutputPath(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("zarnex_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

void BM_TsWriter(benchmark::State& state) {
  // The first call loads the media here, ahead of the timed loop, so reading the input is not
  // measured.
  const Input& in = LoadInput();
  if (in.items.empty()) {
    state.SkipWithError("no test media (scripts/make-media)");
    return;
  }
  Platform::SetLogQuiet(true);
  const std::string path = OutputPath("tswriter.ts").string();
  for (auto _ : state) {
    if (!RunWriter(in, path)) {
      state.SkipWithError("cannot write the output file");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * in.bytes);
  state.counters["out_bytes"] = static_cast<double>(fs::file_size(path));
  state.counters["frames"] = static_cast<double>(in.items.size());
  Platform::SetLogQuiet(false);
}
BENCHMARK(BM_TsWriter)->Unit(benchmark::kMillisecond);

void BM_LibavformatMpegts(benchmark::State& state) {
  const Input& in = LoadInput();
  if (in.items.empty()) {
    state.SkipWithError("no test media (scripts/make-media)");
    return;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::string path = OutputPath("libav.ts").string();
  for (auto _ : state) {
    if (!RunLibav(in, path)) {
      state.SkipWithError("cannot start the mpegts output");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * in.bytes);
  // After a failed start the file may be missing, and file_size without an error_code would throw.
  if (fs::exists(path)) state.counters["out_bytes"] = static_cast<double>(fs::file_size(path));
  state.counters["frames"] = static_cast<double>(in.items.size());
}
BENCHMARK(BM_LibavformatMpegts)->Unit(benchmark::kMillisecond);

// One large access unit (512 KiB, the largest frame the box sends: ~2850 packets).
void BM_TsWriterLargeFrame(benchmark::State& state) {
  Platform::SetLogQuiet(true);
  const std::string path = OutputPath("large.ts").string();
  std::vector<std::uint8_t> frame(512 * 1024, 0x5A);
  // One writer stays open across iterations, so the loop times packet writing and an occasional
  // reopening, not a whole file per iteration as in BM_TsWriter.
  TsMuxerInterface muxer;
  TS_writer* writer = nullptr;
  if (muxer.TSWriterInit(&writer, path.c_str()) != 0) {
    state.SkipWithError("cannot open the output file");
    return;
  }
  std::uint64_t pts = 57000;
  for (auto _ : state) {
    muxer.WriteTSPacketWithH264(frame.data(), static_cast<int>(frame.size()), 1, writer, TS_VIDEO_PID, pts += 3001);
    // At about 2850 packets a frame the limit is passed at the 71st frame (71 * 2850 = 202350), so
    // roughly one iteration in 71 also pays for closing and reopening.
    if (writer->packets_written > 200000) {  // keep the file small
      muxer.TSWriterUninit(writer);
      muxer.TSWriterInit(&writer, path.c_str());
    }
  }
  muxer.TSWriterUninit(writer);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
  Platform::SetLogQuiet(false);
}
BENCHMARK(BM_TsWriterLargeFrame)->Unit(benchmark::kMicrosecond);

// The object has static storage, so its destructor runs once the benchmarks are done. The
// error_code overload keeps a failed removal from throwing out of the destructor, which would end
// the program through std::terminate.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("zarnex_bench_" + std::to_string(::getpid())), ec);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
