#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the snapshot of the picture (the Qt front end).
#include <string>

namespace viewer {

class SnapshotPort {
 public:
  virtual ~SnapshotPort() = default;
  // The picture shown now into a PNG file; false with error when there is none.
  virtual bool snapshot(const std::string& file, std::string& error) = 0;
};

}  // namespace viewer
