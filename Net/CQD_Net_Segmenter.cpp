#include "Net/CQD_Net_Segmenter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "Net/AvFrame.h"
#include "Net/NetCodes.h"
#include "Platform/Clock.h"
#include "Platform/EventCount.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"
#include "TsMuxer/src/TsMuxerInterface.h"

namespace {

constexpr std::uint32_t kVideoPid = 0x1011;
constexpr std::uint32_t kAudioPid = 0x1100;
constexpr std::uint32_t kPcrPid = 0x1001;
constexpr std::uint8_t kPcrStreamId = 0x20;
constexpr std::uint64_t kFirstPcr = 55000;
// How far a clock reference runs ahead of the media after it (90 kHz), and the shortest
// video step (30 fps).
constexpr std::int64_t kPcrLead = 5000;
constexpr int kMinVideoStep = 3000;
constexpr int kSegmentSeconds = 2;
// Fast zap: segments of one second, paced at one a second.
constexpr int kFastSegmentSeconds = 1;
constexpr std::uint32_t kMasterBandwidth = 128000;
constexpr int kPacingMs = 2000;
// The 30 fps video step follows the audio clock: 3001 ticks a frame while video and
// audio stand within one audio frame (32 ms) of each other, 3000 or 3003 to pull them
// back together beyond that.
constexpr std::int64_t kVideoStepBand = 2880;
// The drop after the tenth segment trims a player's lag; it is only made when at least
// this many segments (4 s) wait for the player, who then plays them while nothing new
// comes. A player at the live edge would only stall for the 2 to 3 s dropped.
constexpr int kTenthDropBacklog = 2;
// After the tenth segment a player whose reloads come a little slower than one segment
// per segment length (ffmpeg: 2.04 s for 2 s) is let win the time back without a loss: a
// segment runs on by as many frames as the player came late for the one before it (it
// was still waiting for the player when they were written), but at most this share of
// its length. The longer segment is finished by the time the late player asks for it,
// so the player never waits longer than it would at the live edge; it just holds more.
constexpr int kCatchUpShare = 4;
// A wait for the next record looks at the run's other conditions (the server's state)
// again after this long; records normally come every 32 to 40 ms and end it first.
constexpr int kRecheckMs = 50;

class TsMuxerOutput : public CQD_Net_TsOutput {
 public:
  int TSWriterInit(TS_writer** out, const char* fileName) override { return m_ts.TSWriterInit(out, fileName); }
  int TSWriterUninit(TS_writer* w) override { return m_ts.TSWriterUninit(w); }
  int WriteTSProgramData(TS_writer* w, std::uint32_t streamId, std::uint32_t programNumber, std::uint32_t pmtPid,
                         std::uint32_t pcrPid, int numProgs, std::span<const std::uint32_t> progPids,
                         std::span<const std::uint8_t> progType, int streamType) override {
    return m_ts.WriteTSProgramData(w, streamId, programNumber, pmtPid, pcrPid, numProgs, progPids, progType,
                                   streamType);
  }
  int WriteTSPacketWithPcr(TS_writer* w, std::uint32_t pid, std::uint8_t streamId, int gotPcr, std::uint64_t pcrBase,
                           std::uint32_t pcrExtn) override {
    return m_ts.WriteTSPacketWithPcr(w, pid, streamId, gotPcr, pcrBase, pcrExtn);
  }
  int WriteTSPacketWithAAC(const std::uint8_t* data, int len, TS_writer* w, std::uint32_t audioPid,
                           std::uint64_t pts) override {
    return m_ts.WriteTSPacketWithAAC(data, len, w, audioPid, pts);
  }
  int WriteTSPacketWithH264(const std::uint8_t* data, int len, int isIdr, TS_writer* w, std::uint32_t videoPid,
                            std::uint64_t pts) override {
    return m_ts.WriteTSPacketWithH264(data, len, isIdr, w, videoPid, pts);
  }

 private:
  TsMuxerInterface m_ts;
};

// Format codes 0..4 belong to the 25 frames a second system; anything else (negative
// codes too, compared unsigned) to the 30 frames a second one.
bool Is25FpsCode(int code) { return static_cast<unsigned>(code) <= 4; }

}  // namespace

