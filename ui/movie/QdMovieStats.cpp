/*
 * Gathers the figures of movie playback: frame counts, gaps between frames, stream time shown,
 * drift between picture and sound, and how late the main thread's timer ticks. The reporting calls
 * update one snapshot under m_mutex, so they may come from different threads, and readers get a
 * copy of it. Opening a movie marks the next rendered frame as its first, and the totals run on
 * across movies. A writer thread can put the snapshot into a text file at a fixed interval until
 * it is stopped and joined.
 */
#include "ui/movie/QdMovieStats.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {
constexpr int kWatchIntervalMs = 20;
}

QdMovieStats::QdMovieStats(QObject* parent) : QObject(parent) {
  m_watch.setInterval(kWatchIntervalMs);
  connect(&m_watch, &QTimer::timeout, this, [this] {
    const std::int64_t now = NowMs();
    if (m_watchLastMs >= 0) {
      // With a 20 ms interval, a tick 75 ms after the last one counts as 55 ms late.
      const std::int64_t late = now - m_watchLastMs - kWatchIntervalMs;
      std::lock_guard lock(m_mutex);
      if (late > m_s.mainStallMaxMs) m_s.mainStallMaxMs = late;
    }
    m_watchLastMs = now;
  });
}

// A std::thread destroyed while still joinable ends the program, and the writer uses this object's
// members.
QdMovieStats::~QdMovieStats() { stopWriting(); }

// Steady clock, so the values only make sense against each other: written_at_ms minus
// last_frame_at_ms is the age of the last frame.
std::int64_t QdMovieStats::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void QdMovieStats::frameRendered(double pts, int width, int height, double luma, double red, double green, double blue,
                                 std::int64_t at) {
  std::lock_guard lock(m_mutex);
  // Set once per movie: opened at 1000 and first rendered at 1850 gives 850.
  if (m_s.firstFrameMs < 0 && m_s.openedAtMs >= 0) m_s.firstFrameMs = at - m_s.openedAtMs;
  // Every gap since the first frame is one the viewer sees: a stop, a buffering pause and
  // a new movie included. The one across a new movie is also the zap's.
  if (m_s.lastFrameAtMs >= 0) {
    const std::int64_t gap = at - m_s.lastFrameAtMs;
    if (gap > m_s.longestGapMs) m_s.longestGapMs = gap;
    if (gap > kStallGap.count()) ++m_s.stalls;
    if (m_newMovie) {
      ++m_s.zapGaps;
      m_s.lastZapGapMs = gap;
      if (gap > m_s.longestZapGapMs) m_s.longestZapGapMs = gap;
    }
  }
  // Stream time shown: the steps forward between the time stamps of one movie's frames.
  // The first frame of a movie, or one after a jump forward, stands for one frame's
  // time; a frame that repeats or goes back in time adds none (it shows nothing new).
  const double step = pts - m_s.lastFramePts;
  const bool sameMovie = !m_newMovie && pts >= 0 && m_s.lastFramePts >= 0;
  // Time stamps 10.00 then 10.04 add 0.04 s and keep it as the frame step; a later jump beyond
  // kLongestFrameStep adds that 0.04 instead of the jump.
  if (sameMovie && step > 0 && step <= kLongestFrameStep) {
    m_s.shownSeconds += step;
    m_frameStep = step;
  } else if (m_s.framesRendered > 0 && (!sameMovie || step > kLongestFrameStep)) {
    m_s.shownSeconds += m_frameStep;
  }
  // Cleared only here, after both the zap gap and the step have read it. Two opens with no frame
  // between them thus count as one zap gap.
  m_newMovie = false;
  ++m_s.framesRendered;
  m_s.lastFrameAtMs = at;
  m_s.lastFramePts = pts;
  m_s.width = width;
  m_s.height = height;
  m_s.luma = luma;
  m_s.red = red;
  m_s.green = green;
  m_s.blue = blue;
}

void QdMovieStats::framePainted() {
  std::lock_guard lock(m_mutex);
  ++m_s.framesPainted;
}

void QdMovieStats::picturePainted(int width, int height, bool scaled) {
  std::lock_guard lock(m_mutex);
  if (scaled) ++m_s.paintsScaled;
  m_s.paintWidth = width;
  m_s.paintHeight = height;
}

void QdMovieStats::movieOpened(std::int64_t at) {
  std::lock_guard lock(m_mutex);
  m_s.openedAtMs = at;
  m_s.firstFrameMs = -1;
  m_s.playing = false;
  m_newMovie = true;
  ++m_s.opens;
}

