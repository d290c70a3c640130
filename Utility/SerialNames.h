#pragma once
// Serial numbers of boxes and S-boxes: ten symbols over a 56-symbol alphabet. Positions
// 0-1 are the prefix (product line and model), 2-5 a number in base 56 (most
// significant first), 6-9 four check symbols computed from positions 0-5. The boxes of
// a block of 500 numbers are served by the pair of S-boxes whose serial names carry the
// block's first number and the one after it. Utility/README.md holds the alphabet's
// order, the check-symbol function and a table of worked examples.
#include <cstdint>
#include <string>
#include <string_view>

namespace utility {

// The alphabet in value order: value 0 is '2', value 55 is 'Z'.
inline constexpr std::string_view kSymbolAlphabet = "23456789abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
static_assert(kSymbolAlphabet.size() == 56);

// The value of a symbol; 0 for a character outside the alphabet.
int SymbolValue(char c);
// The symbol of a value 0 ... 55.
char SymbolOf(int value);

// The four check symbols' values for the first six characters (FNV-1a over their
// values, then the hash's four lowest base-56 digits, least significant first).
void CheckSymbolValues(std::string_view firstSix, int out[4]);

// The first number of the block of 500 that holds the serial number's number (positions
// 2-5): 1, 501, 1001, ... A number of 0 (no digit above the symbol of value 0) is
// treated as 1, so the block start is never below 1. Missing positions count as 0.
int CaculateSerialNumFromID(std::string_view serial);
// The four base-56 symbols of number, most significant first (the number is taken
// modulo 56^4).
std::string ParseNum(int number);
// The first six characters followed by their four check symbols; empty when text has
// fewer than six characters.
std::string CalculateLastSN(std::string_view text);
// The serial names of the main and second S-box of serial's block; false (both empty)
// when serial has fewer than six characters.
bool TwoSboxNames(std::string_view serial, std::string* mainName, std::string* secondName);

}  // namespace utility