std::unique_ptr<CQD_Net_TsOutput> MakeTsMuxerOutput() { return std::make_unique<TsMuxerOutput>(); }

struct CQD_Net_Segmenter::RunState {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(CQD_Net_FrameSource::kFrameBufferSize);
  std::vector<std::uint8_t> audio = std::vector<std::uint8_t>(CQD_Net_FrameSource::kFrameBufferSize);
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(CQD_Net_FrameSource::kFrameBufferSize);
  int fileNumber = CQD_Net_Segmenter::kFirstFileNumber;
  int finished = 0;
  int framesInSegment = 0;
  int segmentLength = 120;
  int framesSinceTables = 0;
  int audioSincePcr = 0;
  std::uint64_t lastPcr = 0;  // base of the last clock reference written
  std::int64_t T = 0;         // video clock, 90 kHz
  int videoStep = 3001;
  std::int64_t A = 0;  // audio clock, 90 kHz
  bool started = false;
  int keyFrameFlag = 0;
  std::int64_t prevVideoTs = 0;
  std::int64_t videoGap = 0;
  std::int64_t lastAudioTs = 0;
  int changeKeyFrames = 0;
  int changeAudioDropped = 0;  // since the channel id in the records last changed
  int lastChannelId = INT_MIN;
  std::uint64_t pacingRef = 0;
  bool tenthDropDone = false;
  // Catch-up: frames of this segment written while the segment before it still waited
  // for the player, counted from the segment's start until the player took it.
  int lateFrames = 0;
  bool playerLate = true;
  bool listMade = false;
  // The audio step of the frame at prevVideoTs still waits for its last record.
  bool audioPending = false;
  // The run's start settings.
  int announceFrom = 4;
  bool fastZap = false;
  int segmentSeconds = kSegmentSeconds;
  // Fast zap: the channel id in the video records changed; the next key frame begins
  // the new channel's first segment.
  bool channelBegun = false;
  // The video frame in hand.
  std::uint32_t frameLen = 0;
  std::int64_t videoTs = 0;
  std::uint8_t nal = 0;
  // The video clock when the segment being written began, and whether a new channel
  // cut in before it.
  std::int64_t segmentStartT = 0;
  bool segmentAfterCut = false;
  bool storeBegun = false;
};

void CQD_Net_PlaylistPort::SegmentsSkipped(const std::vector<std::string>& names, const std::string& dir) {
  for (const auto& name : names) ::unlink((dir + "/" + name).c_str());
}

CQD_Net_Segmenter::CQD_Net_Segmenter(Shared& shared, Ports ports, std::string dir)
    : m_sShared(shared), m_sPorts(std::move(ports)), m_strDir(std::move(dir)) {}

CQD_Net_Segmenter::~CQD_Net_Segmenter() { CloseTSMuxerThread(); }

std::string CQD_Net_Segmenter::SegmentName(int number) { return "lumivexa" + std::to_string(number) + ".ts"; }

bool CQD_Net_Segmenter::WriteIndexFile(std::FILE* file, int sequence, int duration, int port) {
  std::fprintf(file, "#EXTM3U\n#EXT-X-TARGETDURATION:%u\n#EXT-X-MEDIA-SEQUENCE:%u\n", static_cast<unsigned>(duration),
               static_cast<unsigned>(sequence));
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "http://127.0.0.1:%d/lumivexa", port);
  std::fprintf(file, "#EXTINF:%u,\n%s%d.ts\n", static_cast<unsigned>(duration), prefix, sequence);
  return true;
}

bool CQD_Net_Segmenter::WriteIndexFile2(std::FILE* file, const std::uint32_t* bandWidth, const char* url) {
  if (!file || !bandWidth || !url) return false;
  bool ok = std::fprintf(file, "#EXTM3U\n") > 0;
  ok = std::fprintf(file, "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=%u\n", *bandWidth) > 0 && ok;
  ok = std::fprintf(file, "%s\n", url) > 0 && ok;
  return ok;
}

