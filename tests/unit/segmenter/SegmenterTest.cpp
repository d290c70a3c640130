// The live segmenter driven by a scripted stream, with a recording writer, a fake HTTP
// server port and virtual time: where it starts, how long its segments are, its clocks,
// what it announces, how it drops audio and absorbs a channel change, what it reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Net/NetCodes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/unit/segmenter/SegmenterScript.h"

namespace {

using segtest::Event;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Segmenter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.Made()); }

  // Runs the segmenter on this thread until the script runs out or the run ends itself;
  // true when it ended itself (frames left in the script).
  bool RunScript() { return RunOn(stream, stream.onExhausted); }
  bool RunOn(CQD_Net_FrameSource& source, std::function<void()>& onExhausted) {
    CQD_Net_Segmenter::Ports ports;
    ports.frames = &source;
    ports.playlist = &playlist;
    ports.ts = &ts;
    ports.report = [this](int code) {
      events.Add(segtest::MakeEvent(Event::Code, {}, static_cast<std::uint64_t>(code)));
      if (onCode) onCode(code);
    };
    CQD_Net_Segmenter segmenter(shared, ports, dir);
    bool exhausted = false;
    onExhausted = [&] {
      exhausted = true;
      segmenter.RequestStop();
    };
    segmenter.ArmRun();
    segmenter.Run();
    segmenter.CloseTSMuxerThread();
    return !exhausted;
  }

  // The video frames written, file by file (by the timestamps they carry).
  std::vector<std::vector<Event>> VideoByFile() {
    std::vector<std::vector<Event>> files;
    for (const auto& e : events.All()) {
      if (e.kind == Event::Open) files.emplace_back();
      if (e.kind == Event::Video) files.back().push_back(e);
    }
    return files;
  }
  std::vector<std::uint32_t> AudioStamps() {
    std::vector<std::uint32_t> out;
    for (const auto& e : events.Of(Event::Audio)) out.push_back(e.stamp);
    return out;
  }
  // Every call as text, without the time it came at.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const auto& e : events.All()) {
      out.push_back(std::to_string(e.kind) + " " + e.name + " " + std::to_string(e.value) + " " +
                    std::to_string(e.stamp) + " " + std::to_string(e.isIdr) + " " + std::to_string(e.len) +
                    (e.validWriter ? "" : " invalid"));
    }
    return out;
  }
  std::vector<int> Codes() {
    std::vector<int> out;
    for (const auto& e : events.Of(Event::Code)) out.push_back(static_cast<int>(e.value));
    return out;
  }

  segtest::VirtualTime time;
  testsupport::LogCapture logs;
  CQD_Net_Segmenter::Shared shared;
  segtest::EventLog events;
  segtest::ScriptedStream stream;
  segtest::RecordingTs ts{events};
  segtest::FakePlaylist playlist{events};
  std::function<void(int)> onCode;
  testsupport::TempDir tmp{"zarnex-seg", ::testing::TempDir()};
  std::string dir = tmp.Path();
};

TEST_F(Segmenter, StartsOnTheFirstKeyFrameAndDropsTheAudioBeforeIt) {
  for (std::uint32_t t : {10000u, 10040u, 10080u}) stream.video.push_back(segtest::Frame(t, false));
  stream.AddVideo(10120, 10, 25, 1);
  stream.AddAudio(10000, 10600);
  RunScript();

  auto all = events.All();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0].kind, Event::Open);
  EXPECT_EQ(all[0].name, "lumivexa10000.ts");
  EXPECT_EQ(all[1].kind, Event::Tables);
  EXPECT_EQ(all[2].kind, Event::Pcr);
  EXPECT_EQ(all[2].value, 55000u);
  EXPECT_EQ(ts.lastPids, (std::vector<std::uint32_t>{0x1011, 0x1100}));
  EXPECT_EQ(ts.lastTypes, (std::vector<std::uint8_t>{0x1B, 0x0F}));

  auto video = events.Of(Event::Video);
  ASSERT_EQ(video.size(), 10u);
  EXPECT_EQ(video[0].stamp, 10120u);
  EXPECT_EQ(video[0].isIdr, 1);
  EXPECT_EQ(video[0].value, 57000u + 3600u);
  EXPECT_EQ(video[1].isIdr, 0);
  // Each dropped frame took its audio with it, up to and including the first frame at
  // or after it: 10000; 10032 and 10064; 10096. Writing begins at 10128.
  auto audio = AudioStamps();
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio[0], 10128u);
  auto audioEvents = events.Of(Event::Audio);
  for (std::size_t k = 0; k < audioEvents.size(); ++k) EXPECT_EQ(audioEvents[k].value, 57120u + 2880u * (k + 1)) << k;
  EXPECT_EQ(shared.m_nBufferPercent, 10);
  EXPECT_TRUE(ts.pidsOk);
  EXPECT_TRUE(ts.pcrPidOk);
}

