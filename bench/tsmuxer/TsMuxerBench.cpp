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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

namespace fs = std::filesystem;

using tsbench::Input;
using tsbench::LoadInput;

fs::path OutputPath(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("zarnex_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

void BM_TsWriter(benchmark::State& state) {
  const Input& in = LoadInput();
  if (in.items.empty()) {
    state.SkipWithError("no test media (scripts/make-media)");
    return;
  }
  Platform::SetLogQuiet(true);
  const std::string path = OutputPath("tswriter.ts").string();
  const std::uint32_t pids[] = {TS_VIDEO_PID, TS_AUDIO_PID};
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264, TS_STREAM_TYPE_AAC_ADTS};
  TsMuxerInterface muxer;
  for (auto _ : state) {
    TS_writer* writer = nullptr;
    if (muxer.TSWriterInit(&writer, path.c_str()) != 0) {
      state.SkipWithError("cannot open the output file");
      return;
    }
    muxer.WriteTSProgramData(writer, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0);
    muxer.WriteTSPacketWithPcr(writer, TS_PCR_PID, 0x20, 1, 55000, 0);
    int frames_since_tables = 0, audio_since_pcr = 0;
    for (const auto& item : in.items) {
      const int len = static_cast<int>(item.data->size());
      if (item.video) {
        muxer.WriteTSPacketWithH264(item.data->data(), len, item.key, writer, TS_VIDEO_PID, item.pts);
        if (++frames_since_tables == 15) {
          muxer.WriteTSProgramData(writer, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0);
          frames_since_tables = 0;
        }
      } else {
        if (++audio_since_pcr == 3) {
          muxer.WriteTSPacketWithPcr(writer, TS_PCR_PID, 0x20, 1, item.pts - 5000, 0);
          audio_since_pcr = 0;
        }
        muxer.WriteTSPacketWithAAC(item.data->data(), len, writer, TS_AUDIO_PID, item.pts);
      }
    }
    muxer.TSWriterUninit(writer);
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
  AVPacket* pkt = av_packet_alloc();
  for (auto _ : state) {
    AVFormatContext* ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, nullptr, "mpegts", path.c_str()) < 0) {
      state.SkipWithError("no mpegts muxer");
      break;
    }
    AVStream* video = avformat_new_stream(ctx, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_H264;
    video->codecpar->width = 352;
    video->codecpar->height = 288;
    video->time_base = {1, 90000};
    AVStream* audio = avformat_new_stream(ctx, nullptr);
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_AAC;
    audio->codecpar->sample_rate = 32000;
    av_channel_layout_default(&audio->codecpar->ch_layout, 2);
    audio->time_base = {1, 90000};
    if (avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(ctx, nullptr) < 0) {
      state.SkipWithError("cannot start the mpegts output");
      avformat_free_context(ctx);
      break;
    }
    for (const auto& item : in.items) {
      AVStream* st = item.video ? video : audio;
      pkt->data = const_cast<std::uint8_t*>(item.data->data());
      pkt->size = static_cast<int>(item.data->size());
      pkt->stream_index = st->index;
      pkt->pts = pkt->dts = av_rescale_q(static_cast<std::int64_t>(item.pts), {1, 90000}, st->time_base);
      pkt->flags = item.key || !item.video ? AV_PKT_FLAG_KEY : 0;
      av_write_frame(ctx, pkt);
    }
    av_write_trailer(ctx);
    avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
  av_packet_free(&pkt);
  state.SetBytesProcessed(state.iterations() * in.bytes);
  if (fs::exists(path)) state.counters["out_bytes"] = static_cast<double>(fs::file_size(path));
  state.counters["frames"] = static_cast<double>(in.items.size());
}
BENCHMARK(BM_LibavformatMpegts)->Unit(benchmark::kMillisecond);

// One large access unit (512 KiB, the largest frame the box sends: ~2850 packets).
void BM_TsWriterLargeFrame(benchmark::State& state) {
  Platform::SetLogQuiet(true);
  const std::string path = OutputPath("large.ts").string();
  std::vector<std::uint8_t> frame(512 * 1024, 0x5A);
  TsMuxerInterface muxer;
  TS_writer* writer = nullptr;
  if (muxer.TSWriterInit(&writer, path.c_str()) != 0) {
    state.SkipWithError("cannot open the output file");
    return;
  }
  std::uint64_t pts = 57000;
  for (auto _ : state) {
    muxer.WriteTSPacketWithH264(frame.data(), static_cast<int>(frame.size()), 1, writer, TS_VIDEO_PID, pts += 3001);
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

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("zarnex_bench_" + std::to_string(::getpid())), ec);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
