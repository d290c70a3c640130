// The recording of the live stream: segment names, file names, whole packets, and the
// recorder copying each segment the segmenter closes into one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "viewer/QdRecorder.h"

namespace viewer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The digits must stand directly before .ts at the end of the name. With no digits, a letter after
// them or a further suffix there is no number, so lumivexa10000.ts.tmp is not taken for a segment.
TEST(RecorderNames, SegmentNumbersAndFileNames) {
  const struct {
    const char* name;
    std::optional<long> number;
  } cases[] = {
      {"lumivexa10000.ts", 10000},      {"lumivexa7.ts", 7},
      {"lumivexa.ts", std::nullopt},    {"index.m3u8", std::nullopt},
      {"lumivexa12a.ts", std::nullopt}, {"lumivexa10000.ts.tmp", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SegmentNumberOf(c.name), c.number) << c.name;

  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026 and the names
  // carry 20261218. Minute 5 and second 9 are padded to two digits.
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 18;
  t.tm_hour = 23;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(RecordingFileName("qzG0012345", "C7", t), "Zarnex-qzG0012345-C7-20261218-230509.ts");
  EXPECT_EQ(SnapshotFileName("qzG0012345", "AV", t), "Zarnex-qzG0012345-AV-20261218-230509.png");
  // A serial number cannot lead the file out of its directory.
  EXPECT_EQ(RecordingFileName("../../x/y", "C1", t), "Zarnex-______x_y-C1-20261218-230509.ts");
  // An empty serial number becomes a single underscore, so its place between the dashes is never
  // blank.
  EXPECT_EQ(RecordingFileName("", "C1", t), "Zarnex-_-C1-20261218-230509.ts");
}

TEST(RecorderNames, UserDirectories) {
  // $HOME is replaced by the home directory passed in and an absolute path is taken as it stands.
  // A bare $HOME/ and a relative path are passed over for the fallback below home, as is a name
  // that has no line, like DOCUMENTS.
  const std::string dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
      "XDG_MUSIC_DIR=\"$HOME/\"\n"
      "XDG_TEMPLATES_DIR=\"relative\"\n";
  const struct {
    const char* name;
    const char* fallback;
    std::string want;
  } cases[] = {
      {"VIDEOS", "Videos", "/home/u/Filme"},
      {"PICTURES", "Pictures", "/srv/pictures"},
      {"MUSIC", "Music", "/home/u/Music"},
      {"TEMPLATES", "Templates", "/home/u/Templates"},
      {"DOCUMENTS", "Documents", "/home/u/Documents"},
  };
  for (const auto& c : cases) EXPECT_EQ(UserDirFrom(dirs, c.name, "/home/u", c.fallback), c.want) << c.name;
  EXPECT_EQ(UserDirFrom("", "VIDEOS", "/home/u", "Videos"), "/home/u/Videos");
}

// Builds n transport packets of 188 bytes: the sync byte 0x47 and 187 bytes of fill + i, so
// neighbouring packets differ and a lost or swapped one shows. The fills used in these tests stay
// clear of 0x47, which keeps stray sync bytes out of the payload.
Bytes Packets(int n, std::uint8_t fill) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    b.push_back(0x47);
    b.insert(b.end(), 187, static_cast<std::uint8_t>(fill + i));
  }
  return b;
}

TEST(RecorderPackets, WholePacketsFromTheFirstSync) {
  const Bytes three = Packets(3, 1);
  Bytes cut = three;
  // 514 bytes remain: two whole packets (376) and 138 bytes of the third, which must not be
  // counted.
  cut.resize(3 * 188 - 50);         // the last packet broken off
  Bytes junk = {0x00, 0x47, 0x12};  // a stray sync byte the next packet does not confirm
  junk.insert(junk.end(), three.begin(), three.end());
  const struct {
    Bytes data;
    // The offset is the number of bytes skipped before the first confirmed sync, and the length is
    // a multiple of 188. Without any sync the whole input is skipped: 100 zero bytes give offset
    // 100 and length 0.
    std::size_t offset, length;
  } cases[] = {
      {three, 0, 3 * 188}, {cut, 0, 2 * 188}, {junk, 3, 3 * 188}, {Bytes(100, 0), 100, 0}, {Bytes{}, 0, 0},
  };
  for (const auto& c : cases) {
    const PacketSpan s = WholePackets(c.data.data(), c.data.size());
    EXPECT_EQ(s.offset, c.offset);
    EXPECT_EQ(s.length, c.length);
  }
}

