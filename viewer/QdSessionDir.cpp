/*
 * Judges a session directory by what stands at its path at the moment of the call, and makes it
 * anew when it is gone; no state is kept.
 */
#include "viewer/QdSessionDir.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>

#include "Platform/Log.h"

namespace viewer {

SessionDirState SessionDirStateOf(const std::string& dir, std::uint64_t lowBytes) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return SessionDirState::Missing;
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return SessionDirState::Ok;  // nothing known: no alarm
  // Widened before the multiplication, so that a narrower block count cannot overflow.
  const std::uint64_t freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return freeBytes < lowBytes ? SessionDirState::Full : SessionDirState::Ok;
}

bool RemakeSessionDir(const std::string& dir, std::string& error) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  // EEXIST is no failure yet: the stat below decides whether a directory stands there. A parent
  // that could not be made shows up here too.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + dir + ": " + Platform::ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "cannot make " + dir + ": something else is in its place";
    return false;
  }
  return true;
}

}  // namespace viewer
