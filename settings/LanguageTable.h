#pragma once
// The interface string table: a JSON object ("language.json") from string key, with its
// language suffix, to display text. Read without any toolkit, so the CLI can use it.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

using LanguageTable = std::unordered_map<std::string, std::string>;

// The table is a few hundred texts; anything far larger is not ours.
inline constexpr std::size_t kMaxLanguageTableBytes = 4 << 20;

struct LanguageTableResult {
  bool ok = false;
  std::string error;  // why the text was refused (empty when ok)
  LanguageTable table;
  explicit operator bool() const { return ok; }
};

// Parses a table: a JSON object whose every value is a text. Anything else is refused whole.
LanguageTableResult ParseLanguageTable(std::string_view text);

// "language.json" in the directory of the running program (where it is installed).
std::filesystem::path DefaultLanguageFile();
