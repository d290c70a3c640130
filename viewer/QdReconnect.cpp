#include "viewer/QdReconnect.h"

#include <algorithm>

#include "viewer/NetCodeRules.h"

namespace viewer {

bool IsLinkLossCode(int code) { return IsKind(code, CodeKind::kLinkLost); }

namespace {

// The box could not be reached this time: it may be back for the next attempt. A failed
// remembered address (link type 1) is retried by the usual search and is no failure here.
bool IsUnreachable(int code, int linkType) {
  const NetCodeRule* rule = NetCodeRuleFor(code);
  if (rule == nullptr || !rule->retried) return false;
  return rule->kind != CodeKind::kLinkFailed || linkType != 1;
}

}  // namespace

std::chrono::milliseconds ReconnectDeadline(const ReconnectSettings& settings) {
  const std::chrono::milliseconds first =
      (settings.pauses.empty() ? std::chrono::milliseconds(0) : settings.pauses.front()) + settings.attemptWait;
  return std::max(settings.giveUpAfter, first);
}

ReconnectStep ReconnectStepFor(ReconnectPhase phase, int code, int linkType) {
  switch (phase) {
    case ReconnectPhase::Off:
      return IsLinkLossCode(code) ? ReconnectStep::Begin : ReconnectStep::None;
    case ReconnectPhase::Pausing:
      // No login is under way: what the old link still reports is of no interest, but a
      // refusal (a forced logout arriving late) still ends it.
      if (IsRefusalCode(code)) return ReconnectStep::Abandon;
      return IsUnreachable(code, linkType) ? ReconnectStep::Ignore : ReconnectStep::None;
    case ReconnectPhase::LoggingIn:
      if (IsRefusalCode(code)) return ReconnectStep::Abandon;
      if (IsUnreachable(code, linkType)) return ReconnectStep::Retry;
      if (IsKind(code, CodeKind::kStreamReady)) return ReconnectStep::Resume;
      return ReconnectStep::None;
  }
  return ReconnectStep::None;
}

}  // namespace viewer
