/*
 * Maps movie time to stream time through the last segment begun by then.
 */
#include "viewer/QdTimeshiftPoint.h"

#include <algorithm>
#include <cmath>

namespace viewer {

std::optional<double> StreamPointOf(const std::vector<PlayedSegment>& played, double movieTime) {
  if (played.empty()) return std::nullopt;
  if (!std::isfinite(movieTime)) movieTime = 0;
  const PlayedSegment* on = &played.front();
  for (const PlayedSegment& s : played) {
    if (s.playedBefore > movieTime) break;
    on = &s;
  }
  // With playedBefore 20, start 30 and duration 10, time 25 gives 35 and time 99 gives 40.
  return on->start + std::clamp(movieTime - on->playedBefore, 0.0, std::max(on->duration, 0.0));
}

}  // namespace viewer