void CQD_Net_Segmenter::ArmRun() {
  m_hPause.Reset();
  {
    std::lock_guard lock(m_hStartLock);
    m_bStartDone = false;
  }
  m_bStartMux = true;
}

bool CQD_Net_Segmenter::CreateTsMuxerThread() {
  // Set before the thread starts, so that a close that comes early still waits for it.
  ArmRun();
  m_hTsMuxerThread = Platform::StartNamedThread("TsMuxerThread", [this] { Run(); });
  return true;
}

void CQD_Net_Segmenter::RequestStop() {
  m_bStartMux = false;
  m_hPause.Wake();
  if (m_sPorts.frames) {
    // A wait for the next record sees the cleared flag at once.
    if (auto* queued = m_sPorts.frames->VideoQueued()) queued->Notify();
    if (auto* queued = m_sPorts.frames->AudioQueued()) queued->Notify();
  }
  std::lock_guard lock(m_hStartLock);
  m_hStartCond.notify_all();
}

void CQD_Net_Segmenter::CloseTSMuxerThread() {
  const bool wasRunning = m_bStartMux;
  if (wasRunning) Platform::Log("----CloseTSMuxerThread before--\n");
  RequestStop();
  if (m_hTsMuxerThread.joinable()) m_hTsMuxerThread.join();
  if (wasRunning) Platform::Log("----CloseTSMuxerThread after--\n");
  // The last segment file stays open until here.
  if (m_pTsMuxerInterface && m_TS_writer_p) m_pTsMuxerInterface->TSWriterUninit(m_TS_writer_p);
  m_TS_writer_p = nullptr;
  m_pTsMuxerInterface = nullptr;
  m_pOwnOutput.reset();
}

void CQD_Net_Segmenter::WaitStarted() {
  std::unique_lock lock(m_hStartLock);
  m_hStartCond.wait(lock, [this] { return m_bStartDone || !m_bStartMux; });
}

void CQD_Net_Segmenter::Report(int code) {
  if (m_sPorts.report) {
    m_sPorts.report(code);
  } else {
    PostNetMessage(code);
  }
}

std::string CQD_Net_Segmenter::SegMentNewTs(int n) {
  m_sShared.mCurrentTsId = n;
  std::string name = SegmentName(n);
  std::string path = m_strDir + "/" + name;
  if (m_pTsMuxerInterface) {
    m_pTsMuxerInterface->TSWriterUninit(m_TS_writer_p);
    m_TS_writer_p = nullptr;
  } else if (m_sPorts.ts) {
    m_pTsMuxerInterface = m_sPorts.ts;
  } else {
    m_pOwnOutput = MakeTsMuxerOutput();
    m_pTsMuxerInterface = m_pOwnOutput.get();
  }
  if (m_pTsMuxerInterface->TSWriterInit(&m_TS_writer_p, path.c_str()) != 0 || !m_TS_writer_p) {
    m_TS_writer_p = nullptr;
    Platform::Log("++++TSWriterInit Failed\n");
    return {};
  }
  ::chmod(path.c_str(), 0600);  // the stream is the user's alone
  return name;
}

int CQD_Net_Segmenter::Build_PAT_PMT(int /*unused*/) {
  static constexpr std::uint32_t kPids[] = {kVideoPid, kAudioPid};
  static constexpr std::uint8_t kTypes[] = {0x1B, 0x0F};
  if (m_pTsMuxerInterface->WriteTSProgramData(m_TS_writer_p, 1, 1, 0x0100, kPcrPid, 2, kPids, kTypes, 0) != 0) {
    Platform::Log("++++++WriteTSProgramData Error\n");
    return -1;
  }
  return 0;
}

void CQD_Net_Segmenter::Run() {
  m_pRun = std::make_unique<RunState>();
  m_nWorkDoneUs = 0;
  const bool started = Start();
  {
    std::lock_guard lock(m_hStartLock);
    m_bStartDone = true;
  }
  m_hStartCond.notify_all();
  if (started) MainLoop();
  End();
}

