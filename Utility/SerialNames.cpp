/*
 * Does the arithmetic behind serial numbers. TwoSboxNames leads through it:
 * CaculateSerialNumFromID finds the start of the block, ParseNum writes that number and the next
 * as four symbols, and CalculateLastSN adds the check symbols. No function keeps state.
 */
#include "Utility/SerialNames.h"

namespace utility {
namespace {
constexpr int kBase = 56;
constexpr int kFourDigits = kBase * kBase * kBase * kBase;  // 9834496
constexpr int kBlock = 500;
}  // namespace

int SymbolValue(char c) {
  std::size_t at = kSymbolAlphabet.find(c);
  return at == std::string_view::npos || c == 0 ? 0 : static_cast<int>(at);
}

// The double modulo brings negative values into range: -1 becomes 55, which is 'Z'.
char SymbolOf(int value) { return kSymbolAlphabet[static_cast<std::size_t>(((value % kBase) + kBase) % kBase)]; }

void CheckSymbolValues(std::string_view firstSix, int out[4]) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < 6; ++i) {
    h ^= static_cast<std::uint32_t>(SymbolValue(i < firstSix.size() ? firstSix[i] : 0));
    h *= 16777619u;
  }
  for (int j = 0; j < 4; ++j) {
    out[j] = static_cast<int>(h % kBase);
    h /= kBase;
  }
}

int CaculateSerialNumFromID(std::string_view serial) {
  auto v = [&](std::size_t i) { return i < serial.size() ? SymbolValue(serial[i]) : 0; };
  int n = v(2) * 175616 + v(3) * 3136 + v(4) * 56 + v(5);
  if (n == 0) return 1;  // in no block: served as the first one
  int m = (n / kBlock) * kBlock;
  // An exact multiple of 500 ends its block: 750 gives m = 500 and the start 501, and 1000 gives
  // 1000 - 499 = 501 as well.
  return n > m ? m + 1 : m - (kBlock - 1);
}

std::string ParseNum(int number) {
  int n = ((number % kFourDigits) + kFourDigits) % kFourDigits;
  std::string out(4, ' ');
  // Filled from the right, lowest digit first: 501 is 8 * 56 + 53 and becomes "22aX".
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = SymbolOf(n % kBase);
    n /= kBase;
  }
  return out;
}

std::string CalculateLastSN(std::string_view text) {
  if (text.size() < 6) return {};
  int check[4];
  CheckSymbolValues(text.substr(0, 6), check);
  std::string out(text.substr(0, 6));
  for (int c : check) out += SymbolOf(c);
  return out;
}

bool TwoSboxNames(std::string_view serial, std::string* mainName, std::string* secondName) {
  mainName->clear();
  secondName->clear();
  if (serial.size() < 6) return false;
  int block = CaculateSerialNumFromID(serial);
  std::string prefix(serial.substr(0, 2));
  *mainName = CalculateLastSN(prefix + ParseNum(block));
  *secondName = CalculateLastSN(prefix + ParseNum(block + 1));
  return true;
}

}  // namespace utility
