#pragma once
// What the segmenter's tests drive it with: a scripted stream of video and audio records,
// a writer that records every call instead of writing files, a fake HTTP server port,
// and virtual time (the pauses advance a clock instead of sleeping).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Net/AvFrame.h"
#include "Net/CQD_Net_Segmenter.h"
#include "Net/NetSleep.h"
#include "Platform/Clock.h"
#include "Platform/EventCount.h"
#include "TsMuxer/src/TsWriter.h"

namespace segtest {

inline void PutU32LE(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

struct VideoFrame {
  std::uint32_t ts = 0;
  bool key = false;
  int channelId = 18;
  int formatCode = 1;
  int source = 2;
  std::function<void()> onTake;  // runs when the segmenter takes this frame
};

inline VideoFrame Frame(std::uint32_t ts, bool key) {
  VideoFrame f;
  f.ts = ts;
  f.key = key;
  return f;
}

// A video record as the AV receiver queues it; the access unit carries the timestamp
// again right after its first NAL header, so a written frame can be recognised.
inline std::vector<std::uint8_t> VideoRecord(const VideoFrame& f) {
  std::vector<std::uint8_t> r(av::kVideoAccessUnit + 4 + 1 + 4 + 7, 0);
  r[av::kVideoChannelId] = static_cast<std::uint8_t>(f.channelId);
  r[av::kVideoFormatCode] = static_cast<std::uint8_t>(f.formatCode);
  r[av::kVideoSource] = static_cast<std::uint8_t>(f.source);
  PutU32LE(r, av::kVideoTimestamp, f.ts);
  r[24] = r[25] = r[26] = 0;
  r[27] = 1;
  r[av::kVideoNalHeader] = f.key ? 0x67 : 0x41;
  PutU32LE(r, av::kVideoNalHeader + 1, f.ts);
  return r;
}
// An audio record: timestamp, then a stand-in ADTS frame that starts with the timestamp.
inline std::vector<std::uint8_t> AudioRecord(std::uint32_t ts) {
  std::vector<std::uint8_t> r(4 + 12, 0xAA);
  PutU32LE(r, 0, ts);
  PutU32LE(r, 4, ts);
  return r;
}

// The box's stream, already queued (nothing arrives later). When the segmenter asks for
// a frame the script no longer has, onExhausted runs (the test stops the run there).
class ScriptedStream : public CQD_Net_FrameSource {
 public:
  std::deque<VideoFrame> video;
  std::deque<std::uint32_t> audio;
  std::function<void()> onExhausted;

  bool GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) override {
    if (video.empty()) {
      Exhausted();
      return false;
    }
    VideoFrame f = std::move(video.front());
    video.pop_front();
    if (f.onTake) f.onTake();
    auto r = VideoRecord(f);
    std::memcpy(dst, r.data(), r.size());
    *frameLen = static_cast<std::uint32_t>(r.size());
    *timeStamp = static_cast<int>(f.ts);
    *naluType = static_cast<char>(r[av::kVideoNalHeader]);
    m_channelId = f.channelId;
    m_formatCode = f.formatCode;
    m_source = f.source;
    return true;
  }
  bool GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) override {
    if (audio.empty()) {
      Exhausted();
      return false;
    }
    auto r = AudioRecord(audio.front());
    audio.pop_front();
    std::memcpy(dst, r.data(), r.size());
    *frameLen = static_cast<std::uint32_t>(r.size());
    *timeStamp = static_cast<int>(GetU32LE(r.data()));
    return true;
  }
  bool GetVideoInfor(int* channelId, int* palNtsc, int* source) override {
    *channelId = m_channelId;
    *palNtsc = m_formatCode;
    *source = m_source;
    return true;
  }

  // Appends count video frames of one system: 25 frames a second (40 ms apart) for
  // format codes 0..4, else 30000/1001; a key frame every gop frames.
  void AddVideo(std::uint32_t startTs, int count, int gop, int formatCode, int firstIndex = 0) {
    for (int i = firstIndex; i < firstIndex + count; ++i) {
      VideoFrame f;
      f.ts = startTs + FrameOffsetMs(i, formatCode);
      f.key = i % gop == 0;
      f.formatCode = formatCode;
      video.push_back(f);
    }
  }
  // Audio every stepMs from startTs up to endTs.
  void AddAudio(std::uint32_t startTs, std::uint32_t endTs, std::uint32_t stepMs = 32) {
    for (std::uint32_t t = startTs; t <= endTs; t += stepMs) audio.push_back(t);
  }
  static std::uint32_t FrameOffsetMs(int i, int formatCode) {
    return static_cast<unsigned>(formatCode) <= 4 ? static_cast<std::uint32_t>(i * 40)
                                                  : static_cast<std::uint32_t>((i * 1001 + 15) / 30);
  }

 private:
  void Exhausted() {
    if (onExhausted) onExhausted();
  }
  int m_channelId = 18, m_formatCode = 5, m_source = 2;
};

