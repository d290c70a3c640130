/*
 * Text work for X11 startup notification, needing no display: one function builds the message that
 * ends a launch's feedback, one cuts it into pieces, one reads the time out of an ID.
 */
#include "ui/desktop/LaunchFeedback.h"

#include <algorithm>
#include <cstring>

#include "Platform/Numbers.h"

namespace zarnex::desktop {

std::string StartupRemoveMessage(const std::string& startupId) {
  if (startupId.find_first_of("\"\\ ") == std::string::npos) return "remove: ID=" + startupId;
  std::string quoted = "\"";
  for (char c : startupId) {
    // A space only needs the surrounding quotes; a quote or backslash also gets a backslash before
    // it.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "remove: ID=" + quoted + "\"";
}

std::vector<std::array<char, 20>> StartupMessagePieces(const std::string& message) {
  std::vector<std::array<char, 20>> pieces;
  const std::size_t length = message.size() + 1;  // with its NUL
  for (std::size_t at = 0; at < length; at += 20) {
    std::array<char, 20> piece{};
    // A 20-character message fills one piece and leaves its NUL to a second: at 20 nothing remains
    // to copy, and the zeroed piece goes out as it is.
    const std::size_t n = std::min<std::size_t>(20, message.size() > at ? message.size() - at : 0);
    if (n > 0) std::memcpy(piece.data(), message.data() + at, n);
    pieces.push_back(piece);
  }
  return pieces;
}

std::optional<std::uint32_t> StartupIdTime(const std::string& startupId) {
  const auto at = startupId.rfind("_TIME");
  if (at == std::string::npos) return std::nullopt;
  const std::optional<long long> time =
      Platform::ParseNumber(std::string_view(startupId).substr(at + 5), 0, 0xffffffffLL);
  if (!time) return std::nullopt;
  return static_cast<std::uint32_t>(*time);
}

}  // namespace zarnex::desktop
