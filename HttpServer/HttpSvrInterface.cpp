/*
 * Passes calls through to the HTTP server's process-wide functions and to the segment list, and
 * keeps no state of its own. The few methods that do more tie the two sides together: a changed
 * list wakes waiting playlist requests, and dropped segments move the playlist numbering on. A
 * server run blocks its calling thread, so stopping it and changing the list have to come from
 * other threads.
 */
#include "HttpServer/HttpSvrInterface.h"

#include "HttpServer/HttpServer.h"

int HttpSvrInterface::CreateHttpServer(std::uint16_t port, int* socket) {
  return httpserver::CreateSocket(socket, port, nullptr);
}

int HttpSvrInterface::GetSocketPort(int socket) { return httpserver::SocketPort(socket); }

void HttpSvrInterface::startHttpServer(const char* root, int port, int socket, int segmentDuration, int seq,
                                       int firstIndex) {
  // The playlist state must be set first, because startServer returns only when the run is over.
  // EndM3U8Run follows even a refused start, so the next start resets the numbering.
  httpserver::ServerInitM3U8(seq, segmentDuration, firstIndex);
  httpserver::startServer(root, port, socket);
  httpserver::EndM3U8Run();
}

void HttpSvrInterface::stopHttpServer() { httpserver::stopServer(); }

void HttpSvrInterface::ArmHttpServer() { httpserver::ArmServerRun(); }

void HttpSvrInterface::DisarmHttpServer() { httpserver::DisarmServerRun(); }

int HttpSvrInterface::GetHttpServerState() { return httpserver::Get_HttpServer_State(); }

void HttpSvrInterface::SetHttpServerSettings(const httpserver::HttpServerSettings& settings) {
  httpserver::SetHttpServerSettings(settings);
}

httpserver::HttpServerSettings HttpSvrInterface::GetHttpServerSettings() { return httpserver::GetHttpServerSettings(); }

List* HttpSvrInterface::CreateList(List* /*ignored*/) { return segments::Create_List(); }

void HttpSvrInterface::FreeList(List* head) {
  segments::Lock_List();
  // The current head is cleared under the lock before the nodes are freed, so whoever takes the
  // lock next cannot pick up a freed list. Another list that is current stays so.
  if (segments::GetTsListHead() == head) segments::SetTsListHead(nullptr);
  segments::Free_List(head);
  segments::UnLock_List();
}

void HttpSvrInterface::SetListHead(List* head) {
  segments::SetTsListHead(head);
  segments::NotifyListChanged();
}

List* HttpSvrInterface::GetListHead() { return segments::GetTsListHead(); }

List* HttpSvrInterface::ListInsert(List* head, List* node, int key) { return segments::List_Insert(head, node, key); }

List* HttpSvrInterface::ListDelete(List* head, int key) { return segments::List_Delete(head, key); }

int HttpSvrInterface::ListSearch(int key, List* head, List* probe) { return segments::List_Search(key, head, probe); }

void HttpSvrInterface::ListUpdata(int key, List* head, List* source) { segments::List_Updata(key, head, source); }

int HttpSvrInterface::ListLength(List* head) { return segments::List_Length(head); }

int HttpSvrInterface::ListDropStale(List* head, int keepSeconds, const std::string& dir) {
  int newest = 0;
  const int dropped = segments::List_DropStale(head, keepSeconds, dir, &newest);
  // With newest at 10008, a next announcement of 10005 moves to 10008, while one of 10010 stays.
  // Zero means there is nothing to move to.
  if (newest > 0) httpserver::SkipTsSequenceTo(newest);
  return dropped;
}

void HttpSvrInterface::PrintList(List* head) { segments::Print_List(head); }

void HttpSvrInterface::LockList() { segments::Lock_List(); }

void HttpSvrInterface::UnLockList() {
  segments::UnLock_List();
  // Notifying after the unlock lets a woken waiter take the lock at once. It happens even when
  // nothing changed.
  segments::NotifyListChanged();
}

// Also restarts the numbering, at the default 10003 with the send-first flag set.
void HttpSvrInterface::SetSegmentDuration(int seconds) { httpserver::SegmenterInitM3U8(seconds); }

void HttpSvrInterface::StartNumbering(int seconds, int sequence, int sendFirst) {
  httpserver::SegmenterInitM3U8(seconds, sequence, sendFirst);
}

int HttpSvrInterface::SkipToSequence(int sequence, std::vector<std::string>* skipped) {
  return httpserver::SkipToSequence(sequence, skipped);
}

int HttpSvrInterface::SkipQueuedSegments(std::vector<std::string>* skipped) {
  return httpserver::SkipQueuedSegments(skipped);
}

int HttpSvrInterface::GetSequence() { return httpserver::GetTsSequence(); }

// Turns false again after a numbering reset, which restarts the count.
bool HttpSvrInterface::EntryPlaylistAsked() { return httpserver::EntryPlaylistRequests() > 0; }