bool CQD_Net_Segmenter::Start() {
  RunState& r = *m_pRun;
  m_sShared.m_bChangeChannel = false;
  if (m_strDir.empty()) {
    // "/" + name would put the files at the top of the file system.
    Platform::Log("++++no session directory for the segment files\n");
    return false;
  }
  if (SegMentNewTs(kFirstFileNumber).empty()) return false;
  if (Build_PAT_PMT(0) != 0) return false;
  r.lastPcr = kFirstPcr;
  if (m_pTsMuxerInterface->WriteTSPacketWithPcr(m_TS_writer_p, kPcrPid, kPcrStreamId, 1, kFirstPcr, 0) != 0) {
    Platform::Log("++++++WriteTSPacketWithPcr PCR Error\n");
    return false;
  }

  r.announceFrom = std::clamp(m_sShared.m_nAnnounceFrom.load(), 1, 4);
  r.fastZap = m_sShared.m_bFastZap;
  r.segmentSeconds = r.fastZap ? kFastSegmentSeconds : kSegmentSeconds;
  const int port = m_sShared.m_nHttpPort;
  std::FILE* index = std::fopen((m_strDir + "/index.m3u8").c_str(), "w");
  if (!index) return false;
  ::fchmod(fileno(index), 0600);
  WriteIndexFile(index, kFirstFileNumber, r.segmentSeconds, port);
  std::fclose(index);
  if (m_sPorts.playlist) {
    if (r.announceFrom == 4 && !r.fastZap) {
      m_sPorts.playlist->SetSegmentDuration(kSegmentSeconds);
    } else {
      // The first file announced is the first one the playlist step names; from the
      // first segment on, the step names 10000 itself.
      m_sPorts.playlist->StartNumbering(r.segmentSeconds, kFirstFileNumber + r.announceFrom - 1, r.announceFrom > 1);
    }
  }
  std::FILE* master = std::fopen((m_strDir + "/index2.m3u8").c_str(), "w");
  if (!master) return false;
  ::fchmod(fileno(master), 0600);
  char url[64];
  std::snprintf(url, sizeof url, "http://127.0.0.1:%d/index.m3u8", port);
  const std::uint32_t bandwidth = kMasterBandwidth;
  WriteIndexFile2(master, &bandwidth, url);
  std::fclose(master);

  // A list that cannot be made is not published.
  if (m_sPorts.playlist && !m_sPorts.playlist->CreateSegmentList()) return false;
  if (m_sPorts.playlist) {
    m_sPorts.playlist->BeginSegments(m_strDir);
    m_sPorts.playlist->SegmentOpened(kFirstFileNumber);
    r.storeBegun = true;
  }
  r.listMade = m_sPorts.playlist != nullptr;
  m_sShared.m_nBufferPercent = 0;
  r.pacingRef = Platform::MonotonicMs();
  return m_bStartMux;
}

std::uint64_t CQD_Net_Segmenter::VideoSeen() const {
  auto* queued = m_sPorts.frames->VideoQueued();
  return queued ? queued->Current() : 0;
}

std::uint64_t CQD_Net_Segmenter::AudioSeen() const {
  auto* queued = m_sPorts.frames->AudioQueued();
  return queued ? queued->Current() : 0;
}

void CQD_Net_Segmenter::WaitForVideo(std::uint64_t seen) {
  if (auto* queued = m_sPorts.frames->VideoQueued()) {
    queued->WaitPast(seen, kRecheckMs, m_bStartMux);
  } else {
    Pause(1);
  }
}

void CQD_Net_Segmenter::WaitForAudio(std::uint64_t seen) {
  if (auto* queued = m_sPorts.frames->AudioQueued()) {
    queued->WaitPast(seen, kRecheckMs, m_bStartMux);
  } else {
    Pause(1);
  }
}

void CQD_Net_Segmenter::AfterWork() {
  if (m_sPorts.frames->VideoQueued() && m_sPorts.frames->AudioQueued()) {
    m_nWorkDoneUs = Platform::MonotonicUs();
  } else {
    Pause(1);
  }
}

