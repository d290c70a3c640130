#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the session manager as the configuration window and the schedule editor use it.
#include "Net/RecordProtocol.h"
#include "viewer/ports/SessionRequestPort.h"

namespace viewer {

// What the configuration window and the schedule editor ask of the session manager.
class RecordSessionPort : public SessionRequestPort {
 public:
  virtual ~RecordSessionPort() = default;
  virtual int getPlayerType() = 0;               // 0 to 6
  virtual int GetSourceSystem() = 0;             // the box's video system (0 or not)
  virtual RecordDataBlock GetBoxRecInfor() = 0;  // the box's recording block last read
};

}  // namespace viewer
