#pragma once
// The session's directory, where the segmenter writes the stream's segments and playlists
// and the local server reads them: while the picture plays the window looks at it, so
// that a disk that fills up or a directory deleted under the session is told to the user
// and, for a deleted one, repaired, rather than leaving a stalling or a black picture.
#include <cstdint>
#include <string>

namespace viewer {

enum class SessionDirState {
  Ok,
  Full,     // its file system has fewer than the given bytes free
  Missing,  // no directory there (deleted, or something else in its place)
};

SessionDirState SessionDirStateOf(const std::string& dir, std::uint64_t lowBytes);

// Makes the directory again (its parents as needed, the directory itself private to the
// user). False with error ("cannot make DIR: why") when it cannot.
bool RemakeSessionDir(const std::string& dir, std::string& error);

}  // namespace viewer
