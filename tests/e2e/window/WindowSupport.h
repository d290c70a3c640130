#pragma once
// Helpers of the window tests: a private X server (Xvfb on a free display, no TCP), the
// movie's figures read back from its stats file, screenshots kept as artefacts, and
// xdotool to type and click.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/login/ChildProcess.h"

namespace e2e {

// Xvfb on a display number it picks itself (-displayfd), listening on its UNIX socket only.
class Xvfb {
 public:
  Xvfb() {
    // The programs under test see no session bus: they must not register their player
    // interface or hold the screensaver of the desktop the tests run on.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarnex-no-bus", 1);
    auto p = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x900x24", "-nocursor"});
    if (!p->Started()) return;
    auto line = p->WaitForLine([](const std::string& l) { return !l.empty(); }, 20000);
    if (!line || line->find_first_not_of("0123456789") != std::string::npos) return;
    m_display = ":" + *line;
    m_process = std::move(p);
  }
  bool Ready() const { return !m_display.empty(); }
  const std::string& Display() const { return m_display; }

  // A shell command run with this display; its exit status.
  int Run(const std::string& command) const {
    return std::system(("DISPLAY=" + m_display + " " + command + " >/dev/null 2>&1").c_str());
  }
  // A shell command's standard output.
  std::string Output(const std::string& command) const {
    std::string out;
    FILE* f = popen(("DISPLAY=" + m_display + " " + command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
  }
  // The whole screen as a PNG file.
  bool Screenshot(const std::string& path) const { return Run("import -window root '" + path + "'") == 0; }
  // Mean brightness (0..1) of a screen region, by ImageMagick.
  double MeanBrightness(const std::string& png, int x, int y, int w, int h) const {
    const std::string out =
        Output("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
               "+" + std::to_string(y) + " -colorspace Gray -format '%[fx:mean]' info:");
    return out.empty() ? -1 : std::atof(out.c_str());
  }

 private:
  std::string m_display;
  std::unique_ptr<ChildProcess> m_process;
};

// The figures of a stats file ("key=value" lines); empty when there is none yet.
inline std::map<std::string, double> ReadStats(const std::string& path) {
  std::map<std::string, double> m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
  }
  return m;
}

// Polls until pred holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs = 100) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
}

// Watches a stats file until the picture shows a channel: `run` samples in a row, each
// with new frames, a mean luma within [lo, hi] and a later stream time than the last.
inline bool ShowsLuma(const std::string& statsPath, double lo, double hi, int timeoutMs, int run = 5) {
  int inRun = 0;
  double lastFrames = -1, lastPts = -1;
  return WaitUntil(
      [&] {
        auto s = ReadStats(statsPath);
        if (s.empty()) return false;
        const double frames = s["frames"], pts = s["frame_pts"], luma = s["luma"];
        if (frames > lastFrames && pts > lastPts && luma >= lo && luma <= hi) {
          ++inRun;
        } else if (frames > lastFrames) {
          inRun = 0;
        }
        lastFrames = frames;
        lastPts = pts;
        return inRun >= run;
      },
      timeoutMs, 300);
}

// Where screenshots are kept: <build>/artefacts/window.
inline std::string ArtefactDir() {
  const std::string dir = std::string(ZARNEX_BINARY_DIR) + "/artefacts/window";
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Field(const std::string& line, const std::string& key) {
  const std::string needle = " " + key + "=";
  auto at = line.find(needle);
  if (at == std::string::npos) return {};
  at += needle.size();
  return line.substr(at, line.find(' ', at) - at);
}

}  // namespace e2e
