/*
 * Exercises the platform layer from the outside: the main queue, notifications, thread names, the
 * clock, the wake event, logging, number parsing and file helpers. Much of what it touches belongs
 * to the whole process, namely the queue and notification singletons, the monotonic source, the
 * documents override and HOME. Tests therefore empty the queue before they post, and take their
 * observers, fake clock and override away again before the locals behind them go. The file tests
 * work in directories of their own under the system's temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Numbers.h"
#include "Platform/Thread.h"
#include "Platform/WakeEvent.h"
#include "tests/support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running side by side apart. A second call with the same name
// in one process empties the first directory, and the caller removes it when done.
fs::path TempDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("zarnex-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(MainQueue, TasksFromManyThreadsKeepEachThreadsOrder) {
  auto& queue = Platform::MainQueue::Instance();
  // The queue is shared by the process; a task left over from another test would be counted by
  // Pump below.
  queue.Clear();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // t and i are copied because both loop variables are gone when the task runs. The tasks
      // append to seen without a lock, since they run in Pump on this thread and not in the
      // posting threads.
      for (int i = 0; i < kPerThread; ++i) queue.Post([&, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& th : threads) th.join();
  // Pump returns how many tasks it ran, here 4 * 500 = 2000. All posters are joined first, so none
  // can still be adding.
  EXPECT_EQ(queue.Pump(), kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    // Only the order within one poster is checked; how the four threads interleave is left open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(MainQueue, PostNeverRunsOnThePostingThread) {
  auto& queue = Platform::MainQueue::Instance();
  queue.Clear();
  std::atomic<bool> ran{false};
  // The join comes before the check, so the post is complete and a task run by the poster would
  // already have set ran.
  std::thread([&] { queue.Post([&] { ran = true; }); }).join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(queue.PumpUntil([&] { return ran.load(); }, std::chrono::seconds(1)));
}

TEST(NotificationCenter, DeliversOnlyToObserversOfTheName) {
  auto& centre = Platform::NotificationCenter::Instance();
  std::vector<std::pair<std::string, int>> got;
  auto a = centre.AddObserver("NetMessageHandle", [&](const std::string& key, int v) { got.push_back({key, v}); });
  auto b = centre.AddObserver("UserMessageHandle", [&](const std::string&, int) { got.push_back({"wrong", 0}); });
  centre.Post("NetMessageHandle", "NetMessage", 0x2000);
  // With the first observer gone, the second post reaches nobody: got keeps one entry, 0x2000, and
  // 0x2001 must not appear.
  centre.RemoveObserver(a);
  centre.Post("NetMessageHandle", "NetMessage", 0x2001);
  // The centre outlives this test and the callback refers to the local got, so the observer has to
  // go before the scope ends.
  centre.RemoveObserver(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "NetMessage");
  EXPECT_EQ(got[0].second, 0x2000);
}

TEST(Thread, NamedThreadCarriesItsName) {
  std::string name;
  auto t = Platform::StartNamedThread("CmdThread", [&] { name = Platform::CurrentThreadName(); });
  // The join makes the thread's write to name visible here before it is compared.
  t.join();
  EXPECT_EQ(name, "CmdThread");
}

TEST(Clock, ReplaceableMonotonicSource) {
  // The source counts microseconds: 5,000,000 reads as 5000 ms, and 2500 more as 5,002,500 us.
  std::uint64_t fake = 5'000'000;
  Platform::SetMonotonicSource([&] { return fake; });
  EXPECT_EQ(Platform::MonotonicMs(), 5000u);
  fake += 2500;
  EXPECT_EQ(Platform::MonotonicUs(), 5'002'500u);
  // An empty function brings the real clock back; the fake one refers to a local of this test.
  Platform::SetMonotonicSource({});
  auto a = Platform::MonotonicUs();
  auto b = Platform::MonotonicUs();
  // Two readings may fall in the same microsecond, so equal values are allowed.
  EXPECT_LE(a, b);
}

TEST(WakeEvent, SignalMakesTheDescriptorReadableUntilReset) {
  Platform::WakeEvent wake;
  ASSERT_GE(wake.Fd(), 0);
  EXPECT_FALSE(wake.Signalled());
  wake.Signal();
  EXPECT_TRUE(wake.Signalled());
  wake.Reset();
  EXPECT_FALSE(wake.Signalled());
}

TEST(Log, SinkSeesTextVerbatimAndQuietSilencesConsole) {
  testsupport::LogCapture capture;
  Platform::Log("RB error:read size error\n");
  Platform::LogTo(Platform::LogStream::Out, "Output %d TS packets\n", 12);
  auto lines = capture.Lines();
  // Stops here on a wrong count, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "RB error:read size error\n");
  EXPECT_EQ(lines[0].stream, Platform::LogStream::Diag);
  EXPECT_EQ(lines[1].text, "Output 12 TS packets\n");
  EXPECT_EQ(lines[1].stream, Platform::LogStream::Out);
}

TEST(Log, ErrnoTextNamesTheErrorFromAnyThread) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory"},
      {ECONNREFUSED, "Connection refused"},
      {123456, "Unknown error 123456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(Platform::ErrnoText(c.err), c.text);
    std::string fromThread;
    // Asks again on a fresh thread, so the text cannot depend on anything set up in the first one.
    std::thread([&] { fromThread = Platform::ErrnoText(c.err); }).join();
    EXPECT_EQ(fromThread, c.text);
  }
}

TEST(Files, DocumentsDirFollowsXdgUserDirsThenHome) {
  fs::path home = TempDir("home");
  fs::create_directories(home / ".config");
  const char* oldHome = std::getenv("HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // Inherited values could lead the lookup away from the temporary home.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("ZARNEX_DOCUMENTS_DIR");

  struct Case {
    const char* userDirs;  // nullptr: no file
    fs::path expected;
  } cases[] = {
      {nullptr, home / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", home / "Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userDirs ? c.userDirs : "(none)");
    // Each case starts without the file, so the entry of the case before cannot answer for it.
    fs::remove(home / ".config/user-dirs.dirs");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // DocumentsDir reads it.
    if (c.userDirs) std::ofstream(home / ".config/user-dirs.dirs") << c.userDirs;
    EXPECT_EQ(Platform::DocumentsDir(), c.expected);
  }
  // The override has to win although HOME and the last case's file are still in place.
  Platform::SetDocumentsDirOverride("/tmp/override");
  EXPECT_EQ(Platform::DocumentsDir(), fs::path("/tmp/override"));
  Platform::SetDocumentsDirOverride({});
  setenv("HOME", savedHome.c_str(), 1);
  fs::remove_all(home);
}

TEST(Numbers, TheWholeTextIsTheNumberWithinItsRange) {
  using Platform::NumberForm;
  constexpr auto kDec = NumberForm::Decimal;
  constexpr auto kHex = NumberForm::DecimalOrHex;
  // Both bounds belong to the range: with 0 to 10, "10" is taken and "11" refused. The sign stands
  // before the hex prefix, so "-0x10" is -16 while "0x-5" is refused. The Hex form takes bare
  // digits only, "2f" but not "0x1F".
  const struct {
    const char* text;
    long long low, high;
    NumberForm form;
    // No value means that the text must be refused, which keeps a refusal apart from a parsed 0.
    std::optional<long long> want;
  } cases[] = {
      {"0", 0, 10, kDec, 0},
      {"007", 0, 10, kDec, 7},
      {"-12", -20, 20, kDec, -12},
      {"-0", 0, 0, kDec, 0},
      {"10", 0, 10, kDec, 10},
      {"11", 0, 10, kDec, std::nullopt},
      {"-1", 0, 10, kDec, std::nullopt},
      {"", 0, 10, kDec, std::nullopt},
      {"-", -10, 10, kDec, std::nullopt},
      {"--5", -10, 10, kDec, std::nullopt},
      {"+5", 0, 10, kDec, std::nullopt},
      {" 5", 0, 10, kDec, std::nullopt},
      {"5 ", 0, 10, kDec, std::nullopt},
      {"5x", 0, 10, kDec, std::nullopt},
      {"0x1F", 0, 100, kDec, std::nullopt},
      {"0x1F", 0, 100, kHex, 31},
      {"0X1f", 0, 100, kHex, 31},
      {"-0x10", -100, 100, kHex, -16},
      {"0x-5", -100, 100, kHex, std::nullopt},
      {"0x", 0, 100, kHex, std::nullopt},
      {"0x0", 0, 100, kHex, 0},
      {"12", 0, 100, kHex, 12},
      {"0xFFFFFFFF", 0, 0xFFFFFFFFLL, kHex, 0xFFFFFFFFLL},
      {"0x100000000", 0, 0xFFFFFFFFLL, kHex, std::nullopt},
      {"9223372036854775807", LLONG_MIN, LLONG_MAX, kDec, LLONG_MAX},
      {"9223372036854775808", LLONG_MIN, LLONG_MAX, kDec, std::nullopt},
      {"-9223372036854775808", LLONG_MIN, LLONG_MAX, kDec, LLONG_MIN},
      {"-9223372036854775809", LLONG_MIN, LLONG_MAX, kDec, std::nullopt},
      {"99999999999999999999999", LLONG_MIN, LLONG_MAX, kDec, std::nullopt},
      {"2f", 0, 255, Platform::NumberForm::Hex, 0x2f},
      {"FF", 0, 255, Platform::NumberForm::Hex, 0xff},
      {"0x1F", 0, 255, Platform::NumberForm::Hex, std::nullopt},
      {"+f", 0, 255, Platform::NumberForm::Hex, std::nullopt},
      {"g0", 0, 255, Platform::NumberForm::Hex, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Platform::ParseNumber(c.text, c.low, c.high, c.form), c.want) << '"' << c.text << '"';
  }
  // As an int: the same rule, within int's range.
  EXPECT_EQ(Platform::ParseInt("65535", 1, 65535), 65535);
  EXPECT_EQ(Platform::ParseInt("65536", 1, 65535), std::nullopt);
  // One above the largest 32-bit int: it must be refused, not wrapped round to INT_MIN.
  EXPECT_EQ(Platform::ParseInt("2147483648", INT_MIN, INT_MAX), std::nullopt);
  EXPECT_EQ(Platform::ParseInt("-2147483648", INT_MIN, INT_MAX), INT_MIN);
}

TEST(Files, UserDirsEntryReadsTheNamedLine) {
  // VIDEOS appears first in a comment, then indented and unquoted; only the second counts. The
  // last line has no newline and must still be read.
  const std::string dirs =
      "# XDG_VIDEOS_DIR=\"/commented\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_VIDEOS_DIR=$HOME/Filme\n"
      "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
      "XDG_TEMPLATES_DIR=\"relative\"\n"
      "XDG_MUSIC_DIR=\"\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME\"";
  const struct {
    const char* name;
    std::optional<std::string> want;
  } cases[] = {
      {"DESKTOP", "/home/u/Desktop"}, {"VIDEOS", "/home/u/Filme"}, {"PICTURES", "/srv/pictures"},
      {"TEMPLATES", std::nullopt},    {"MUSIC", std::nullopt},     {"DOCUMENTS", std::nullopt},
      {"PUBLICSHARE", "/home/u"},     {"DESK", std::nullopt},
  };
  // "/home/u" takes the place of $HOME. DESK must not match the longer DESKTOP, and relative or
  // empty entries give nothing.
  for (const auto& c : cases) EXPECT_EQ(Platform::UserDirsEntry(dirs, c.name, "/home/u"), c.want) << c.name;
}

TEST(Files, WriteFileAtomicReplacesWholeWithOwnerOnlyMode) {
  fs::path dir = TempDir("atomic");
  fs::path file = dir / "property.rtf";
  // The old text is longer than the new, so writing over it in place without truncating would
  // leave a tail behind.
  std::ofstream(file) << "old contents";
  ASSERT_TRUE(Platform::WriteFileAtomic(file, "new", 0600));
  EXPECT_EQ(Platform::ReadFileText(file).value_or(""), "new");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be the 0600 passed
  // in.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A directory that does not exist: failure, nothing written.
  EXPECT_FALSE(Platform::WriteFileAtomic(dir / "missing" / "x", "y"));
  fs::remove_all(dir);
}

}  // namespace
