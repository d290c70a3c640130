#pragma once
// The one rule that decides when a live segment file goes. Pure: the store feeds it what
// it knows of a segment and the time, tests feed it tables.
#include <cstdint>

namespace segments {

// What the store keeps of one segment file.
struct SegmentState {
  int number = 0;
  int durationMs = 0;
  bool finished = false;           // closed by the segmenter (a file being written stays)
  bool inWindow = false;           // listed by the standard playlist now
  std::uint64_t leftWindowMs = 0;  // when it left the standard playlist (0: never listed)
  bool entryWanted = false;        // the one-entry playlist is still to hand it out or have it fetched
  int readers = 0;                 // transfers of it under way
};

struct RetentionPolicy {
  // Newest finished segments the standard playlist lists; 0: none (the one-entry
  // playlist alone: a segment goes once it has been fetched whole).
  int windowSegments = 6;
  // How long the standard playlist covers (its segments' durations in all); a segment
  // that left it stays readable for its own duration plus this.
  int windowDurationMs = 12000;
  // A pause of the live picture holds every segment from this number on (0: none).
  int holdFrom = 0;
};

enum class Verdict { Keep, Delete };

// Keep while a transfer of it is under way, while it is being written, listed, held by a
// pause, wanted by the one-entry playlist, or within its grace after it left the list.
Verdict Decide(const SegmentState& s, const RetentionPolicy& policy, std::uint64_t nowMs);

}  // namespace segments
