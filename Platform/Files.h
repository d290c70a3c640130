#pragma once
// File helpers: the user's documents directory, whole-file reads, atomic replacement.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The user's documents directory: $ZARNEX_DOCUMENTS_DIR if set (tests), else
// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs),
// else ~/Documents; without HOME, the home of the password database. Empty when no home
// directory is known.
std::filesystem::path DocumentsDir();
// Overrides DocumentsDir() for the whole process (empty path removes the override).
void SetDocumentsDirOverride(const std::filesystem::path& dir);
// Whether DocumentsDir() was set for the process (the override or $ZARNEX_DOCUMENTS_DIR).
bool DocumentsDirOverridden();

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path);
std::optional<std::string> ReadFileText(const std::filesystem::path& path);

// Writes bytes to a temporary file beside path, flushes it to disk, and renames it over
// path, so readers see the old file or the new one and never half of one.
// mode is the new file's permission bits. Returns false (path untouched) on failure.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

}  // namespace Platform
