#pragma once
// Reconnecting by itself: when the link to the box is lost while the picture plays, the
// viewer logs in again with the same login record and returns to the same channel and
// source, showing "reconnecting…" over the last picture. A few attempts with growing
// pauses; then it gives up as it always did (the login view and the link alert). The
// box's refusals (a wrong password, a busy box, a forced logout) end it at once and are
// shown as they always are. A login the box does not answer in time is a failed attempt
// like a box that cannot be reached.
//
// How long it takes: the link is found lost when the box has been silent for the
// session's limits (20 s without an answer on the command channel, 30 s without a frame
// of the stream; a closed connection at once). From then on the attempts end within
// giveUpAfter (30 s), however long each of them waits for its stream.
#include <chrono>
#include <cstddef>
#include <vector>

namespace viewer {

struct ReconnectSettings {
  bool enabled = false;  // the front end sets it from its setting (the window: on by default)
  // The pause before each attempt; the number of attempts is their count at most.
  std::vector<std::chrono::milliseconds> pauses{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                std::chrono::milliseconds(4000), std::chrono::milliseconds(8000),
                                                std::chrono::milliseconds(15000)};
  // How long one attempt may take from the login to the stream's start.
  std::chrono::milliseconds attemptWait{15000};
  // From the loss to giving up, whatever the attempts are doing then; never shorter than
  // the first pause and one attempt.
  std::chrono::milliseconds giveUpAfter{30000};
};

// How long a reconnection may run with these settings.
std::chrono::milliseconds ReconnectDeadline(const ReconnectSettings& settings);

// Where a reconnection stands.
enum class ReconnectPhase {
  Off,        // not reconnecting
  Pausing,    // waiting before the next attempt (no login under way)
  LoggingIn,  // a login of an attempt is under way
};

// What a session code does to a reconnection.
enum class ReconnectStep {
  None,     // the code is handled as always
  Begin,    // the link was lost while playing: start reconnecting (when it is on)
  Ignore,   // nothing at all (a late loss code of the link already given up)
  Retry,    // this attempt failed: the next one, or give up when none is left
  Resume,   // the stream plays again: back to the channel and source
  Abandon,  // the box refused: stop reconnecting, then handle the code as always
};

// The step for a session code in a phase. linkType: the session's link type (a failed
// remembered address, type 1, is retried by the usual search and is no failure here).
ReconnectStep ReconnectStepFor(ReconnectPhase phase, int code, int linkType);

// True for the codes of a lost link while playing (0x2020 to 0x2022).
bool IsLinkLossCode(int code);

}  // namespace viewer
