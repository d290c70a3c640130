#pragma once
// The input of the TS writer benchmarks: ten seconds of access units of the test media
// (H.264 30 fps + AAC 32 kHz) in the segmenter's order, with its time stamps.
#include <cstdint>
#include <vector>

#include "tools/media/MediaSplitter.h"

namespace tsbench {

struct Item {
  bool video = false;
  bool key = false;
  const std::vector<std::uint8_t>* data = nullptr;
  std::uint64_t pts = 0;
};

struct Input {
  std::vector<media::AccessUnit> video;
  std::vector<std::vector<std::uint8_t>> audio;
  std::vector<Item> items;  // in writing order
  std::int64_t bytes = 0;
};

// The segmenter's interleaving: each video frame, then the audio up to its time.
inline const Input& LoadInput() {
  static const Input input = [] {
    Input in;
    in.video = media::LoadAccessUnits(media::MediaDir() / "video_30.h264");
    in.audio = media::LoadAdtsFrames(media::MediaDir() / "audio_32k.aac");
    std::uint64_t T = 0, A = 0;
    std::size_t next_audio = 0;
    for (std::size_t k = 0; k < in.video.size(); ++k) {
      T += 3001;
      in.items.push_back({true, in.video[k].key, &in.video[k].bytes, T + 57000});
      double video_ms = static_cast<double>(k) * 1001.0 / 30.0;
      while (next_audio < in.audio.size()) {
        double audio_ms = static_cast<double>(next_audio) * 32.0;
        A += 2880;
        in.items.push_back({false, false, &in.audio[next_audio++], A + 57120});
        if (audio_ms >= video_ms) break;
      }
    }
    for (const auto& item : in.items) in.bytes += static_cast<std::int64_t>(item.data->size());
    return in;
  }();
  return input;
}

}  // namespace tsbench
