#pragma once
// File helpers: the user's desktop directories, whole-file reads, new files, atomic replacement.
#include <cstddef>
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
// A desktop user directory ("DOCUMENTS", "VIDEOS", "PICTURES") as the text of a
// user-dirs.dirs file names it (XDG_VIDEOS_DIR="$HOME/Videos", blanks before the name and
// the quotes may be left out), with home for $HOME; nothing when the text does not name it
// or names no absolute path.
std::optional<std::string> UserDirsEntry(std::string_view userDirsText, std::string_view name, const std::string& home);
// The user-dirs.dirs file of a user with that home: under $XDG_CONFIG_HOME when it is an
// absolute path, else under home's ".config".
std::filesystem::path UserDirsFile(const std::string& home);

// Overrides DocumentsDir() for the whole process (empty path removes the override).
void SetDocumentsDirOverride(const std::filesystem::path& dir);
// Whether DocumentsDir() was set for the process (the override or $ZARNEX_DOCUMENTS_DIR).
bool DocumentsDirOverridden();

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path);
std::optional<std::string> ReadFileText(const std::filesystem::path& path);

// A new file at the user's path, its directory made when missing; an existing file is
// never overwritten. The open descriptor, or -1 with error ("cannot make FILE: why").
int OpenNewFile(const std::string& file, std::string& error);
// Writes all of data, again after a short write; false on an error.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);
// Writes bytes into a new file (OpenNewFile's rule). False with error ("cannot write FILE:
// why") when it cannot; nothing is left behind then.
bool WriteNewFile(const std::string& file, const std::uint8_t* data, std::size_t size, std::string& error);

// Writes bytes to a temporary file beside path, flushes it to disk, and renames it over
// path, so readers see the old file or the new one and never half of one.
// mode is the new file's permission bits. Returns false (path untouched) on failure.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

}  // namespace Platform
