#pragma once
// Where a session's segment files live: a private directory of the session under the
// user's cache directory ($XDG_CACHE_HOME/zarnex/, else ~/.cache/zarnex/, mode 0700),
// never the documents folder that file indexers and sync tools watch.
#include <filesystem>
#include <optional>
#include <string>

namespace segments {

// The cache base for the stream: $XDG_CACHE_HOME (an absolute path) or HOME/.cache
// (HOME, else the password database's home), with "zarnex" below it; empty when no home
// is known.
std::filesystem::path CacheBase();

// Makes the base (0700) and in it a new directory for this session (0700, named after
// the process), after removing those of sessions whose process has ended (a crash left
// them). Without a base, a private directory under the temporary directory. nullopt and
// error when none can be made.
std::optional<std::filesystem::path> MakeSessionDirectory(std::string* error,
                                                          const std::filesystem::path& base = CacheBase());

// Removes a session directory made above and everything in it (logout).
void RemoveSessionDirectory(const std::filesystem::path& dir);

}  // namespace segments
