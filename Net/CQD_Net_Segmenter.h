#pragma once
// The live segmenter ("TsMuxerThread"): turns the AV receiver's frames into transport
// stream segment files "lumivexa%d.ts" of about two seconds in the session directory,
// writes the playlists "index.m3u8" and "index2.m3u8", announces every finished segment
// to the HTTP server's segment list, keeps a continuous 90 kHz clock for both streams,
// absorbs a channel change, paces itself to real time, and reports when playback can
// start (NET_START_PLAY) or when the player's connection broke (NET_HTTPSERVER_STOPPED).
//
// Everything it reaches goes through a port, so that a test can drive it with a scripted
// stream, a recording writer and a fake server, and without real time (CQD_Net_Pause's
// hook with Platform's replaceable clock).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Net/CQD_Net_FrameSource.h"
#include "Net/NetSleep.h"

struct TS_writer;

// What the segmenter needs of the transport stream writer: TsMuxerInterface's methods.
class CQD_Net_TsOutput {
 public:
  virtual ~CQD_Net_TsOutput() = default;
  virtual int TSWriterInit(TS_writer** out, const char* fileName) = 0;
  virtual int TSWriterUninit(TS_writer* tsWriter) = 0;
  virtual int WriteTSProgramData(TS_writer* tsWriter, std::uint32_t streamId, std::uint32_t programNumber,
                                 std::uint32_t pmtPid, std::uint32_t pcrPid, int numProgs,
                                 std::span<const std::uint32_t> progPids, std::span<const std::uint8_t> progType,
                                 int streamType) = 0;
  virtual int WriteTSPacketWithPcr(TS_writer* tsWriter, std::uint32_t pid, std::uint8_t streamId, int gotPcr,
                                   std::uint64_t pcrBase, std::uint32_t pcrExtn) = 0;
  virtual int WriteTSPacketWithAAC(const std::uint8_t* data, int len, TS_writer* tsWriter, std::uint32_t audioPid,
                                   std::uint64_t pts) = 0;
  virtual int WriteTSPacketWithH264(const std::uint8_t* data, int len, int isIdr, TS_writer* tsWriter,
                                    std::uint32_t videoPid, std::uint64_t pts) = 0;
};

// The TS writer itself (TsMuxerInterface).
std::unique_ptr<CQD_Net_TsOutput> MakeTsMuxerOutput();

// What the segmenter needs of the HTTP server's facade: the segment list, the playlist
// numbering and the server state. Each method is one of the facade's sequences.
class CQD_Net_PlaylistPort {
 public:
  virtual ~CQD_Net_PlaylistPort() = default;
  // CreateList:, then SetListHead: with it. False when the list cannot be made.
  virtual bool CreateSegmentList() = 0;
  // LockList, GetListHead, ListInsert:NewNode:Key: of a new node keyed by its number,
  // SetListHead: with the returned head, UnLockList.
  virtual void AnnounceSegment(int number, int hold, int duration, const char* name) = 0;
  // Under the list lock reads the head; then FreeList: and SetListHead: with none.
  virtual void FreeSegmentList() = 0;
  // Restarts the announcement numbering at 10003 and arms first-time sending.
  virtual void SetSegmentDuration(int seconds) = 0;
  // HttpServerState: 0 normal, 1 a playlist request waits, 2 a transfer broke off.
  virtual int GetHttpServerState() = 0;
  // Segments announced and not yet handed to the player (the list without its
  // sentinel), read under the list lock; 0 while no player follows the one-entry
  // playlist.
  virtual int QueuedSegments() = 0;
  // The numbering reset with the first sequence and whether the first request gets the
  // segmenter's own playlist file.
  virtual void StartNumbering(int seconds, int sequence, bool sendFirst) = 0;
  // Moves the announcement on to the file numbered sequence when it is not there yet:
  // the segments in between are never announced (their nodes leave the list) and their
  // names go to skipped. The number skipped.
  virtual int SkipToSequence(int sequence, std::vector<std::string>* skipped) = 0;