TEST_F(Segmenter, WritesBothPlaylistsBeforeResettingTheNumbering) {
  shared.m_nHttpPort = 41234;
  stream.AddVideo(10000, 3, 25, 1);
  stream.AddAudio(10000, 10200);
  RunScript();
  EXPECT_EQ(ReadText(dir + "/index.m3u8"),
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10000\n#EXTINF:2,\n"
            "http://127.0.0.1:41234/lumivexa10000.ts\n");
  EXPECT_EQ(ReadText(dir + "/index2.m3u8"),
            "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\nhttp://127.0.0.1:41234/index.m3u8\n");
  auto durations = events.Of(Event::SetDuration);
  ASSERT_EQ(durations.size(), 1u);
  EXPECT_EQ(durations[0].value, 2u);
  EXPECT_EQ(events.Of(Event::ListMade).size(), 1u);
  EXPECT_EQ(events.Of(Event::ListFreed).size(), 1u);
  EXPECT_TRUE(logs.Contains("--------TSMuxer Thread exit"));
}

TEST_F(Segmenter, SegmentLengthsAndVideoClockOfBothSystems) {
  struct Case {
    const char* name;
    int formatCode;
    int gop;
    std::vector<std::size_t> framesPerFile;  // the files finished
    std::int64_t step;
    std::size_t stepFiles;  // files written with that step (later ones follow the audio clock)
  } cases[] = {
      // The frame that reaches the length opens the next file: 24 frames in the first.
      {"25 fps", 1, 25, {24, 25, 25, 25, 50, 50}, 3600, 6},
      {"30 fps", 6, 30, {59, 60, 60, 60, 60, 60}, 3001, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.Clear();
    shared.m_nPlayTSCount = 4;
    std::size_t total = 0;
    for (auto n : c.framesPerFile) total += n;
    stream.AddVideo(10000, static_cast<int>(total + 3), c.gop, c.formatCode);
    stream.AddAudio(10000, 10000 + segtest::ScriptedStream::FrameOffsetMs(static_cast<int>(total) + 10, c.formatCode));
    RunScript();

    auto files = VideoByFile();
    ASSERT_GE(files.size(), c.framesPerFile.size() + 1);
    std::uint64_t pts = 57000;
    for (std::size_t i = 0; i < c.framesPerFile.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(files[i].size(), c.framesPerFile[i]);
      if (i >= c.stepFiles) continue;
      for (const auto& v : files[i]) {
        pts += static_cast<std::uint64_t>(c.step);
        EXPECT_EQ(v.value, pts);
        EXPECT_TRUE(v.validWriter);
      }
    }
    EXPECT_EQ(shared.m_eSourceSystem, c.formatCode <= 4 ? 0 : 1);
    EXPECT_EQ(shared.m_eResolution, c.formatCode);
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, ThirtyFpsStepFollowsTheAudioClock) {
  // Every video frame is followed by at least one audio frame (2880 ticks): audio every
  // 20 ms runs the audio clock ahead at once; audio every 64 ms (one per video frame)
  // leaves it 121 ticks behind per frame, more than one audio frame (2880) by the first
  // segment end. Audio every 32 ms against 29.97 fps keeps the two within it at the first
  // end; by the second, 3001 has left video just over one audio frame behind: 3003.
  struct Case {
    std::uint32_t audioStepMs;
    std::size_t file;
    std::int64_t step;
  } cases[] = {{32, 1, 3001}, {32, 2, 3003}, {20, 1, 3003}, {64, 1, 3000}, {64, 2, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.audioStepMs << " ms, file " << c.file);
    events.Clear();
    stream.AddVideo(10000, 59 + 60 + 60 + 2, 30, 6);
    stream.AddAudio(10000, 10000 + 13000, c.audioStepMs);
    RunScript();
    auto files = VideoByFile();
    ASSERT_GT(files.size(), c.file);
    ASSERT_EQ(files[c.file].size(), 60u);
    EXPECT_EQ(files[0][1].value - files[0][0].value, 3001u);
    for (std::size_t i = 1; i < files[c.file].size(); ++i) {
      EXPECT_EQ(static_cast<std::int64_t>(files[c.file][i].value - files[c.file][i - 1].value), c.step) << i;
    }
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, EachClockReferenceComesBeforeTheMediaAfterIt) {
  // Audio every 32 ms against 29.97 fps lets video fall up to about an audio frame behind
  // the audio clock; audio every 20 ms runs the audio clock far ahead. A clock reference
  // later than the frames after it makes players wait for them: each one stays at least
  // 5000 ticks before the next video frame and the next audio frame, and never goes back.
  struct Case {
    std::uint32_t audioStepMs;
    int formatCode;
    int fps;
  } cases[] = {{32, 6, 30}, {20, 6, 30}, {64, 6, 30}, {32, 1, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.audioStepMs << " ms audio, " << c.fps << " fps");
    events.Clear();
    stream.AddVideo(10000, c.fps * 12, c.fps, c.formatCode);
    stream.AddAudio(10000, 10000 + 13000, c.audioStepMs);
    RunScript();
    const auto all = events.All();
    std::uint64_t last = 0;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].kind != Event::Pcr) continue;
      EXPECT_GE(all[i].value, last) << i;
      last = all[i].value;
      for (auto kind : {Event::Video, Event::Audio}) {
        auto next = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(i), all.end(),
                                 [kind](const auto& e) { return e.kind == kind; });
        if (next == all.end()) continue;
        EXPECT_GE(next->value, all[i].value + 5000) << "clock reference " << i;
        ++checked;
      }
    }
    EXPECT_GT(checked, 100u);
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, AnnouncesEachFinishedFileFromTheFourthOnAndPacesItself) {
  stream.AddVideo(10000, 24 + 25 * 3 + 50 * 3 + 2, 25, 1);
  stream.AddAudio(10000, 22000);
  const std::uint64_t startMs = time.NowMs();
  RunScript();

  auto nodes = events.Of(Event::Announce);
  ASSERT_GE(nodes.size(), 4u);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i].value, 4 + i);
    EXPECT_EQ(nodes[i].name, "lumivexa" + std::to_string(10003 + i) + ".ts");
    EXPECT_EQ(nodes[i].stamp, 0u);  // hold
    EXPECT_EQ(nodes[i].len, 2);     // duration
  }
  // A node is announced only once its file is closed: right after the next file opened.
  auto all = events.All();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind != Event::Announce) continue;
    SCOPED_TRACE(all[i].name);
    ASSERT_GE(i, 2u);
    EXPECT_EQ(all[i - 1].kind, Event::Tables);
    EXPECT_EQ(all[i - 2].kind, Event::Open);
    EXPECT_EQ(all[i - 2].name, "lumivexa" + std::to_string(10000 + all[i].value) + ".ts");
  }
  // The fourth segment end, with the whole stream already queued, waits out the first
  // 2 s; segment ends never come closer than that to the one before the last pause.
  auto opens = events.Of(Event::Open);
  ASSERT_GE(opens.size(), 6u);
  EXPECT_LT(opens[4].atMs - startMs, 2000u);  // file 10004 opens at the fourth end, then the pause
  EXPECT_GE(opens[5].atMs - startMs, 2000u);
}

