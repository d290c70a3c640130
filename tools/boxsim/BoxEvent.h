#pragma once
// Event lines: "EV <name> t=<monotonic ms> key=value ...", one per thing the box received
// or did. Values are single tokens (peer texts C-escaped, a blank written as \x20); a
// field made with Text() is the last one and runs to the end of the line.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace boxsim {

// Receives every finished event line (without a newline).
using EventSink = std::function<void(const std::string& line)>;

// C-escapes a value so that it stays one token: \\ \" \r \n \t, \xHH for any other byte
// outside the printable range, and \x20 for a blank.
std::string EscapeToken(std::string_view text);
// C-escapes a text that may keep its blanks (the rest of an event line).
std::string EscapeText(std::string_view text);
// Lower-case hex of every byte, no separators.
std::string HexBytes(std::span<const std::uint8_t> bytes);

class Event {
 public:
  explicit Event(std::string_view name);
  Event& Num(std::string_view key, long long value);
  Event& Hex32(std::string_view key, std::uint32_t value);  // 0x0101003F
  Event& Str(std::string_view key, std::string_view value);
  Event& Raw(std::string_view key, std::string_view value);  // value known to be one token
  Event& Text(std::string_view key, std::string_view value);
  const std::string& Line() const { return m_line; }

 private:
  std::string m_line;
};

}  // namespace boxsim