void QdMovieStats::setPlaying(bool playing) {
  std::lock_guard lock(m_mutex);
  m_s.playing = playing;
}

void QdMovieStats::setMovieState(int loadState, double rate, int buffering, double position, double audioPts) {
  std::lock_guard lock(m_mutex);
  m_s.loadState = loadState;
  m_s.rate = rate;
  m_s.buffering = buffering;
  m_s.position = position;
  m_s.audioPts = audioPts;
  // Positive when the picture is ahead of the sound: 12.50 against 12.46 is written as 40 ms.
  // While either time is unknown (negative) the last drift stays.
  if (audioPts >= 0 && m_s.lastFramePts >= 0) m_s.avDrift = m_s.lastFramePts - audioPts;
}

void QdMovieStats::movieError() {
  std::lock_guard lock(m_mutex);
  ++m_s.errors;
}

QdMovieStats::Snapshot QdMovieStats::snapshot() const {
  std::lock_guard lock(m_mutex);
  return m_s;
}

bool QdMovieStats::writeTo(const std::string& path) const {
  const Snapshot s = snapshot();
  // Written beside the target and renamed over it, so a reader doesn't find a half-written file.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    char line[1280];
    std::snprintf(line, sizeof line,
                  "frames=%lld\npainted=%lld\nstalls=%lld\nlongest_gap_ms=%lld\nzap_gaps=%lld\n"
                  "last_zap_gap_ms=%lld\nlongest_zap_gap_ms=%lld\nshown_s=%.3f\nfirst_frame_ms=%lld\n"
                  "frame_pts=%.3f\naudio_pts=%.3f\nav_drift_ms=%.0f\nposition=%.3f\nwidth=%d\nheight=%d\nluma=%.1f\n"
                  "red=%.1f\ngreen=%.1f\nblue=%.1f\nload_state=%d\nrate=%.1f\nbuffering=%d\nplaying=%d\n"
                  "main_stall_max_ms=%lld\nopens=%lld\nerrors=%lld\nlast_frame_at_ms=%lld\nwritten_at_ms=%lld\n"
                  "paints_scaled=%lld\npaint_width=%d\npaint_height=%d\n",
                  static_cast<long long>(s.framesRendered), static_cast<long long>(s.framesPainted),
                  static_cast<long long>(s.stalls), static_cast<long long>(s.longestGapMs),
                  static_cast<long long>(s.zapGaps), static_cast<long long>(s.lastZapGapMs),
                  static_cast<long long>(s.longestZapGapMs), s.shownSeconds, static_cast<long long>(s.firstFrameMs),
                  s.lastFramePts, s.audioPts, s.avDrift * 1000, s.position, s.width, s.height, s.luma, s.red, s.green,
                  s.blue, s.loadState, s.rate, s.buffering, s.playing ? 1 : 0, static_cast<long long>(s.mainStallMaxMs),
                  static_cast<long long>(s.opens), static_cast<long long>(s.errors),
                  static_cast<long long>(s.lastFrameAtMs), static_cast<long long>(NowMs()),
                  static_cast<long long>(s.paintsScaled), s.paintWidth, s.paintHeight);
    out << line;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

void QdMovieStats::startWritingTo(const std::string& path, std::chrono::milliseconds interval) {
  // Assigning to a thread that is still joinable would end the program.
  stopWriting();
  m_writerStop = false;
  m_writer = std::thread([this, path, interval] {
    std::unique_lock lock(m_writerMutex);
    while (!m_writerStop) {
      // Unlocked during the write, so stopWriting can set the flag meanwhile; the wait below
      // checks it before sleeping.
      lock.unlock();
      writeTo(path);
      lock.lock();
      m_writerWake.wait_for(lock, interval, [this] { return m_writerStop; });
    }
  });
}

void QdMovieStats::stopWriting() {
  if (!m_writer.joinable()) return;
  {
    // Set under the lock, or the wake-up could fall between the writer's check and its sleep and
    // be missed for a whole interval.
    std::lock_guard lock(m_writerMutex);
    m_writerStop = true;
  }
  m_writerWake.notify_all();
  m_writer.join();
}

void QdMovieStats::startMainThreadWatch() {
  // The first tick then only notes the time, so a pause before the start isn't taken for a stall.
  m_watchLastMs = -1;
  m_watch.start();
}
