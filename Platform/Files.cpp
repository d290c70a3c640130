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
#include <vector>

#include "Platform/UniqueFd.h"

namespace Platform {
namespace {
std::mutex g_overrideMutex;
std::filesystem::path g_override;

std::string ExpandHome(std::string value, const std::string& home) {
  const std::string token = "$HOME";
  if (value.rfind(token, 0) == 0) value = home + value.substr(token.size());
  return value;
}

// Reads XDG_DOCUMENTS_DIR="..." from a user-dirs.dirs file.
std::optional<std::filesystem::path> XdgDocuments(const std::filesystem::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    value = ExpandHome(value, home);
    if (value.empty() || value[0] != '/') continue;
    return std::filesystem::path(value);
  }
  return std::nullopt;
}
}  // namespace

void SetDocumentsDirOverride(const std::filesystem::path& dir) {
  std::lock_guard lock(g_overrideMutex);
  g_override = dir;
}

bool DocumentsDirOverridden() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (!g_override.empty()) return true;
  }
  const char* env = std::getenv("ZARNEX_DOCUMENTS_DIR");
  return env && *env;
}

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
      home = found->pw_dir;
    }
  }
  if (home.empty()) return {};
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    config = std::filesystem::path(home) / ".config";
  }
  if (auto docs = XdgDocuments(config / "user-dirs.dirs", home)) return *docs;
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

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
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
