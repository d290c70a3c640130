#pragma once
// The owner of the live segment files of the process: which exist, which playlist lists
// them, which transfers read them, and when each goes (Retention). Every deletion of a
// segment file goes through here. Two playlists read from it: the window's one-entry
// playlist (its segment list decides what is handed out; the store only keeps the file
// until it has been fetched), and the standard sliding-window playlist, which any
// number of players read at once.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Segments/Retention.h"

namespace segments {

struct StoreSettings {
  // Newest segments the standard playlist lists (at least enough for three target
  // durations and one segment more); 0: no standard playlist, a segment goes once it has
  // been fetched whole (the one-entry playlist alone).
  int windowSegments = 6;
  // The least EXT-X-TARGETDURATION (seconds) while nobody follows the one-entry
  // playlist: the segments then keep their length (2 s). A longer segment raises it.
  int targetDurationSeconds = 2;
  // The same once a player follows the one-entry playlist before the standard playlist is
  // first read: the segmenter may then run a segment on for it when it lags, to 2.5 s,
  // which rounds to 3, and the target duration of a live playlist should not change.
  int targetDurationWithEntryReader = 3;
};

class SegmentStore {
 public:
  // A run of the segmenter begins in dir. Records of an earlier run are forgotten (its
  // owner has removed its files); the sequence numbers of the standard playlist go on,
  // and its next segment is marked as a discontinuity.
  void BeginRun(const std::string& dir, const StoreSettings& settings);
  // The run has ended: its records go (the files are the owner's to remove).
  void EndRun();

  // The segmenter opened segment file number (it is being written).
  void Opened(int number);
  // The segmenter closed it: durationMs of stream time. entryWanted: the one-entry
  // playlist will hand it out. discontinuity: its time stamps or the stream's parameters
  // do not follow on from the segment before (a new channel cut in, a restart).
  void Finished(int number, int durationMs, bool entryWanted, bool discontinuity);
  // The one-entry playlist will never hand these out (skipped, or dropped for want of a
  // player): they go unless the standard playlist still lists them.
  void EntryDropped(const std::vector<std::string>& names);

  // A player asked for the one-entry playlist.
  void EntryReaderSeen();
  // The one-entry playlist named segment number: the segments before it have been handed
  // out (its player asks for the next playlist once it has fetched the last one).
  void EntryAnnounced(int number);

  // A whole-file transfer of path begins. Segments of the run are shared by any number
  // of readers; any other file is held by one transfer at a time (false: another one
  // holds it). Release with the same path.
  bool Claim(const std::string& path);
  // The transfer has ended; delivered: the file went out whole (or its transfer broke
  // off). While nobody reads the standard playlist, or for a file of no run, that is the
  // file's end, as the one-entry playlist hands each segment to one player; otherwise a
  // reader of the standard playlist takes nothing from the one-entry one.
  void Release(const std::string& path, bool delivered);

  // The standard live playlist as it stands (relative segment URIs).
  std::string LivePlaylist();
  // Deletes what the rule lets go at nowMs (the store's clock when 0).
  void Sweep(std::uint64_t nowMs = 0);

  // ---- A pause of the window's picture (timeshift). Times are milliseconds of the run's
  // stream: the durations of the segments finished before, summed.
  struct Hold {
    bool active = false;
    int first = 0;             // the oldest segment kept
    std::uint64_t fromMs = 0;  // its start
    std::uint64_t liveMs = 0;  // the end of the newest finished segment (the live edge)
    int moved = 0;             // how often the oldest went and the kept start moved on
  };
  // While the window plays, its newest segments stay as long as the standard playlist
  // would list them, so a pause can keep the segment its picture shows.
  void KeepRecent(bool on);
  // Keeps every segment from the one that holds atMs on (or the oldest there is), at most
  // keepMs of stream behind the live edge: beyond it the oldest go and the start moves on.
  Hold HoldFrom(std::uint64_t atMs, std::uint64_t keepMs);
  void EndHold();
  Hold Held();
  // The disk is full: the oldest kept segment goes and the start moves on (false when
  // only the newest is kept).
  bool DropOldestHeld();
  // The finished kept segments from the one that holds atMs on, oldest first.
  std::vector<int> HeldSegments(std::uint64_t atMs);
  // The kept segments as a live playlist (relative URIs, no end: it grows).
  std::string TimeshiftPlaylist();
  // Where the window's picture is when its movie's own count cannot tell: the start of
  // the segment before the last one the one-entry playlist named (its player has fetched
  // that one and plays it or the one before, within its second of buffer).
  std::uint64_t EntryPlayedMs();

