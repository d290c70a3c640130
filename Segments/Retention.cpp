#include "Segments/Retention.h"

namespace segments {

Verdict Decide(const SegmentState& s, const RetentionPolicy& policy, std::uint64_t nowMs) {
  if (s.readers > 0 || !s.finished || s.inWindow || s.entryWanted) return Verdict::Keep;
  if (policy.holdFrom > 0 && s.number >= policy.holdFrom) return Verdict::Keep;
  if (s.leftWindowMs != 0) {
    // A player may have loaded the last playlist that listed it just before it left.
    const std::uint64_t grace = static_cast<std::uint64_t>(s.durationMs) +
                                static_cast<std::uint64_t>(policy.windowDurationMs > 0 ? policy.windowDurationMs : 0);
    if (nowMs < s.leftWindowMs + grace) return Verdict::Keep;
  }
  return Verdict::Delete;
}

}  // namespace segments
