#pragma once
// The box's warning of a recording about to start: what each way of leaving its panel
// answers, and the countdown the panel shows until the warning answers by itself.
// No toolkit: a front end asks these and shows what they say.
#include <chrono>
#include <string>

namespace viewer {

// The ways the recording-warning panel ends.
enum class WarningExit {
  KeepWatching,       // its button: the box's recording is cancelled, viewing goes on
  LetRecordingStart,  // its button: the recording goes ahead, viewing ends
  Dismissed,          // Escape or the panel's close box
};

// The interface message the panel posts for an exit (usermsg::kRecordCancel or
// usermsg::kRecordGoAhead). Leaving the panel without a choice never cancels the box's
// recording: it is taken as the warning left unanswered would be.
int RecordWarningMessage(WarningExit exit);

// Whole seconds left of a warning of `total` after `elapsed`, rounded up, never below 0.
int RecordWarningSecondsLeft(std::chrono::milliseconds total, std::chrono::milliseconds elapsed);

// The countdown line: the table's text with its "%d" replaced by the seconds (the first
// one only; a text without it is shown as it stands).
std::string RecordWarningCountdown(const std::string& text, int seconds);

}  // namespace viewer