// A packet of the video stream that starts a picture with its sequence parameters, and
// the program association table.
Bytes KeyFramePacket() {
  Bytes b = {0x47, 0x41, 0x00, 0x10, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x67};
  // Padding to 188 bytes makes this a whole packet, so the sync byte of whatever Join puts behind
  // it falls where the packet search expects it.
  b.resize(188, 0xAA);
  return b;
}
Bytes PatPacket() {
  Bytes b = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D};
  b.resize(188, 0xFF);
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RecorderPackets, ARecordingBeginsAtTheFirstKeyFrameKeepingTheTablesBeforeIt) {
  // Of the four packets before the key frame only the table survives. The plain packet between the
  // table and the key frame is dropped too, so the result is not simply a tail of the segment.
  const Bytes segment = Join({Packets(2, 1), PatPacket(), Packets(1, 5), KeyFramePacket(), Packets(2, 7)});
  bool found = false;
  EXPECT_EQ(FromFirstKeyFrame(segment.data(), segment.size(), found),
            Join({PatPacket(), KeyFramePacket(), Packets(2, 7)}));
  EXPECT_TRUE(found);
  const Bytes none = Join({PatPacket(), Packets(3, 1)});
  // found is still true from the call above, so this also checks that a miss resets it.
  EXPECT_TRUE(FromFirstKeyFrame(none.data(), none.size(), found).empty());
  EXPECT_FALSE(found);
}

class RecorderDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without its directory.
    ASSERT_TRUE(tmp.Made());
    std::filesystem::create_directories(dir + "/segments");
  }
  // As the segmenter does: the file is written and closed, then the next one begins.
  void Segment(long n, const Bytes& data) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the caller goes on.
    std::ofstream(dir + "/segments/lumivexa" + std::to_string(n) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  static bool WaitFor(const std::function<bool()>& pred) {
    // The steady clock keeps the limit at 20 seconds even if the system time is changed. The
    // condition is polled every 10 ms, so a passing test waits little longer than it must.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  testsupport::TempDir tmp{"zarnex-recorder", ::testing::TempDir()};
  // Initialised from tmp, so it has to be declared after it: members are built in the order of
  // their declaration.
  std::string dir = tmp.Path();
};

TEST_F(RecorderDir, CopiesEachClosedSegmentInOrderAcrossARestartOfTheNumbers) {
  Segment(10000, Packets(2, 9));  // before the start: not in the recording
  SegmentRecorder rec;
  std::string error;
  const std::string file = dir + "/rec.ts";
  ASSERT_TRUE(rec.start(dir + "/segments", file, error)) << error;
  EXPECT_TRUE(rec.recording());
  EXPECT_EQ(rec.file(), file);

  Bytes expected;
  Bytes broken = Packets(2, 40);
  // 369 bytes remain, which is one whole packet and 181 bytes that must not reach the recording.
  broken.resize(broken.size() - 7);
  const Bytes first = Join({PatPacket(), KeyFramePacket(), Packets(3, 10)});
  const struct {
    long number;
    Bytes data;
  } segments[] = {
      {10001, Join({Packets(2, 80), first})},  // begins at its key frame
      {10002, broken},                         // a segment cut short: its last whole packet ends it
      {10000, Packets(2, 60)},                 // a new session numbers from the start again
  };
  int n = 0;
  for (const auto& s : segments) {
    Segment(s.number, s.data);
    if (n == 0) {
      expected = first;
    } else {
      // Later segments need no key frame: all their whole packets are copied, wherever a picture
      // starts.
      const PacketSpan span = WholePackets(s.data.data(), s.data.size());
      expected.insert(expected.end(), s.data.begin() + static_cast<long>(span.offset),
                      s.data.begin() + static_cast<long>(span.offset + span.length));
    }
    ++n;
    // Waiting for each segment before writing the next fixes the order of the copies. Written all
    // at once, the third, numbered 10000, could not be told from one that comes before 10001.
    ASSERT_TRUE(WaitFor([&] { return rec.segmentsWritten() == n; }));
  }
  std::ofstream(dir + "/segments/index.m3u8") << "#EXTM3U\n";  // not a segment
  rec.stop();
  EXPECT_FALSE(rec.recording());
  EXPECT_EQ(Read(file), expected);
  // The total is eight packets or 1504 bytes: five from the first segment, one from the broken one
  // and two from the last.
  EXPECT_EQ(rec.bytesWritten(), expected.size());
  EXPECT_EQ(expected.size() % 188, 0U);
}

// From a paused point: the kept segments first, in order, then those that close from then
// on; one of the kept ones closing again (a late close) is not copied twice.
TEST_F(RecorderDir, ABacklogGoesFirstAndOnlyOnce) {
  const Bytes first = Join({PatPacket(), KeyFramePacket(), Packets(1, 10)});
  Segment(10004, Packets(2, 1));  // before the paused point
  Segment(10005, first);
  Segment(10006, Packets(2, 20));
  SegmentRecorder rec;
  std::string error;
  const std::string file = dir + "/rec.ts";
  ASSERT_TRUE(rec.startFrom(
      dir + "/segments", file,
      [] {
        return std::vector<int>{10005, 10006};
      },
      error))
      << error;
  ASSERT_TRUE(WaitFor([&] { return rec.segmentsWritten() == 2; }));
  Segment(10006, Packets(2, 20));  // closed again after the watch began
  Segment(10007, Packets(2, 30));
  ASSERT_TRUE(WaitFor([&] { return rec.segmentsWritten() == 3; }));
  rec.stop();
  EXPECT_EQ(Read(file), Join({first, Packets(2, 20), Packets(2, 30)}));
}

TEST_F(RecorderDir, RefusesAnExistingFileAMissingSegmentDirectoryAndAnUnwritablePlace) {
  SegmentRecorder rec;
  std::string error;
  std::ofstream(dir + "/taken.ts") << "keep";
  EXPECT_FALSE(rec.start(dir + "/segments", dir + "/taken.ts", error));
  EXPECT_NE(error.find("taken.ts"), std::string::npos);
  // The refusal must come before anything is truncated or written, so the old content is still
  // there.
  EXPECT_EQ(Read(dir + "/taken.ts"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(rec.start(dir + "/nowhere", dir + "/new.ts", error));
  // Directories cannot be created below /proc, not even by root, so this start fails whoever runs
  // the test.
  EXPECT_FALSE(rec.start(dir + "/segments", "/proc/zarnex-no/new.ts", error));
  EXPECT_FALSE(rec.recording());
}

// A recording that ends before a key frame reached it leaves no file behind (a burst of
// record keys used to leave one empty file per press); one that holds a frame keeps its file.
TEST_F(RecorderDir, ARecordingWithoutAFrameLeavesNoFile) {
  const struct {
    const char* name;
    std::vector<Bytes> segments;
    bool kept;
  } cases[] = {
      {"stopped at once", {}, false},
      {"no key frame yet", {Join({PatPacket(), Packets(4, 1)})}, false},
      {"a key frame", {Join({PatPacket(), KeyFramePacket(), Packets(2, 1)})}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/rec-" + std::to_string(n++) + ".ts";
    SegmentRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.start(dir + "/segments", file, error)) << error;
    long number = 10000;
    for (const Bytes& s : c.segments) {
      const int before = rec.segmentsWritten();
      Segment(number++, s);
      if (c.kept) {
        ASSERT_TRUE(WaitFor([&] { return rec.segmentsWritten() > before; }));
      }
    }
    rec.stop();
    EXPECT_EQ(std::filesystem::exists(file), c.kept);
  }
}

// Runs body in a child process that has a file system of `bytes` on dir: a tmpfs mounted in
// a mount namespace of its own, as the root of a user namespace of its own. The body's
// complaints (empty when all held); nothing when this system gives no such namespaces.
std::optional<std::string> OnATinyDisk(const std::string& dir, std::size_t bytes,
                                       const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe";
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    auto finish = [&](const std::string& text, int code) {
      [[maybe_unused]] const ssize_t w = ::write(pipeFds[1], text.data(), text.size());
      ::_exit(code);
    };
    auto put = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) finish("unshare", 77);
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      finish("id maps", 77);
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) finish("private mounts", 77);
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) finish("tmpfs", 77);
    finish(body(), 0);
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return "fork";
  }
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status)) + ": " + text;
  return text;
}

