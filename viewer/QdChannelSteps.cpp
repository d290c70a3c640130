#include "viewer/QdChannelSteps.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "Net/BoxControlProtocol.h"

namespace viewer {

std::optional<int> StepChannel(int from, int steps, const std::function<bool(int)>& inTable) {
  if (steps == 0) return from;
  const bool up = steps > 0;
  const long count = std::labs(steps);
  // The steps soon go round and round the table: the path is followed until a channel
  // comes again, and the rest of the count is taken on that round.
  std::vector<int> path;
  std::map<int, std::size_t> seen;
  int at = from;
  while (static_cast<long>(path.size()) < count) {
    const std::optional<int> next = boxctl::FindUpDownChannel(at, up, inTable);
    if (!next) return std::nullopt;
    if (const auto again = seen.find(*next); again != seen.end()) {
      // path[i] is where step i + 1 arrives; from step start + 1 on the steps go round.
      const long start = static_cast<long>(again->second);
      const long round = static_cast<long>(path.size()) - start;
      return path[static_cast<std::size_t>(start + (count - 1 - start) % round)];
    }
    seen.emplace(*next, path.size());
    path.push_back(*next);
    at = *next;
  }
  return path.back();
}

std::optional<ChannelRequest> ChannelSteps::send(ChannelRequest r) {
  m_inFlight = true;
  return r;
}

std::optional<ChannelRequest> ChannelSteps::step(bool up) {
  if (!m_inFlight) return send({ChannelRequest::Kind::Step, up ? 1 : 0});
  m_merged = true;
  m_steps += up ? 1 : -1;
  return std::nullopt;
}

std::optional<ChannelRequest> ChannelSteps::channel(int number) {
  if (!m_inFlight) return send({ChannelRequest::Kind::Number, number});
  m_merged = true;
  m_number = number;
  m_steps = 0;
  return std::nullopt;
}

std::optional<ChannelRequest> ChannelSteps::answered(const std::function<int()>& current,
                                                     const std::function<bool(int)>& inTable) {
  const bool merged = m_merged;
  const std::optional<int> number = m_number;
  const int steps = m_steps;
  reset();
  if (!merged) return std::nullopt;
  if (!number) {
    if (steps == 0) return std::nullopt;  // as many up as down
    if (steps == 1 || steps == -1) return send({ChannelRequest::Kind::Step, steps > 0 ? 1 : 0});
  }
  if (steps == 0) return send({ChannelRequest::Kind::Number, *number});
  const int from = number ? *number : current();
  const std::optional<int> target = StepChannel(from, steps, inTable);
  if (target && !number && *target == from) return std::nullopt;  // round the table to where it is
  if (target) return send({ChannelRequest::Kind::Number, *target});
  if (number) return send({ChannelRequest::Kind::Number, *number});
  return std::nullopt;
}

}  // namespace viewer
