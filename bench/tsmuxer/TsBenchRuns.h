/*
 * Turns one Input into one complete transport stream file per call, by either of two routes, so
 * opening, stream setup and closing count in the measured cost along with the packets. Both
 * functions walk the items in their stored order and borrow the bytes through item.data, so the
 * Input has to outlive the call. Neither keeps state between calls, and both return false when the
 * output cannot be opened.
 */
#pragma once
// The two ways the TS benchmarks write their input (TsBenchInput.h) into a file: our
// writer with the segmenter's sequence of calls, and libavformat's mpegts muxer.
#include <cstdint>
#include <string>

#include "TsMuxer/src/TsMuxerInterface.h"
#include "bench/tsmuxer/TsBenchInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace tsbench {

// The segmenter's sequence of calls: tables every 15 video frames, a clock packet every
// third audio frame.
inline bool RunWriter(const Input& in, const std::string& path) {
  // pids and types run in parallel: entry 0 of both is the video, entry 1 the audio, and the 2
  // passed with them is their length.
  const std::uint32_t pids[] = {TS_VIDEO_PID, TS_AUDIO_PID};
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264, TS_STREAM_TYPE_AAC_ADTS};
  TsMuxerInterface muxer;
  TS_writer* writer = nullptr;
  if (muxer.TSWriterInit(&writer, path.c_str()) != 0) return false;
  muxer.WriteTSProgramData(writer, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0);
  // 55000 lies 5000 ticks before the first audio time stamp (2880 + 57120 = 60000), the same lead
  // that item.pts - 5000 gives the later clock packets.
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
  return muxer.TSWriterUninit(writer) == 0;
}

// The same input through libavformat's mpegts muxer (H.264 352x288, AAC 32 kHz stereo).
inline bool RunLibav(const Input& in, const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_alloc_output_context2(&ctx, nullptr, "mpegts", path.c_str()) < 0) return false;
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
    avformat_free_context(ctx);
    return false;
  }
  AVPacket* pkt = av_packet_alloc();
  for (const auto& item : in.items) {
    AVStream* st = item.video ? video : audio;
    pkt->data = const_cast<std::uint8_t*>(item.data->data());
    pkt->size = static_cast<int>(item.data->size());
    pkt->stream_index = st->index;
    // avformat_write_header may replace the time_base set above, so the 90 kHz stamps are rescaled
    // to what the stream has now. An item carries one time stamp, which serves as pts and dts.
    pkt->pts = pkt->dts = av_rescale_q(static_cast<std::int64_t>(item.pts), {1, 90000}, st->time_base);
    pkt->flags = item.key || !item.video ? AV_PKT_FLAG_KEY : 0;
    av_write_frame(ctx, pkt);
  }
  av_write_trailer(ctx);
  av_packet_free(&pkt);
  // Freeing the context does not close the file, so pb is closed first, after the trailer has gone
  // through it.
  avio_closep(&ctx->pb);
  avformat_free_context(ctx);
  return true;
}

}  // namespace tsbench
