#include "Net/CQD_Net_AVLive.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Net/AvFrame.h"
#include "Net/NetCodes.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"

namespace {
constexpr std::size_t kRecvSize = 8192;
constexpr int kSocketBufferSize = 0x20000;

std::uint32_t U32LE(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
}  // namespace

CQD_Net_AVLive::CQD_Net_AVLive() : CQD_Net_AVLive(Settings{}) {}

CQD_Net_AVLive::CQD_Net_AVLive(Settings settings) : m_sSettings(std::move(settings)) {
  Platform::Log("+++CQD_Net_AVLive init");
}

CQD_Net_AVLive::~CQD_Net_AVLive() {
  if (m_hAVThread.joinable()) {
    m_bRecvRun = false;
    m_hWake.Signal();
    m_hAVThread.join();
  }
  Platform::Log("+++CQD_Net_AVLive dealloc");
}

bool CQD_Net_AVLive::NetAVLivePlay(int& sock) {
  m_nAVSock = sock;
  m_pAVRB = std::make_unique<CQD_Net_RingBuffer>();
  m_pVideoRB = std::make_unique<CQD_Net_RingBuffer>();
  m_pAudioRB = std::make_unique<CQD_Net_RingBuffer>();
  m_pAVRB->RB_Init(m_sSettings.rawBufferSize);
  m_pVideoRB->RB_Init(m_sSettings.videoBufferSize);
  m_pAudioRB->RB_Init(m_sSettings.audioBufferSize);
  m_pFrameBuffer.assign(av::kMaxFrameSize, 0);
  // Set before the thread starts, so that a close right after this always joins it.
  m_bRecvRun = true;
  m_hAVThread = Platform::StartNamedThread("AVThread", [this] { RecvLoop(); });
  return true;
}

int CQD_Net_AVLive::CloseAVThread() {
  Platform::Log("----CloseAVThread before--\n");
  if (m_bRecvRun) {
    m_bRecvRun = false;
    m_hWake.Signal();
    if (m_hAVThread.joinable()) m_hAVThread.join();
    Release();
  } else if (m_hAVThread.joinable()) {
    m_hAVThread.join();
  }
  Platform::Log("----CloseAVThread after--\n");
  return 0;
}

void CQD_Net_AVLive::WaitForWake(int ms) {
  pollfd wake{m_hWake.Fd(), POLLIN, 0};
  poll(&wake, 1, ms < 0 ? 0 : ms);
}

void CQD_Net_AVLive::Release() {
  // The buffers stay as objects without storage: a late reader finds nothing to take.
  for (auto* rb : {m_pAVRB.get(), m_pVideoRB.get(), m_pAudioRB.get()}) {
    if (rb) rb->RB_Destroy();
  }
}

void CQD_Net_AVLive::ClearBuffer() {
  if (m_pAudioRB) m_pAudioRB->RB_Clear();
  if (m_pVideoRB) m_pVideoRB->RB_Clear();
}

bool CQD_Net_AVLive::GetVideoFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp, char* naluType) {
  if (!m_pVideoRB || !m_bRecvRun || !dst || !frameLen || !timeStamp || !naluType) return false;
  std::uint32_t len = 0;
  if (!m_pVideoRB->RB_Read_X2(dst, kFrameBufferSize, &len)) return false;
  // Records shorter than their fixed fields are never queued.
  if (len < av::kMinVideoFrame - av::kVideoRecordStart) return false;
  *frameLen = len;
  *timeStamp = static_cast<int>(U32LE(dst + av::kVideoTimestamp));
  *naluType = static_cast<char>(dst[av::kVideoNalHeader]);
  return true;
}

bool CQD_Net_AVLive::GetAudioFrame(std::uint8_t* dst, std::uint32_t* frameLen, int* timeStamp) {
  if (!m_pAudioRB || !m_bRecvRun || !dst || !frameLen || !timeStamp) return false;
  std::uint32_t len = 0;
  if (!m_pAudioRB->RB_Read_X2(dst, kFrameBufferSize, &len)) return false;
  if (len < av::kMinAudioFrame - av::kAudioRecordStart) return false;
  *frameLen = len;
  *timeStamp = static_cast<int>(U32LE(dst + av::kAudioTimestamp));
  return true;
}

bool CQD_Net_AVLive::GetVideoInfor(int* channelId, int* palNtsc, int* source) {
  if (channelId) *channelId = m_nChannelId;
  if (palNtsc) *palNtsc = m_nPalNtsc;
  if (source) *source = m_nSource;
  return true;
}

void CQD_Net_AVLive::sndCMDMsg(int code) {
  if (m_sSettings.report) {
    m_sSettings.report(code);
  } else {
    PostNetMessage(code);
  }
}

bool CQD_Net_AVLive::QueueRecord(CQD_Net_RingBuffer& queue, std::span<const std::uint8_t> record, const char* fullLine,
                                 Platform::EventCount& queued) {
  while (!queue.RB_Write_X2(record.data(), static_cast<std::uint32_t>(record.size()))) {
    // The segmenter makes room; meanwhile the box is slowed down through TCP.
    Platform::Log("%s", fullLine);
    WaitForWake(m_sSettings.queueRetryMs);
    if (!m_bRecvRun) return false;
  }
  queued.Notify();
  return true;
}

