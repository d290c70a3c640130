// Serial names as the user types them, a box reports them or a cloud reply carries them:
// any text through the number, the check symbols and the S-box names. Each result keeps
// its shape (ten characters, symbols of the alphabet where computed) and nothing reads
// past the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Utility/SerialNames.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool InAlphabet(char c) { return utility::kSymbolAlphabet.find(c) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view view(text);

  for (char c : text) {
    const int v = utility::SymbolValue(c);
    Require(v >= 0 && v < 56);
    Require(utility::SymbolValue(utility::SymbolOf(v)) == v);
  }

  const int block = utility::CaculateSerialNumFromID(view);
  Require(block >= 1 && (block - 1) % 500 == 0);

  int number = 0;
  if (size >= sizeof number) std::memcpy(&number, data, sizeof number);
  const std::string digits = utility::ParseNum(number);
  Require(digits.size() == 4);
  for (char c : digits) Require(InAlphabet(c));

  const std::string full = utility::CalculateLastSN(view);
  if (size < 6) {
    Require(full.empty());
  } else {
    Require(full.size() == 10 && full.compare(0, 6, text, 0, 6) == 0);
    for (std::size_t i = 6; i < 10; ++i) Require(InAlphabet(full[i]));
    Require(utility::CalculateLastSN(full) == full);  // its own check symbols again
  }

  std::string mainName = "x", secondName = "x";
  const bool named = utility::TwoSboxNames(view, &mainName, &secondName);
  Require(named == (size >= 6));
  if (named) {
    Require(mainName.size() == 10 && secondName.size() == 10);
    Require(utility::CalculateLastSN(mainName) == mainName && utility::CalculateLastSN(secondName) == secondName);
  } else {
    Require(mainName.empty() && secondName.empty());
  }
  return 0;
}