void CQD_Net_Segmenter::HoldPace() {
  if (m_nWorkDoneUs == 0) return;
  if (Platform::MonotonicUs() - m_nWorkDoneUs < 1000) Pause(1);
  m_nWorkDoneUs = 0;
}

bool CQD_Net_Segmenter::TakeVideo(std::uint32_t* len, int* ts, char* nal) {
  if (!m_sPorts.frames->GetVideoFrame(m_pRun->frame.data(), len, ts, nal)) return false;
  HoldPace();
  return true;
}

bool CQD_Net_Segmenter::TakeAudio(std::uint8_t* dst, std::uint32_t* len, int* ts) {
  if (!m_sPorts.frames->GetAudioFrame(dst, len, ts)) return false;
  HoldPace();
  return true;
}

bool CQD_Net_Segmenter::IsKeyFrame() const { return av::IsKeyFrameNal(m_pRun->nal); }

int CQD_Net_Segmenter::DropAudioUpTo(std::int64_t videoTs, bool pauseBetween, bool retryAtOnce) {
  RunState& r = *m_pRun;
  int dropped = 0;
  while (m_bStartMux) {
    std::uint32_t len = 0;
    int ts = 0;
    const std::uint64_t seen = AudioSeen();
    if (!TakeAudio(r.scratch.data(), &len, &ts)) {
      if (m_sPorts.frames->AudioQueued()) {
        WaitForAudio(seen);
      } else if (retryAtOnce) {
        std::this_thread::yield();
      } else {
        Pause(1);
      }
      continue;
    }
    ++dropped;
    if (static_cast<std::uint32_t>(ts) >= videoTs) break;
    if (pauseBetween) AfterWork();
  }
  return dropped;
}

bool CQD_Net_Segmenter::AbsorbChannelChange() {
  RunState& r = *m_pRun;
  const int channelId = static_cast<std::int8_t>(r.frame[av::kVideoChannelId]);
  if (channelId != r.lastChannelId) {
    if (r.fastZap && r.lastChannelId != INT_MIN) r.channelBegun = true;
    r.lastChannelId = channelId;
    r.changeAudioDropped = 0;
  }
  // In fast zap the new channel's own segment replaces the drop of its first pictures.
  if (!m_sShared.m_bChangeChannel || r.fastZap) return false;
  const float delay = m_sShared.mDelayTimes;
  if (delay < 10) return false;
  const int n = delay < 11 ? 1 : delay < 17 ? 2 : delay < 23 ? 3 : delay < 27 ? 4 : delay < 31 ? 5 : 6;
  if (IsKeyFrame() && ++r.changeKeyFrames == n) {
    m_sShared.m_bChangeChannel = false;
    Platform::Log("****************************** change chn lost idr = %d audio frame %d", n, r.changeAudioDropped);
    r.changeKeyFrames = 0;
    r.changeAudioDropped = 0;
  }
  r.changeAudioDropped += DropAudioUpTo(r.videoTs, true, true);
  return m_sShared.m_bChangeChannel;
}

void CQD_Net_Segmenter::WriteVideoFrame() {
  RunState& r = *m_pRun;
  r.T += r.videoStep;
  m_sShared.m_dCurrentDuration = static_cast<double>(r.T) * 40 / 3600;
  if (r.videoGap > 50) Platform::Log("videoDelayTimes= %d", static_cast<int>(r.videoGap));
  const std::uint32_t auLen = r.frameLen - av::kVideoAccessUnit;
  if (auLen > 0x10000) Platform::Log("------------------------video framelen = %ld\n", static_cast<long>(auLen));
  m_pTsMuxerInterface->WriteTSPacketWithH264(r.frame.data() + av::kVideoAccessUnit, static_cast<int>(auLen),
                                             r.keyFrameFlag, m_TS_writer_p, kVideoPid,
                                             static_cast<std::uint64_t>(r.T + 57000));
  if (++r.framesSinceTables == 15) {
    Build_PAT_PMT(0);
    r.framesSinceTables = 0;
  }
}