  // The owner of the segment files (the store), told of each file of the run. Without
  // one the files are the segmenter's: skipped ones are removed at once.
  // A run begins writing into dir.
  virtual void BeginSegments(const std::string& /*dir*/) {}
  virtual void EndSegments() {}
  virtual void SegmentOpened(int /*number*/) {}
  // durationMs of stream time; entryWanted: it is announced to the one-entry playlist;
  // discontinuity: a new channel cut in before it.
  virtual void SegmentFinished(int /*number*/, int /*durationMs*/, bool /*entryWanted*/, bool /*discontinuity*/) {}
  // Segments the one-entry playlist will never hand out (their names, files in dir).
  virtual void SegmentsSkipped(const std::vector<std::string>& names, const std::string& dir);
};

class CQD_Net_Segmenter {
 public:
  // The session manager's fields that the segmenter publishes or reads; they outlive a
  // run (the manager owns them).
  struct Shared {
    std::atomic<int> m_eMediaPlayerState{3};  // 0 playing, 1 server stopped, 2 logged out, 3 never played
    std::atomic<int> mCurrentTsId{0};         // number of the segment file last opened
    std::atomic<int> m_nBufferPercent{0};     // video frames written since the run started
    std::atomic<int> m_nPalNtsc{5};           // format code of the last key frame
    std::atomic<int> m_eSourceSystem{1};      // 0: 25 frames a second, 1: 30
    std::atomic<int> m_eResolution{6};        // format code 0..9 once known
    std::atomic<int> m_nPlayTSCount{4};       // finished segments after which playback starts
    std::atomic<bool> m_bChangeChannel{false};
    std::atomic<float> mDelayTimes{0};          // player lag (s) given with a channel change
    std::atomic<double> m_dCurrentDuration{0};  // duration written, in milliseconds
    std::atomic<std::uint16_t> m_nHttpPort{8080};
    // Read when a run starts. Segments are announced from the m_nAnnounceFrom-th finished
    // one on (1 to 4): with 4 the player's first playlist names file 10000 and the next
    // ones 10003, 10004, ...; with 1 every file in turn, from 10000.
    std::atomic<int> m_nAnnounceFrom{4};
    // The viewer's fast zap: segments of one second, and a new channel (its id in the
    // video records changed) begins a segment of its own at its first key frame, while
    // what is left of the old channel is never announced.
    std::atomic<bool> m_bFastZap{false};
  };

  struct Ports {
    CQD_Net_FrameSource* frames = nullptr;
    CQD_Net_PlaylistPort* playlist = nullptr;
    CQD_Net_TsOutput* ts = nullptr;        // none: the TS writer
    std::function<void(int code)> report;  // none: to the main thread as "NetMessageHandle"
  };

  // dir: the session directory of the segment files and playlists.
  CQD_Net_Segmenter(Shared& shared, Ports ports, std::string dir);
  // Closes a run still going.
  ~CQD_Net_Segmenter();
  CQD_Net_Segmenter(const CQD_Net_Segmenter&) = delete;
  CQD_Net_Segmenter& operator=(const CQD_Net_Segmenter&) = delete;

  // Sets the run flag and starts "TsMuxerThread" on Run(). True.
  bool CreateTsMuxerThread();
  // Clears the run flag, wakes the thread's pauses and waits for its end; then closes the
  // last segment file. Safe to repeat.
  void CloseTSMuxerThread();
  // Waits until the run has written its playlists and reset the announcement numbering,
  // or has ended without (a file could not be made), or was closed.
  void WaitStarted();
  // For a run on the caller's own thread (tests): sets the run flag.
  void ArmRun();
  // Clears the run flag from any thread (the frame source of a test may call it).
  void RequestStop();
  // The thread body: the start steps, the main loop while the run flag is set, the end.
  void Run();
  bool IsRunning() const { return m_bStartMux; }

