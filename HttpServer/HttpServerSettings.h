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
  int acceptWaitMs = 1000;  // one wait for a new connection before the run flag is checked again
  // The whole request (its line and header block) must have come within this, however it
  // trickles in; otherwise the client is dropped unanswered.
  int readTimeoutMs = 2000;
  // A response that has not gone out within this (a client that stopped reading) is
  // dropped; the server goes on with its other clients.
  int sendTimeoutMs = 20000;
  // Connections served at once; further ones wait in the listen queue until one ends.
  int maxConnections = 64;
  // A header block with more lines or bytes than this gets 400.
  int maxHeaderLines = 100;
  int maxHeaderBytes = 16384;
  // Only processes of the server's own user are served; others get 403.
  bool sameUserOnly = true;
  // Only the stream's files (its playlists and segments) are served; everything else in
  // the root (the settings archives) is answered 404. False serves every file of the root.
  bool streamFilesOnly = true;
  // Segments the standard live playlist ("live.m3u8") lists: at least three target
  // durations and one segment; 0 offers none (a segment goes once fetched whole).
  int liveWindowSegments = 6;
  // Segments that wait for a player for longer than this in all (nobody fetches them)
  // are dropped but the newest, files and all; 0 keeps everything.
  int unservedKeepSeconds = 30;
  // The request log ("ostrella.log"): empty (the default) leaves it closed and its lines
  // are dropped; a path opens it there for the next start.
  std::string logFile;
};

}  // namespace httpserver
