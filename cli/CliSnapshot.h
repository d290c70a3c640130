#pragma once
// The snapshot of zarnex-cli, which shows no picture: the newest key frame of the live
// stream, taken from the segment files the session serves, decoded with libavcodec and
// written as a PNG file of the stream's own size. No second connection to the box.
#include <string>
#include <vector>

#include "cli/CliSnapshotDecode.h"
#include "viewer/ports/SnapshotPort.h"

namespace cli {

// The decoder of the module beside the program (see CliSnapshotDecode.h), loaded on the
// first call; nothing with error ("cannot load …: why") when it cannot be loaded.
PictureDecoder ModuleDecoder(std::string& error);

// The segment files of a session directory ("lumivexa%d.ts"), newest first (by the time
// they were last written, then by number).
std::vector<std::string> SegmentsNewestFirst(const std::string& dir);

class SegmentSnapshots : public viewer::SnapshotPort {
 public:
  // segmentDir: the session directory the segmenter writes into. decoder: the one to use
  // instead of the module's (tests).
  explicit SegmentSnapshots(std::string segmentDir, PictureDecoder decoder = nullptr);

  // The newest key frame of the newest segments that hold one, into a new PNG file.
  bool snapshot(const std::string& file, std::string& error) override;

  // The size of the last picture written, and why the last snapshot failed (empty when
  // it did not).
  int width() const { return m_last.width; }
  int height() const { return m_last.height; }
  const std::string& lastError() const { return m_error; }

  // The newest segments looked into before giving up.
  static constexpr std::size_t kSegmentsTried = 6;

 private:
  std::string m_dir;
  PictureDecoder m_decoder;
  StreamPicture m_last;
  std::string m_error;
};

}  // namespace cli