TEST_F(Segmenter, AVideoGapAbove50DropsAudio) {
  struct Case {
    std::uint32_t gap;
    std::vector<std::uint32_t> written;
  } cases[] = {
      {50, {10000, 10010, 10020, 10030, 10040, 10050, 10060, 10070, 10080, 10090}},
      // Each audio frame taken in the hole drops the frame it took first, and the frames
      // whose time + 64 is still before the video frame's.
      {51, {10000, 10020, 10040, 10060, 10070, 10080, 10090, 10100}},
      {200, {10000, 10140, 10160, 10180, 10200, 10210, 10220, 10230, 10240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    events.Clear();
    logs.Clear();
    stream.video = {segtest::Frame(10000, true), segtest::Frame(10000 + c.gap, false),
                    segtest::Frame(10000 + c.gap + 40, false)};
    stream.AddAudio(10000, 10000 + c.gap + 40 + 100, 10);
    RunScript();
    auto written = AudioStamps();
    ASSERT_GE(written.size(), c.written.size());
    written.resize(c.written.size());
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(logs.Contains("*********************break audiopts"), c.gap > 50);
    EXPECT_EQ(logs.Contains("videoDelayTimes= " + std::to_string(c.gap)), c.gap > 50);
    auto audio = events.Of(Event::Audio);
    for (std::size_t k = 0; k < audio.size(); ++k) EXPECT_EQ(audio[k].value, 57120u + 2880u * (k + 1));
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, AChannelChangeResumesAtTheNthKeyFrame) {
  struct Case {
    float delay;
    std::uint32_t firstAfter;  // the first frame written after the change (frame index)
    bool flagStays;
  } cases[] = {
      {12.5f, 20, false},  // N = 2: key frames at 15 and 20 after the change at 12
      {10.0f, 15, false},  // N = 1
      {25.0f, 30, false},  // N = 4
      {9.5f, 12, true},    // below 10 s: nothing is dropped, the change stays pending
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    events.Clear();
    logs.Clear();
    stream.AddVideo(10000, 40, 5, 1);
    stream.video[12].onTake = [this, d = c.delay] {
      shared.mDelayTimes = d;
      shared.m_bChangeChannel = true;
    };
    stream.AddAudio(10000, 12000);
    RunScript();
    auto video = events.Of(Event::Video);
    ASSERT_GE(video.size(), 13u);
    EXPECT_EQ(video[11].stamp, 10000u + 11 * 40);
    EXPECT_EQ(video[12].stamp, 10000u + c.firstAfter * 40);
    EXPECT_EQ(video[12].isIdr, c.firstAfter % 5 == 0 ? 1 : 0);
    EXPECT_EQ(video[12].value, video[11].value + 3600);  // the clock runs on without the gap
    EXPECT_EQ(shared.m_bChangeChannel.load(), c.flagStays);
    if (!c.flagStays) {
      EXPECT_TRUE(logs.Contains("****************************** change chn lost idr = "));
      // The audio up to the resuming frame went with the dropped video: the first audio
      // written after it is later than it.
      auto all = events.All();
      auto resumed = std::find_if(all.begin(), all.end(), [&](const Event& e) {
        return e.kind == Event::Video && e.stamp == 10000u + c.firstAfter * 40;
      });
      auto audio = std::find_if(resumed, all.end(), [](const Event& e) { return e.kind == Event::Audio; });
      ASSERT_NE(audio, all.end());
      EXPECT_GT(audio->stamp, resumed->stamp);
    }
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, StartPlayIsReportedOnceARun) {
  struct Case {
    int formatCode;
    std::size_t opensAtReport;  // files opened when 0x2050 comes (finished + 1)
    int playTsCount;
  } cases[] = {{1, 2, 1}, {6, 2, 1}, {12, 5, 4}};  // 12: no known format, after four segments
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatCode);
    events.Clear();
    shared.m_nPlayTSCount = 4;
    shared.m_eMediaPlayerState = 3;
    std::size_t opensAtReport = 0;
    onCode = [&](int) { opensAtReport = events.Of(Event::Open).size(); };
    stream.AddVideo(10000, 60 * 7, 30, c.formatCode);
    stream.AddAudio(10000, 25000);
    RunScript();
    EXPECT_EQ(Codes(), std::vector<int>{NET_START_PLAY});
    EXPECT_EQ(opensAtReport, c.opensAtReport);
    EXPECT_EQ(shared.m_eMediaPlayerState, 0);
    EXPECT_EQ(shared.m_nPlayTSCount, c.playTsCount);
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, TheTenthSegmentEndDropsUntilTheThirdKeyFrameWhenThePlayerLags) {
  struct Case {
    int queued;  // segments waiting for the player at the tenth end
    bool drops;
  } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued << " queued");
    events.Clear();
    logs.Clear();
    playlist.queued = c.queued;
    stream.AddVideo(10000, 59 + 60 * 9 + 200, 30, 6);
    stream.AddAudio(10000, 40000);
    RunScript();
    auto files = VideoByFile();
    ASSERT_GE(files.size(), 11u);
    // The tenth end came at frame 599 (the last of file 10009 is 598).
    EXPECT_EQ(files[9].back().stamp, 10000 + segtest::ScriptedStream::FrameOffsetMs(598, 6));
    ASSERT_FALSE(files[10].empty());
    // Frames 599 to 659 go; 660 (a key frame) opens file 10010. A player at the live edge
    // gets the stream without a hole.
    const int next = c.drops ? 660 : 599;
    EXPECT_EQ(files[10].front().stamp, 10000 + segtest::ScriptedStream::FrameOffsetMs(next, 6));
    EXPECT_EQ(files[10].front().value, files[9].back().value + 3001);
    EXPECT_EQ(files[10].front().isIdr, c.drops ? 1 : 0);
    EXPECT_EQ(logs.Contains("nTsFileCount == 10 lost pack = 61 "), c.drops);  // 600 to 660 taken
    stream.video.clear();
    stream.audio.clear();
  }
}

// A player that comes late for a segment after the tenth end: the segment being written
// runs on by as many frames as the player was late (the frames written while the segment
// before it still waited), at most a quarter of its length (15 frames); nothing is lost,
// and a player that keeps pace gets segments of the usual length. Before the tenth end
// the lengths stay as they are.
TEST_F(Segmenter, ASegmentRunsOnByWhatThePlayerCameLateWithoutALoss) {
  constexpr int kNever = 1000;
  struct Case {
    int lateFrom;                            // frame index from which a segment waits for the player
    int takenAt;                             // frame index at which the player takes it
    std::vector<std::size_t> framesPerFile;  // files 10005 to 10012
  } cases[] = {
      {-1, 0, {60, 60, 60, 60, 60, 60, 60, 60}},        // at the live edge
      {660, 661, {60, 60, 60, 60, 60, 60, 61, 60}},     // one frame late
      {660, 667, {60, 60, 60, 60, 60, 60, 67, 60}},     // seven frames late
      {660, 675, {60, 60, 60, 60, 60, 60, 75, 60}},     // at the most the segment runs on
      {660, 700, {60, 60, 60, 60, 60, 60, 75, 60}},     // later still: the same
      {660, kNever, {60, 60, 60, 60, 60, 60, 75, 75}},  // the player stays behind
      {300, kNever, {60, 60, 60, 60, 60, 75, 75, 75}},  // behind before the tenth end too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "late from " << c.lateFrom << ", taken at " << c.takenAt);
    events.Clear();
    logs.Clear();
    playlist.queued = 0;
    // 10000 holds frames 0 to 58, 10010 599 to 658; 10011 begins with 659.
    stream.AddVideo(10000, 59 + 60 * 14 + 60, 30, 6);
    if (c.lateFrom >= 0) stream.video[static_cast<std::size_t>(c.lateFrom)].onTake = [this] { playlist.queued = 1; };
    if (c.takenAt < kNever) stream.video[static_cast<std::size_t>(c.takenAt)].onTake = [this] { playlist.queued = 0; };
    stream.AddAudio(10000, 50000);
    RunScript();
    auto files = VideoByFile();
    ASSERT_GE(files.size(), 14u);
    for (std::size_t i = 0; i < c.framesPerFile.size(); ++i) {
      SCOPED_TRACE(10005 + i);
      EXPECT_EQ(files[5 + i].size(), c.framesPerFile[i]);
    }
    // Every frame is written, in order; the tenth end dropped nothing.
    auto video = events.Of(Event::Video);
    ASSERT_EQ(video.size(), 59u + 60 * 14 + 60);
    for (std::size_t k = 0; k < video.size(); ++k) {
      ASSERT_EQ(video[k].stamp, 10000 + segtest::ScriptedStream::FrameOffsetMs(static_cast<int>(k), 6)) << k;
    }
    EXPECT_FALSE(logs.Contains("lost pack"));
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, ABrokenPlayerTransferEndsTheRunOnceItPlays) {
  // While playing: 0x2060 once, and the run ends with frames still queued.
  onCode = [this](int code) {
    if (code == NET_START_PLAY) playlist.state = 2;
  };
  stream.AddVideo(10000, 200, 25, 1);
  stream.AddAudio(10000, 20000);
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(Codes(), (std::vector<int>{NET_START_PLAY, NET_HTTPSERVER_STOPPED}));
  EXPECT_EQ(shared.m_eMediaPlayerState, 1);
  EXPECT_EQ(events.Of(Event::ListFreed).size(), 1u);
  EXPECT_FALSE(stream.video.empty());
  EXPECT_TRUE(logs.Contains("---------Send HttpServer Have been stop error Message to UI----\n"));

  // Before playing: nothing is reported and every frame is written.
  events.Clear();
  onCode = nullptr;
  stream.video.clear();
  stream.audio.clear();
  playlist.state = 2;
  shared.m_nPlayTSCount = 4;
  shared.m_eMediaPlayerState = 2;
  stream.AddVideo(10000, 20, 25, 12);
  stream.AddAudio(10000, 11000);
  EXPECT_FALSE(RunScript());
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(events.Of(Event::Video).size(), 20u);
}

TEST_F(Segmenter, RecordsThatComeOneByOneAreWrittenAsTheSameStreamQueuedAtOnce) {
  // As the AV receiver hands them over: each record signalled as it comes, the audio that
  // ends a frame's audio step before or after the next video frame.
  struct Case {
    const char* name;
    int formatCode;
    std::uint32_t audioLateMs;
    int holeAfter;  // a hole of three video frames after this one; 0: none
    bool breaks;    // the player's transfer breaks off once playing
    int audioEnd;   // the audio runs up to this video frame's time; the run then closes
  } cases[] = {
      {"25 fps", 1, 0, 0, false, 365},
      {"30 fps", 6, 0, 0, false, 365},
      {"30 fps, audio after the next frame", 6, 40, 0, false, 365},
      {"25 fps, audio late, a hole", 1, 45, 70, false, 365},
      {"30 fps, a hole", 6, 5, 100, false, 365},
      {"30 fps, broken transfer", 6, 0, 0, true, 365},
      {"unknown format", 12, 10, 0, false, 365},
      // Closed while a frame's last audio record is awaited: the frames that came
      // meanwhile are not written.
      {"closed, audio after the next frame", 6, 40, 0, false, 300},
      {"closed", 1, 0, 0, false, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    segtest::ScriptedStream script;
    script.AddVideo(10000, 60 * 6, 30, c.formatCode);
    if (c.holeAfter > 0)
      script.video.erase(script.video.begin() + c.holeAfter + 1, script.video.begin() + c.holeAfter + 4);
    script.AddAudio(10000, 10000 + segtest::ScriptedStream::FrameOffsetMs(c.audioEnd, c.formatCode));
    const auto run = [&](CQD_Net_FrameSource& source, std::function<void()>& onExhausted) {
      events.Clear();
      shared.m_nPlayTSCount = 4;
      shared.m_eMediaPlayerState = 3;
      playlist.state = 0;
      onCode = [&](int code) {
        if (c.breaks && code == NET_START_PLAY) playlist.state = 2;
      };
      RunOn(source, onExhausted);
      return Calls();
    };
    stream.video = script.video;
    stream.audio = script.audio;
    const auto queued = run(stream, stream.onExhausted);
    segtest::ArrivingStream arriving;
    arriving.ArriveLike(script, c.audioLateMs);
    const auto signalled = run(arriving, arriving.onExhausted);
    ASSERT_GT(queued.size(), 100u);
    if (c.breaks) {
      // Whether the audio record that came after the last frame is written before the
      // break is seen depends on when it comes; the frames are the same.
      EXPECT_EQ(Codes(), (std::vector<int>{NET_START_PLAY, NET_HTTPSERVER_STOPPED}));
      const auto video = [](const std::vector<std::string>& calls) {
        std::vector<std::string> out;
        for (const auto& l : calls) {
          if (l.starts_with(std::to_string(Event::Video) + " ")) out.push_back(l);
        }
        return out;
      };
      EXPECT_EQ(video(signalled), video(queued));
    } else {
      EXPECT_EQ(signalled, queued);
      EXPECT_EQ(Codes(), std::vector<int>{NET_START_PLAY});
    }
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, AStartThatCannotWriteEndsWithoutACode) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"no session directory", [this] { std::filesystem::remove_all(dir); }},
      {"first file", [this] { ts.failOpen = {"lumivexa10000.ts"}; }},
      {"first tables", [this] { ts.failTables = 1; }},
      {"no segment list", [this] { playlist.refuseList = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.Clear();
    ts.failOpen.clear();
    ts.failTables = 0;
    playlist.refuseList = false;
    std::filesystem::create_directories(dir);
    c.spoil();
    stream.AddVideo(10000, 30, 25, 1);
    stream.AddAudio(10000, 12000);
    EXPECT_TRUE(RunScript());
    EXPECT_TRUE(events.Of(Event::Video).empty());
    EXPECT_TRUE(events.Of(Event::ListMade).empty());
    EXPECT_TRUE(Codes().empty());
    stream.video.clear();
    stream.audio.clear();
  }
}

TEST_F(Segmenter, ALaterFileThatCannotBeOpenedLosesOnlyItsOwnFrames) {
  ts.failOpen = {"lumivexa10002.ts"};
  stream.AddVideo(10000, 24 + 25 * 3 + 2, 25, 1);
  stream.AddAudio(10000, 14000);
  RunScript();
  // The frames of file 10002 had no file to go to; the next segment end opens 10003.
  std::vector<std::string> opened;
  for (const auto& e : events.Of(Event::Open)) opened.push_back(e.name);
  EXPECT_EQ(opened,
            (std::vector<std::string>{"lumivexa10000.ts", "lumivexa10001.ts", "lumivexa10003.ts", "lumivexa10004.ts"}));
  int lost = 0;
  for (const auto& v : events.Of(Event::Video)) lost += !v.validWriter;
  EXPECT_EQ(lost, 25);
  // The files before and after were complete, and both were announced once closed.
  auto nodes = events.Of(Event::Announce);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, "lumivexa10003.ts");
  EXPECT_TRUE(logs.Contains("++++TSWriterInit Failed\n"));
}

}  // namespace

namespace {

// The numbering reset of a run: SetSegmentDuration (0) or StartNumbering (sequence).
struct Numbering {
  std::uint64_t sequence = 0;
  int seconds = 0;
  bool sendFirst = false;
  bool operator==(const Numbering&) const = default;
};

}  // namespace

TEST_F(Segmenter, TheStartSettingsDecideWhereAnnouncingBeginsAndHowLongSegmentsAre) {
  struct Case {
    int announceFrom;
    bool fastZap;
    int formatCode;
    Numbering numbering;  // sequence 0: SetSegmentDuration with the seconds
    int segmentFrames;    // frames of every file after the first
    std::uint64_t pacingMs;
    const char* firstNode;  // name of the first node announced (its number follows)
    std::uint64_t firstNumber;
  } cases[] = {
      {4, false, 6, {0, 2, true}, 60, 2000, "lumivexa10003.ts", 4},
      {1, true, 6, {10000, 1, false}, 30, 1000, "lumivexa10000.ts", 1},
      {1, true, 1, {10000, 1, false}, 25, 1000, "lumivexa10000.ts", 1},  // 25 fps: one second all along
      {2, false, 6, {10001, 2, true}, 60, 2000, "lumivexa10001.ts", 2},
      {0, false, 6, {10000, 2, false}, 60, 2000, "lumivexa10000.ts", 1},  // below 1 reads as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.announceFrom << " " << c.fastZap << " " << c.formatCode);
    events.Clear();
    shared.m_nAnnounceFrom = c.announceFrom;
    shared.m_bFastZap = c.fastZap;
    stream.AddVideo(10000, 60 * 8, 30, c.formatCode);
    stream.AddAudio(10000, 27000);
    RunScript();

    Numbering got;
    for (const auto& e : events.All()) {
      if (e.kind == Event::SetDuration) got = {0, static_cast<int>(e.value), true};
      if (e.kind == Event::Numbering) got = {e.value, e.len, e.stamp != 0};
    }
    EXPECT_EQ(got, c.numbering);
    EXPECT_NE(ReadText(dir + "/index.m3u8").find("#EXT-X-TARGETDURATION:" + std::to_string(c.numbering.seconds) + "\n"),
              std::string::npos);

    auto files = VideoByFile();
    ASSERT_GE(files.size(), 6u);
    for (std::size_t i = 1; i + 1 < files.size(); ++i) EXPECT_EQ(files[i].size(), std::size_t(c.segmentFrames)) << i;
    auto nodes = events.Of(Event::Announce);
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes[0].name, c.firstNode);
    EXPECT_EQ(nodes[0].value, c.firstNumber);
    for (const auto& n : nodes) EXPECT_EQ(n.len, c.numbering.seconds);
    // From the fourth segment end on, with the whole stream queued, the pacing holds the
    // ends to one a segment length (each end is paced from the one before, taken before
    // its own pause, so two ends span one pacing length).
    auto opens = events.Of(Event::Open);
    ASSERT_GE(opens.size(), 8u);
    for (std::size_t k = 6; k < opens.size(); ++k) {
      EXPECT_GE(opens[k].atMs - opens[k - 2].atMs, c.pacingMs) << k;
      EXPECT_LT(opens[k].atMs - opens[k - 2].atMs, c.pacingMs + 300) << k;
    }
    stream.video.clear();
    stream.audio.clear();
  }
  shared.m_nAnnounceFrom = 4;
  shared.m_bFastZap = false;
}

