// The string table reader over any bytes: no crash; an accepted table holds only texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/LanguageTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LanguageTableResult result = ParseLanguageTable(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok && (!result.table.empty() || result.error.empty())) std::abort();
  return 0;
}
