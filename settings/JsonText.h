#pragma once
// Parsing of the store's small JSON files with limits on size and nesting, so that a
// damaged or hostile file costs neither unbounded memory nor deep recursion.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace settings_detail {

// Parses text when it is at most maxBytes long and nests at most maxDepth arrays or
// objects; otherwise, or when it is not JSON, returns a discarded value and sets error.
nlohmann::json ParseJsonLimited(std::string_view text, std::size_t maxBytes, int maxDepth, std::string& error);

}  // namespace settings_detail
