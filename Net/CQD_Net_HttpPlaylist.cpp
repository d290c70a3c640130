/*
 * Feeds finished stream segments to two consumers. One is the linked list of List nodes that
 * m_pHttpSvrInterface serves as the one-entry playlist; the other is the process-wide
 * segments::Store(), which is told when a run and its segments begin and end. Neither path updates
 * the other here, so a caller has to report to both. The list head lives in the server interface,
 * with a copy in m_pHead, and AnnounceSegment changes it under ListLock.
 */
#include "Net/CQD_Net_HttpPlaylist.h"

#include <cstring>
#include <utility>

#include "Segments/SegmentStore.h"

bool CQD_Net_HttpPlaylist::CreateSegmentList() {
  List* head = m_pHttpSvrInterface.CreateList(nullptr);
  if (!head) return false;  // never published
  m_pHead = head;
  m_pHttpSvrInterface.SetListHead(head);
  return true;
}

// The node is filled before the lock is taken, which keeps the locked part short. ListInsert
// returns the head to use from then on, so it is published again after each insert.
void CQD_Net_HttpPlaylist::AnnounceSegment(int number, int hold, int duration, const char* name) {
  List* node = new List;
  node->number = number;
  node->hold = hold;
  node->duration = duration;
  // A longer name is cut. strncpy then writes no terminator, so the last byte must already be zero
  // in a new List.
  std::strncpy(node->name, name, sizeof node->name - 1);
  const HttpSvrInterface::ListLock lock(m_pHttpSvrInterface);
  List* head = m_pHttpSvrInterface.GetListHead();
  head = m_pHttpSvrInterface.ListInsert(head, node, number);
  m_pHttpSvrInterface.SetListHead(head);
  m_pHead = head;
  // A limit of zero or less turns dropping off.
  if (m_nUnservedKeepSeconds > 0) m_pHttpSvrInterface.ListDropStale(head, m_nUnservedKeepSeconds, m_strDir);
}

void CQD_Net_HttpPlaylist::SetUnservedLimit(int keepSeconds, std::string dir) {
  m_nUnservedKeepSeconds = keepSeconds;
  m_strDir = std::move(dir);
}

void CQD_Net_HttpPlaylist::FreeSegmentList() {
  List* head = nullptr;
  {
    const HttpSvrInterface::ListLock lock(m_pHttpSvrInterface);
    head = m_pHttpSvrInterface.GetListHead();
  }
  m_pHttpSvrInterface.FreeList(head);
  // Both copies of the head are cleared, since they would otherwise point to freed nodes.
  m_pHttpSvrInterface.SetListHead(nullptr);
  m_pHead = nullptr;
}

void CQD_Net_HttpPlaylist::SetSegmentDuration(int seconds) { m_pHttpSvrInterface.SetSegmentDuration(seconds); }

int CQD_Net_HttpPlaylist::GetHttpServerState() { return m_pHttpSvrInterface.GetHttpServerState(); }

int CQD_Net_HttpPlaylist::QueuedSegments() {
  // Nobody follows the one-entry playlist (players read the standard one): nobody lags
  // behind it, so nothing is dropped or run on to catch up.
  if (!m_pHttpSvrInterface.EntryPlaylistAsked()) return 0;
  int nodes = 0;
  {
    const HttpSvrInterface::ListLock lock(m_pHttpSvrInterface);
    nodes = m_pHttpSvrInterface.ListLength(m_pHttpSvrInterface.GetListHead());
  }
  // One node is left out of the count: 4 nodes give 3, while 1 or an empty list gives 0.
  return nodes > 1 ? nodes - 1 : 0;
}

void CQD_Net_HttpPlaylist::StartNumbering(int seconds, int sequence, bool sendFirst) {
  m_pHttpSvrInterface.StartNumbering(seconds, sequence, sendFirst ? 1 : 0);
}

int CQD_Net_HttpPlaylist::SkipToSequence(int sequence, std::vector<std::string>* skipped) {
  return m_pHttpSvrInterface.SkipToSequence(sequence, skipped);
}

void CQD_Net_HttpPlaylist::BeginSegments(const std::string& dir) {
  segments::StoreSettings settings;
  settings.windowSegments = m_nLiveWindowSegments;
  segments::Store().BeginRun(dir, settings);
}

void CQD_Net_HttpPlaylist::EndSegments() { segments::Store().EndRun(); }

void CQD_Net_HttpPlaylist::SegmentOpened(int number) { segments::Store().Opened(number); }

void CQD_Net_HttpPlaylist::SegmentFinished(int number, int durationMs, bool entryWanted, bool discontinuity) {
  segments::Store().Finished(number, durationMs, entryWanted, discontinuity);
}

// Only the names reach the store; the directory is ignored.
void CQD_Net_HttpPlaylist::SegmentsSkipped(const std::vector<std::string>& names, const std::string& /*dir*/) {
  segments::Store().EntryDropped(names);
}
