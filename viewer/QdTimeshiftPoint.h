#pragma once
// Where the live picture stands in the session's stream. The window's movie on the
// one-entry playlist counts its time over the frames of the segments it fetched, one after
// the other from 0: the segments the playlist skipped (its first reload jumps from 10000
// to 10003, a catch-up, a channel cut) add nothing to it. So a movie time falls in the
// fetched segment whose share of it has begun, and the stream point is that segment's
// start plus the rest. Pure; times in seconds.
#include <optional>
#include <vector>

namespace viewer {

struct PlayedSegment {
  double start = 0;         // where it begins in the session's stream
  double duration = 0;      // its stream time
  double playedBefore = 0;  // the movie's time at its start
};

// The stream point the movie shows at movieTime, from the segments it fetched, oldest
// first. Nothing fetched: none. A time before the oldest known is its start; one past the
// newest, its end (the movie cannot show what it has not fetched).
std::optional<double> StreamPointOf(const std::vector<PlayedSegment>& played, double movieTime);

}  // namespace viewer
