#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the movie player. The Qt front end implements it with GStreamer.
#include <cstdint>
#include <functional>
#include <string>

namespace viewer {

// The movie player: plays the local live playlist. Every call on the main thread.
class MoviePort {
 public:
  virtual ~MoviePort() = default;
  virtual void open(const std::string& url) = 0;  // asynchronous; releases a previous movie
  virtual void close() = 0;                       // releases the movie (no-op when none)
  virtual int loadState() const = 0;              // -1 error, 0 none/loading, 2000 loaded, 10000 playable
  virtual void play() = 0;                        // rate 1
  virtual void stop() = 0;                        // rate 0
  virtual double rate() const = 0;
  virtual double currentTime() const = 0;     // seconds of stream time shown so far
  virtual double duration() const = 0;        // seconds (what the player knows of the stream)
  virtual void setVolume(double volume) = 0;  // 0.0 .. 1.0
  // Fast zap: the movies opened from now on start on a short buffer (one short segment
  // is enough to begin). Off by default; a movie without a buffer of its own ignores it.
  virtual void setShortBuffer(bool /*on*/) {}
  // Frames that reached the picture's sink since the program started, across movies;
  // negative for a movie that cannot tell (the window then never calls its picture frozen).
  virtual std::int64_t framesShown() const { return -1; }
  // Seeking, on a playlist that keeps what it lists (the segments a pause keeps): the
  // movie shows the stream from seconds of its time on; false when it cannot (nothing
  // open, not seekable). The range is what it can seek to now (false: nothing).
  virtual bool seek(double /*seconds*/) { return false; }
  virtual bool seekableRange(double& /*start*/, double& /*end*/) const { return false; }
  // Set by the controller; the movie calls them on the main thread on every change.
  std::function<void(int)> onLoadStateChanged;
  std::function<void(double)> onRateChanged;
};

inline constexpr int kLoadStateError = -1;
inline constexpr int kLoadStateLoaded = 2000;
inline constexpr int kLoadStatePlayable = 10000;

}  // namespace viewer
