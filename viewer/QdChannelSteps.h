#pragma once
// Channel changes asked for faster than the box answers them. The box gets one change at
// a time: what the keys ask for while it is working on one is merged and sent as one
// change once it has answered (the last number asked for wins, and the steps up and down
// asked for after it add up). So a key held down or a flood of keys costs the box, the
// segmenter and the movie two changes, not one per key.
#include <functional>
#include <optional>

namespace viewer {

// A change to send.
struct ChannelRequest {
  enum class Kind {
    Step,    // one step through the box's table: SetTunnerUpDown, value 1 up, 0 down
    Number,  // a channel: SetTunnerChn with value
  };
  Kind kind = Kind::Number;
  int value = 0;
  bool operator==(const ChannelRequest&) const = default;
};

// The channel that steps single steps from `from` reach (up for a positive count, down for
// a negative one), each step as the up and down keys take it through the channels inTable
// accepts. from itself for 0 steps; nothing when a step finds no channel.
std::optional<int> StepChannel(int from, int steps, const std::function<bool(int)>& inTable);

class ChannelSteps {
 public:
  // A step up or down, or a channel number, asked for: the change to send now, or nothing
  // when a change is in flight (then it is merged into the next one).
  std::optional<ChannelRequest> step(bool up);
  std::optional<ChannelRequest> channel(int number);
  // The change just handed out was not sent (the session refused it at once).
  void notSent() { m_inFlight = false; }
  // Something was asked for while a change was in flight.
  bool merged() const { return m_merged; }
  // The box answered the change in flight (or its answer is given up on): the merged
  // change to send now, if any (none when the steps merged come round to the channel the
  // session is on). current: the channel the session holds now (asked for only when steps
  // were merged); inTable: the channels of the box's table.
  std::optional<ChannelRequest> answered(const std::function<int()>& current, const std::function<bool(int)>& inTable);
  bool inFlight() const { return m_inFlight; }
  // A new session, or none: nothing in flight or merged.
  void reset() { *this = ChannelSteps(); }

 private:
  std::optional<ChannelRequest> send(ChannelRequest r);

  bool m_inFlight = false;
  bool m_merged = false;
  std::optional<int> m_number;  // the last number asked for meanwhile
  int m_steps = 0;              // the steps asked for after it (up positive)
};

}  // namespace viewer
