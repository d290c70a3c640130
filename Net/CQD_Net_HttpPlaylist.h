#pragma once
// The segmenter's port to the loopback HTTP server: the segment list, the playlist
// numbering and the server state, through the HttpSvrInterface facade.
#include <string>

#include "HttpServer/HttpSvrInterface.h"
#include "Net/CQD_Net_Segmenter.h"

class CQD_Net_HttpPlaylist : public CQD_Net_PlaylistPort {
 public:
  bool CreateSegmentList() override;
  void AnnounceSegment(int number, int hold, int duration, const char* name) override;
  void FreeSegmentList() override;
  void SetSegmentDuration(int seconds) override;
  int GetHttpServerState() override;
  int QueuedSegments() override;
  void StartNumbering(int seconds, int sequence, bool sendFirst) override;
  int SkipToSequence(int sequence, std::vector<std::string>* skipped) override;
  void BeginSegments(const std::string& dir) override;
  void EndSegments() override;
  void SegmentOpened(int number) override;
  void SegmentFinished(int number, int durationMs, bool entryWanted, bool discontinuity) override;
  void SegmentsSkipped(const std::vector<std::string>& names, const std::string& dir) override;
  // What may wait unserved in dir before it is dropped (0: everything stays).
  void SetUnservedLimit(int keepSeconds, std::string dir);
  // Segments the standard live playlist lists (0: none; see segments::StoreSettings).
  void SetLiveWindow(int segments) { m_nLiveWindowSegments = segments; }

 private:
  HttpSvrInterface m_pHttpSvrInterface;
  List* m_pHead = nullptr;  // head of the segment list, as last published
  int m_nUnservedKeepSeconds = 0;
  int m_nLiveWindowSegments = 6;
  std::string m_strDir;
};