// A key frame every 10 frames; the channel id changes at frame 95. In fast zap, file
// 10003 ends early and the new channel's key frame 100 begins file 10004; the old
// channel's tail is never announced, the playlist skips to 10004 and the skipped files
// go. The window's confirmed change (at frame 90, with a lag that would drop four key
// frames) drops nothing. Without fast zap the segments run on by their length.
TEST_F(Segmenter, ANewChannelBeginsASegmentOfItsOwnInFastZap) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast);
    events.Clear();
    logs.Clear();
    shared.m_nAnnounceFrom = fast ? 1 : 4;
    shared.m_bFastZap = fast;
    stream.AddVideo(10000, 400, 10, 6);
    for (std::size_t i = 95; i < stream.video.size(); ++i) stream.video[i].channelId = 19;
    if (fast) {
      stream.video[90].onTake = [this] {
        shared.mDelayTimes = 25;
        shared.m_bChangeChannel = true;
      };
    }
    stream.AddAudio(10000, 24000);
    const std::string tail = dir + "/lumivexa10003.ts";
    { std::ofstream(tail) << "old channel"; }
    playlist.skipNames = {"lumivexa10003.ts"};
    RunScript();

    const std::uint32_t frame100 = 10000 + segtest::ScriptedStream::FrameOffsetMs(100, 6);
    auto files = VideoByFile();
    ASSERT_GE(files.size(), 6u);
    auto skips = events.Of(Event::Skip);
    std::vector<std::string> announced;
    for (const auto& e : events.Of(Event::Announce)) announced.push_back(e.name);
    if (fast) {
      ASSERT_EQ(files[3].size(), 11u);  // frames 89 to 99
      ASSERT_FALSE(files[4].empty());
      EXPECT_EQ(files[4][0].stamp, frame100);
      EXPECT_EQ(files[4][0].isIdr, 1);
      EXPECT_EQ(files[4].size(), 30u);
      ASSERT_EQ(skips.size(), 1u);
      EXPECT_EQ(skips[0].value, 10004u);
      ASSERT_GE(announced.size(), 5u);
      announced.resize(5);
      EXPECT_EQ(announced, (std::vector<std::string>{"lumivexa10000.ts", "lumivexa10001.ts", "lumivexa10002.ts",
                                                     "lumivexa10004.ts", "lumivexa10005.ts"}));
      EXPECT_FALSE(std::filesystem::exists(tail));
      EXPECT_TRUE(logs.Contains("-------new channel from segment 10004, 1 skipped\n"));
      // The early end is not paced: the new channel's first frame follows at once.
      auto all = events.All();
      auto open = std::find_if(all.begin(), all.end(),
                               [](const Event& e) { return e.kind == Event::Open && e.name == "lumivexa10004.ts"; });
      auto first = std::find_if(open, all.end(), [](const Event& e) { return e.kind == Event::Video; });
      ASSERT_NE(first, all.end());
      EXPECT_LT(first->atMs - open->atMs, 100u);
    } else {
      EXPECT_TRUE(skips.empty());
      for (std::size_t i = 1; i + 1 < files.size(); ++i) EXPECT_EQ(files[i].size(), 60u) << i;
      EXPECT_TRUE(std::filesystem::exists(tail));
    }
    stream.video.clear();
    stream.audio.clear();
  }
  shared.m_nAnnounceFrom = 4;
  shared.m_bFastZap = false;
  playlist.skipNames.clear();
}
