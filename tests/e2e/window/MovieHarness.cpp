// zarnex-movie-harness: the movie in a bare window, for the window tests and benchmarks
// before and beside the application. It takes commands on stdin, one per line:
//   open URL | close | play | stop | volume V | quit
// and prints what the movie reports ("load N", "rate R") and, every second, a line
//   tick t=SECONDS pos=CURRENT_TIME frames=N painted=N pts=LAST_FRAME_PTS luma=Y
// With --stats-file F the view's figures are written to F every 250 ms. With
// --segment-dir D it plays by the viewer's buffering rule, taking the segmenter's written
// duration from the segment files in D. --open-delay-ms N opens the --url N ms late.
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ui/movie/QdGstMovie.h"
#include "ui/movie/QdMovieView.h"

namespace {

// The segmenter's written duration, from its files: they are numbered from 10000 up and
// each finished one holds two seconds (60 frames of 3001/90000 s); the newest is being
// written since it appeared. Served files may be gone, so only the newest number counts.
class WrittenClock {
 public:
  explicit WrittenClock(std::string dir) : m_dir(std::move(dir)) {}
  void poll() {
    std::error_code ec;
    long newest = -1;
    for (const auto& e : std::filesystem::directory_iterator(m_dir, ec)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() != ".ts" || name.size() < 8) continue;
      const std::string digits = name.substr(name.size() - 8, 5);
      if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
      newest = std::max(newest, std::stol(digits));
    }
    if (newest > m_newest) {
      m_newest = newest;
      m_since = std::chrono::steady_clock::now();
    }
  }
  double seconds() const {
    if (m_newest < 10000) return 0;
    const double partial = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_since).count();
    return kSegment * static_cast<double>(m_newest - 10000) + std::min(partial, kSegment);
  }

 private:
  static constexpr double kSegment = 60 * 3001 / 90000.0;
  std::string m_dir;
  long m_newest = -1;
  std::chrono::steady_clock::time_point m_since;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string statsFile, segmentDir, audioSink = "fakesink sync=true", url;
  int width = 640, height = 400, openDelayMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--stats-file")
      statsFile = value;
    else if (key == "--segment-dir")
      segmentDir = value;
    else if (key == "--audio-sink")
      audioSink = value;
    else if (key == "--url")
      url = value;
    else if (key == "--width")
      width = std::stoi(value);
    else if (key == "--height")
      height = std::stoi(value);
    else if (key == "--open-delay-ms")
      openDelayMs = std::stoi(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);

  QdMovieView view;
  view.setWindowTitle("zarnex-movie-harness");
  view.resize(width, height);
  view.show();
  QdGstMovieSettings settings;
  settings.audioSink = audioSink;
  QdGstMovie movie(&view, settings);
  const auto started = std::chrono::steady_clock::now();
  bool wantPlay = false;  // the rate asked for (the viewer's mMovieRate)
  bool isPlay = false;    // the buffering rule last played
  movie.onLoadStateChanged = [&](int state) {
    std::printf("load %d\n", state);
    if (state >= viewer::kLoadStatePlayable && wantPlay) movie.play();
  };
  movie.onRateChanged = [&](double rate) { std::printf("rate %.1f\n", rate); };

  auto openUrl = [&](const std::string& u) {
    movie.open(u);
    movie.setVolume(0.5);
    wantPlay = true;
    isPlay = false;
  };
  if (!url.empty()) QTimer::singleShot(openDelayMs, [&] { openUrl(url); });
  WrittenClock written(segmentDir);
  QTimer writtenPoll;
  if (!segmentDir.empty()) {
    QObject::connect(&writtenPoll, &QTimer::timeout, [&] { written.poll(); });
    writtenPoll.start(50);
  }

  if (!statsFile.empty()) {
    view.stats().startMainThreadWatch();
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [&] { view.stats().writeTo(statsFile); });
    timer->start(250);
  }

  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto s = view.stats().snapshot();
    const double pos = movie.currentTime();
    std::string rule;
    if (!segmentDir.empty() && movie.loadState() >= viewer::kLoadStatePlayable) {
      const double w = written.seconds();
      const double delay = w - static_cast<double>(static_cast<long>(pos));
      if (delay > 10 && !isPlay) {
        movie.play();
        isPlay = true;
      } else if (delay <= 8 && isPlay) {
        movie.stop();
        isPlay = false;
      }
      char buf[96];
      std::snprintf(buf, sizeof buf, " written=%.2f delay=%.2f play=%d", w, delay, isPlay ? 1 : 0);
      rule = buf;
    }
    std::printf("tick t=%.1f pos=%.3f frames=%lld painted=%lld pts=%.3f luma=%.1f stalls=%lld load=%d rate=%.0f%s\n", t,
                pos, static_cast<long long>(s.framesRendered), static_cast<long long>(s.framesPainted), s.lastFramePts,
                s.luma, static_cast<long long>(s.stalls), movie.loadState(), movie.rate(), rule.c_str());
  });
  tick.start(1000);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[1024];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (line.rfind("open ", 0) == 0)
        openUrl(line.substr(5));
      else if (line == "close")
        movie.close();
      else if (line == "play")
        movie.play();
      else if (line == "stop")
        movie.stop();
      else if (line.rfind("volume ", 0) == 0)
        movie.setVolume(std::atof(line.c_str() + 7));
      else if (line == "quit")
        app.quit();
      else
        std::fprintf(stderr, "unknown command %s\n", line.c_str());
    }
  });
  const int rc = app.exec();
  movie.close();
  if (!statsFile.empty()) view.stats().writeTo(statsFile);
  return rc;
}
