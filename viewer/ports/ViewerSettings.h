#pragma once
// The lengths of the controller's timers and the rules' thresholds.
#include <chrono>
#include <cstdint>
#include <string>

#include "viewer/QdFastZap.h"
#include "viewer/QdPictureFlow.h"
#include "viewer/QdPictureWatch.h"
#include "viewer/QdReconnect.h"
#include "viewer/QdTimeshift.h"

namespace viewer {

// The lengths of the controller's timers (settings, so a front end or a test may shorten them).
struct ViewerSettings {
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds recordWarning{30000};
  // The buffering rule: the movie plays when more than playAbove seconds are buffered
  // ahead of it and stops at stopAtOrBelow or fewer.
  float playAbove = 10;
  float stopAtOrBelow = 8;
  // A fall in the buffered seconds on a tick in which the segmenter wrote less than this
  // many seconds comes from the segmenter holding its output back (its lag trim): the rule
  // then re-arms without stopping the movie, so the lag the trim cut stays cut. Negative:
  // the rule stops the movie whatever the segmenter did.
  double writerStillBelow = 0.5;
  // Logging in again by itself after a lost link (off unless the front end turns it on).
  ReconnectSettings reconnect;
  // Where recordings and snapshots go without a file name (the front end sets the
  // desktop's videos and pictures directories).
  std::string videosDir;
  std::string picturesDir;
  // Fast zap: where it applies the buffering rule plays above fastPlayAbove seconds and
  // stops at fastStopAtOrBelow (off unless the front end sets the mode).
  FastZapMode fastZap = FastZapMode::Off;
  float fastPlayAbove = 2;
  float fastStopAtOrBelow = 0.5F;
  // How long a channel change may wait for the box's answer before the changes asked for
  // meanwhile are sent anyway.
  std::chrono::milliseconds channelReplyWait{5000};
  // The session's directory is looked at this often while the picture plays; fewer free
  // bytes than sessionDirLowBytes on its disk count as a full disk.
  std::chrono::milliseconds sessionDirCheck{2000};
  std::uint64_t sessionDirLowBytes = 4 * 1024 * 1024;
  // When a movie that should play is called frozen and opened again.
  PictureWatchSettings pictureWatch;
  // When a picture that should move counts as standing (the spinner, a paused player).
  PictureFlowSettings pictureFlow;
  // Pausing the live picture: the kept time and the steps.
  TimeshiftSettings timeshift;
};

}  // namespace viewer
