/*
 * Reads one MPEG-TS file and turns its newest complete key frame into PNG bytes.
 * NewestKeyFramePicture walks the packets of the first video stream it meets, keeping just the key
 * frames it may need, then passes the chosen one to DecodeKeyFrame and the decoded frame to
 * EncodePng. The library objects are held by unique_ptr with the deleters below, so every early
 * return frees them. The exported C function at the end makes this reachable through dlsym.
 */
#include "cli/CliSnapshotDecode.h"

#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace cli {
namespace {

// Like the three deleters after it, this passes the address of its own pointer copy, because the
// library's function takes a pointer to a pointer and sets it to null. The unique_ptr itself never
// calls a deleter on null.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Scale = std::unique_ptr<SwsContext, ScaleFreer>;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The key frame's picture (one packet with its parameter sets) through a fresh decoder.
bool DecodeKeyFrame(const AVCodecParameters& par, const AVPacket& key, Frame& picture, std::string& error) {
  const AVCodec* decoder = avcodec_find_decoder(par.codec_id);
  if (!decoder) {
    error = "no decoder for the stream's video";
    return false;
  }
  Codec c(avcodec_alloc_context3(decoder));
  if (!c || avcodec_parameters_to_context(c.get(), &par) < 0) {
    error = "the decoder cannot be set up";
    return false;
  }
  c->thread_count = 1;
  if (int rc = avcodec_open2(c.get(), decoder, nullptr); rc < 0) {
    error = "the decoder does not open: " + AvError(rc);
    return false;
  }
  Frame frame(av_frame_alloc());
  if (!frame) {
    error = "out of memory";
    return false;
  }
  if (int rc = avcodec_send_packet(c.get(), &key); rc < 0) {
    error = "the key frame does not decode: " + AvError(rc);
    return false;
  }
  // The null packet starts draining. A decoder may hold a frame back for reordering, and without
  // this the receive below could ask for more input instead of giving the picture.
  avcodec_send_packet(c.get(), nullptr);
  const int rc = avcodec_receive_frame(c.get(), frame.get());
  if (rc < 0) {
    error = "the key frame gives no picture: " + AvError(rc);
    return false;
  }
  // A decoder can hide damage and still return a frame. Such a picture is refused here, which lets
  // the snapshot go on to an older segment.
  if (frame->width <= 0 || frame->height <= 0 || frame->decode_error_flags != 0 ||
      (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
    error = "the key frame decodes with errors";
    return false;
  }
  picture = std::move(frame);
  return true;
}

// The decoded picture as the bytes of a PNG file of its own size.
bool EncodePng(const AVFrame& frame, std::vector<std::uint8_t>& png, std::string& error) {
  const int w = frame.width, h = frame.height;
  // Width and height stay the same and only the pixel format changes, to the RGB24 the PNG encoder
  // is given. The scaling flags still matter where the colour planes are smaller than the picture
  // and must be enlarged.
  Scale scale(sws_getContext(w, h, static_cast<AVPixelFormat>(frame.format), w, h, AV_PIX_FMT_RGB24,
                             SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  Frame rgb(av_frame_alloc());
  if (!scale || !rgb) {
    error = "the picture cannot be converted";
    return false;
  }
  // The format and both sizes must be set before av_frame_get_buffer, which works out the buffers
  // from them.
  rgb->format = AV_PIX_FMT_RGB24;
  rgb->width = w;
  rgb->height = h;
  if (av_frame_get_buffer(rgb.get(), 0) < 0) {
    error = "out of memory";
    return false;
  }
  sws_scale(scale.get(), frame.data, frame.linesize, 0, h, rgb->data, rgb->linesize);

  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!encoder) {
    error = "no PNG encoder";
    return false;
  }
  Codec e(avcodec_alloc_context3(encoder));
  if (!e) {
    error = "out of memory";
    return false;
  }
  e->width = w;
  e->height = h;
  e->pix_fmt = AV_PIX_FMT_RGB24;
  // The encoder needs a valid time base to open, though a single still picture has no timing.
  e->time_base = AVRational{1, 25};
  Packet out(av_packet_alloc());
  if (!out || avcodec_open2(e.get(), encoder, nullptr) < 0 || avcodec_send_frame(e.get(), rgb.get()) < 0 ||
      avcodec_receive_packet(e.get(), out.get()) < 0) {
    error = "the picture cannot be encoded as PNG";
    return false;
  }
  // Copied out because the packet owns these bytes and is freed on return.
  png.assign(out->data, out->data + out->size);
  return true;
}

}  // namespace

bool NewestKeyFramePicture(const std::string& tsFile, StreamPicture& picture, std::string& error) {
  // What goes wrong is told in the snapshot's own reply, not by the library's lines.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* opened = nullptr;
  // The format is forced, so nothing is guessed from the file's name or content. A failed open
  // leaves nothing to free, which is why the unique_ptr takes over only afterwards.
  if (int rc = avformat_open_input(&opened, tsFile.c_str(), av_find_input_format("mpegts"), nullptr); rc < 0) {
    error = "cannot read " + tsFile + ": " + AvError(rc);
    return false;
  }
  Format format(opened);
  Packet packet(av_packet_alloc());
  Packet pending(av_packet_alloc());  // the last key frame, not yet known to be whole
  Packet whole(av_packet_alloc());    // the newest key frame followed by another frame
  if (!packet || !pending || !whole) {
    error = "out of memory";
    return false;
  }
  int video = -1;
  bool havePending = false, haveWhole = false;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const AVStream* st = format->streams[packet->stream_index];
    const bool isVideo = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (isVideo && video < 0) video = packet->stream_index;
    if (!isVideo || packet->stream_index != video) {
      av_packet_unref(packet.get());
      continue;
    }
    // Any further packet of the video stream shows that the pending key frame was complete, while
    // one at the end of a file still being written may be cut short. This must come before the key
    // test, since the packet may itself be the next key frame. For key 1, other, key 2, other, key
    // 3, end of file, the result is key 2.
    if (havePending) {
      // The move overwrites its target without releasing it, so the older key frame must be freed
      // first or it would leak.
      av_packet_unref(whole.get());
      av_packet_move_ref(whole.get(), pending.get());
      havePending = false;
      haveWhole = true;
    }
    if ((packet->flags & AV_PKT_FLAG_KEY) != 0) {
      av_packet_move_ref(pending.get(), packet.get());
      havePending = true;
    } else {
      av_packet_unref(packet.get());
    }
  }
  if (!haveWhole) {
    error = video < 0 ? tsFile + " holds no video" : tsFile + " holds no whole key frame";
    return false;
  }
  Frame frame;
  if (!DecodeKeyFrame(*format->streams[video]->codecpar, *whole, frame, error)) return false;
  // Built aside and moved out last, so the caller's picture is unchanged when encoding fails.
  StreamPicture result;
  result.width = frame->width;
  result.height = frame->height;
  if (!EncodePng(*frame, result.png, error)) return false;
  picture = std::move(result);
  return true;
}

}  // namespace cli

// The entry zarnex-cli looks up when it loads this part as a module.
extern "C" __attribute__((visibility("default"))) bool zarnex_cli_newest_key_frame_picture(const std::string& tsFile,
                                                                                           cli::StreamPicture& picture,
                                                                                           std::string& error) {
  // C linkage keeps the name unmangled for dlsym, but the arguments are C++ types, so the program
  // and the module must be built with the same StreamPicture and a compatible standard library.
  return cli::NewestKeyFramePicture(tsFile, picture, error);
}
