/*
 * Builds event lines as plain text. The constructor writes the name and the time, then each field
 * method appends a blank, the key, '=' and the value, and returns the event so that calls can be
 * chained. All fields go through Raw(), which adds the text unchanged; Str() and Text() escape
 * their value first, and only Text() leaves blanks in it.
 */
#include "tools/boxsim/BoxEvent.h"

#include <cstdio>

#include "Platform/Clock.h"

namespace boxsim {
namespace {

void AppendEscaped(std::string& out, std::string_view text, bool keepBlanks) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    // The unsigned copy keeps the shift below from yielding a negative table index for bytes of
    // 0x80 and above.
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if ((b == ' ' && keepBlanks) || (b > ' ' && b < 0x7F)) {
      out += c;
    } else {
      // Always two digits, so the byte 0x07 becomes \x07 and the end of the escape is never in
      // doubt.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
}

}  // namespace

std::string EscapeToken(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, true);
  return out;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The time is taken here, not when the line is emitted.
Event::Event(std::string_view name) {
  m_line = "EV ";
  m_line += name;
  m_line += " t=";
  m_line += std::to_string(Platform::MonotonicMs());
}

Event& Event::Num(std::string_view key, long long value) { return Raw(key, std::to_string(value)); }

Event& Event::Hex32(std::string_view key, std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return Raw(key, text);
}

Event& Event::Str(std::string_view key, std::string_view value) { return Raw(key, EscapeToken(value)); }

Event& Event::Raw(std::string_view key, std::string_view value) {
  m_line += ' ';
  m_line += key;
  m_line += '=';
  m_line += value;
  return *this;
}

Event& Event::Text(std::string_view key, std::string_view value) { return Raw(key, EscapeText(value)); }

}  // namespace boxsim
