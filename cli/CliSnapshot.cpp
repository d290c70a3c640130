/*
 * Answers a snapshot request from files already on disk: it lists the session's segments from
 * newest to oldest, gives them one at a time to a decoder until one returns a picture, and writes
 * that picture to a new file. The decoder is the one handed to the constructor or else comes from
 * a module loaded once per process. A failure is reported in the caller's error text and also kept
 * in m_error for later.
 */
#include "cli/CliSnapshot.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Files.h"
#include "Platform/Log.h"
#include "viewer/QdRecorder.h"

namespace cli {

// The first call decides for the whole run: the pointer or the reason is kept in statics, so a
// failed load is not tried again and later calls report the same reason.
PictureDecoder ModuleDecoder(std::string& error) {
  static std::once_flag once;
  static PictureDecoder decoder = nullptr;
  static std::string why;
  std::call_once(once, [] {
    // Only the module beside the program itself (the build tree's cli/, or the
    // installed programs' directory): never one found through a search path.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      why = "cannot find the program's directory: " + ec.message();
      return;
    }
    const std::string path = (self.parent_path() / kSnapshotModule).string();
    // RTLD_NOW makes a missing codec symbol fail here, with a message, instead of in the middle of
    // a decode.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* text = ::dlerror();
      why = "cannot load " + path + ": " + (text ? text : "unknown error");
      return;
    }
    decoder = reinterpret_cast<PictureDecoder>(::dlsym(module, kSnapshotEntry));
    if (!decoder) why = path + " has no " + kSnapshotEntry;
    // The module stays loaded for the rest of the run.
  });
  if (!decoder) error = why;
  return decoder;
}

std::vector<std::string> SegmentsNewestFirst(const std::string& dir) {
  struct Entry {
    std::filesystem::file_time_type written;
    long number;
    std::string path;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  // A directory that cannot be opened gives no entries, so snapshot then says that there is no
  // segment yet.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::optional<long> number = viewer::SegmentNumberOf(e.path().filename().string());
    if (!number) continue;
    std::error_code ignored;
    if (!e.is_regular_file(ignored)) continue;
    const auto written = e.last_write_time(ignored);
    if (ignored) continue;  // gone meanwhile (the server removes what it has sent)
    entries.push_back({written, *number, e.path().string()});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Files with equal write times fall back to the number, so segment 12 comes before 11.
    return a.written != b.written ? a.written > b.written : a.number > b.number;
  });
  std::vector<std::string> paths;
  for (auto& e : entries) paths.push_back(std::move(e.path));
  return paths;
}

SegmentSnapshots::SegmentSnapshots(std::string segmentDir, PictureDecoder decoder)
    : m_dir(std::move(segmentDir)), m_decoder(decoder) {}

bool SegmentSnapshots::snapshot(const std::string& file, std::string& error) {
  m_error.clear();
  const std::vector<std::string> segments = SegmentsNewestFirst(m_dir);
  if (segments.empty()) {
    error = m_error = "no segment of the stream yet";
    return false;
  }
  // The module is loaded only once there is a segment to decode.
  PictureDecoder decode = m_decoder ? m_decoder : ModuleDecoder(error);
  if (!decode) {
    m_error = error;
    return false;
  }
  StreamPicture picture;
  std::string why;
  bool found = false;
  for (std::size_t i = 0; i < segments.size() && i < kSegmentsTried && !found; ++i) {
    found = decode(segments[i], picture, why);
    if (!found) Platform::Log("snapshot: %s\n", why.c_str());
  }
  if (!found) {
    error = m_error = "no key frame in the newest segments";
    return false;
  }
  if (!Platform::WriteNewFile(file, picture.png.data(), picture.png.size(), error)) {
    m_error = error;
    return false;
  }
  // Replaced only after the write succeeded, so width() and height() keep describing the last
  // picture written.
  m_last = std::move(picture);
  return true;
}

}  // namespace cli