bool CQD_Net_Segmenter::AudioStep(std::int64_t videoTs, bool wait) {
  RunState& r = *m_pRun;
  while (m_bStartMux) {
    std::uint32_t len = 0;
    int stamp = 0;
    const std::uint64_t seen = AudioSeen();
    const bool taken = TakeAudio(r.audio.data(), &len, &stamp);
    if (taken) {
      std::int64_t ts = static_cast<std::uint32_t>(stamp);
      std::int64_t p = r.lastAudioTs;
      if (r.videoGap >= 51 && r.videoGap <= 4999) {
        // A hole in the video: the audio of the hole goes, the first frame always.
        int takenInHole = 1;
        bool kept = false;
        while (m_bStartMux) {
          const std::uint64_t holeSeen = AudioSeen();
          if (!TakeAudio(r.audio.data(), &len, &stamp)) {
            WaitForAudio(holeSeen);
            continue;
          }
          ++takenInHole;
          ts = static_cast<std::uint32_t>(stamp);
          if (ts + 64 >= videoTs) {
            Platform::Log("*********************break audiopts = %d videopts = %d lost audio %d frame\n",
                          static_cast<int>(ts), static_cast<int>(videoTs), takenInHole);
            kept = true;
            break;
          }
          Platform::Log(
              "***************************nVideoDelayTime = %d lost %d audio frame nAudioPts=%d < nVideoPts=%d\n",
              static_cast<int>(r.videoGap), takenInHole, static_cast<int>(ts + 64), static_cast<int>(videoTs));
          p = ts;
        }
        if (!kept) return true;
      }
      r.lastAudioTs = ts;
      r.A += 2880;
      if (ts - p > 40) Platform::Log("nAudioDelayTime = %d\n", static_cast<int>(ts - p));
      if (++r.audioSincePcr == 3) {
        // 5000 ticks before the audio that follows, and never later than that before the
        // next video frame either: when video has fallen behind the audio clock, a clock
        // reference past a frame's time would have players see frames arrive late (they
        // stall to rebuffer). Never backwards.
        const std::int64_t nextVideo = r.T + std::min(r.videoStep, kMinVideoStep) + 57000;
        const std::int64_t pcr = std::min(r.A + 57120, nextVideo) - kPcrLead;
        r.lastPcr = std::max(r.lastPcr, static_cast<std::uint64_t>(std::max<std::int64_t>(pcr, 0)));
        m_pTsMuxerInterface->WriteTSPacketWithPcr(m_TS_writer_p, kPcrPid, kPcrStreamId, 1, r.lastPcr, 0);
        r.audioSincePcr = 0;
      }
      m_pTsMuxerInterface->WriteTSPacketWithAAC(r.audio.data() + av::kAudioAdts, static_cast<int>(len - av::kAudioAdts),
                                                m_TS_writer_p, kAudioPid, static_cast<std::uint64_t>(r.A + 57120));
      if (ts >= videoTs) return true;
    }
    if (HttpState() == 2) return true;
    if (taken) {
      AfterWork();
    } else if (!wait) {
      return false;
    } else {
      WaitForAudio(seen);
    }
  }
  return true;
}

bool CQD_Net_Segmenter::DropUntilThirdKeyFrame() {
  RunState& r = *m_pRun;
  long taken = 0;
  int keyFrames = 0;
  while (m_bStartMux) {
    std::uint32_t len = 0;
    int ts = 0;
    char nal = 0;
    const std::uint64_t seen = VideoSeen();
    if (!TakeVideo(&len, &ts, &nal)) {
      WaitForVideo(seen);
      continue;
    }
    ++taken;
    if (av::IsKeyFrameNal(static_cast<std::uint8_t>(nal)) && ++keyFrames == 3) {
      Platform::Log("××××××××××××××××× nTsFileCount == 10 lost pack = %ld ×××××××××\n", taken);
      r.frameLen = len;
      r.videoTs = static_cast<std::uint32_t>(ts);
      r.nal = static_cast<std::uint8_t>(nal);
      return true;
    }
    DropAudioUpTo(static_cast<std::uint32_t>(ts), false, false);
  }
  return false;
}

