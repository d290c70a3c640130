#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// recording the live stream to a file (viewer/QdRecorder.h).
#include <functional>
#include <string>
#include <vector>

namespace viewer {

class RecorderPort {
 public:
  virtual ~RecorderPort() = default;
  virtual bool start(const std::string& segmentDir, const std::string& file, std::string& error) = 0;
  // The same, with what a pause keeps first: backlog, asked once the directory is
  // watched, names the finished segments to copy before the ones that close from then on.
  virtual bool startFrom(const std::string& segmentDir, const std::string& file,
                         std::function<std::vector<int>()> /*backlog*/, std::string& error) {
    return start(segmentDir, file, error);
  }
  virtual void stop() = 0;
  virtual bool recording() const = 0;
  virtual std::string file() const = 0;
  // While recording() still holds: the errno of the write that stopped the recording by
  // itself (ENOSPC for a full disk), 0 while it runs. What was written before stays.
  virtual int failure() const { return 0; }
};

}  // namespace viewer
