/*
 * Copies finished segment files from a watched directory onto the end of one output file, on a
 * thread of its own. start() gets the watch, the output and the wake event before it launches
 * run(), which copies the backlog and then each segment the watch reports, until stop() signals or
 * a write fails. copySegment() cuts a segment to whole packets and, after a start or a gap, to its
 * first key frame. Nothing guards the thread and the descriptors, so start() and stop() must not
 * run at the same time.
 */
#include "viewer/QdRecorder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Log.h"
#include "Segments/SegmentNames.h"

namespace viewer {

namespace {

constexpr std::size_t kPacket = 188;
constexpr std::uint8_t kSync = 0x47;
constexpr std::string_view kSegmentPrefix = "lumivexa";
constexpr std::string_view kSegmentSuffix = ".ts";

// Works byte by byte: "A/7 b" gives "A_7_b", and a UTF-8 letter of two bytes becomes two
// underscores. Empty text gives "_", which keeps the parts of the file name in their places.
std::string Clean(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "_" : out;
}

std::string Stamp(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace

std::string FreeFileName(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return path;
  const std::filesystem::path p(path);
  const std::string stem = (p.parent_path() / p.stem()).string();
  const std::string ext = p.extension().string();
  for (int n = 2; n <= 99; ++n) {
    std::string candidate = stem;
    candidate.append("-").append(std::to_string(n)).append(ext);
    if (!std::filesystem::exists(candidate, ignored)) return candidate;
  }
  return path;
}

std::optional<long> SegmentNumberOf(std::string_view name) {
  // With "<=" at least one character is left for the number, so "lumivexa.ts" is refused.
  if (name.size() <= kSegmentPrefix.size() + kSegmentSuffix.size()) return std::nullopt;
  if (name.substr(0, kSegmentPrefix.size()) != kSegmentPrefix) return std::nullopt;
  if (name.substr(name.size() - kSegmentSuffix.size()) != kSegmentSuffix) return std::nullopt;
  const std::string_view digits =
      name.substr(kSegmentPrefix.size(), name.size() - kSegmentPrefix.size() - kSegmentSuffix.size());
  if (digits.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string RecordingFileName(std::string_view serial, std::string_view channel, const std::tm& local) {
  return "Zarnex-" + Clean(serial) + "-" + Clean(channel) + "-" + Stamp(local) + ".ts";
}

std::string SnapshotFileName(std::string_view serial, std::string_view channel, const std::tm& local) {
  return "Zarnex-" + Clean(serial) + "-" + Clean(channel) + "-" + Stamp(local) + ".png";
}

// Of 400 bytes with sync bytes at 10 and 198, the span is offset 10 and length 376: two packets,
// with 14 bytes left over. Packets after the second are taken by their distance alone.
PacketSpan WholePackets(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  // The first sync byte that the next packet's start confirms (or the last packet's).
  while (at < size) {
    if (data[at] == kSync && (at + kPacket >= size || data[at + kPacket] == kSync)) break;
    ++at;
  }
  if (at >= size) return {size, 0};
  return {at, (size - at) / kPacket * kPacket};
}

namespace {

// The payload of a TS packet (after the header and any adaptation field); empty when none.
std::pair<const std::uint8_t*, std::size_t> Payload(const std::uint8_t* p) {
  const int control = (p[3] >> 4) & 3;
  std::size_t at = 4;
  if (control == 0 || control == 2) return {nullptr, 0};
  // The adaptation field's length byte does not count itself: with p[4] = 7 the payload begins at
  // 4 + 1 + 7 = 12. A length past the packet's end is caught by the next line, before the
  // subtraction can wrap.
  if (control == 3) at += 1 + static_cast<std::size_t>(p[4]);
  if (at >= kPacket) return {nullptr, 0};
  return {p + at, kPacket - at};
}

// Looks for the start code 00 00 01 followed by an H.264 unit of type 7, the sequence parameters:
// 0x67 & 0x1F is 7. They have to lie in the same packet as the start of the PES packet.
bool StartsPictureWithParameters(const std::uint8_t* p) {
  if (!(p[1] & 0x40)) return false;  // not the start of a PES packet
  auto [data, size] = Payload(p);
  for (std::size_t i = 0; data && i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 7) return true;
  }
  return false;
}

// PID 0 is the program association table. The program map's PID is told only by that table, so the
// map is known here by its table id at the start of a section; the pointer byte counts the bytes
// before it.
bool IsProgramTable(const std::uint8_t* p) {
  const int pid = ((p[1] & 0x1F) << 8) | p[2];
  if (pid == 0) return true;
  if (!(p[1] & 0x40)) return false;
  auto [data, size] = Payload(p);
  if (!data || size < 2) return false;
  const std::size_t pointer = data[0];
  return pointer + 1 < size && data[pointer + 1] == 0x02;  // the program map
}

}  // namespace

// The input must begin on a packet boundary, as WholePackets() leaves it. From table, table,
// sound, key frame, picture the result is packets 1, 2, 4 and 5, which is 752 bytes.
std::vector<std::uint8_t> FromFirstKeyFrame(const std::uint8_t* data, std::size_t size, bool& found) {
  std::vector<std::uint8_t> out;
  found = false;
  for (std::size_t at = 0; at + kPacket <= size; at += kPacket) {
    const std::uint8_t* p = data + at;
    if (!found && StartsPictureWithParameters(p)) found = true;
    if (found) {
      out.insert(out.end(), p, data + size - (size - at) % kPacket);
      break;
    }
    if (IsProgramTable(p)) out.insert(out.end(), p, p + kPacket);
  }
  if (!found) out.clear();
  return out;
}

std::string UserDirFrom(std::string_view text, std::string_view name, const std::string& home,
                        std::string_view fallback) {
  // "$HOME/" alone means the home directory itself, which is not a videos directory.
  if (auto path = Platform::UserDirsEntry(text, name, home); path && *path != home && *path != home + "/") {
    return *path;
  }
  return home + "/" + std::string(fallback);
}

std::string UserDir(std::string_view name, std::string_view fallback) {
  const char* h = std::getenv("HOME");
  const std::string home = h && *h ? h : "/tmp";
  return UserDirFrom(Platform::ReadFileText(Platform::UserDirsFile(home)).value_or(""), name, home, fallback);
}

SegmentRecorder::~SegmentRecorder() { stop(); }

bool SegmentRecorder::startFrom(const std::string& segmentDir, const std::string& file,
                                std::function<std::vector<int>()> backlog, std::string& error) {
  return start(segmentDir, file, error, std::move(backlog));
}

bool SegmentRecorder::start(const std::string& segmentDir, const std::string& file, std::string& error) {
  return start(segmentDir, file, error, nullptr);
}

// A recording that still runs is ended first, even when the new start then fails. The descriptors
// stay in locals until all of them are there, so a failed start closes them again.
bool SegmentRecorder::start(const std::string& segmentDir, const std::string& file, std::string& error,
                            std::function<std::vector<int>()> backlog) {
  stop();
  if (segmentDir.empty()) {
    error = "no segment directory";
    return false;
  }
  Platform::UniqueFd in(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // IN_CLOSE_WRITE comes once the writer has closed a segment, so half-written ones are not read.
  // The watch has to exist before the backlog is asked for, or a segment closed in between would
  // be lost.
  if (!in || inotify_add_watch(in.get(), segmentDir.c_str(), IN_CLOSE_WRITE) < 0) {
    error = std::string("cannot watch ") + segmentDir + ": " + Platform::ErrnoText(errno);
    return false;
  }
  Platform::UniqueFd out(OpenNewFile(file, error));
  if (!out) return false;
  auto wake = std::make_unique<Platform::WakeEvent>();
  if (wake->Fd() < 0) {
    error = std::string("eventfd: ") + Platform::ErrnoText(errno);
    return false;
  }
  {
    std::lock_guard lock(m_mutex);
    m_file = file;
  }
  m_dir = segmentDir;
  m_inotify = std::move(in);
  m_out = std::move(out);
  m_wake = std::move(wake);
  m_bytes = 0;
  m_segments = 0;
  m_failure = 0;
  m_needKeyFrame = true;
  m_backlog = std::move(backlog);
  m_copiedBacklog.clear();
  m_lastBacklog = 0;
  m_running = true;
  // Comes last: run() reads the directory, the backlog and the descriptors without a lock and
  // relies on their being set before the thread begins.
  m_thread = std::thread([this] { run(); });
  Platform::Log("record: into %s\n", file.c_str());
  return true;
}

void SegmentRecorder::stop() {
  // Asks the thread and not m_running: after a failed write run() has returned, yet the thread
  // must still be joined and the file closed.
  if (!m_thread.joinable()) return;
  m_wake->Signal();
  m_thread.join();
  m_running = false;
  ::fsync(m_out.get());
  m_out.reset();
  m_inotify.reset();
  m_wake.reset();
  Platform::Log("record: ended with %d segments, %llu bytes\n", m_segments.load(),
                static_cast<unsigned long long>(m_bytes.load()));
  if (m_bytes == 0) {
    // Not a frame in it: the file this recording made would only be an empty one.
    const std::string file = this->file();
    if (::unlink(file.c_str()) == 0) Platform::Log("record: nothing recorded, %s removed\n", file.c_str());
  }
}

std::string SegmentRecorder::file() const {
  std::lock_guard lock(m_mutex);
  return m_file;
}

void SegmentRecorder::run() {
  if (m_backlog) {
    // The directory is watched already: a backlog segment that closes from now on is
    // seen again below and left out there.
    for (const int n : m_backlog()) {
      // Nothing in this loop looks at the wake event, so a stop() waits until the backlog is
      // copied.
      if (!copySegment(segments::SegmentName(n))) return;
      m_copiedBacklog.insert(n);
      m_lastBacklog = std::max<long>(m_lastBacklog, n);
    }
    m_backlog = nullptr;
  }
  alignas(inotify_event) char buf[8192];
  for (;;) {
    pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake->Fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the watch: segments closed but not yet read when stop() signals are not
    // copied.
    if (fds[1].revents & POLLIN) break;
    const ssize_t len = ::read(m_inotify.get(), buf, sizeof buf);
    if (len <= 0) continue;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // Events have different lengths, the name's padding included. Moving on before the checks
      // below lets each "continue" reach the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->len == 0) continue;
      const std::string name(ev->name, strnlen(ev->name, ev->len));
      const std::optional<long> number = SegmentNumberOf(name);
      if (!number) continue;
      // With a backlog of 10, 11 and 12, a close of 12 is skipped here; 13 then empties the set,
      // so a later 10 is copied as a new segment.
      if (m_copiedBacklog.contains(*number)) continue;
      // Past the backlog: numbers met again are a new run's (a restart numbers anew).
      if (*number > m_lastBacklog) m_copiedBacklog.clear();
      if (!copySegment(name)) return;
    }
  }
}

bool SegmentRecorder::copySegment(const std::string& name) {
  const std::string path = m_dir + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Platform::Log("record: segment %s went before it was copied\n", name.c_str());
    // After a gap the next pictures may refer to ones that were lost, so copying resumes at a key
    // frame.
    m_needKeyFrame = true;
    return true;
  }
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  ::close(fd);
  const PacketSpan span = WholePackets(data.data(), data.size());
  if (span.length == 0) return true;
  const std::uint8_t* from = data.data() + span.offset;
  std::size_t length = span.length;
  std::vector<std::uint8_t> start;
  if (m_needKeyFrame) {
    // The decoder can only begin at a key frame: what comes before it is left out.
    bool found = false;
    start = FromFirstKeyFrame(from, length, found);
    if (!found) return true;
    m_needKeyFrame = false;
    from = start.data();
    length = start.size();
  }
  if (!WriteAll(m_out.get(), from, length)) {
    // Saved before ftruncate() can change errno. EIO takes the place of 0, since a failure() of 0
    // means that nothing failed.
    const int error = errno != 0 ? errno : EIO;
    // A part of the segment may have gone in: the file is cut back to the packets before it.
    const bool cut = ::ftruncate(m_out.get(), static_cast<off_t>(m_bytes.load())) == 0;
    Platform::Log("record: writing %s failed: %s; the recording stops with %llu bytes%s\n", file().c_str(),
                  Platform::ErrnoText(error).c_str(), static_cast<unsigned long long>(m_bytes.load()),
                  cut ? "" : " (and a part of a segment)");
    m_failure = error;
    return false;
  }
  // Raised only after a whole write, so it is the file's length at a packet boundary, which the
  // cut above relies on.
  m_bytes += length;
  ++m_segments;
  return true;
}

}  // namespace viewer