void CQD_Net_Segmenter::SkipToNewChannel() {
  RunState& r = *m_pRun;
  if (!m_sPorts.playlist) return;
  // The player's next playlist names the new channel's first segment; the old channel's
  // segments it has not been handed are never served, so they go now.
  std::vector<std::string> skipped;
  const int n = m_sPorts.playlist->SkipToSequence(r.fileNumber, &skipped);
  m_sPorts.playlist->SegmentsSkipped(skipped, m_strDir);
  Platform::Log("-------new channel from segment %d, %d skipped\n", r.fileNumber, n);
}

bool CQD_Net_Segmenter::EndSegment(bool newChannel) {
  RunState& r = *m_pRun;
  ++r.finished;
  const std::string finishedName = SegmentName(r.fileNumber);
  // Opening the next file closes the one just finished.
  SegMentNewTs(r.fileNumber + 1);
  Build_PAT_PMT(0);
  const bool announced = !newChannel && r.finished >= r.announceFrom;
  if (m_sPorts.playlist) {
    const int durationMs = static_cast<int>((r.T - r.segmentStartT) / 90);
    // Until a player fetches it, or the one-entry playlist skips it, the file stays as it
    // always did (10000 is named by the segmenter's own first playlist).
    m_sPorts.playlist->SegmentFinished(r.fileNumber, durationMs, !newChannel, r.segmentAfterCut);
    m_sPorts.playlist->SegmentOpened(r.fileNumber + 1);
  }
  r.segmentStartT = r.T;
  r.segmentAfterCut = newChannel;
  if (announced && m_sPorts.playlist) {
    m_sPorts.playlist->AnnounceSegment(r.finished, 0, r.segmentSeconds, finishedName.c_str());
  }
  ++r.fileNumber;
  if (newChannel) SkipToNewChannel();

  if (m_sShared.m_nPlayTSCount == r.finished) {
    Platform::Log("-------start play m_nPlayerTSCount = %ld\n", static_cast<long>(r.finished));
    m_sShared.m_eMediaPlayerState = 0;
    Report(NET_START_PLAY);
  }

  if (newChannel) {
    // Cut short, not a backlog: the next segment is paced from here.
    r.pacingRef = Platform::MonotonicMs();
  } else if (r.finished >= 4) {
    const std::uint64_t pacingMs = r.fastZap ? kPacingMs / 2 : kPacingMs;
    const std::uint64_t now = Platform::MonotonicMs();
    const std::uint64_t elapsed = now - r.pacingRef;
    if (elapsed < pacingMs) Pause(static_cast<int>(pacingMs - elapsed));
    r.pacingRef = now;
  }

  if (!Is25FpsCode(m_sShared.m_nPalNtsc)) {
    const std::int64_t d = r.T - r.A;
    r.videoStep = d > kVideoStepBand ? 3000 : d < -kVideoStepBand ? 3003 : 3001;
  }
  r.framesSinceTables = 0;
  r.framesInSegment = 0;
  r.lateFrames = 0;
  r.playerLate = true;

  // (At the tenth segment end, or the first after it when a new channel ended the tenth.)
  if (r.finished >= 10 && !newChannel && !r.tenthDropDone) {
    r.tenthDropDone = true;
    if (m_sPorts.playlist && m_sPorts.playlist->QueuedSegments() >= kTenthDropBacklog) {
      if (!DropUntilThirdKeyFrame()) return false;
      r.keyFrameFlag = 1;
    }
  }
  return true;
}

bool CQD_Net_Segmenter::SegmentEndsHere() {
  RunState& r = *m_pRun;
  if (r.tenthDropDone && r.playerLate) {
    r.playerLate = m_sPorts.playlist && m_sPorts.playlist->QueuedSegments() > 0;
    if (r.playerLate) ++r.lateFrames;
  }
  const int runOn = r.tenthDropDone ? std::min(r.lateFrames, r.segmentLength / kCatchUpShare) : 0;
  return r.framesInSegment >= r.segmentLength + runOn;
}

