#pragma once
// Helpers of the window tests: a private X server (Xvfb on a free display, no TCP), the
// movie's figures read back from its stats file, screenshots kept as artefacts, xdotool
// to type and click, and the fixtures that start the simulator and zarnex beside them.
#include <gtest/gtest.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Deadline.h"
#include "tests/support/EventLines.h"
#include "tests/support/TempDir.h"

namespace e2e {

using testsupport::ChildProcess;
using testsupport::Field;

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
  testsupport::Deadline deadline(timeoutMs, std::chrono::milliseconds(stepMs));
  for (;;) {
    if (pred()) return true;
    if (deadline.Passed()) return false;
    std::this_thread::sleep_for(deadline.Step());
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
  std::string dir = std::string(ZARNEX_BINARY_DIR) + "/artefacts/window";
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A window test's work directory (with the box's password), its X server, and the
// simulator; the programs a test adds are ended by its own TearDown before this one's.
class WindowTest : public ::testing::Test {
 public:
  struct Setup {
    std::string boxsim;              // the simulator program
    std::string workPrefix;          // the work directory's name under the temporary directory
    std::string password;            // the box's password (its file: work/password)
    std::vector<std::string> tools;  // programs the test needs on $PATH, or it is skipped
    std::string serial = "qzG0012345";
  };

 protected:
  explicit WindowTest(Setup setup) : m_setup(std::move(setup)) {}

  void SetUp() override {
    for (const auto& tool : m_setup.tools) {
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    }
    m_work = std::make_unique<testsupport::TempDir>(m_setup.workPrefix, ::testing::TempDir());
    ASSERT_TRUE(m_work->Made());
    work = m_work->Path();
    std::ofstream(work + "/password") << m_setup.password << "\n";
    x = std::make_unique<Xvfb>();
    ASSERT_TRUE(x->Ready()) << "no Xvfb";
  }
  void TearDown() override {
    box.reset();
    x.reset();
    m_work.reset();
    work.clear();
  }

  // Starts the simulator with the password and extra options; its READY line, or nothing.
  std::optional<std::string> LaunchBox(const std::vector<std::string>& extra) {
    box = std::make_unique<ChildProcess>(
        testsupport::Join(testsupport::BoxsimArgv(m_setup.boxsim),
                          testsupport::Join({"--password-file", work + "/password", "--sn", m_setup.serial}, extra)));
    return box->WaitForPrefix("READY ", 5000);
  }
  // The same, failing the test without a READY line; the box's RTSP address.
  void StartBox(const std::vector<std::string>& extra, std::string* rtspAddress) {
    auto ready = LaunchBox(extra);
    ASSERT_TRUE(ready) << box->ErrText();
    *rtspAddress = "127.0.0.1:" + Field(*ready, "rtsp");
  }
  bool BoxSaw(const std::vector<std::string>& needles, int timeoutMs, std::size_t from = 0) {
    return box->WaitForAll(needles, timeoutMs, from).has_value();
  }
  void Shot(const std::string& name) { x->Screenshot(ArtefactDir() + "/" + name + ".png"); }
  std::string stats() const { return work + "/stats"; }
  const std::string& Serial() const { return m_setup.serial; }
  const std::string& Password() const { return m_setup.password; }

  std::string work;
  std::unique_ptr<Xvfb> x;
  std::unique_ptr<ChildProcess> box;

 private:
  Setup m_setup;
  std::unique_ptr<testsupport::TempDir> m_work;
};

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

// zarnex itself logged in to the simulator from its command line (the password on its
// standard input), its movie's figures in the stats file, the audio into a fake sink.
class AppWindowTest : public WindowTest {
 public:
  struct AppSetup {
    std::string app;                   // the zarnex program
    std::vector<std::string> appArgs;  // options of every Start, before its own
  };

 protected:
  AppWindowTest(Setup setup, AppSetup appSetup) : WindowTest(std::move(setup)), m_app(std::move(appSetup)) {}

  void TearDown() override {
    app.reset();
    WindowTest::TearDown();
  }

  void Start(const std::vector<std::string>& extra = {}) {
    std::string rtsp;
    ASSERT_NO_FATAL_FAILURE(StartBox({"--channel-gap-ms", "100"}, &rtsp));
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "DISPLAY=" + x->Display(),
                                     m_app.app,
                                     "--sn",
                                     Serial(),
                                     "--password-stdin",
                                     "--direct",
                                     rtsp,
                                     "--login",
                                     "--settings-dir",
                                     work + "/settings",
                                     "--http-port",
                                     "0",
                                     "--stats-file",
                                     stats(),
                                     "--audio-sink",
                                     "fakesink sync=true",
                                     "-v"};
    app = std::make_unique<ChildProcess>(testsupport::Join(testsupport::Join(argv, m_app.appArgs), extra));
    ASSERT_TRUE(app->Started());
    app->WriteLine(Password());
  }

  // The visible windows titled "Zarnex 2012…" (Qt adds the program's name to each title):
  // the player window and any alert on it, in xdotool's order.
  std::vector<std::string> TitledWindowIds() {
    std::vector<std::string> ids;
    std::istringstream out(x->Output("xdotool search --onlyvisible --name '^Zarnex 2012'"));
    for (std::string id; out >> id;) ids.push_back(id);
    return ids;
  }
  std::vector<std::pair<std::string, Geometry>> TitledWindows() {
    std::vector<std::pair<std::string, Geometry>> windows;
    for (const auto& id : TitledWindowIds()) {
      Geometry g;
      std::istringstream out(x->Output("xdotool getwindowgeometry --shell " + id));
      std::string line;
      while (std::getline(out, line)) {
        if (line.rfind("X=", 0) == 0) g.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) g.y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) g.w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) g.h = std::stoi(line.substr(7));
      }
      windows.emplace_back(id, g);
    }
    return windows;
  }
  // Alerts are windows of their own beside the player window.
  bool AlertShown() { return TitledWindowIds().size() >= 2; }
  bool AppLogged(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return app->ErrText().find(text) != std::string::npos; }, timeoutMs);
  }

  std::unique_ptr<ChildProcess> app;

 private:
  AppSetup m_app;
};

}  // namespace e2e
