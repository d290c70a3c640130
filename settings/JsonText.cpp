/*
 * Puts two cheap checks in front of the nlohmann parser: first the length, then one pass over the
 * characters counting open brackets. The first check that fails puts its reason in error, and the
 * parser never sees the text.
 */
#include "settings/JsonText.h"

namespace settings_detail {
namespace {

// Deepest nesting of brackets outside strings; stops counting once past limit.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With limit 1, the text {"a":"[["} passes because brackets inside a string are skipped,
      // while {"a":[ fails at its second bracket.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

nlohmann::json ParseJsonLimited(std::string_view text, std::size_t maxBytes, int maxDepth, std::string& error) {
  if (text.size() > maxBytes) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  if (!NestingWithin(text, maxDepth)) {
    error = "nested deeper than " + std::to_string(maxDepth);
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  // With exceptions off, malformed text comes back as a discarded value.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) error = "not JSON";
  return value;
}

}  // namespace settings_detail
