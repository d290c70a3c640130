#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the session manager's requests that both the window's controller (SessionPort)
// and the configuration window (RecordSessionPort) make.
#include <map>
#include <string>

#include "Net/RecordProtocol.h"

namespace viewer {

class SessionRequestPort {
 public:
  using FrqTable = std::map<std::string, std::string>;

  virtual ~SessionRequestPort() = default;
  virtual int SendSetAvAttr(int index, int quality) = 0;
  virtual FrqTable GetFrqTable() = 0;
  virtual void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) = 0;
};

}  // namespace viewer
