#include "HttpServer/HttpSvrInterface.h"

#include "HttpServer/HttpServer.h"

int HttpSvrInterface::CreateHttpServer(std::uint16_t port, int* socket) {
  return httpserver::CreateSocket(socket, port, nullptr);
}

int HttpSvrInterface::GetSocketPort(int socket) { return httpserver::SocketPort(socket); }

void HttpSvrInterface::startHttpServer(const char* root, int port, int socket, int segmentDuration, int seq,
                                       int firstIndex) {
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

List* HttpSvrInterface::CreateList(List* /*ignored*/) { return httpserver::Create_List(); }

void HttpSvrInterface::FreeList(List* head) {
  httpserver::Lock_List();
  if (httpserver::GetTsListHead() == head) httpserver::SetTsListHead(nullptr);
  httpserver::Free_List(head);
  httpserver::UnLock_List();
}

void HttpSvrInterface::SetListHead(List* head) {
  httpserver::SetTsListHead(head);
  httpserver::NotifyListChanged();
}

List* HttpSvrInterface::GetListHead() { return httpserver::GetTsListHead(); }

List* HttpSvrInterface::ListInsert(List* head, List* node, int key) { return httpserver::List_Insert(head, node, key); }

List* HttpSvrInterface::ListDelete(List* head, int key) { return httpserver::List_Delete(head, key); }

int HttpSvrInterface::ListSearch(int key, List* head, List* probe) { return httpserver::List_Search(key, head, probe); }

void HttpSvrInterface::ListUpdata(int key, List* head, List* source) { httpserver::List_Updata(key, head, source); }

int HttpSvrInterface::ListLength(List* head) { return httpserver::List_Length(head); }

int HttpSvrInterface::ListDropStale(List* head, int keepSeconds, const std::string& dir) {
  return httpserver::List_DropStale(head, keepSeconds, dir);
}

void HttpSvrInterface::PrintList(List* head) { httpserver::Print_List(head); }

void HttpSvrInterface::LockList() { httpserver::Lock_List(); }

void HttpSvrInterface::UnLockList() {
  httpserver::UnLock_List();
  httpserver::NotifyListChanged();
}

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

bool HttpSvrInterface::EntryPlaylistAsked() { return httpserver::EntryPlaylistRequests() > 0; }
