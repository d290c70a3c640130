/*
 * Creates and removes the directory that holds one session's files. A base path is worked out from
 * the environment or the password database, checked for ownership and mode, swept of directories
 * whose process is gone, and then given a new uniquely named one. The process id in that name is
 * the only link between runs: a later run reads it back to decide what to sweep.
 */
#include "Segments/SessionDirectory.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Log.h"

namespace fs = std::filesystem;

namespace segments {
namespace {

constexpr std::string_view kSessionPrefix = "session-";

// A HOME that is unset, empty or relative is passed over for the password entry; an empty result
// means neither gave an absolute path.
std::string Home() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// A directory of ours only: made 0700, or an existing one we own tightened to it.
bool PrivateDirectory(const fs::path& dir, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  // The outcome of create_directories is judged here instead of by ec. lstat does not follow a
  // symbolic link in the last component, so a link fails S_ISDIR even when it points to a
  // directory.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    *error = dir.string() + " is not a directory of this user";
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    *error = dir.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// "session-<pid>-XXXXXX" of a process that no longer runs.
bool Stale(const std::string& name) {
  if (!name.starts_with(kSessionPrefix)) return false;
  char* end = nullptr;
  const long pid = std::strtol(name.c_str() + kSessionPrefix.size(), &end, 10);
  // "session-412-ab12cd" gives pid 412 with end at the second dash; "session-x" has no digits and
  // is left alone.
  if (end == name.c_str() + kSessionPrefix.size() || *end != '-' || pid <= 0) return false;
  if (pid == ::getpid()) return false;
  // Signal 0 only probes. EPERM means the process exists under another user, so ESRCH alone counts
  // as ended.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

fs::path CacheBase() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "zarnex";
  const std::string home = Home();
  if (home.empty()) return {};
  return fs::path(home) / ".cache" / "zarnex";
}

std::optional<fs::path> MakeSessionDirectory(std::string* error, const fs::path& base) {
  fs::path parent = base;
  if (parent.empty() || !PrivateDirectory(parent, error)) {
    if (!parent.empty())
      Platform::Log("segments: %s; the session directory goes to the temporary directory\n", error->c_str());
    std::error_code ec;
    parent = fs::temp_directory_path(ec);
    if (ec) parent = "/tmp";
    std::string pattern = (parent / "zarnex-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the directory with mode 0700, so pattern then
    // holds the real path.
    if (!::mkdtemp(pattern.data())) {
      *error = "cannot make a directory under " + parent.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    return fs::path(pattern);
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (!Stale(name)) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
    Platform::Log("segments: removed %s, left by a session that ended without logging out\n", name.c_str());
  }
  std::string pattern = (parent / (std::string(kSessionPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    *error = "cannot make a session directory in " + parent.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return fs::path(pattern);
}

void RemoveSessionDirectory(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace segments
