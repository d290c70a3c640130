#pragma once
// Recording the live stream to an MPEG-TS file from the segments the viewer already
// receives: the session's segmenter writes them into its directory one after another;
// the recorder watches that directory and copies each segment, as soon as it is closed,
// to the end of the recording. No second connection to the box is made. Only whole
// 188-byte packets are written, so the file is playable to its last packet whenever it
// ends. The channel and the session may change under it: it follows whatever the
// segmenter writes next. A write that fails (a full disk) ends the copying: the file keeps
// every whole packet written before it, and failure() says why until stop(). A recording
// that ends before its first key frame leaves no file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "Platform/UniqueFd.h"
#include "Platform/WakeEvent.h"
#include "viewer/ports/RecorderPort.h"

namespace viewer {

// The number of a segment file's name ("lumivexa10012.ts" → 10012); nothing for any
// other name.
std::optional<long> SegmentNumberOf(std::string_view name);

// The recording's file name: "Zarnex-SN-C7-20261218-231500.ts" (box, channel or input,
// local time). Characters of the serial number other than letters, digits, '-' and '_'
// become '_', so the name stays one plain file in the directory.
std::string RecordingFileName(std::string_view serial, std::string_view channel, const std::tm& local);
// The snapshot's: the same with ".png".
std::string SnapshotFileName(std::string_view serial, std::string_view channel, const std::tm& local);

// The bytes of whole TS packets at the start of data (from the first sync byte).
struct PacketSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};
PacketSpan WholePackets(const std::uint8_t* data, std::size_t size);

// Where a recording may begin in whole packets (offset and length a multiple of 188): the
// first packet that starts a video picture with its sequence parameters (a key frame the
// decoder can start at). Before it only the program tables are kept. Nothing when the data
// holds no such packet.
std::vector<std::uint8_t> FromFirstKeyFrame(const std::uint8_t* data, std::size_t size, bool& found);

// A desktop user directory ("VIDEOS", "PICTURES") as user-dirs.dirs names it
// (XDG_VIDEOS_DIR="$HOME/Videos", read by Platform::UserDirsEntry): the text of that file
// given, with home for $HOME; the fallback under home when the file does not name it or
// names an unusable path (the home directory itself included).
std::string UserDirFrom(std::string_view userDirsText, std::string_view name, const std::string& home,
                        std::string_view fallback);
// The same for this user (XDG_CONFIG_HOME or ~/.config, HOME).
std::string UserDir(std::string_view name, std::string_view fallback);

// New files and whole writes: Platform/Files.h.
using Platform::OpenNewFile;
using Platform::WriteAll;
// path itself when nothing is there, else the first of "NAME-2.EXT", "NAME-3.EXT", … that
// is free (up to 99; then path, which the exclusive open refuses): two recordings or
// snapshots named by the same second both keep their files.
std::string FreeFileName(const std::string& path);

class SegmentRecorder : public RecorderPort {
 public:
  SegmentRecorder() = default;
  ~SegmentRecorder() override;
  SegmentRecorder(const SegmentRecorder&) = delete;
  SegmentRecorder& operator=(const SegmentRecorder&) = delete;

  // Starts recording the segments that are closed in segmentDir from now on into file
  // (made new; an existing file is not overwritten). False with error when it cannot.
  bool start(const std::string& segmentDir, const std::string& file, std::string& error) override;
  // The same, beginning with the backlog's segments (a recording from a paused point): they
  // are copied first, in order; a close of one of them seen afterwards is not copied twice.
  bool startFrom(const std::string& segmentDir, const std::string& file, std::function<std::vector<int>()> backlog,
                 std::string& error) override;
  // Ends the recording: the segment being copied is finished, the file closed.
  void stop() override;
  bool recording() const override { return m_running; }
  std::string file() const override;
  int failure() const override { return m_failure; }

  std::uint64_t bytesWritten() const { return m_bytes; }
  int segmentsWritten() const { return m_segments; }

 private:
  bool start(const std::string& segmentDir, const std::string& file, std::string& error,
             std::function<std::vector<int>()> backlog);
  void run();
  // False when the recording cannot go on (a write failed).
  bool copySegment(const std::string& name);

  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<std::uint64_t> m_bytes{0};
  std::atomic<int> m_segments{0};
  std::atomic<int> m_failure{0};
  bool m_needKeyFrame = true;  // at the start and after a segment that was missed
  std::function<std::vector<int>()> m_backlog;
  std::set<long> m_copiedBacklog;  // backlog segments copied, until the stream passes them
  long m_lastBacklog = 0;
  Platform::UniqueFd m_inotify;
  std::unique_ptr<Platform::WakeEvent> m_wake;  // made anew for each recording
  Platform::UniqueFd m_out;
  std::string m_dir;
  std::string m_file;
  mutable std::mutex m_mutex;
};

}  // namespace viewer
