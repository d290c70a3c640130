#pragma once
// The AV connection to the box: a receive thread ("AVThread") reads the box's stream,
// cuts it into frames, queues video and audio records for the segmenter, measures the
// incoming bandwidth, and reports a broken or silent stream as a code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "Net/CQD_Net_FrameSource.h"
#include "Net/CQD_Net_RingBuffer.h"
#include "Platform/EventCount.h"
#include "Platform/WakeEvent.h"

class CQD_Net_AVLive : public CQD_Net_FrameSource {
 public:
  // Sizes and waits of the receiver; tests shorten the waits.
  struct Settings {
    std::uint32_t rawBufferSize = 0x300000;    // the raw stream, byte mode
    std::uint32_t videoBufferSize = 0x200000;  // video records
    std::uint32_t audioBufferSize = 0x80000;   // audio records
    int recvWaitMs = 1000;                     // readiness wait of one pass
    int windowMs = 3000;                       // bandwidth window
    int emptyWindowsForNoData = 10;            // silent windows before NET_AV_NO_DATA (30 s)
    int queueRetryMs = 10;                     // wait for room in a full record queue
    int passSleepMs = 1;                       // pause after a pass that filled its receive buffer
    // The code reports (default: to the main thread as "NetMessageHandle").
    std::function<void(int code)> report;
  };

  CQD_Net_AVLive();
  explicit CQD_Net_AVLive(Settings settings);
  // Stops and joins a receive thread still running. The socket belongs to the caller.
  ~CQD_Net_AVLive() override;
  CQD_Net_AVLive(const CQD_Net_AVLive&) = delete;
  CQD_Net_AVLive& operator=(const CQD_Net_AVLive&) = delete;

  // Takes the connected AV socket (not its ownership), makes the three buffers and
  // starts the receive thread. True.
  bool NetAVLivePlay(int& sock);
  // Stops the receive thread (its wait is woken) and frees the buffers. 0.
  int CloseAVThread();
  // Drops every queued audio record, then every video record.
  void ClearBuffer();

  bool GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) override;
  bool GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) override;
  bool GetVideoInfor(int* channelId, int* palNtsc, int* source) override;
  Platform::EventCount* VideoQueued() override { return &m_hVideoQueued; }
  Platform::EventCount* AudioQueued() override { return &m_hAudioQueued; }
  // Kilobits per second of the last full window.
  int GetBandWidth() const { return m_nBandWidth; }

  // Hands a code to its report (the main thread, by default).
  void sndCMDMsg(int code);

 private:
  void RecvLoop();
  // Takes every whole frame out of the raw stream into its queue. A code when the
  // stream can no longer be followed (0 for none).
  int DrainFrames();
  // Queues a record, waiting for room while the thread runs. False if it stopped.
  bool QueueRecord(CQD_Net_RingBuffer& queue, std::span<const std::uint8_t> record, const char* fullLine,
                   Platform::EventCount& queued);
  void Release();
  // Sleeps ms milliseconds, or less when the close signals.
  void WaitForWake(int ms);

  Settings m_sSettings;
  std::atomic<bool> m_bRecvRun{false};
  int m_nAVSock = -1;
  std::unique_ptr<CQD_Net_RingBuffer> m_pAVRB;
  std::unique_ptr<CQD_Net_RingBuffer> m_pVideoRB;
  std::unique_ptr<CQD_Net_RingBuffer> m_pAudioRB;
  std::atomic<int> m_nBandWidth{0};
  int m_nWindowFrames = 0;  // frames taken in the current bandwidth window (receive thread)
  std::atomic<int> m_nPalNtsc{5};
  std::atomic<int> m_nSource{2};
  std::atomic<int> m_nChannelId{18};
  std::vector<std::uint8_t> m_pFrameBuffer;  // one frame at a time, receive thread only
  Platform::WakeEvent m_hWake;               // cuts the receive wait short when closing
  Platform::EventCount m_hVideoQueued;       // a video record was queued
  Platform::EventCount m_hAudioQueued;       // an audio record was queued
  std::thread m_hAVThread;                   // last: it uses everything above
};
