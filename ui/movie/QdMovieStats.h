#pragma once
// What the movie view has shown: frames rendered at the sink and painted by the widget,
// stalls, the first frame's time, the stream position and the look of the last frame,
// and the longest time the main thread was held up. The gaps are what the viewer sees:
// counted from the first frame on, across stops, buffering pauses and movies opened
// again (a zap), as a frame counter outside the window would count them. The sink's
// thread and the main thread write it; writeTo saves it as "key=value" lines for tests
// and benchmarks, and startWritingTo does so every interval from a thread of its own: a
// rename on a busy disk can wait for seconds, and the main thread must not wait with it.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class QdMovieStats : public QObject {
  Q_OBJECT

 public:
  // A gap between two frames longer than this is a stall.
  static constexpr std::chrono::milliseconds kStallGap{250};
  // Stream time stamps further apart than this between two frames of one movie are a
  // jump (a discontinuity), not stream time shown.
  static constexpr double kLongestFrameStep = 1.0;

  struct Snapshot {
    std::int64_t framesRendered = 0;      // frames the sink handed over on the clock
    std::int64_t framesPainted = 0;       // of those, frames the widget painted
    std::int64_t paintsScaled = 0;        // paints of a picture at another size than its own
    int paintWidth = 0, paintHeight = 0;  // the size the picture was last painted at, device pixels
    std::int64_t stalls = 0;              // gaps over kStallGap between two frames, whatever the movie did
    std::int64_t longestGapMs = 0;        // longest gap between two frames
    // The gap from the last frame of one movie to the first of the next (a zap, or a
    // movie opened again): how many, the last and the longest.
    std::int64_t zapGaps = 0;
    std::int64_t lastZapGapMs = -1;
    std::int64_t longestZapGapMs = 0;
    double shownSeconds = 0;          // stream time the frames shown cover, summed over the movies
    std::int64_t firstFrameMs = -1;   // from open to the first frame; -1 before it
    std::int64_t openedAtMs = -1;     // steady clock (ms) of the last open
    std::int64_t lastFrameAtMs = -1;  // steady clock (ms) of the last frame, of whichever movie
    double lastFramePts = -1;         // stream time stamp of the last frame, seconds
    double audioPts = -1;             // end of the last audio buffer rendered, seconds
    double avDrift = 0;               // lastFramePts - audioPts when audioPts was read, seconds
    double position = -1;             // the movie's current time, seconds
    int width = 0, height = 0;
    double luma = -1;  // mean luma of the last frame (16..235 scale)
    double red = -1, green = -1, blue = -1;
    int loadState = 0;
    double rate = 0;
    int buffering = -1;  // last buffering percentage, -1 before the first
    bool playing = false;
    std::int64_t mainStallMaxMs = 0;  // longest main-thread hold-up seen by the watchdog
    std::int64_t opens = 0;
    std::int64_t errors = 0;
  };

  explicit QdMovieStats(QObject* parent = nullptr);
  ~QdMovieStats() override;

  static std::int64_t NowMs();

  // Sink thread: one frame rendered with its stream time stamp and its look (at: the
  // steady clock in ms, now unless a test says otherwise).
  void frameRendered(double pts, int width, int height, double luma, double red, double green, double blue,
                     std::int64_t at = NowMs());
  // Main thread.
  void framePainted();
  // Every paint of a picture: at width x height device pixels, scaled or at its own size.
  void picturePainted(int width, int height, bool scaled);
  void movieOpened(std::int64_t at = NowMs());
  void setPlaying(bool playing);  // the pipeline plays
  void setMovieState(int loadState, double rate, int buffering, double position, double audioPts);
  void movieError();

  Snapshot snapshot() const;

  // Writes the figures to path (through a temporary file and a rename, so a reader never
  // sees half a file). False when the file cannot be written.
  bool writeTo(const std::string& path) const;
  // Writes the figures to path now and then every interval, off the main thread, until
  // the statistics go (a second call changes the file and the interval).
  void startWritingTo(const std::string& path, std::chrono::milliseconds interval);

  // Watches the main thread: a timer every 20 ms notes how late it fired.
  void startMainThreadWatch();

 private:
  mutable std::mutex m_mutex;
  Snapshot m_s;
  bool m_newMovie = false;  // no frame of the movie opened last yet
  double m_frameStep = 0;   // the last step between two frames' time stamps, seconds
  QTimer m_watch;
  std::int64_t m_watchLastMs = -1;

  void stopWriting();
  std::mutex m_writerMutex;
  std::condition_variable m_writerWake;
  bool m_writerStop = false;
  std::thread m_writer;
};
