/*
 * Maps how the recording warning ended to a message code, and works out its countdown line.
 */
#include "viewer/QdRecordWarning.h"

#include <algorithm>

#include "viewer/ports/Codes.h"

namespace viewer {

int RecordWarningMessage(WarningExit exit) {
  switch (exit) {
    case WarningExit::KeepWatching:
      return usermsg::kRecordCancel;
    case WarningExit::LetRecordingStart:
    // Dismissal shares the go-ahead with consent; only KeepWatching cancels.
    case WarningExit::Dismissed:
      break;
  }
  return usermsg::kRecordGoAhead;
}

int RecordWarningSecondsLeft(std::chrono::milliseconds total, std::chrono::milliseconds elapsed) {
  const auto left = std::max<std::chrono::milliseconds::rep>(0, (total - elapsed).count());
  // Rounds up: 1 ms left still gives 1, so 0 means the time is up.
  return static_cast<int>((left + 999) / 1000);
}

std::string RecordWarningCountdown(const std::string& text, int seconds) {
  std::string line = text;
  const auto at = line.find("%d");
  // Text without the placeholder comes back unchanged.
  if (at != std::string::npos) line.replace(at, 2, std::to_string(seconds));
  return line;
}

}  // namespace viewer
