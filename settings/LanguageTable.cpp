/*
 * Turns the JSON string table into a hash map, building it in a local table so that a refused text
 * returns none of its entries.
 */
#include "settings/LanguageTable.h"

#include <system_error>

#include "settings/JsonText.h"

LanguageTableResult ParseLanguageTable(std::string_view text) {
  LanguageTableResult result;
  // Depth 1 admits just the outer object, so {"a":{}} already fails here as nested too deeply.
  nlohmann::json object = settings_detail::ParseJsonLimited(text, kMaxLanguageTableBytes, 1, result.error);
  if (object.is_discarded()) return result;
  if (!object.is_object()) {
    result.error = "not an object";
    return result;
  }
  LanguageTable table;
  table.reserve(object.size());
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) {
      result.error = "the entry \"" + key.substr(0, 40) + "\" is not a text";
      return result;
    }
    table.emplace(key, value.get<std::string>());
  }
  result.table = std::move(table);
  result.ok = true;
  return result;
}

std::filesystem::path DefaultLanguageFile() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A relative path, resolved against the working directory.
  if (ec) return "language.json";
  return exe.parent_path() / "language.json";
}
