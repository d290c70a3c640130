// zarnex under Xvfb against zarnex-boxsim: channel changes leave nothing behind. After
// 30 steps of Up and the last channel's picture, the window holds about as many
// descriptors and threads as it did while it played the first channel; with the short
// buffer of fast zap (each step reopens the movie) and with the long one (the movie
// plays on). The figures are read from /proc.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";
constexpr int kZaps = 30;
// What a released movie may still hold while its last thread winds down, and what comes
// and goes by itself (GLib's idle pool threads, a connection being reopened).
constexpr int kFdMargin = 6;
constexpr int kThreadMargin = 4;

int Entries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return ec ? -1 : n;
}

struct Held {
  int fds = -1;
  int threads = -1;
};

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct Mode {
  const char* name;
  const char* fastZap;  // --fast-zap
  bool reopens;         // a channel change opens the movie again
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class ZarnexZapE2E : public e2e::AppWindowTest, public ::testing::WithParamInterface<Mode> {
 protected:
  ZarnexZapE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-zap-e2e", kPassword, {"Xvfb", "xdotool"}}, {ZARNEX_APP_PATH, {}}) {}

  Held Now() {
    const std::string proc = "/proc/" + std::to_string(app->Pid());
    return {Entries(proc + "/fd"), Entries(proc + "/task")};
  }
  // The movie plays: new frames in three samples in a row.
  bool Plays(int timeoutMs) {
    int inRun = 0;
    double last = -1;
    return e2e::WaitUntil(
        [&] {
          auto s = e2e::ReadStats(stats());
          const double frames = s["frames"];
          inRun = s["playing"] > 0 && frames > last ? inRun + 1 : 0;
          last = frames;
          return inRun >= 3;
        },
        timeoutMs, 300);
  }
};

TEST_P(ZarnexZapE2E, ChannelChangesLeaveNoDescriptorsOrThreadsBehind) {
  ASSERT_NO_FATAL_FAILURE(Start({"--fast-zap", GetParam().fastZap}));
  ASSERT_TRUE(e2e::ShowsLuma(stats(), 119, 127, 30000)) << app->ErrText();
  const Held first = Now();
  ASSERT_GT(first.fds, 0);
  ASSERT_GT(first.threads, 0);

  const auto ids = TitledWindowIds();
  ASSERT_FALSE(ids.empty());
  x->Run("xdotool windowfocus --sync " + ids.front());
  // One step at a time: each reaches the box before the next (with the short buffer the
  // old movie is let go while it still starts or plays).
  const int openedBefore = Count(app->ErrText(), "movie: open ");
  for (int i = 0; i < kZaps; ++i) {
    const std::size_t from = box->OutLines().size();
    x->Run("xdotool key Up");
    ASSERT_TRUE(BoxSaw({"EV channel-request"}, 10000, from)) << "zap " << i + 1 << "\n" << app->ErrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(Plays(30000)) << app->ErrText();
  if (GetParam().reopens) {
    EXPECT_GE(Count(app->ErrText(), "movie: open ") - openedBefore, kZaps);
  }

  // The released movies go on threads of their own: the figures come back once they
  // are down.
  Held last;
  const bool back = e2e::WaitUntil(
      [&] {
        last = Now();
        return last.fds <= first.fds + kFdMargin && last.threads <= first.threads + kThreadMargin;
      },
      20000, 200);
  EXPECT_TRUE(back) << "fds " << first.fds << " -> " << last.fds << ", threads " << first.threads << " -> "
                    << last.threads;
  EXPECT_FALSE(app->WaitExit(0));
}

INSTANTIATE_TEST_SUITE_P(Buffers, ZarnexZapE2E,
                         ::testing::Values(Mode{"FastZap", "on", true}, Mode{"LongBuffer", "off", false}),
                         [](const ::testing::TestParamInfo<Mode>& mode) { return std::string(mode.param.name); });

}  // namespace