  // ---- What the window's movie played of the one-entry playlist. Its time counts the
  // frames of the segments it fetched, one after the other: what the playlist skipped
  // (its first reload jumps from 10000 to 10003, a catch-up, a channel cut) adds nothing.
  struct EntryPlay {
    int number = 0;
    std::uint64_t startMs = 0;         // where the segment begins in the run's stream
    int durationMs = 0;                // its stream time
    std::uint64_t playedBeforeMs = 0;  // the movie's time at its start
  };
  // A new movie opens the one-entry playlist: what it fetches from now on counts from its
  // time 0. Only a segment the playlist names after this (or the run's first, which the
  // segmenter's own first playlist names) counts, so a request of the movie before it
  // that ends late gives it nothing.
  void EntryMovieBegins();
  // The segments the movie has fetched, oldest first (the newest few).
  std::vector<EntryPlay> EntryPlays();

  // Whether a run is under way in dir.
  bool Running(const std::string& dir);
  // Whether the store holds a record of segment number (tests, the server's 404).
  bool Knows(int number);
  // What the store holds, oldest first (tests).
  std::vector<SegmentState> Snapshot();
  // The clock the rule runs on (milliseconds, monotonic); tests replace it.
  void SetClock(std::uint64_t (*clock)());
  // The wall clock the standard playlist dates its segments by (milliseconds since the
  // Unix epoch); tests replace it.
  void SetWallClock(std::int64_t (*clock)());

 private:
  struct Entry {
    SegmentState state;
    std::uint64_t sequence = 0;  // media sequence number in the standard playlist
    bool discontinuity = false;
    std::uint64_t startMs = 0;  // where it begins in the run's stream
    std::int64_t dateMs = 0;    // wall-clock time of its first sample (Unix milliseconds)
  };
  std::uint64_t Now() const;
  std::int64_t WallNow() const;
  int TargetLocked() const;
  void SweepLocked(std::uint64_t now);
  void SlideWindowLocked(std::uint64_t now);
  bool OwnSegment(const std::string& path, int* number) const;

  std::mutex m_mutex;
  std::string m_dir;
  StoreSettings m_settings;
  bool m_running = false;
  // A player has asked for the standard playlist in this run: from then on what it lists
  // stays for every reader. Until then a segment goes once fetched whole, as the
  // one-entry playlist hands each one to one player.
  bool m_liveAsked = false;
  std::map<int, Entry> m_entries;  // by file number
  std::deque<int> m_window;        // file numbers listed, oldest first
  std::uint64_t m_nextSequence = 10000;
  std::uint64_t m_discontinuitySequence = 0;  // discontinuities that have left the window
  bool m_nextIsDiscontinuity = false;
  bool m_hadSegments = false;
  int m_maxDurationMs = 0;
  bool m_entryReader = false;         // a player follows the one-entry playlist in this run
  int m_target = 0;                   // the target duration, fixed when first read (0: not yet)
  std::set<std::string> m_exclusive;  // files of no run under transfer
  std::uint64_t (*m_clock)() = nullptr;
  std::int64_t (*m_wallClock)() = nullptr;
  // Where the next segment's date follows on from (the end of the last one dated), or 0:
  // the next is dated afresh from the wall clock.
  std::int64_t m_nextDateMs = 0;
  bool m_keepRecent = false;
  std::uint64_t m_runMs = 0;  // stream the run's finished segments hold
  int m_lastAnnounced = 0;
  Hold m_hold;
  std::uint64_t m_keepMs = 0;
  // The window's movie on the one-entry playlist (EntryMovieBegins).
  bool m_entryMovie = false;
  std::set<int> m_namedForMovie;  // named since it began, not fetched yet
  std::deque<EntryPlay> m_entryPlays;
  std::uint64_t m_entryPlayedMs = 0;  // the stream time of what it fetched, summed
  void EntryFetchedLocked(int number);
  void TrimHoldLocked();
  Hold HoldLocked();
};

// Removes the stream's files of a session from dir: segments first..last and the
// playlists (a logout, a restart).
void RemoveStreamFiles(const std::string& dir, int first, int last);

// The process's store (the server and the segmenter share it, as they share the port).
SegmentStore& Store();

}  // namespace segments