  // The file name of a segment number ("lumivexa10000.ts").
  static std::string SegmentName(int number);
  // The two playlists as the segmenter writes them, with the HTTP port.
  static bool WriteIndexFile(std::FILE* file, int sequence, int duration, int port);
  static bool WriteIndexFile2(std::FILE* file, const std::uint32_t* bandWidth, const char* url);

  static constexpr int kFirstFileNumber = 10000;

 private:
  // Opens segment file n (closing the current one); its name, or "" when it cannot be opened.
  std::string SegMentNewTs(int n);
  int Build_PAT_PMT(int unused);
  bool Start();
  void MainLoop();
  // Drops video frames until the n-th key frame (channel change, tenth segment).
  bool IsKeyFrame() const;
  // The audio step after a video frame with timestamp videoTs. Without wait it stops
  // when the next audio record is not queued yet (false: the step is still to finish);
  // true when it is over.
  bool AudioStep(std::int64_t videoTs, bool wait);
  // The player's transfer broke off while playing: reported once; true when the run ends.
  bool BrokenTransferReported();
  // Drops audio until a frame at or after videoTs (dropped too); pauses between frames
  // when pauseBetween, and when none is queued unless retryAtOnce. Frames dropped.
  int DropAudioUpTo(std::int64_t videoTs, bool pauseBetween, bool retryAtOnce);
  // Segment end; false when the run was stopped meanwhile. newChannel: the segment ends
  // early because a new channel begins with the frame in hand; it and any segment not yet
  // handed to the player are skipped and their files removed.
  bool EndSegment(bool newChannel = false);
  // Step 7 of the main loop: the frame in hand ends the segment (its length reached, or
  // passed by the frames it runs on for a player that came late).
  bool SegmentEndsHere();
  void SkipToNewChannel();
  // The tenth-segment drop, when the player lags: takes frames until the third key
  // frame, left in the frame buffer. False when the run was stopped meanwhile.
  bool DropUntilThirdKeyFrame();
  // Step 3 of the main loop. True when the frame is dropped.
  bool AbsorbChannelChange();
  void WriteVideoFrame();
  void End();
  void Pause(int ms) { m_hPause.Sleep(ms); }
  // The count of queued records to hand to WaitForRecord after finding none (0 when the
  // source cannot tell).
  std::uint64_t VideoSeen() const;
  std::uint64_t AudioSeen() const;
  // No record was queued: waits for the next one (or a close, or kRecheckMs so that the
  // server's state is looked at again) when the source signals its records, else pauses
  // 1 ms as a poll.
  void WaitForVideo(std::uint64_t seen);
  void WaitForAudio(std::uint64_t seen);
  // The 1 ms pause after handling a record: a poll pauses at once; with signalled
  // records it is taken only when the next record is already there (HoldPace), so that
  // records are still handled at most one a millisecond.
  void AfterWork();
  void HoldPace();
  bool TakeVideo(std::uint32_t* len, int* ts, char* nal);
  bool TakeAudio(std::uint8_t* dst, std::uint32_t* len, int* ts);
  void Report(int code);
  int HttpState() { return m_sPorts.playlist ? m_sPorts.playlist->GetHttpServerState() : 0; }

  Shared& m_sShared;
  Ports m_sPorts;
  std::string m_strDir;
  std::unique_ptr<CQD_Net_TsOutput> m_pOwnOutput;  // the TS writer when no port is given
  CQD_Net_TsOutput* m_pTsMuxerInterface = nullptr;
  TS_writer* m_TS_writer_p = nullptr;
  std::atomic<bool> m_bStartMux{false};
  CQD_Net_Pause m_hPause;           // every pause of the run; a close wakes it
  std::uint64_t m_nWorkDoneUs = 0;  // when the last record was handled (0: paced already)

  std::mutex m_hStartLock;
  std::condition_variable m_hStartCond;
  bool m_bStartDone = false;

  // One run's state (segmenter thread only).
  struct RunState;
  std::unique_ptr<RunState> m_pRun;

  std::thread m_hTsMuxerThread;  // last: it uses everything above
};
