#pragma once
// The one reader of numbers in text (command lines, commands typed in, settings files,
// the box's own protocol text): the whole text is the number, or there is none.
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>
#include <system_error>

namespace Platform {

enum class NumberForm {
  Decimal,       // "-12", "007"
  DecimalOrHex,  // also "0x1F" and "-0x1F"
  Hex,           // "1F", "1f" (no prefix)
};

// The whole of text as a number within [low, high]: an optional '-', then decimal digits
// (or, for DecimalOrHex, "0x" or "0X" and hexadecimal digits; for Hex, hexadecimal digits alone). Nothing for an empty
// text, a sign alone or twice, '+', blanks, anything after the digits, or a value out of range.
inline std::optional<long long> ParseNumber(std::string_view text, long long low, long long high,
                                            NumberForm form = NumberForm::Decimal) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int base = form == NumberForm::Hex ? 16 : 10;
  if (form == NumberForm::DecimalOrHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  long long value = 0;
  if (!negative) {
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    value = static_cast<long long>(magnitude);
  } else {
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1) return std::nullopt;
    value =
        magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(magnitude);
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The same as an int (the range lies within int's).
inline std::optional<int> ParseInt(std::string_view text, int low, int high, NumberForm form = NumberForm::Decimal) {
  const auto value = ParseNumber(text, low, high, form);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace Platform
