#pragma once
// The loopback HTTP server of the live feed: plain functions over process-wide state
// (one server per process). It answers GET, HEAD and OPTIONS; the thread that starts it
// accepts, and each connection is served on a thread of its own, so a slow or idle client
// holds up nobody else. "/index.m3u8" first passes through the playlist step (one
// playlist request at a time), which announces the next finished segment of the segment
// list. HttpSvrInterface is its facade.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer/HttpParse.h"
#include "HttpServer/HttpServerSettings.h"

namespace httpserver {

// Taken by startServer; a change applies to the next start.
void SetHttpServerSettings(const HttpServerSettings& settings);
HttpServerSettings GetHttpServerSettings();

// The current HttpServerState (atomic; any thread). While a run's connections are still
// served, a broken transfer's state stays whatever else sets it; the next start resets it.
int Get_HttpServer_State();
void Set_HttpServer_State(int state);

// One accepted connection, owned by the request handler and freed by server_close.
struct HttpConnection {
  char recvBuffer[kRecvBufferSize] = {};
  std::uint32_t readPos = 0;
  std::int64_t recvCount = 0;
  char requestDesc[2048] = {};
  int sock = -1;
  std::uint16_t clientPort = 0;  // network byte order
  in_addr clientAddr{};
  int respIndex = 0;
  char contentType[16] = {};
  char extraHeaders[kExtraHeadersSize] = {};
  const char* logSubject = nullptr;     // unset: the request log names contentType
  std::uint64_t requestDeadlineMs = 0;  // monotonic; 0: each wait of server_readln has its own timeout
  std::uint64_t sendDeadlineMs = 0;     // monotonic; 0: set by the response's first send
  sockaddr_in local{};                  // the server's end of the connection
};

// Tells who owns the client's socket (for the same-user check). Tests fake it; an empty
// function brings back the kernel's answer (LookupPeerOwner).
using PeerOwnerLookup = std::function<std::optional<uid_t>(const sockaddr_in& peer, const sockaddr_in& local)>;
void SetPeerOwnerLookup(PeerOwnerLookup lookup);

// Opens a listening IPv4 socket on address:port (address nullptr: 127.0.0.1). Port 0 takes
// an ephemeral port (SocketPort tells which). 1 and *socketOut on success, else -1.
int CreateSocket(int* socketOut, int port, const char* address);
// The local port a socket is bound to, or -1.
int SocketPort(int socket);

// Takes the settings, serves root on the listening socket until stopServer, and closes
// the socket. port 0 stands for the socket's own port in playlist URLs and the listing.
// A missing root or a port outside 0..65535 is refused at once (0, socket closed).
// Otherwise Listener2's result: 0 after a stop, -1 after a failed accept.
int startServer(const char* root, int port, int socket);
// Clears the run flag and wakes every wait of the server (any thread). The stop is
// latched while a run is armed or running: a stop that comes after ArmServerRun and
// before the accept loop has begun makes that run end at once. Without a run it does
// nothing lasting.
void stopServer();
// Announces a run before the thread that will call startServer exists, so that a stop
// from here on is not lost; clears a stop latched earlier. The run's end disarms.
void ArmServerRun();
// The thread that was to run the server has ended without running it: the armed run and
// a stop latched for it are dropped. Nothing while a run is under way.
void DisarmServerRun();
// True while the run flag is set.
bool ServerLoopRunning();

// The accept loop: hands each connection to a thread of its own (at most
// maxConnections at once) until the run flag clears, then waits for those threads.
int Listener2(int socket);
// Answers one connection and closes it: a client of another user gets 403, and so does a
// request whose Host is not 127.0.0.1:port or localhost:port (an HTTP/1.1 one without a
// Host gets 400). Only the stream's files are served unless the settings say otherwise.
void server(HttpConnection* conn);

// Outcomes of server_readln besides a line length.
inline constexpr int kReadlnFailed = -1;
inline constexpr int kReadlnTimeout = -2;
// Reads one line (without LF or CR LF) into dest, at most capacity - 1 characters, NUL
// terminated. The length, or kReadlnFailed / kReadlnTimeout (the connection's request
// deadline passed); the peer closing ends the line with what came so far.
int server_readln(HttpConnection* conn, char* dest, std::size_t capacity);

// Serves a file or directory; path is "./" + the decoded request path, headers what the
// request's header block said.
void GETHEAD(HttpConnection* conn, int headOnly, char* path, std::size_t pathCapacity, const RequestHeaders& headers);
void OPTIONS(HttpConnection* conn);
void server_dirlist(HttpConnection* conn, int headOnly, char* path, std::size_t pathCapacity);

void clearHeader(HttpConnection* conn);
void setHeader_respval(HttpConnection* conn, int code);
void setHeader_filename(HttpConnection* conn, const char* fileName);
void setHeader_generic(HttpConnection* conn, const char* header);
// Composes the response header into buffer. A success row: the header length (the caller
// sends it). An error row: sends the header (and the error page unless headOnly) itself
// and returns 0.
std::size_t printHeader(HttpConnection* conn, int headOnly, char* buffer, std::size_t bufferSize);
void server_close(HttpConnection* conn);

// Outlets of the server's texts, each formatted into 1024 characters at most.
void Log(const char* text);  // the request log sink
void Critical(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void BIGMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The port in playlist URLs and the listing footer (PORT).
int ServerPort();
// The server root as given to startServer (ROOT).
std::string ServerRoot();

// Playlist state. InitM3U8 sets the sequence, the duration and the send-first flag and
// state 0; SegmenterInitM3U8 is the segmenter's reset (numbering from 10003 with the
// first request answered by the segmenter's own file, unless told otherwise);
// ServerInitM3U8 the server start's, which keeps a segmenter reset of the same run.
void InitM3U8(int sequence, int duration, int sendFirst);
void SegmenterInitM3U8(int duration, int sequence = 10003, int sendFirst = 1);
// Moves the announcement on to sequence when it stands before it: the segments in
// between are never announced (their nodes leave the list) and their file names are
// added to skipped. The number of segments skipped (0 when the sequence was there).
int SkipToSequence(int sequence, std::vector<std::string>* skipped);
// The same up to the last segment in the list: every announced segment not yet handed
// out is skipped.
int SkipQueuedSegments(std::vector<std::string>* skipped);
void ServerInitM3U8(int sequence, int duration, int sendFirst);
// Ends a server run: the next start resets the numbering again unless the segmenter does.
void EndM3U8Run();
int GetTsSequence();
int GetTsSegmentDuration();
int GetTsSendFirst();
// Requests of the one-entry playlist since the numbering was last reset (0: nobody
// follows it).
int EntryPlaylistRequests();
// Moves the next announcement on to sequence when it is behind (segments before it were
// dropped unserved); never moves it back.
void SkipTsSequenceTo(int sequence);

// The playlist step for a request of ".//index.m3u8": waits for a finished segment and
// rewrites the playlist to announce it (or lets the segmenter's file through the first
// time). False when the server stopped first (the request gets no answer).
bool PlaylistStep(HttpConnection* conn);
// Inside the playlist step's wait: returns when the segment list or the playlist state
// may have changed or the server stops. Other connections are served meanwhile on their
// own threads (a player's segment request behind its playlist reload). False when the
// client (clientSock, -1 for none) has closed its connection meanwhile.
bool WaitForSegmentList(int clientSock);

}  // namespace httpserver