// The same stream as the AV receiver hands it over: the records come one at a time, in
// the order given, and each is signalled as it is queued. A record comes whenever the
// segmenter finds nothing of the kind it asked for (it then waits for the signal, which
// is already there); every record signals both kinds, so a waiter of either kind looks
// again.
class ArrivingStream : public CQD_Net_FrameSource {
 public:
  struct Arrival {
    bool video;
    VideoFrame frame;     // video
    std::uint32_t audio;  // audio timestamp
  };
  std::deque<Arrival> arrivals;
  std::function<void()> onExhausted;

  // Arrivals of a scripted stream: video at its timestamp, audio audioLateMs after its
  // own; at the same time, video first.
  void ArriveLike(const ScriptedStream& script, std::uint32_t audioLateMs) {
    std::vector<std::pair<std::uint64_t, Arrival>> all;
    for (const auto& f : script.video) all.push_back({std::uint64_t{f.ts} * 2, Arrival{true, f, 0}});
    for (auto t : script.audio) all.push_back({(std::uint64_t{t} + audioLateMs) * 2 + 1, Arrival{false, {}, t}});
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& a : all) arrivals.push_back(std::move(a.second));
  }

  bool GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) override {
    if (m_queued.video.empty()) return Arrive();
    return m_queued.GetVideoFrame(dst, frameLen, timeStamp, naluType);
  }
  bool GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) override {
    if (m_queued.audio.empty()) return Arrive();
    return m_queued.GetAudioFrame(dst, frameLen, timeStamp);
  }
  bool GetVideoInfor(int* channelId, int* palNtsc, int* source) override {
    return m_queued.GetVideoInfor(channelId, palNtsc, source);
  }
  Platform::EventCount* VideoQueued() override { return &m_videoQueued; }
  Platform::EventCount* AudioQueued() override { return &m_audioQueued; }

 private:
  // The next record comes (after the look that found none): false.
  bool Arrive() {
    if (arrivals.empty()) {
      if (onExhausted) onExhausted();
      return false;
    }
    Arrival a = std::move(arrivals.front());
    arrivals.pop_front();
    if (a.video) {
      m_queued.video.push_back(std::move(a.frame));
    } else {
      m_queued.audio.push_back(a.audio);
    }
    m_videoQueued.Notify();
    m_audioQueued.Notify();
    return false;
  }
  ScriptedStream m_queued;
  Platform::EventCount m_videoQueued;
  Platform::EventCount m_audioQueued;
};

// Every call the segmenter makes, in order, with the virtual time it came at.
struct Event {
  enum Kind {
    Open,
    Close,
    Tables,
    Pcr,
    Video,
    Audio,
    Announce,
    SetDuration,
    ListMade,
    ListFreed,
    Code,
    Numbering,
    Skip
  } kind;
  std::string name;         // Open: file name; Announce: node name
  std::uint64_t value = 0;  // PCR base, PTS, code, node number, duration seconds
  std::uint32_t stamp = 0;  // Video/Audio: the box timestamp carried in the data
  int isIdr = 0;            // Video
  int len = 0;              // Video/Audio: data length; Announce: duration
  std::uint64_t atMs = 0;   // virtual time
  bool validWriter = true;  // the writer handle was the open file's
};

inline Event MakeEvent(Event::Kind kind, std::string name = {}, std::uint64_t value = 0) {
  Event e;
  e.kind = kind;
  e.name = std::move(name);
  e.value = value;
  return e;
}