// The disk fills up under a recording: it stops by itself saying so, and the file keeps the
// whole segments written before, cut back to the last whole packet.
TEST_F(RecorderDir, ADiskThatFillsUpStopsTheRecordingAndKeepsWhatWasWritten) {
  const std::string disk = dir + "/disk";
  std::filesystem::create_directories(disk);
  const Bytes segment = Join({PatPacket(), KeyFramePacket(), Packets(300, 3)});  // 56 776 bytes
  const auto complaints = OnATinyDisk(disk, 128 * 1024, [&]() -> std::string {
    SegmentRecorder rec;
    std::string error;
    const std::string file = disk + "/rec.ts";
    if (!rec.start(dir + "/segments", file, error)) return "start: " + error;
    int copied = 0;
    for (long n = 10001; n < 10010 && rec.failure() == 0; ++n) {
      Segment(n, segment);
      if (!WaitFor([&] { return rec.segmentsWritten() > copied || rec.failure() != 0; })) return "no copy";
      copied = rec.segmentsWritten();
    }
    std::string out;
    if (rec.failure() != ENOSPC) out += "failure " + std::to_string(rec.failure()) + "; ";
    if (!rec.recording()) out += "not recording until stopped; ";
    rec.stop();
    const Bytes kept = Read(file);
    if (copied < 1) out += "nothing copied before the disk was full; ";
    if (kept.size() != rec.bytesWritten()) out += "file " + std::to_string(kept.size()) + " bytes; ";
    if (kept.size() % 188 != 0) out += "a broken packet at the end; ";
    Bytes want;
    for (int i = 0; i < copied; ++i) want.insert(want.end(), segment.begin(), segment.end());
    if (kept != want) out += "not the segments copied; ";
    return out;
  });
  if (!complaints) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(*complaints, "");
}

TEST_F(RecorderDir, AnAutomaticNameThatIsTakenGetsTheNextFreeNumber) {
  const std::string a = dir + "/Zarnex-A-C1-20261219-150000.png";
  EXPECT_EQ(FreeFileName(a), a);
  std::ofstream(a) << "first";
  EXPECT_EQ(FreeFileName(a), dir + "/Zarnex-A-C1-20261219-150000-2.png");
  std::ofstream(dir + "/Zarnex-A-C1-20261219-150000-2.png") << "second";
  EXPECT_EQ(FreeFileName(a), dir + "/Zarnex-A-C1-20261219-150000-3.png");
  std::ofstream(dir + "/plain") << "x";
  EXPECT_EQ(FreeFileName(dir + "/plain"), dir + "/plain-2");
  // With the plain name and the numbers 2 to 99 all taken, the search gives up and returns the
  // name it was given.
  for (int n = 2; n <= 99; ++n) std::ofstream(dir + "/full-" + std::to_string(n) + ".ts") << "x";
  std::ofstream(dir + "/full.ts") << "x";
  EXPECT_EQ(FreeFileName(dir + "/full.ts"), dir + "/full.ts");  // the exclusive open refuses it
}

}  // namespace
}  // namespace viewer
