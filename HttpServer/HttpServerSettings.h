#pragma once
// What callers of the loopback HTTP server may set and read: its waits and the values of
// HttpServerState.
#include <string>

// HttpServerState values (read by the segmenter through HttpSvrInterface).
enum HttpServerState : int {
  HTTP_SERVER_NORMAL = 0,
  HTTP_SERVER_PLAYLIST_WAITING = 1,  // a playlist request waits for a segment
  HTTP_SERVER_TRANSFER_BROKE = 2,    // a transfer to the player broke off
};

namespace httpserver {

// Waits of the server; the defaults are the ones the player sees. Tests shorten them.
struct HttpServerSettings {
  int acceptWaitMs = 1000;   // one wait for a new connection before the run flag is checked again
  int readTimeoutMs = 2000;  // wait for more of a request before the client is dropped unanswered
  // The request log ("ostrella.log"): empty, as in the application, leaves it closed and
  // its lines are dropped; a path opens it there for the next start.
  std::string logFile;
};

}  // namespace httpserver