class EventLog {
 public:
  void Add(Event e) {
    std::lock_guard lock(m_mutex);
    e.atMs = Platform::MonotonicMs();
    m_events.push_back(std::move(e));
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  std::vector<Event> All() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> Of(Event::Kind kind) {
    std::vector<Event> out;
    for (auto& e : All()) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<Event> m_events;
};

inline std::string BaseName(const char* path) {
  std::string p(path);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

class RecordingTs : public CQD_Net_TsOutput {
 public:
  explicit RecordingTs(EventLog& log) : m_log(log) {}
  std::vector<std::string> failOpen;  // file names whose open fails
  int failTables = 0;                 // the first n table writes fail
  std::vector<std::uint32_t> lastPids;
  std::vector<std::uint8_t> lastTypes;

  int TSWriterInit(TS_writer** out, const char* fileName) override {
    std::string name = BaseName(fileName);
    for (const auto& f : failOpen) {
      if (f == name) {
        *out = nullptr;
        return -1;
      }
    }
    m_writers.push_back(std::make_unique<TS_writer>());
    m_current = m_writers.back().get();
    *out = m_current;
    m_log.Add(MakeEvent(Event::Open, name));
    return 0;
  }
  int TSWriterUninit(TS_writer* w) override {
    if (w) {
      Event e = MakeEvent(Event::Close);
      e.validWriter = w == m_current;
      m_log.Add(e);
    }
    if (w == m_current) m_current = nullptr;
    return 0;
  }
  int WriteTSProgramData(TS_writer* w, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, int,
                         std::span<const std::uint32_t> pids, std::span<const std::uint8_t> types,
                         int streamType) override {
    lastPids.assign(pids.begin(), pids.end());
    lastTypes.assign(types.begin(), types.end());
    Event e = MakeEvent(Event::Tables, {}, static_cast<std::uint64_t>(streamType));
    e.validWriter = Valid(w);
    m_log.Add(e);
    if (failTables > 0) {
      --failTables;
      return -1;
    }
    return 0;
  }
  int WriteTSPacketWithPcr(TS_writer* w, std::uint32_t pid, std::uint8_t streamId, int, std::uint64_t base,
                           std::uint32_t) override {
    pcrPidOk = pcrPidOk && pid == 0x1001 && streamId == 0x20;
    Event e = MakeEvent(Event::Pcr, {}, base);
    e.validWriter = Valid(w);
    m_log.Add(e);
    return 0;
  }
  int WriteTSPacketWithAAC(const std::uint8_t* data, int len, TS_writer* w, std::uint32_t pid,
                           std::uint64_t pts) override {
    pidsOk = pidsOk && pid == 0x1100;
    Event e = MakeEvent(Event::Audio, {}, pts);
    e.stamp = GetU32LE(data);
    e.len = len;
    e.validWriter = Valid(w);
    m_log.Add(e);
    return 0;
  }
  int WriteTSPacketWithH264(const std::uint8_t* data, int len, int isIdr, TS_writer* w, std::uint32_t pid,
                            std::uint64_t pts) override {
    pidsOk = pidsOk && pid == 0x1011;
    // data: start code, NAL header, then the timestamp.
    Event e = MakeEvent(Event::Video, {}, pts);
    e.stamp = GetU32LE(data + 5);
    e.isIdr = isIdr;
    e.len = len;
    e.validWriter = Valid(w);
    m_log.Add(e);
    return 0;
  }
  bool pidsOk = true;
  bool pcrPidOk = true;

 private:
  bool Valid(TS_writer* w) const { return w != nullptr && w == m_current; }
  EventLog& m_log;
  std::vector<std::unique_ptr<TS_writer>> m_writers;
  TS_writer* m_current = nullptr;
};

class FakePlaylist : public CQD_Net_PlaylistPort {
 public:
  explicit FakePlaylist(EventLog& log) : m_log(log) {}
  std::atomic<int> state{0};
  bool refuseList = false;

  bool CreateSegmentList() override {
    if (refuseList) return false;
    m_log.Add(MakeEvent(Event::ListMade));
    return true;
  }
  void AnnounceSegment(int number, int hold, int duration, const char* name) override {
    Event e = MakeEvent(Event::Announce, name, static_cast<std::uint64_t>(number));
    e.stamp = static_cast<std::uint32_t>(hold);
    e.len = duration;
    m_log.Add(e);
  }
  void FreeSegmentList() override { m_log.Add(MakeEvent(Event::ListFreed)); }
  void SetSegmentDuration(int seconds) override {
    m_log.Add(MakeEvent(Event::SetDuration, {}, static_cast<std::uint64_t>(seconds)));
  }
  int GetHttpServerState() override { return state; }
  int QueuedSegments() override { return queued; }
  std::atomic<int> queued{0};
  // Numbering: value = first sequence, len = seconds, stamp = send-first.
  void StartNumbering(int seconds, int sequence, bool sendFirst) override {
    Event e = MakeEvent(Event::Numbering, {}, static_cast<std::uint64_t>(sequence));
    e.len = seconds;
    e.stamp = sendFirst ? 1 : 0;
    m_log.Add(e);
  }
  // Skip: value = the sequence moved to. skipNames: what the server says it skipped.
  std::vector<std::string> skipNames;
  int SkipToSequence(int sequence, std::vector<std::string>* skipped) override {
    m_log.Add(MakeEvent(Event::Skip, {}, static_cast<std::uint64_t>(sequence)));
    if (skipped) skipped->insert(skipped->end(), skipNames.begin(), skipNames.end());
    return static_cast<int>(skipNames.size());
  }

 private:
  EventLog& m_log;
};

// The HTTP server's side when none runs: every announcement taken, the server in state 0.
class NoServer : public CQD_Net_PlaylistPort {
 public:
  bool CreateSegmentList() override { return true; }
  void AnnounceSegment(int, int, int, const char*) override {}
  void FreeSegmentList() override {}
  void SetSegmentDuration(int) override {}
  int GetHttpServerState() override { return 0; }
  int QueuedSegments() override { return 0; }
  void StartNumbering(int, int, bool) override {}
  int SkipToSequence(int, std::vector<std::string>*) override { return 0; }
};

// Virtual time for one test: the segmenter's pauses advance the clock at once.
class VirtualTime {
 public:
  VirtualTime() {
    Platform::SetMonotonicSource([this] { return m_us.load(); });
    CQD_Net_Pause::SetSleepHook([this](int ms) { m_us += static_cast<std::uint64_t>(ms < 0 ? 0 : ms) * 1000; });
  }
  ~VirtualTime() {
    CQD_Net_Pause::SetSleepHook({});
    Platform::SetMonotonicSource({});
  }
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;
  std::uint64_t NowMs() const { return m_us / 1000; }

 private:
  std::atomic<std::uint64_t> m_us{1'000'000'000};
};

}  // namespace segtest
