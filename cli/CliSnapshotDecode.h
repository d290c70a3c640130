#pragma once
// Decoding the newest key frame of a live segment into a PNG picture, with libavcodec.
// zarnex-cli loads this part as a module beside itself ("zarnex-cli-snapshot.so") the
// first time a snapshot is asked for, so that a session that takes none does not carry
// the codec libraries (most of its memory once they are mapped).
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct StreamPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> png;  // the PNG file's bytes
};

// The newest whole key frame of one transport stream file as PNG: a key frame counts as
// whole when another video frame follows it in the file (the segment being written may
// end inside its last frame). False with error when the file holds none or it does not
// decode.
bool NewestKeyFramePicture(const std::string& tsFile, StreamPicture& picture, std::string& error);

// The module's file name and the name of its entry (NewestKeyFramePicture).
inline constexpr const char* kSnapshotModule = "zarnex-cli-snapshot.so";
inline constexpr const char* kSnapshotEntry = "zarnex_cli_newest_key_frame_picture";
using PictureDecoder = bool (*)(const std::string& tsFile, StreamPicture& picture, std::string& error);

}  // namespace cli
