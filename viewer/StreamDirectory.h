#pragma once
// Where the window's live segment files go: a private directory of this run under the
// user's cache directory ($XDG_CACHE_HOME/zarnex/<run>, mode 0700), made at the first
// login and removed when the program ends; those a crashed run left are removed when it is
// made. With the documents directory set for the process (--settings-dir, or
// ZARNEX_DOCUMENTS_DIR) everything stays under that directory as before.
#include <filesystem>
#include <string>

namespace viewer {

// The directory for this run's segment files; `fallback` (the data directory) when no
// private one can be made, which is logged once.
std::string StreamDirectory(const std::filesystem::path& fallback);

// Removes the run's directory made by StreamDirectory, if one was made.
void RemoveStreamDirectory();

}  // namespace viewer