int CQD_Net_AVLive::DrainFrames() {
  while (m_bRecvRun) {
    av::TakenFrame frame = av::TakeFrame(*m_pAVRB, m_pFrameBuffer);
    switch (frame.status) {
      case av::FrameStatus::NeedMore:
        return 0;
      case av::FrameStatus::Oversize:
        Platform::Log("------Read AV data from AVRingBuffer len = %d error,so Send Message to UI to reLogin\n",
                      static_cast<int>(frame.head.FrameSize()));
        return NET_AV_DATA_ERROR;
      case av::FrameStatus::TooShort:
        // An empty record would be refused by the queue for ever: such a frame goes.
        Platform::Log("------AV frame type 0x%x of %d bytes is too short for its fields, dropped\n",
                      static_cast<unsigned>(frame.head.type), static_cast<int>(frame.head.FrameSize()));
        break;
      case av::FrameStatus::Video:
        m_nChannelId = frame.channelId;
        m_nPalNtsc = frame.formatCode;
        m_nSource = frame.source;
        ++m_nWindowFrames;
        if (!QueueRecord(*m_pVideoRB, frame.record, "-------Can't write Video RingBuffer any more---\n",
                         m_hVideoQueued))
          return 0;
        break;
      case av::FrameStatus::Audio:
        ++m_nWindowFrames;
        if (!QueueRecord(*m_pAudioRB, frame.record, "-------Can't write Audio RingBuffer any more---\n",
                         m_hAudioQueued))
          return 0;
        break;
      case av::FrameStatus::Other:
        break;
    }
  }
  return 0;
}

void CQD_Net_AVLive::RecvLoop() {
  setsockopt(m_nAVSock, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
  std::uint64_t windowStart = Platform::MonotonicMs();
  std::uint64_t windowBytes = 0;
  int emptyWindows = 0;
  bool streamBegun = false;  // a byte has come
  bool peerClosed = false;   // closed before the first byte: only the silent-stream wait is left
  std::uint8_t buffer[kRecvSize];

  while (m_bRecvRun) {
    int code = 0;
    bool filled = false;  // this pass read a whole buffer: more is waiting
    pollfd fds[2] = {{m_hWake.Fd(), POLLIN, 0}, {peerClosed ? -1 : m_nAVSock, POLLIN, 0}};
    int ready = poll(fds, 2, m_sSettings.recvWaitMs);
    if (!m_bRecvRun) break;  // woken by the close

    if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      ssize_t len;
      do {
        len = recv(m_nAVSock, buffer, sizeof buffer, 0);
      } while (len < 0 && errno == EINTR);
      if (len <= 0) {
        Platform::Log("Recv AV Data len = %d <= 0 || len > 8k ,so send message to ui\n", static_cast<int>(len));
        if (streamBegun) {
          // The box closed the AV connection (or it broke) while streaming: no frame
          // will ever come, so the interface is told at once rather than after the
          // silent-stream wait.
          sndCMDMsg(NET_AV_NO_DATA);
          break;
        }
        // Closed before the stream began: the box refusing the login closes both
        // connections, and its answer on the command channel is what the interface
        // must hear. Should the session go on, the silent-stream wait reports it.
        peerClosed = true;
        continue;
      }
      streamBegun = true;
      filled = static_cast<std::size_t>(len) == sizeof buffer;
      if (m_pAVRB->RB_Write_X(buffer, static_cast<std::uint32_t>(len))) {
        windowBytes += static_cast<std::uint64_t>(len);
      } else {
        Platform::Log("---AV RingBuffer is full can't write any more");
      }
    }

    code = DrainFrames();

    const std::uint64_t now = Platform::MonotonicMs();
    if (now - windowStart >= static_cast<std::uint64_t>(m_sSettings.windowMs)) {
      m_nBandWidth = av::WindowBandwidth(windowBytes);
      // A window counts as silent without a complete frame: a link that trickles bytes
      // but never a whole frame is as lost as a silent one.
      if (m_nWindowFrames == 0) {
        if (++emptyWindows >= m_sSettings.emptyWindowsForNoData) {
          Platform::Log("---------30 s no recv any av data, so send message to ui logout\n");
          code = NET_AV_NO_DATA;
        }
      } else {
        emptyWindows = 0;
      }
      if (code != NET_AV_NO_DATA) {
        windowStart = now;
        Platform::Log("---bandwidth = %d\n", m_nBandWidth.load());
        windowBytes = 0;
        m_nWindowFrames = 0;
      }
    }

    if (code != 0) {
      sndCMDMsg(code);
      break;
    }
    // A pass that emptied the socket needs no pause: the next wait sleeps until the box
    // sends again. One that filled its buffer gives the segmenter its turn first.
    if (filled) WaitForWake(m_sSettings.passSleepMs);
  }
  Platform::Log("------AV Recv Thread exit\n");
}
