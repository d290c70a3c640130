// Serial names: the alphabet, the check symbols, the block of 500 and the two S-box
// names. The vectors are the ones in Utility/README.md, computed apart from this code.
#include <gtest/gtest.h>

#include <set>

#include "Utility/SerialNames.h"

namespace {

using namespace utility;

TEST(SerialNamesTest, AlphabetHas56SymbolsAndNothingElseCounts) {
  std::set<char> symbols(kSymbolAlphabet.begin(), kSymbolAlphabet.end());
  EXPECT_EQ(symbols.size(), 56u);
  for (int v = 0; v < 56; ++v) EXPECT_EQ(SymbolValue(SymbolOf(v)), v);
  EXPECT_EQ(SymbolOf(0), '2');
  EXPECT_EQ(SymbolOf(55), 'Z');
  for (char c : std::string("loIO01 -\x80")) {
    EXPECT_EQ(symbols.count(c), 0u) << c;
    EXPECT_EQ(SymbolValue(c), 0) << c;
  }
}

TEST(SerialNamesTest, CheckSymbolVectors) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"ve22q4", "ve22q4kBAz"}, Case{"ve2222", "ve2222cxyM"}, Case{"veZZZZ", "veZZZZQSLX"},
                        Case{"ab2345", "ab2345u8ir"}, Case{"ve2pg6", "ve2pg65q5P"},
                        Case{"qzG001", "qzG001EA7W"},          // 0 and 1 are outside the alphabet
                        Case{"ve22q4XXXX", "ve22q4kBAz"},      // wrong check symbols are recomputed
                        Case{"ve22q4kBAzmore", "ve22q4kBAz"},  // nothing after the sixth counts
                        Case{"ve22q", ""}}) {
    EXPECT_EQ(CalculateLastSN(c.in), c.out) << c.in;
  }
}

TEST(SerialNamesTest, BlockStartsAndSboxNames) {
  struct Case {
    int number;
    int block;
    const char* mainName;
    const char* secondName;
  };
  for (const Case& c : {Case{1234, 1001, "ve22jTsa5J", "ve22jUtbFQ"}, Case{1000, 501, "ve22aXTQnp", "ve22aYSPLg"},
                        Case{999, 501, "ve22aXTQnp", "ve22aYSPLg"}, Case{1001, 1001, "ve22jTsa5J", "ve22jUtbFQ"},
                        Case{501, 501, "ve22aXTQnp", "ve22aYSPLg"}, Case{500, 1, "ve2223xx6v", "ve2224wwun"},
                        Case{1, 1, "ve2223xx6v", "ve2224wwun"},
                        Case{0, 1, "ve2223xx6v", "ve2224wwun"},  // in no block: served as the first
                        Case{56 * 56 * 56 * 56 - 1, 9834001, "veZZRbNpgZ", "veZZRcPqS7"}}) {
    SCOPED_TRACE(c.number);
    std::string sn = "ve" + ParseNum(c.number) + "XXXX";
    EXPECT_EQ(CaculateSerialNumFromID(sn), c.block);
    std::string mainName, secondName;
    ASSERT_TRUE(TwoSboxNames(sn, &mainName, &secondName));
    EXPECT_EQ(mainName, c.mainName);
    EXPECT_EQ(secondName, c.secondName);
  }
  EXPECT_EQ(ParseNum(1234), "22q4");
  EXPECT_EQ(CaculateSerialNumFromID("qz0011XXXX"), 1);  // every number digit outside the alphabet
  std::string a, b;
  EXPECT_FALSE(TwoSboxNames("ve22q", &a, &b));
  EXPECT_TRUE(a.empty() && b.empty());
}

}  // namespace
