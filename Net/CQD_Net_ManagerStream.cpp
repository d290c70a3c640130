// CQD_Net_Manager, the stream's lifecycle: the segmenter and the loopback HTTP server,
// their restart, the session directory, and what the interface reads of the stream.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Net/CQD_Net_Manager.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "Platform/Thread.h"
#include "Segments/SegmentNames.h"
#include "Segments/SegmentStore.h"

int CQD_Net_Manager::BufferPercent(int frames, int palNtsc, int playTsCount) {
  int perSecond = palNtsc < 5 ? 25 : 30;
  int needed = playTsCount * perSecond;
  if (needed <= 0 || frames >= needed) return 100;
  return frames * 100 / needed;
}

bool CQD_Net_Manager::ReStartHttpServer() {
  m_sMux.m_nHttpPort = m_sSettings.httpPort;
  m_sMux.m_eMediaPlayerState = kMediaLoggedOut;
  StopHttpServerThreads();
  // The old server's thread has ended (the login thread has also cleaned the directory).
  {
    std::lock_guard lock(m_hObjectsLock);
    if (m_pQD_Net_AVLive) m_pQD_Net_AVLive->ClearBuffer();
  }
  CloseTSMuxerThread();
  CleanSegmentDir();
  const int socket = OpenHttpSocket();
  if (socket < 0) return true;
  CreateTsMuxerThread();
  // Set here, before the thread exists: a logout that comes at once stops and joins it.
  m_bHttpServerExit = 0;
  HttpSvrInterface().ArmHttpServer();
  m_hHttpServerThread = Platform::StartNamedThread("HttpServerThread", [this, socket] { HttpServerThreadRun(socket); });
  return true;
}

void CQD_Net_Manager::HttpServerThreadRun(int socket) {
  m_bHttpServerExit = 0;
  CreateHttpServer(socket);
  m_bHttpServerExit = 1;
  Platform::Log("-------------HttpServerThreadRun exit-------\n");
}

void CQD_Net_Manager::CreateTsMuxerThread() {
  CQD_Net_Segmenter::Ports ports;
  {
    std::lock_guard lock(m_hObjectsLock);
    ports.frames = m_pQD_Net_AVLive.get();
  }
  ports.playlist = &m_sPlaylist;
  m_sPlaylist.SetUnservedLimit(m_sSettings.http.unservedKeepSeconds, std::string(FieldText(m_sLogInPM.dir)));
  m_sPlaylist.SetLiveWindow(m_sSettings.http.liveWindowSegments);
  auto segmenter = std::make_unique<CQD_Net_Segmenter>(m_sMux, ports, std::string(FieldText(m_sLogInPM.dir)));
  CQD_Net_Segmenter* started = segmenter.get();
  {
    std::lock_guard lock(m_hObjectsLock);
    m_pSegmenter = std::move(segmenter);
  }
  if (ports.frames) started->CreateTsMuxerThread();
}

void CQD_Net_Manager::CloseTSMuxerThread() {
  std::unique_ptr<CQD_Net_Segmenter> segmenter;
  {
    std::lock_guard lock(m_hObjectsLock);
    segmenter = std::move(m_pSegmenter);
  }
  if (segmenter) segmenter->CloseTSMuxerThread();
}

int CQD_Net_Manager::OpenHttpSocket() {
  HttpSvrInterface http;
  int port = m_sMux.m_nHttpPort;
  int socket = -1;
  for (int i = 0; i < m_sSettings.httpListenAttempts; ++i) {
    if (http.CreateHttpServer(static_cast<std::uint16_t>(port), &socket) == 1) break;
    socket = -1;
    port += i;
  }
  if (socket < 0) {
    // Nothing to serve the playlists from: no server, and no segmenter writing for none.
    Platform::Log("---------HttpServer can't listen on any port from %d\n", static_cast<int>(m_sSettings.httpPort));
    return -1;
  }
  if (port == 0) port = http.GetSocketPort(socket);
  m_sMux.m_nHttpPort = static_cast<std::uint16_t>(port);
  return socket;
}

bool CQD_Net_Manager::CreateHttpServer(int socket) {
  HttpSvrInterface http;
  const std::string dir(FieldText(m_sLogInPM.dir));
  // The segmenter's reset of the playlist numbering comes first, then the server's
  // start keeps it: the first request gets the segmenter's playlist (10000), the next
  // ones 10003, 10004, ...
  CQD_Net_Segmenter* segmenter;
  {
    std::lock_guard lock(m_hObjectsLock);
    segmenter = m_pSegmenter.get();
  }
  if (segmenter) segmenter->WaitStarted();
  const int port = m_sMux.m_nHttpPort;
  Platform::Log("---------HttpServer Port: %d documentsDirectory path :%s\n", port, dir.c_str());
  http.SetHttpServerSettings(m_sSettings.http);
  http.startHttpServer(dir.c_str(), port, socket, 2, 10001, 1);
  return true;
}

void CQD_Net_Manager::CloseHttpServer() { HttpSvrInterface().stopHttpServer(); }

void CQD_Net_Manager::StopHttpServerThreads() {
  // The stop is latched from the thread's start on, so one stop is enough even when the
  // thread has not begun the server yet. A thread that has ended is not stopped: the
  // server may by now be another owner's.
  if (!m_bHttpServerExit) CloseHttpServer();
  JoinHttpServerThreads();
}

void CQD_Net_Manager::JoinHttpServerThreads() {
  if (m_hHttpServerThread.joinable()) m_hHttpServerThread.join();
  if (m_hLoginThread.joinable()) m_hLoginThread.join();
  // A login that ended before its server began leaves its run armed.
  HttpSvrInterface().DisarmHttpServer();
}

void CQD_Net_Manager::CleanSegmentDir() {
  const std::string dir(FieldText(m_sLogInPM.dir));
  if (dir.empty()) return;
  // Every number of the run, not only down to the first file missing: 10001 and 10002
  // are never announced, so no player fetches (and deletes) them.
  segments::RemoveStreamFiles(dir, CQD_Net_Segmenter::kFirstFileNumber, m_sMux.mCurrentTsId);
}

void CQD_Net_Manager::ChangeChannel(bool changed, float delayTime) {
  m_sMux.mDelayTimes = delayTime;
  m_sMux.m_bChangeChannel = changed;
  if (changed && m_sMux.m_bFastZap) {
    // Fast zap: the window opens its movie again; what is queued of the old channel is
    // not handed to it (the segmenter skips the segment being written once the new
    // channel begins its own).
    std::vector<std::string> skipped;
    const int n = HttpSvrInterface().SkipQueuedSegments(&skipped);
    segments::Store().EntryDropped(skipped);
    Platform::Log("-------channel change: %d queued segments skipped\n", n);
  }
}

void CQD_Net_Manager::SkipQueuedSegments() {
  std::vector<std::string> skipped;
  const int n = HttpSvrInterface().SkipQueuedSegments(&skipped);
  segments::Store().EntryDropped(skipped);
  Platform::Log("-------%d queued segments skipped\n", n);
}

std::string CQD_Net_Manager::PlayUrl() const {
  return segments::LoopbackUrl(m_sMux.m_nHttpPort.load(), segments::kMasterPlaylist);
}

int CQD_Net_Manager::GetBandWidth() const {
  if (m_sMux.m_eMediaPlayerState != kMediaPlaying) return 0;
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_AVLive ? m_pQD_Net_AVLive->GetBandWidth() : 0;
}
