// The TS writer against libavformat's mpegts muxer and against the bare cost of its own
// output, as paired ratios: every round runs each contestant once, in a fresh random
// order, on the same ten seconds of access units, and compares CPU times within the round
// (so a busy machine slows both sides of a ratio alike). Prints min/median/max over the
// rounds of
//   libavformat / writer, both into a file,
//   libavformat / writer, both into /dev/null,
//   writer / write(2), the writer into a file against writing its output bytes (read back
//   beforehand) into a file with write(2) in the writer's chunk size.
// Usage: tsmuxer_compare [--rounds N] [--passes P] (other arguments are ignored).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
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

using tsbench::RunLibav;
using tsbench::RunWriter;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool RunPlainWrite(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::size_t chunk = TS_WRITER_BUFFER_PACKETS * TS_PACKET_SIZE;
  bool ok = true;
  for (std::size_t at = 0; at < bytes.size() && ok;) {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    const ssize_t done = ::write(fd, bytes.data() + at, n);
    ok = done > 0;
    if (ok) at += static_cast<std::size_t>(done);
  }
  return ::close(fd) == 0 && ok;
}

struct Figures {
  double min = 0, median = 0, max = 0;
};

Figures Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Figures f;
  if (v.empty()) return f;
  f.min = v.front();
  f.max = v.back();
  f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  int passes = 3;  // runs over the input per contestant and round
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--passes") == 0) passes = std::max(1, std::atoi(argv[++i]));
  }
  const tsbench::Input& in = tsbench::LoadInput();
  if (in.items.empty()) {
    std::fprintf(stderr, "tsmuxer_compare: no test media (scripts/make-media)\n");
    return 1;
  }
  Platform::SetLogQuiet(true);
  av_log_set_level(AV_LOG_ERROR);
  const fs::path dir = fs::temp_directory_path() / ("zarnex_compare_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string writerFile = (dir / "writer.ts").string();
  const std::string libavFile = (dir / "libav.ts").string();
  const std::string plainFile = (dir / "plain.ts").string();

  // The writer's own output, for the plain write(2).
  if (!RunWriter(in, writerFile)) {
    std::fprintf(stderr, "tsmuxer_compare: cannot write %s\n", writerFile.c_str());
    return 1;
  }
  std::ifstream file(writerFile, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  enum { kWriterFile, kLibavFile, kWriterNull, kLibavNull, kPlainFile, kCount };
  const char* names[kCount] = {"writer, file", "libavformat, file", "writer, /dev/null", "libavformat, /dev/null",
                               "write(2), file"};
  // Each file is made anew, as the segmenter makes every segment file.
  const std::function<bool()> runs[kCount] = {[&] {
                                                ::unlink(writerFile.c_str());
                                                return RunWriter(in, writerFile);
                                              },
                                              [&] {
                                                ::unlink(libavFile.c_str());
                                                return RunLibav(in, libavFile);
                                              },
                                              [&] { return RunWriter(in, "/dev/null"); },
                                              [&] { return RunLibav(in, "/dev/null"); },
                                              [&] {
                                                ::unlink(plainFile.c_str());
                                                return RunPlainWrite(bytes, plainFile);
                                              }};
  std::vector<double> times[kCount];
  std::mt19937 random(std::random_device{}());
  int order[kCount] = {0, 1, 2, 3, 4};
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(std::begin(order), std::end(order), random);
    for (int k : order) {
      const double start = CpuSeconds();
      for (int p = 0; p < passes; ++p) {
        if (!runs[k]()) {
          std::fprintf(stderr, "tsmuxer_compare: %s failed\n", names[k]);
          return 1;
        }
      }
      times[k].push_back((CpuSeconds() - start) / passes);
    }
  }
  std::vector<double> fileRatio, nullRatio, plainRatio;
  for (int round = 0; round < rounds; ++round) {
    const auto r = static_cast<std::size_t>(round);
    fileRatio.push_back(times[kLibavFile][r] / times[kWriterFile][r]);
    nullRatio.push_back(times[kLibavNull][r] / times[kWriterNull][r]);
    plainRatio.push_back(times[kWriterFile][r] / times[kPlainFile][r]);
  }
  std::printf("%d rounds in random order, %d passes each over %zu access units (%.1f MiB in, %.1f MiB out)\n", rounds,
              passes, in.items.size(), static_cast<double>(in.bytes) / 1048576.0,
              static_cast<double>(bytes.size()) / 1048576.0);
  std::printf("%-26s %10s %10s %10s\n", "CPU ms per pass", "min", "median", "max");
  for (int k = 0; k < kCount; ++k) {
    const Figures f = Summarise(times[k]);
    std::printf("%-26s %10.3f %10.3f %10.3f\n", names[k], f.min * 1e3, f.median * 1e3, f.max * 1e3);
  }
  std::printf("%-26s %10s %10s %10s\n", "paired ratio", "min", "median", "max");
  const struct {
    const char* name;
    const std::vector<double>& v;
  } ratios[] = {{"libavformat/writer, file", fileRatio},
                {"libavformat/writer, null", nullRatio},
                {"writer/write(2), file", plainRatio}};
  for (const auto& r : ratios) {
    const Figures f = Summarise(r.v);
    std::printf("%-26s %9.2fx %9.2fx %9.2fx\n", r.name, f.min, f.median, f.max);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  Platform::SetLogQuiet(false);
  return 0;
}
