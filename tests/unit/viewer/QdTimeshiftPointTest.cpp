// Where the live picture stands in the session's stream, from the live movie's time and
// the segments it fetched: the movie's time counts what it fetched only.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer/QdTimeshiftNotice.h"
#include "viewer/QdTimeshiftPoint.h"

namespace viewer {
namespace {

TEST(TimeshiftPoint, TheMovieTimeFallsInTheFetchedSegmentWhoseShareHasBegun) {
  // The first movie of a run: 10000 (0..1.967 s), then the first reload's 10003 and 10004
  // (10001 and 10002 were skipped: 4 s of the stream the movie never saw).
  const std::vector<PlayedSegment> first = {{0, 1.967, 0}, {5.967, 2, 1.967}, {7.967, 2, 3.967}};
  // A movie opened again (a fast-zap channel, the frozen-picture watch): it begins at 0 on
  // the first segment named to it, one-second segments.
  const std::vector<PlayedSegment> reopened = {{11.967, 1, 0}, {12.967, 1.2, 1}, {15.167, 1, 2.2}};
  const struct {
    const char* what;
    const std::vector<PlayedSegment>* played;
    double movie;
    double stream;
  } cases[] = {
      {"in the first segment", &first, 0.5, 0.5},
      {"the first reload's segment begins where the first one ended", &first, 1.967, 5.967},
      {"the skipped seconds add nothing", &first, 3.0, 7.0},
      {"in the newest fetched", &first, 5.134, 9.134},
      {"past what it fetched: the end of the newest", &first, 7.0, 9.967},
      {"a time before 0 (or none yet): the oldest's start", &first, -1, 0},
      {"reopened: its own time from 0", &reopened, 0.79, 12.757},
      {"a longer segment (a late one ran on)", &reopened, 2.1, 14.067},
      {"after a channel cut's skip", &reopened, 2.5, 15.467},
  };
  for (const auto& c : cases) {
    const auto at = StreamPointOf(*c.played, c.movie);
    ASSERT_TRUE(at) << c.what;
    EXPECT_NEAR(*at, c.stream, 1e-9) << c.what;
  }
  // Only the newest are known: an older time is the oldest known start.
  EXPECT_DOUBLE_EQ(*StreamPointOf({{40, 2, 30}, {42, 2, 32}}, 12), 40);
  EXPECT_DOUBLE_EQ(*StreamPointOf(first, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_FALSE(StreamPointOf({}, 3)) << "nothing fetched: not known";
}

// The notice that the kept time moved the paused point on, tick by tick: "m" a tick on
// which it moved, "." one without; what the notice shows after each ("S" shown, "-" not).
TEST(TimeshiftNotice, ShortAndToldAgainOnlyAfterAQuietWhile) {
  const struct {
    const char* what;
    const char* ticks;
    const char* shown;
  } cases[] = {
      {"one move: a few ticks", "m......", "SSSS---"},
      {"moving on with every segment: told once", "m.m.m.m.m.m.m.m", "SSSS-----------"},
      {"moving on every tick", "mmmmmmmm", "SSSS----"},
      {"moving again before the quiet while is over: not told", "m.......m....", "SSSS---------"},
      {"moving again after the quiet while: told again", "m..........m....", "SSSS-------SSSS-"},
      {"nothing moves", ".....", "-----"},
  };
  for (const auto& c : cases) {
    TimeshiftNotice notice{{4, 10}};
    std::string shown;
    for (const char* t = c.ticks; *t; ++t) {
      notice.tick(*t == 'm');
      shown += notice.shown() ? 'S' : '-';
    }
    EXPECT_EQ(shown, c.shown) << c.what;
  }
  // Told once per time it comes up; the end of the timeshift tells the next move at once.
  TimeshiftNotice notice{{4, 10}};
  EXPECT_TRUE(notice.tick(true));
  EXPECT_FALSE(notice.tick(true));
  notice.reset();
  EXPECT_FALSE(notice.shown());
  EXPECT_TRUE(notice.tick(true));
}

}  // namespace
}  // namespace viewer
