/*
 * Makes the run's directory on the first call that needs it and returns the same path until it is
 * removed. One mutex guards the path and the failure flag, so concurrent first calls make one
 * directory.
 */
#include "viewer/StreamDirectory.h"

#include <mutex>
#include <optional>

#include "Platform/Files.h"
#include "Platform/Log.h"
#include "Segments/SessionDirectory.h"

namespace viewer {

namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_dir;  // the run's directory once made
bool g_failed = false;                       // told once

}  // namespace

std::string StreamDirectory(const std::filesystem::path& fallback) {
  if (Platform::DocumentsDirOverridden()) return fallback.string();
  std::lock_guard lock(g_mutex);
  if (g_dir) return g_dir->string();
  if (!g_failed) {
    std::string error;
    if (auto dir = segments::MakeSessionDirectory(&error)) {
      g_dir = *dir;
      Platform::Log("viewer: the stream's files go to %s\n", g_dir->c_str());
      return g_dir->string();
    }
    // Later calls return the fallback without another try or log line.
    g_failed = true;
    Platform::Log("viewer: no private directory for the stream (%s); using %s\n", error.c_str(), fallback.c_str());
  }
  return fallback.string();
}

void RemoveStreamDirectory() {
  std::lock_guard lock(g_mutex);
  if (!g_dir) return;
  segments::RemoveSessionDirectory(*g_dir);
  // Forgetting the path makes a second removal do nothing.
  g_dir.reset();
}

}  // namespace viewer
