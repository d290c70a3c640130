/*
 * Runs ParseLanguageTable on the shipped resource file and on texts it must refuse. One test
 * checks that the parsed keys come in full sets of variants, the other that a refusal gives an
 * error text and an empty table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Files.h"
#include "settings/LanguageTable.h"

namespace {

TEST(LanguageTable, ShippedTableHasEveryVariantOfItsKeys) {
  auto text = Platform::ReadFileText(ZARNEX_SOURCE_DIR "/resources/language.json");
  ASSERT_TRUE(text);
  LanguageTableResult result = ParseLanguageTable(*text);
  ASSERT_TRUE(result) << result.error;
  EXPECT_EQ(result.table.at("strMenu0Kor"), "서비스");
  for (const auto& [key, value] : result.table) {
    std::string bare = key;
    // Reduces a key to its base name, so strMenu0Kor gives strMenu0. The length test keeps a key
    // that is nothing but a suffix from becoming empty.
    for (const char* suffix : {"Sim", "Tra", "Kor", "Jpn"}) {
      if (bare.size() > 3 && bare.compare(bare.size() - 3, 3, suffix) == 0) bare.resize(bare.size() - 3);
    }
    for (const char* suffix : {"", "Sim", "Tra", "Kor", "Jpn"}) {
      EXPECT_TRUE(result.table.count(bare + suffix)) << bare + suffix;
    }
  }
}

TEST(LanguageTable, RefusesAnythingButAnObjectOfTexts) {
  // The oversized text is a valid object of texts, nine bytes over the limit, so only its size can
  // get it refused.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"array", R"(["strExit", "Exit"])"},
      {"number value", R"({"strExit": 1})"},
      {"nested object", R"({"strExit": {"text": "Exit"}})"},
      {"cut short", R"({"strExit": "Ex)"},
      {"apple property list", "<?xml version=\"1.0\"?><plist><dict></dict></plist>"},
      {"too large", "{\"k\": \"" + std::string(kMaxLanguageTableBytes, 'x') + "\"}"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    LanguageTableResult result = ParseLanguageTable(text);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.table.empty());
  }
  EXPECT_TRUE(ParseLanguageTable("{}"));
}

}  // namespace
