#pragma once
// Facade over the process-wide loopback HTTP server and the segment list / playlist
// state. Instances carry no state; every call works on the one server of the process.
#include <cstdint>
#include <string>
#include <vector>

#include "HttpServer/HttpServerSettings.h"
#include "Segments/SegmentList.h"

class HttpSvrInterface {
 public:
  // Opens the listening socket on 127.0.0.1:port (0: an ephemeral port, see
  // GetSocketPort). 1 and *socket on success, -1 on failure.
  int CreateHttpServer(std::uint16_t port, int* socket);
  // The port a listening socket is bound to, or -1.
  int GetSocketPort(int socket);
  // Resets the playlist state (first sequence, duration, send-first flag) and runs the
  // server on the calling thread until stopHttpServer; returns at once if refused (no
  // root directory, port outside 0..65535). The server owns the socket from here on and
  // closes it when it returns. port names the server in playlist URLs; 0 stands for the
  // socket's own port. A SetSegmentDuration of the same run (before this call or during
  // it) wins over this call's reset, whichever thread comes first.
  void startHttpServer(const char* root, int port, int socket, int segmentDuration, int seq, int firstIndex);
  // Asks the server to stop (any thread); its waits are woken, so it stops promptly.
  // After ArmHttpServer the stop is latched: one that comes before the server has begun
  // makes startHttpServer return at once, so the owner stops once and joins.
  void stopHttpServer();
  // Arms the next run before the thread that calls startHttpServer is started (a stop
  // latched earlier is cleared); the end of that run disarms it.
  void ArmHttpServer();
  // After joining a thread that may have ended without running the server: drops the
  // armed run and its latched stop.
  void DisarmHttpServer();
  // The current HttpServerState (any thread).
  int GetHttpServerState();

  // The server's waits; taken at the next startHttpServer.
  void SetHttpServerSettings(const httpserver::HttpServerSettings& settings);
  httpserver::HttpServerSettings GetHttpServerSettings();

  // Segment list. The list functions do not lock: take LockList around each use.
  List* CreateList(List* ignored);
  // Frees the list; takes the list lock itself (also from a thread that holds it) and
  // unpublishes head first if it is the published one, so the server never walks freed
  // nodes.
  void FreeList(List* head);
  // Publishes head and wakes a playlist request that waits for a segment.
  void SetListHead(List* head);
  List* GetListHead();
  List* ListInsert(List* head, List* node, int key);
  List* ListDelete(List* head, int key);
  int ListSearch(int key, List* head, List* probe);
  void ListUpdata(int key, List* head, List* source);
  int ListLength(List* head);
  int ListDropStale(List* head, int keepSeconds, const std::string& dir);
  void PrintList(List* head);
  void LockList();
  // Releases the list lock and wakes a playlist request that waits for a segment.
  void UnLockList();
  // Holds the list lock for a scope: LockList when made, UnLockList when it goes.
  class ListLock {
   public:
    explicit ListLock(HttpSvrInterface& http) : m_http(http) { m_http.LockList(); }
    ~ListLock() { m_http.UnLockList(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

   private:
    HttpSvrInterface& m_http;
  };

  // Restarts the announcement numbering at 10003 with this segment duration and arms
  // first-time sending, whatever happened before; it holds for the server run that is
  // starting or running (see startHttpServer).
  void SetSegmentDuration(int seconds);
  // The same reset with the first sequence and the send-first flag given: sequence
  // 10000 without first-time sending announces every segment from the first on.
  void StartNumbering(int seconds, int sequence, int sendFirst);
  // Moves the announcement on to the segment numbered sequence when it has not got
  // there yet (a new channel begins there): the nodes of the segments in between leave
  // the list, and their file names go to skipped. The number skipped.
  int SkipToSequence(int sequence, std::vector<std::string>* skipped);
  // The same past every segment in the list (none of them will be handed out).
  int SkipQueuedSegments(std::vector<std::string>* skipped);
  int GetSequence();
  // Whether a player has asked for the one-entry playlist since the numbering was reset.
  bool EntryPlaylistAsked();
};
