#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/PropertyArchive.h"

namespace {

using json = nlohmann::json;

// Values that differ from the defaults and from each other, so a misplaced element shows.
KDPropertyValues Distinct() {
  // The samples also reach edges that the encoding must survive: the largest int, a negative
  // number and a text with characters outside ASCII.
  KDPropertyValues v;
  v.m_nLastSource = 1;
  v.m_nLastLanguage = 3;
  v.m_nLastQuality = 0;
  v.m_nLastChnNum = 41;
  v.m_nLastFreq = 6180;
  v.m_nNetType = 7;
  v.m_strBoxID = "BOXID00001";
  v.m_strPAW = "secret-one";
  v.mBoxID2 = "BOXID00002";
  v.mBoxID3 = "BOXID00003";
  v.mBoxID4 = "BOXID00004";
  v.mBoxID5 = "BOXID00005";
  v.mPsw2 = "secret-two";
  v.mPsw3 = "secret-three";
  v.mPsw4 = "secret-four";
  v.mPsw5 = "secret-five";
  v.m_strCmsDnsMainName = "cms-a.test";
  v.m_strCmsDnsSecondName = "cms-b.test";
  v.m_strp2pMainIp = "10.0.0.1";
  v.m_strp2pSecondIp = "10.0.0.2";
  v.mLastIp = "127.0.0.9";
  v.mLastPort = 8554;
  v.mUserIp = "127.0.0.8";
  v.mUserPort = 9554;
  v.mDirectConnect = 1;
  v.mIsOpenFav = 1;
  v.mFavChnArray = {5, 6, 7};
  v.mExNumberArray = {-1, 2147483647};
  v.mExStrArray = {"sbox-a", "sbox-b", "ünïcødé"};
  return v;
}

TEST(PropertyArchive, MainLayoutElementOrder) {
  KDPropertyValues v = Distinct();
  json a = json::parse(EncodeMainArchive(v));
  ASSERT_TRUE(a.is_array());
  // The count is asserted before any element is read, because indexing a non-const json array past
  // its end appends nulls instead of failing.
  ASSERT_EQ(a.size(), kMainArchiveElements);
  // The order is a file format: a property moved here would be read into another property from
  // archives already saved. It is not the order of Distinct, for instance the box id at position 5
  // comes before m_nNetType at position 6.
  const std::vector<json> expected = {1,
                                      3,
                                      0,
                                      41,
                                      6180,
                                      "BOXID00001",
                                      7,
                                      "cms-a.test",
                                      "cms-b.test",
                                      "10.0.0.1",
                                      "10.0.0.2",
                                      "BOXID00002",
                                      "BOXID00003",
                                      "BOXID00004",
                                      "BOXID00005",
                                      8554,
                                      9554,
                                      1,
                                      "127.0.0.9",
                                      "127.0.0.8",
                                      1,
                                      json({5, 6, 7}),
                                      json({-1, 2147483647}),
                                      json({"sbox-a", "sbox-b", "ünïcødé"})};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(a[i], expected[i]) << "position " << i;
}

TEST(PropertyArchive, BoxLayoutElementOrder) {
  KDPropertyValues v = Distinct();
  json a = json::parse(EncodeBoxArchive(v));
  ASSERT_TRUE(a.is_array());
  ASSERT_EQ(a.size(), kBoxArchiveElements);
  // This is the main order with the five box ids taken out, 24 - 5 = 19 elements, so from position
  // 5 on the indexes of the two layouts differ.
  const std::vector<json> expected = {1,
                                      3,
                                      0,
                                      41,
                                      6180,
                                      7,
                                      "cms-a.test",
                                      "cms-b.test",
                                      "10.0.0.1",
                                      "10.0.0.2",
                                      8554,
                                      9554,
                                      1,
                                      "127.0.0.9",
                                      "127.0.0.8",
                                      1,
                                      json({5, 6, 7}),
                                      json({-1, 2147483647}),
                                      json({"sbox-a", "sbox-b", "ünïcødé"})};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(a[i], expected[i]) << "position " << i;
}

TEST(PropertyArchive, RoundTripCarriesNoPasswordsAndBoxArchiveNoIds) {
  KDPropertyValues v = Distinct();
  std::string main = EncodeMainArchive(v);
  std::string box = EncodeBoxArchive(v);
  for (std::string_view secret : {v.m_strPAW.view(), v.mPsw2.view(), v.mPsw3.view(), v.mPsw4.view(), v.mPsw5.view()}) {
    EXPECT_EQ(main.find(secret), std::string::npos) << secret;
    EXPECT_EQ(box.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(box.find("BOXID0000"), std::string::npos);

  KDPropertyValues fromMain;
  ASSERT_TRUE(DecodeMainArchive(main, fromMain));
  KDPropertyValues expected = v;
  expected.m_strPAW = expected.mPsw2 = expected.mPsw3 = expected.mPsw4 = expected.mPsw5 = "";
  EXPECT_EQ(fromMain, expected);

  KDPropertyValues fromBox;
  ASSERT_TRUE(DecodeBoxArchive(box, fromBox));
  expected.m_strBoxID = expected.mBoxID2 = expected.mBoxID3 = expected.mBoxID4 = expected.mBoxID5 = "";
  EXPECT_EQ(fromBox, expected);
}

// Archives written before the last four properties existed leave them as they are.
TEST(PropertyArchive, OlderShorterArchivesLeaveTrailingProperties) {
  // The function pointers let one loop run both layouts. The required count is the full count less
  // the four optional trailing elements: 24 - 4 = 20 and 19 - 4 = 15.
  struct Layout {
    const char* name;
    std::string (*encode)(const KDPropertyValues&);
    ArchiveResult (*decode)(std::string_view, KDPropertyValues&);
    std::size_t required;
    std::size_t full;
  };
  for (const Layout& layout : {Layout{"main", EncodeMainArchive, DecodeMainArchive, 20, 24},
                               Layout{"box", EncodeBoxArchive, DecodeBoxArchive, 15, 19}}) {
    // Runs from one element too few to one too many: 19 to 25 for the main layout, 14 to 20 for
    // the box layout.
    for (std::size_t count = layout.required - 1; count <= layout.full + 1; ++count) {
      SCOPED_TRACE(std::string(layout.name) + " with " + std::to_string(count) + " elements");
      json a = json::parse(layout.encode(Distinct()));
      while (a.size() > count) a.erase(a.size() - 1);
      // Only the last round gets here. The surplus element must be ignored, so that an archive
      // with more elements than this layout knows can still be read.
      if (a.size() < count) a.push_back("a newer element");
      KDPropertyValues v;  // defaults
      const KDPropertyValues before = v;
      ArchiveResult result = layout.decode(a.dump(), v);
      // One missing required element refuses the whole archive, and the target must still hold its
      // defaults.
      if (count < layout.required) {
        EXPECT_FALSE(result);
        EXPECT_EQ(v, before);
        continue;
      }
      ASSERT_TRUE(result) << result.error;
      EXPECT_EQ(v.m_nLastChnNum, 41);
      // Each optional property is set only when its position exists. With 22 elements in the main
      // layout, mIsOpenFav and mFavChnArray are read, and the two arrays after them keep their
      // defaults.
      EXPECT_EQ(v.mIsOpenFav, count > layout.required ? 1 : 0);
      EXPECT_EQ(v.mFavChnArray, count > layout.required + 1 ? std::vector<int>({5, 6, 7}) : before.mFavChnArray);
      EXPECT_EQ(v.mExNumberArray, count > layout.required + 2 ? Distinct().mExNumberArray : before.mExNumberArray);
      EXPECT_EQ(v.mExStrArray, count > layout.required + 3 ? Distinct().mExStrArray : before.mExStrArray);
    }
  }
}

// A damaged or foreign file is refused whole: not one property changes.
TEST(PropertyArchive, RefusesDamagedOrForeignTexts) {
  // Each call of the helper changes one element in a fresh copy of a valid archive, so that
  // element alone can be the reason for the refusal.
  json good = json::parse(EncodeMainArchive(Distinct()));
  auto with = [&](std::size_t i, json value) {
    json a = good;
    a[i] = std::move(value);
    return a.dump();
  };
  const std::string full = good.dump();
  // The two numbers beyond int are 2147483647 + 1 and -2147483648 - 1, which must be refused
  // rather than wrapped. The byte 0xFF cannot occur in UTF-8, and it is put inside a text element,
  // so the JSON structure around it stays intact.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut short", full.substr(0, full.size() / 2)},
      {"binary property list", "bplist00\xd4\x01\x02\x03\x04"},
      {"object", R"({"m_nLastSource": 0})"},
      {"number", "42"},
      {"text for a number", with(0, "0")},
      {"number for a text", with(5, 5)},
      {"fraction", with(3, 18.5)},
      {"beyond int", with(4, 2147483648LL)},
      {"below int", with(4, -2147483649LL)},
      {"boolean", with(17, true)},
      {"null", with(18, nullptr)},
      {"array for a number", with(20, json::array())},
      {"text in a number array", with(21, json({1, "2"}))},
      {"number in a text array", with(23, json({"a", 2}))},
      {"nested array", with(22, json({json({1})}))},
      {"deep nesting", std::string(5000, '[') + std::string(5000, ']')},
      {"too large", "[" + std::string(kMaxArchiveBytes, ' ') + "]"},
      {"invalid UTF-8", std::string(full).insert(full.find("cms-a"), "\xff")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    KDPropertyValues v;
    ArchiveResult result = DecodeMainArchive(text, v);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(v, KDPropertyValues{});
  }
}

TEST(PropertyArchive, TextsThatAreNotUtf8AreStillSaved) {
  KDPropertyValues v;
  // A lone 0xE9 is not valid UTF-8, and a strict JSON dump throws on it. The encoder has to
  // replace the byte instead, so the save succeeds at the price of a text that does not come back
  // unchanged.
  v.m_strBoxID = "latin1-\xe9";
  KDPropertyValues back;
  ASSERT_TRUE(DecodeMainArchive(EncodeMainArchive(v), back));
  EXPECT_EQ(back.m_strBoxID, "latin1-\xef\xbf\xbd");  // replacement character
}

TEST(PropertyArchive, SafeBoxFileIds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ABC1234567", true},
      {"box id with spaces", true},
      {"..hidden", false},
      {"a..b", false},
      {"../etc/passwd", false},
      {"a/b", false},
      {"/abs", false},
      {"..", false},
      {std::string("ab\0cd", 5), false},
      {"qzG00\x1b[31m12", false},
      {"qzG0012345\n", false},
      {"qzG\x7f"
       "0012345",
       false},
  };
  for (const auto& [id, safe] : cases) EXPECT_EQ(IsSafeBoxFileId(id), safe) << PrintableId(id);
  EXPECT_EQ(PrintableId("qzG\x1b[1m\n"), "qzG\\x1b[1m\\x0a");
}

}  // namespace
