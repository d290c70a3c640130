#include "Segments/SegmentStore.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Segments/SegmentNames.h"

namespace segments {

SegmentStore& Store() {
  static SegmentStore store;
  return store;
}

std::uint64_t SegmentStore::Now() const {
  const std::uint64_t now = m_clock ? m_clock() : Platform::MonotonicMs();
  return now == 0 ? 1 : now;  // 0 stands for "never" in the records
}

void SegmentStore::SetClock(std::uint64_t (*clock)()) {
  std::lock_guard lock(m_mutex);
  m_clock = clock;
}

std::int64_t SegmentStore::WallNow() const {
  if (m_wallClock) return m_wallClock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SegmentStore::SetWallClock(std::int64_t (*clock)()) {
  std::lock_guard lock(m_mutex);
  m_wallClock = clock;
}

namespace {

// RFC 3339 / ISO 8601 in UTC with milliseconds: 2027-01-03T08:15:00.123Z.
std::string DateTime(std::int64_t unixMs) {
  const std::int64_t ms = ((unixMs % 1000) + 1000) % 1000;
  const std::time_t seconds = static_cast<std::time_t>((unixMs - ms) / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

}  // namespace

void SegmentStore::BeginRun(const std::string& dir, const StoreSettings& settings) {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
  m_window.clear();
  m_dir = dir;
  m_settings = settings;
  m_running = true;
  m_liveAsked = false;
  // The standard playlist goes on from where the last run left it: a player that follows
  // it across the restart sees the sequence continue and the break marked.
  m_nextIsDiscontinuity = m_hadSegments;
  m_nextDateMs = 0;
  m_maxDurationMs = 0;
  m_entryReader = false;
  m_target = 0;
  m_runMs = 0;
  m_lastAnnounced = 0;
  m_hold = {};
  // A movie open across the restart goes on with the new run's first segment (the
  // segmenter's first playlist names it again).
  m_namedForMovie.clear();
  m_entryPlays.clear();
  m_entryPlayedMs = 0;
}

void SegmentStore::EndRun() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
  m_window.clear();
  m_running = false;
  m_hold = {};
  m_entryMovie = false;
  m_namedForMovie.clear();
  m_entryPlays.clear();
  m_entryPlayedMs = 0;
}

void SegmentStore::Opened(int number) {
  std::lock_guard lock(m_mutex);
  if (!m_running) return;
  Entry& e = m_entries[number];
  e.state.number = number;
}

void SegmentStore::Finished(int number, int durationMs, bool entryWanted, bool discontinuity) {
  std::lock_guard lock(m_mutex);
  if (!m_running) return;
  Entry& e = m_entries[number];
  e.state.number = number;
  e.state.durationMs = std::max(durationMs, 1);
  e.state.finished = true;
  e.state.entryWanted = entryWanted;
  e.startMs = m_runMs;
  // The run's first segment is named by the segmenter's own first playlist.
  if (m_runMs == 0 && m_entryMovie) m_namedForMovie.insert(number);
  m_runMs += static_cast<std::uint64_t>(e.state.durationMs);
  if (m_settings.windowSegments > 0) {
    e.sequence = m_nextSequence++;
    e.discontinuity = (discontinuity && m_hadSegments) || m_nextIsDiscontinuity;
    m_nextIsDiscontinuity = false;
    m_hadSegments = true;
    // The date of its first sample. Within one stretch of continuous time stamps each
    // segment begins where the one before ended (its duration in stream time), so the
    // dates agree with the stream and stay the same at every reload; a new stretch (the
    // first segment, a break) is dated from the wall clock: it has just been received,
    // its first sample its duration ago.
    if (e.discontinuity || m_nextDateMs == 0) m_nextDateMs = WallNow() - e.state.durationMs;
    e.dateMs = m_nextDateMs;
    m_nextDateMs += e.state.durationMs;
    e.state.inWindow = true;
    m_window.push_back(number);
    m_maxDurationMs = std::max(m_maxDurationMs, e.state.durationMs);
  }
  const std::uint64_t now = Now();
  SlideWindowLocked(now);
  TrimHoldLocked();
  SweepLocked(now);
}

void SegmentStore::SlideWindowLocked(std::uint64_t now) {
  // The oldest leaves while what stays still holds the window's count and covers three
  // target durations and one segment more.
  const int target = TargetLocked();
  const auto duration = [this] {
    int ms = 0;
    for (const int n : m_window) ms += m_entries[n].state.durationMs;
    return ms;
  };
  while (static_cast<int>(m_window.size()) > m_settings.windowSegments) {
    const Entry& oldest = m_entries[m_window.front()];
    const int newestMs = m_entries[m_window.back()].state.durationMs;
    if (duration() - oldest.state.durationMs < 3 * target * 1000 + newestMs) break;
    Entry& leaving = m_entries[m_window.front()];
    leaving.state.inWindow = false;
    leaving.state.leftWindowMs = now;
    if (leaving.discontinuity) ++m_discontinuitySequence;
    m_window.pop_front();
  }
}

void SegmentStore::SweepLocked(std::uint64_t now) {
  RetentionPolicy policy;
  policy.windowSegments = m_settings.windowSegments;
  policy.windowDurationMs = 0;
  policy.holdFrom = m_hold.active ? m_hold.first : 0;
  for (const int n : m_window) policy.windowDurationMs += m_entries[n].state.durationMs;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    SegmentState state = it->second.state;
    // A pause keeps the window's movie from fetching: what the one-entry playlist still
    // has for it before the kept start is never played (play goes on from the kept
    // segments, live from the live edge).
    if (m_hold.active && it->first < m_hold.first) state.entryWanted = false;
    if (!m_liveAsked && !m_keepRecent) {
      // Nobody has read the standard playlist yet: the one-entry playlist's rule alone.
      state.inWindow = false;
      state.leftWindowMs = 0;
    }
    if (Decide(state, policy, now) == Verdict::Keep) {
      ++it;
      continue;
    }
    if (!m_dir.empty()) ::unlink((std::filesystem::path(m_dir) / SegmentName(it->first)).c_str());
    std::erase(m_window, it->first);
    m_namedForMovie.erase(it->first);
    it = m_entries.erase(it);
  }
}

void SegmentStore::Sweep(std::uint64_t nowMs) {
  std::lock_guard lock(m_mutex);
  SweepLocked(nowMs ? nowMs : Now());
}

void SegmentStore::EntryDropped(const std::vector<std::string>& names) {
  std::lock_guard lock(m_mutex);
  for (const std::string& name : names) {
    const std::optional<int> number = SegmentNumber(name);
    if (!number) continue;
    const auto it = m_entries.find(*number);
    if (it != m_entries.end()) {
      it->second.state.entryWanted = false;
    } else if (!m_dir.empty()) {
      // A file the store keeps no record of (it lists nothing): it goes at once.
      ::unlink((std::filesystem::path(m_dir) / name).c_str());
    }
  }
  SweepLocked(Now());
}

int SegmentStore::TargetLocked() const {
  // Before the standard playlist fixed its target: what it would fix now (the window's
  // kept playlist says the same).
  const int least = m_target != 0   ? m_target
                    : m_entryReader ? m_settings.targetDurationWithEntryReader
                                    : m_settings.targetDurationSeconds;
  return std::max(least, (m_maxDurationMs + 500) / 1000);
}

void SegmentStore::EntryReaderSeen() {
  std::lock_guard lock(m_mutex);
  m_entryReader = true;
}

void SegmentStore::EntryAnnounced(int number) {
  std::lock_guard lock(m_mutex);
  m_lastAnnounced = number;
  if (m_entryMovie) m_namedForMovie.insert(number);
  // Without a reader of the standard playlist a segment goes once fetched, as it always
  // did; one the player skipped stays as before. Where the window keeps its newest
  // segments (for a pause), the ones before the named one are its no more either.
  if (!m_liveAsked && !m_keepRecent) return;
  for (auto& [n, e] : m_entries) {
    if (n >= number) break;
    e.state.entryWanted = false;
  }
  SweepLocked(Now());
}

bool SegmentStore::OwnSegment(const std::string& path, int* number) const {
  if (!m_running || m_dir.empty()) return false;
  const std::filesystem::path p(path);
  std::error_code ec;
  if (!std::filesystem::equivalent(p.parent_path(), m_dir, ec)) return false;
  const std::optional<int> n = SegmentNumber(p.filename().string());
  if (!n || !m_entries.contains(*n)) return false;
  *number = *n;
  return true;
}

bool SegmentStore::Claim(const std::string& path) {
  std::lock_guard lock(m_mutex);
  int number = 0;
  if (OwnSegment(path, &number)) {
    SweepLocked(Now());
    const auto it = m_entries.find(number);
    if (it == m_entries.end()) return false;  // its time was up
    // Listed by no playlist but the one-entry one: one reader takes it, as that playlist
    // hands each segment to one player.
    if ((m_settings.windowSegments <= 0 || !m_liveAsked) && it->second.state.readers > 0) return false;
    ++it->second.state.readers;
    EntryFetchedLocked(number);
    return true;
  }
  return m_exclusive.insert(path).second;
}

void SegmentStore::Release(const std::string& path, bool delivered) {
  std::lock_guard lock(m_mutex);
  int number = 0;
  if (OwnSegment(path, &number)) {
    Entry& e = m_entries[number];
    e.state.readers = std::max(e.state.readers - 1, 0);
    if (delivered && (!m_liveAsked || m_settings.windowSegments <= 0)) e.state.entryWanted = false;
    SweepLocked(Now());
    return;
  }
  if (m_exclusive.erase(path) > 0 && delivered) ::unlink(path.c_str());
}

std::string SegmentStore::LivePlaylist() {
  std::lock_guard lock(m_mutex);
  m_liveAsked = m_settings.windowSegments > 0;
  SweepLocked(Now());
  if (m_target == 0) {
    m_target = m_entryReader ? m_settings.targetDurationWithEntryReader : m_settings.targetDurationSeconds;
  }
  const int target = TargetLocked();
  if (target > m_target) {
    Platform::Log("segments: a segment of %d ms raises the target duration to %d s\n", m_maxDurationMs, target);
    m_target = target;
  }
  const std::uint64_t first = m_window.empty() ? m_nextSequence : m_entries[m_window.front()].sequence;
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n";
  text += "#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
  if (m_discontinuitySequence > 0) {
    text += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(m_discontinuitySequence) + "\n";
  }
  for (const int n : m_window) {
    const Entry& e = m_entries[n];
    // A break stays marked while its segment is listed; once it has left, the
    // discontinuity sequence counts it.
    if (e.discontinuity) text += "#EXT-X-DISCONTINUITY\n";
    text += "#EXT-X-PROGRAM-DATE-TIME:" + DateTime(e.dateMs) + "\n";
    char line[48];
    std::snprintf(line, sizeof line, "#EXTINF:%d.%03d,\n", e.state.durationMs / 1000, e.state.durationMs % 1000);
    text += line;
    text += SegmentName(n) + "\n";
  }
  return text;
}

void SegmentStore::KeepRecent(bool on) {
  std::lock_guard lock(m_mutex);
  m_keepRecent = on;
  SweepLocked(Now());
}

SegmentStore::Hold SegmentStore::HoldLocked() {
  Hold h = m_hold;
  h.liveMs = m_runMs;
  const auto it = m_entries.find(h.first);
  if (h.active && it != m_entries.end()) h.fromMs = it->second.startMs;
  return h;
}

void SegmentStore::TrimHoldLocked() {
  if (!m_hold.active) return;
  for (;;) {
    const auto it = m_entries.find(m_hold.first);
    if (it == m_entries.end() || !it->second.state.finished) return;
    const auto next = std::next(it);
    // The newest finished segment always stays: the picture goes on from it.
    if (next == m_entries.end() || !next->second.state.finished) return;
    if (m_runMs - it->second.startMs <= m_keepMs) return;
    m_hold.first = next->first;
    ++m_hold.moved;
  }
}

SegmentStore::Hold SegmentStore::HoldFrom(std::uint64_t atMs, std::uint64_t keepMs) {
  std::lock_guard lock(m_mutex);
  m_hold = {};
  m_keepMs = keepMs;
  int first = 0;
  for (const auto& [n, e] : m_entries) {
    if (!e.state.finished) break;
    if (first == 0 || e.startMs <= atMs) first = n;
  }
  if (first == 0) return HoldLocked();
  m_hold.active = true;
  m_hold.first = first;
  TrimHoldLocked();
  m_hold.moved = 0;
  return HoldLocked();
}

void SegmentStore::EndHold() {
  std::lock_guard lock(m_mutex);
  m_hold = {};
  SweepLocked(Now());
}

SegmentStore::Hold SegmentStore::Held() {
  std::lock_guard lock(m_mutex);
  return HoldLocked();
}

bool SegmentStore::DropOldestHeld() {
  std::lock_guard lock(m_mutex);
  if (!m_hold.active) return false;
  const auto it = m_entries.find(m_hold.first);
  if (it == m_entries.end()) return false;
  const auto next = std::next(it);
  if (next == m_entries.end() || !next->second.state.finished) return false;
  m_hold.first = next->first;
  ++m_hold.moved;
  // Its room is what the disk needs: it goes now, unless a transfer reads it or the
  // standard playlist lists it (a few newest seconds, gone once they leave the list).
  SweepLocked(Now());
  return true;
}

std::vector<int> SegmentStore::HeldSegments(std::uint64_t atMs) {
  std::lock_guard lock(m_mutex);
  std::vector<int> out;
  if (!m_hold.active) return out;
  for (auto it = m_entries.find(m_hold.first); it != m_entries.end() && it->second.state.finished; ++it) {
    const auto next = std::next(it);
    // Up to the segment that holds atMs, only the last one before it counts.
    if (next != m_entries.end() && next->second.state.finished && next->second.startMs <= atMs) continue;
    out.push_back(it->first);
  }
  return out;
}

std::string SegmentStore::TimeshiftPlaylist() {
  std::lock_guard lock(m_mutex);
  const int target = TargetLocked();
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n";
  text += "#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(m_hold.active ? m_hold.first : 0) + "\n";
  if (!m_hold.active) return text;
  for (auto it = m_entries.find(m_hold.first); it != m_entries.end(); ++it) {
    const Entry& e = it->second;
    if (!e.state.finished) break;
    if (e.discontinuity && it->first != m_hold.first) text += "#EXT-X-DISCONTINUITY\n";
    char line[48];
    std::snprintf(line, sizeof line, "#EXTINF:%d.%03d,\n", e.state.durationMs / 1000, e.state.durationMs % 1000);
    text += line;
    text += SegmentName(it->first) + "\n";
  }
  return text;
}

std::uint64_t SegmentStore::EntryPlayedMs() {
  std::lock_guard lock(m_mutex);
  const auto it = m_entries.find(m_lastAnnounced - 1);
  if (it != m_entries.end() && it->second.state.finished) return it->second.startMs;
  // Not known: the start of the newest finished segment but one.
  std::uint64_t newest = 0, before = 0;
  for (const auto& [n, e] : m_entries) {
    if (!e.state.finished) break;
    before = newest;
    newest = e.startMs;
  }
  return before;
}

void SegmentStore::EntryMovieBegins() {
  std::lock_guard lock(m_mutex);
  m_entryMovie = true;
  m_namedForMovie.clear();
  m_entryPlays.clear();
  m_entryPlayedMs = 0;
  // Nothing named yet in this run: the first playlist names the run's first segment.
  if (m_lastAnnounced == 0) {
    for (const auto& [n, e] : m_entries) {
      if (e.state.finished && e.startMs == 0) m_namedForMovie.insert(n);
      break;
    }
  }
}

void SegmentStore::EntryFetchedLocked(int number) {
  if (m_namedForMovie.erase(number) == 0) return;
  if (!m_entryPlays.empty() && number <= m_entryPlays.back().number) return;
  const Entry& e = m_entries[number];
  if (!e.state.finished) return;
  m_entryPlays.push_back({number, e.startMs, e.state.durationMs, m_entryPlayedMs});
  m_entryPlayedMs += static_cast<std::uint64_t>(e.state.durationMs);
  // The picture is never more than a few segments behind the newest fetched.
  constexpr std::size_t kKept = 16;
  while (m_entryPlays.size() > kKept) m_entryPlays.pop_front();
}

std::vector<SegmentStore::EntryPlay> SegmentStore::EntryPlays() {
  std::lock_guard lock(m_mutex);
  return {m_entryPlays.begin(), m_entryPlays.end()};
}

bool SegmentStore::Running(const std::string& dir) {
  std::lock_guard lock(m_mutex);
  std::error_code ec;
  return m_running && !m_dir.empty() && std::filesystem::equivalent(m_dir, dir, ec);
}

bool SegmentStore::Knows(int number) {
  std::lock_guard lock(m_mutex);
  return m_entries.contains(number);
}

std::vector<SegmentState> SegmentStore::Snapshot() {
  std::lock_guard lock(m_mutex);
  std::vector<SegmentState> out;
  for (const auto& [n, e] : m_entries) out.push_back(e.state);
  return out;
}

void RemoveStreamFiles(const std::string& dir, int first, int last) {
  // Every number of the run, not only down to the first file missing: some are never
  // handed out, so no player fetches them.
  for (int n = last; n >= first; --n) ::unlink((std::filesystem::path(dir) / SegmentName(n)).c_str());
  for (const char* name : {kEntryPlaylist, kMasterPlaylist, kLivePlaylist, kTimeshiftPlaylist}) {
    ::unlink((std::filesystem::path(dir) / name).c_str());
  }
}

}  // namespace segments
