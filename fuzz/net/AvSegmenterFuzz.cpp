// The box's AV stream through the AV receiver's hand-over into the segmenter and the TS
// writer: the stream is reassembled from the raw ring as the receive thread does, its
// records queued in the two record rings, and the segmenter's run takes them and writes
// segment files with the real TS writer into a directory in memory (/dev/shm when there
// is one). No socket, no real time: the segmenter's pauses advance a virtual clock.
// Input: chunks, each a length byte and that many stream bytes (as the reassembly target).
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Net/AvFrame.h"
#include "Net/CQD_Net_RingBuffer.h"
#include "Net/CQD_Net_Segmenter.h"
#include "Net/NetSleep.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "tests/unit/segmenter/SegmenterScript.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t U32LE(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The receiver's side: what the receive thread would have queued, fed from the input on
// demand; the run is stopped once the input and the rings are used up.
class FuzzFrames : public CQD_Net_FrameSource {
 public:
  FuzzFrames(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size), m_frame(av::kMaxFrameSize) {
    m_raw.RB_Init(64 * 1024);
    m_video.RB_Init(256 * 1024);
    m_audio.RB_Init(64 * 1024);
  }
  void SetSegmenter(CQD_Net_Segmenter* segmenter) { m_segmenter = segmenter; }

  bool GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) override {
    if (m_video.RB_MaxReadSize() == 0) Feed();
    std::uint32_t len = 0;
    if (!m_video.RB_Read_X2(dst, kFrameBufferSize, &len)) return Exhausted();
    if (len < av::kMinVideoFrame - av::kVideoRecordStart) return false;
    *frameLen = len;
    *timeStamp = static_cast<int>(U32LE(dst + av::kVideoTimestamp));
    *naluType = static_cast<char>(dst[av::kVideoNalHeader]);
    return true;
  }
  bool GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) override {
    if (m_audio.RB_MaxReadSize() == 0) Feed();
    std::uint32_t len = 0;
    if (!m_audio.RB_Read_X2(dst, kFrameBufferSize, &len)) return Exhausted();
    if (len < av::kMinAudioFrame - av::kAudioRecordStart) return false;
    *frameLen = len;
    *timeStamp = static_cast<int>(U32LE(dst + av::kAudioTimestamp));
    return true;
  }
  bool GetVideoInfor(int* channelId, int* palNtsc, int* source) override {
    if (channelId) *channelId = m_channelId;
    if (palNtsc) *palNtsc = m_formatCode;
    if (source) *source = m_source;
    return true;
  }

 private:
  // One more chunk of the stream into the raw ring, and every whole frame out of it.
  void Feed() {
    while (m_at < m_size) {
      const std::size_t want = m_data[m_at++];
      const std::size_t n = std::min(want, m_size - m_at);
      if (n > 0 && !m_raw.RB_Write_X(m_data + m_at, static_cast<std::uint32_t>(n))) {
        m_at = m_size;  // a full raw ring: the receiver ends
        return;
      }
      m_at += n;
      if (Drain()) return;
    }
  }
  // True when a record was queued.
  bool Drain() {
    bool queued = false;
    for (;;) {
      av::TakenFrame f = av::TakeFrame(m_raw, m_frame);
      switch (f.status) {
        case av::FrameStatus::NeedMore:
          return queued;
        case av::FrameStatus::Oversize:
          m_at = m_size;  // the receiver reports the stream as broken and ends
          return queued;
        case av::FrameStatus::Video:
          m_channelId = f.channelId;
          m_formatCode = f.formatCode;
          m_source = f.source;
          // A full ring: the receiver would wait for the segmenter; here the record goes.
          queued |= m_video.RB_Write_X2(f.record.data(), static_cast<std::uint32_t>(f.record.size()));
          break;
        case av::FrameStatus::Audio:
          queued |= m_audio.RB_Write_X2(f.record.data(), static_cast<std::uint32_t>(f.record.size()));
          break;
        default:
          break;
      }
    }
  }
  // A ring asked for is empty and the input is used up: the box's stream has ended, and
  // nothing will come for a wait to end on.
  bool Exhausted() {
    if (m_at >= m_size && m_segmenter) m_segmenter->RequestStop();
    return false;
  }

  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
  std::vector<std::uint8_t> m_frame;
  CQD_Net_RingBuffer m_raw, m_video, m_audio;
  CQD_Net_Segmenter* m_segmenter = nullptr;
  int m_channelId = 0, m_formatCode = 0, m_source = 0;
};

// Made once and never freed, so that the exit handler that removes it still has it.
const std::string& SessionDir() {
  static const std::string* dir = [] {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    auto* path = new std::string((base / ("zarnex-av-segmenter-fuzz-" + std::to_string(getpid()))).string());
    std::filesystem::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(SessionDir(), ignored);
    });
    return path;
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Platform::SetLogQuiet(true);
    return true;
  }();
  (void)quiet;
  // The segmenter's pauses advance a clock of its own instead of sleeping.
  static segtest::VirtualTime time;
  FuzzFrames frames(data, size);
  segtest::NoServer server;
  CQD_Net_Segmenter::Shared shared;
  CQD_Net_Segmenter::Ports ports;
  ports.frames = &frames;
  ports.playlist = &server;
  ports.report = [](int) {};
  auto segmenter = std::make_unique<CQD_Net_Segmenter>(shared, ports, SessionDir());
  frames.SetSegmenter(segmenter.get());
  segmenter->ArmRun();
  segmenter->Run();
  segmenter->CloseTSMuxerThread();
  segmenter.reset();
  // Whatever came, each segment file is whole transport stream packets.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(SessionDir(), ignored)) {
    if (entry.path().extension() == ".ts") {
      std::FILE* f = std::fopen(entry.path().c_str(), "rb");
      Check(f != nullptr);
      std::uint8_t packet[188];
      std::size_t n = 0;
      while ((n = std::fread(packet, 1, sizeof packet, f)) == sizeof packet) Check(packet[0] == 0x47);
      std::fclose(f);
      Check(n == 0);
    }
    std::filesystem::remove(entry.path(), ignored);
  }
  return 0;
}