bool CQD_Net_Segmenter::BrokenTransferReported() {
  if (HttpState() != 2 || m_sShared.m_eMediaPlayerState != 0) return false;
  Platform::Log("---------Send HttpServer Have been stop error Message to UI----\n");
  m_sShared.m_eMediaPlayerState = 1;
  Report(NET_HTTPSERVER_STOPPED);
  return true;
}

void CQD_Net_Segmenter::MainLoop() {
  RunState& r = *m_pRun;
  CQD_Net_FrameSource& frames = *m_sPorts.frames;
  // With signalled records the audio record that ends a frame's audio step is not waited
  // for on its own: it normally comes before the next video frame, and is taken then,
  // so that the thread wakes once a frame rather than once a record.
  const bool signalled = frames.VideoQueued() && frames.AudioQueued();
  while (m_bStartMux) {
    int ts = 0;
    char nal = 0;
    const std::uint64_t seen = VideoSeen();
    const bool haveFrame = TakeVideo(&r.frameLen, &ts, &nal);
    if (r.audioPending) {
      // The last frame's audio step ends before anything else is written; with the next
      // frame in hand it waits for its record.
      r.audioPending = !AudioStep(r.prevVideoTs, haveFrame);
      // Closed meanwhile: the frame in hand is not written.
      if (!m_bStartMux) break;
      if (!r.audioPending && BrokenTransferReported()) break;
      if (!haveFrame) {
        if (r.audioPending) {
          WaitForVideo(seen);
        } else {
          AfterWork();
        }
        continue;
      }
    }
    if (!haveFrame) {
      if (HttpState() != 2) {
        WaitForVideo(seen);
        continue;
      }
      // The server stopped: the audio still queued is written up to the last video time.
      AudioStep(r.prevVideoTs, true);
    } else {
      r.videoTs = static_cast<std::uint32_t>(ts);
      r.nal = static_cast<std::uint8_t>(nal);

      if (AbsorbChannelChange()) {
        AfterWork();
        continue;
      }
      if (!r.started) {
        if (!IsKeyFrame()) {
          DropAudioUpTo(r.videoTs, false, false);
          AfterWork();
          continue;
        }
        r.started = true;
      }

      ++r.framesInSegment;
      r.keyFrameFlag = 0;
      if (IsKeyFrame()) {
        int channelId = 0, code = 0, source = 0;
        frames.GetVideoInfor(&channelId, &code, &source);
        m_sShared.m_nPalNtsc = code;
        if (code >= 0 && code <= 9) {
          m_sShared.m_eResolution = code;
          m_sShared.m_nPlayTSCount = 1;
        }
        r.keyFrameFlag = 1;
        if (Is25FpsCode(code)) {
          r.segmentLength = r.finished <= 3 || r.fastZap ? 25 : 50;
          m_sShared.m_eSourceSystem = 0;
          r.videoStep = 3600;
        } else {
          m_sShared.m_eSourceSystem = 1;
          r.segmentLength = r.fastZap ? 30 : 60;
        }
      }
      r.videoGap = r.videoTs - r.prevVideoTs;
      ++m_sShared.m_nBufferPercent;

      if (r.channelBegun && IsKeyFrame()) {
        // A new channel's first key frame begins its own segment, once the first segment
        // of the run has been finished.
        r.channelBegun = false;
        if (r.finished > 0 && !EndSegment(true)) break;
      } else if (SegmentEndsHere() && !EndSegment()) {
        break;
      }
      WriteVideoFrame();
      r.audioPending = !AudioStep(r.videoTs, !signalled);
    }

    if (BrokenTransferReported()) break;
    if (haveFrame) {
      AfterWork();
      r.prevVideoTs = r.videoTs;
    } else {
      WaitForVideo(seen);
    }
  }
}

void CQD_Net_Segmenter::End() {
  if (m_pRun && m_pRun->listMade) m_sPorts.playlist->FreeSegmentList();
  if (m_pRun && m_pRun->storeBegun) m_sPorts.playlist->EndSegments();
  Platform::Log("--------TSMuxer Thread exit");
}
