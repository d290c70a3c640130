/*
 * Locates the user's documents directory and reads and writes whole files. DocumentsDir tries the
 * override under its mutex, then the environment, then the desktop's user-dirs file, and last a
 * fixed name under the home directory. Two write paths exist: WriteNewFile refuses an existing
 * file and reports the reason as text, while WriteFileAtomic replaces the target in one step. Both
 * remove their partial file when a write fails.
 */
#include "Platform/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "Platform/Log.h"
#include "Platform/UniqueFd.h"

namespace Platform {
namespace {
std::mutex g_overrideMutex;
std::filesystem::path g_override;

}  // namespace

// Returns the first matching line that yields an absolute path; other matches are skipped and the
// scan goes on. With name "DOCUMENTS" and home "/home/u", the line XDG_DOCUMENTS_DIR="$HOME/Docs"
// loses its quotes, then its first five characters are replaced by home, giving "/home/u/Docs".
std::optional<std::string> UserDirsEntry(std::string_view text, std::string_view name, const std::string& home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Steps past the newline; on a last line without one this exceeds the text size and ends the
    // loop.
    at = end + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start, key.size()) != key) continue;
    std::string_view value = line.substr(start + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string path(value);
    if (value.substr(0, 5) == "$HOME") path = home + std::string(value.substr(5));
    if (path.empty() || path.front() != '/') continue;
    return path;
  }
  return std::nullopt;
}

std::filesystem::path UserDirsFile(const std::string& home) {
  // A relative or empty value is ignored in favour of .config under home.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / "user-dirs.dirs";
  }
  return std::filesystem::path(home) / ".config" / "user-dirs.dirs";
}

void SetDocumentsDirOverride(const std::filesystem::path& dir) {
  std::lock_guard lock(g_overrideMutex);
  g_override = dir;
}

// Must test the same two sources as DocumentsDir, where an empty override or variable counts as
// unset.
bool DocumentsDirOverridden() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (!g_override.empty()) return true;
  }
  const char* env = std::getenv("ZARNEX_DOCUMENTS_DIR");
  return env && *env;
}

// Returns an empty path when no home directory can be found, so callers must check for it.
std::filesystem::path DocumentsDir() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (!g_override.empty()) return g_override;
  }
  if (const char* env = std::getenv("ZARNEX_DOCUMENTS_DIR"); env && *env) return env;
  const char* homeEnv = std::getenv("HOME");
  std::string home = homeEnv ? homeEnv : "";
  if (home.empty()) {
    // Without HOME, the home the password database gives, as the desktop does.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
      // Copies the text, because pw_dir points into buffer, which is gone after this block.
      home = found->pw_dir;
    }
  }
  if (home.empty()) return {};
  // An unreadable file counts as empty text, which leads to the fallback below.
  if (auto docs = UserDirsEntry(ReadFileText(UserDirsFile(home)).value_or(""), "DOCUMENTS", home)) return *docs;
  return std::filesystem::path(home) / "Documents";
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

int OpenNewFile(const std::string& file, std::string& error) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  // A failure here can be ignored: the open below then fails and reports it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  // O_EXCL makes the open fail if the name already exists, so nothing is overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) error = std::string("cannot make ") + file + ": " + ErrnoText(errno);
  return fd;
}

// Loops because write may take only part of the data. On false, errno holds the reason.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so one is supplied for the caller's message.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteNewFile(const std::string& file, const std::uint8_t* data, std::size_t size, std::string& error) {
  if (file.empty()) {
    error = "no file name";
    return false;
  }
  const int fd = OpenNewFile(file, error);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, data, size);
  // Saved before close, which may change errno.
  const int writeErrno = errno;
  if (::close(fd) != 0 || !written) {
    error = "cannot write " + file + ": " + ErrnoText(written ? errno : writeErrno);
    ::unlink(file.c_str());
    return false;
  }
  return true;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  // The temporary file sits beside the target, since rename cannot cross file systems.
  std::string tmpl = path.string() + ".XXXXXX";
  UniqueFd file(mkstemp(tmpl.data()));
  if (!file) return false;
  const int fd = file.get();
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (ok) ok = fsync(fd) == 0;
  if (!file.close()) ok = false;
  if (ok) ok = rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmpl.c_str());
    return false;
  }
  // Make the rename itself durable.
  const UniqueFd dir(
      open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) fsync(dir.get());
  return true;
}

}  // namespace Platform
