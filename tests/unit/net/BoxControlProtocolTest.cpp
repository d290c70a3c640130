// The control records the client sends and the parsers of the box's data replies.
#include <gtest/gtest.h>

#include <set>

#include "Net/BoxControlProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, growing b when needed, so the expected records are written out independently of
// the encoders under test.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The caller must make sure that at + 4 lies within b; the span's index operator is not relied on
// to check it.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Pins down the byte layouts, then the letter-to-number mapping. The negative flag and the uneven
// value 0x01020304 would show a wrong byte order, a padded struct or a lost sign.
TEST(BoxControlRecords, ChannelAndSourceRecords) {
  auto ch = boxctl::EncodeChannelRecord(474000, 12);
  Bytes expected(36, 0);
  PutU32(expected, 0, 474000);
  PutU32(expected, 28, 12);
  EXPECT_EQ(Bytes(ch.begin(), ch.end()), expected);

  CMD_Setsource src{'T', -1, 0x01020304};
  auto s = boxctl::EncodeSetSource(src);
  EXPECT_EQ(Bytes(s.begin(), s.end()), (Bytes{'T', 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));
  CMD_Setsource back = boxctl::DecodeSetSource(s);
  EXPECT_EQ(back.source, 'T');
  EXPECT_EQ(back.iSysFlay, -1);
  EXPECT_EQ(back.iSysValue, 0x01020304);

  struct Case {
    char letter;
    // Empty for letters with no source number. The match is case-sensitive: C is 0 while c has
    // none.
    std::optional<int> number;
  } letters[] = {{'C', 0}, {'S', 1}, {'T', 2}, {'D', 3}, {'c', std::nullopt}, {'X', std::nullopt}};
  for (const auto& c : letters) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(boxctl::SourceNumberOf(c.letter), c.number);
  }
}

// The second argument, 9, lands in word 3 and word 4 is 1, but only for the presets 0 to 2. For
// any other index tested the whole record is zero, the 9 included.
TEST(BoxControlRecords, AvAttributePresets) {
  struct Case {
    int index;
    std::uint32_t words[7];
  } cases[] = {
      {0, {2048, 30, 0, 9, 1, 0, 0}}, {1, {384, 25, 0, 9, 1, 0, 0}}, {2, {200, 25, 0, 9, 1, 0, 0}},
      {3, {0, 0, 0, 0, 0, 0, 0}},     {-1, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    auto rec = boxctl::EncodeAvAttrRecord(c.index, 9);
    for (int w = 0; w < 7; ++w) EXPECT_EQ(U32(rec, 4 * w), c.words[w]) << "word " << w;
  }
}

// The record is 72 bytes: the key number in 0 to 3 and a name field of 68. One byte is kept for
// the terminator, so 67 characters fit and 68 or more are cut.
TEST(BoxControlRecords, IrKeyRecordKeepsTheNameTerminated) {
  struct Case {
    std::string name;
    std::size_t kept;
  } cases[] = {{"zelmobileir", 11}, {std::string(67, 'a'), 67}, {std::string(90, 'b'), 67}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    auto rec = boxctl::EncodeIrKeyRecord(36, c.name);
    EXPECT_EQ(U32(rec, 0), 36u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 4)), c.name.substr(0, c.kept));
    // The last byte of the name field must be zero even when the name fills it, or the C-string
    // read above would run on past the record.
    EXPECT_EQ(rec[71], 0);
  }
}

// The count is given separately from the entries, so a reply can announce more or fewer than it
// carries.
Bytes CountTable(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
  Bytes b(36 + 40 * entries.size(), 0);
  PutU32(b, 0, count);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutU32(b, 36 + 40 * i, entries[i].first);
    PutU32(b, 40 + 40 * i, entries[i].second);
    // A nonzero marker right after the frequency: a parser stepping by less than 40 bytes would
    // pick it up as part of the next entry.
    b[44 + 40 * i] = 0xEE;  // the trailing bytes the client skips
  }
  return b;
}

// Type 0 uses the flagged layout with 8-byte entries after two bytes; the other types use the
// count layout. There the count only decides whether the reply is accepted, from 1 to 200, and the
// length decides how many entries are read.
TEST(FrqTableReply, Layouts) {
  using S = boxctl::FrqTableReply::Status;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> two = {{1, 474000}, {7, 522000}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> many;
  for (std::uint32_t i = 0; i < 200; ++i) many.push_back({i, 100000 + i});

  Bytes aa = {0xAA, 0};
  for (auto [ch, f] : two) {
    Bytes e(8);
    PutU32(e, 0, ch);
    PutU32(e, 4, f);
    aa.insert(aa.end(), e.begin(), e.end());
  }
  Bytes aaNoFlag = aa;
  aaNoFlag[0] = 0xAB;
  // The full reply is 2 + 2 * 8 = 18 bytes. With 16 left, 14 bytes follow the head, which is one
  // whole entry and six bytes that must be ignored.
  Bytes aaEven(aa.begin(), aa.end() - 2);  // 16 bytes: two entries announced, one whole
  Bytes shortCount = CountTable(2, two);
  shortCount.resize(100);  // (100 - 36) / 40: one entry
  Bytes headOnly = CountTable(5, {});
  Bytes underHead(20, 0);
  // A valid count in a reply shorter than the 36-byte head: accepted, yet with no entries. The
  // length minus 36 must not wrap round to a huge number.
  PutU32(underHead, 0, 3);

  struct Case {
    const char* name;
    int playerType;
    Bytes ext;
    S status;
    std::size_t entries;
  } cases[] = {
      {"aa layout", 0, aa, S::Entries, 2},
      {"aa without its flag", 0, aaNoFlag, S::BadFlag, 0},
      {"aa entries cut by the end", 0, aaEven, S::Entries, 1},
      {"empty", 3, {}, S::Empty, 0},
      {"empty, type 0", 0, {}, S::Empty, 0},
      {"count layout", 3, CountTable(2, two), S::Entries, 2},
      {"count 200 with 200 entries", 4, CountTable(200, many), S::Entries, 200},
      {"count 201", 4, CountTable(201, many), S::BadCount, 0},
      {"count 0", 4, CountTable(0, two), S::BadCount, 0},
      {"entries come from the length, not the count", 2, CountTable(1, two), S::Entries, 2},
      {"a partial entry is not read", 2, shortCount, S::Entries, 1},
      {"head only", 2, headOnly, S::Entries, 0},
      {"shorter than the head", 2, underHead, S::Entries, 0},
      {"shorter than the count", 2, {1, 0}, S::BadCount, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = boxctl::ParseFrqTable(c.playerType, c.ext);
    EXPECT_EQ(reply.status, c.status);
    ASSERT_EQ(reply.entries.size(), c.entries);
    // The type 4 rows are left out because their list starts at channel 0 with 100000, not at
    // channel 1; its last entry is checked after the loop instead.
    if (c.entries >= 1 && c.status == S::Entries && c.playerType != 4) {
      EXPECT_EQ(reply.entries[0].channel, 1u);
      EXPECT_EQ(reply.entries[0].frequency, 474000u);
    }
  }
  auto full = boxctl::ParseFrqTable(4, CountTable(200, many));
  EXPECT_EQ(full.entries[199].channel, 199u);
  EXPECT_EQ(full.entries[199].frequency, 100199u);
}

// Pins down the uneven limits of the search. Going up, the steps wrap to 0 after 199, so 200 is
// found only directly from 199; from 150 the result is 4. Going down, 0 is examined only directly
// from 1; otherwise the step after 1 is 200, so from 5 with {0, 5} the search comes back to 5.
TEST(UpDownSearch, WrapsAtTheEnds) {
  struct Case {
    const char* name;
    std::set<int> table;
    int current;
    bool up;
    std::optional<int> found;
  } cases[] = {
      {"next up", {3, 5, 9}, 5, true, 9},
      {"next down", {3, 5, 9}, 5, false, 3},
      {"up from the highest wraps to the lowest", {3, 5, 9}, 9, true, 3},
      {"down from the lowest wraps to the highest", {3, 5, 9}, 3, false, 9},
      {"up wraps to 0", {0, 5}, 5, true, 0},
      {"down never examines 0 before wrapping", {0, 5}, 5, false, 5},
      {"down from 1 examines 0 first", {0, 5}, 1, false, 0},
      {"up: 200 only as the first candidate", {200, 4}, 199, true, 200},
      {"up: 200 not reached by stepping", {200, 4}, 150, true, 4},
      {"down wraps through 200", {200, 150}, 100, false, 200},
      {"current not in the table", {10, 20}, 15, true, 20},
      {"the only channel is found again", {7}, 7, true, 7},
      {"empty table", {}, 7, true, std::nullopt},
      {"empty table down", {}, 7, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The search knows the table only through this predicate, and must end without a result when
    // no channel satisfies it.
    EXPECT_EQ(boxctl::FindUpDownChannel(c.current, c.up, [&](int ch) { return c.table.count(ch) > 0; }), c.found);
  }
}

// Here the key count is free. Key data, 512 bytes each, is added only for counts below 128,
// because larger ones are read as no keys and the next table must follow at once.
Bytes IrBlock(std::uint8_t count, const std::vector<std::pair<std::string, int>>& tables) {
  Bytes b = {0, count};
  for (const auto& [name, keys] : tables) {
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(static_cast<std::uint8_t>(keys));
    if (keys > 0 && keys < 128) b.insert(b.end(), static_cast<std::size_t>(keys) * 512, 0x5A);
  }
  return b;
}

TEST(IrCodeTable, NamesOfTheTables) {
  std::vector<std::pair<std::string, int>> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({"t" + std::to_string(i), 1});
  Bytes cut = IrBlock(2, {{"zelstbAV", 3}, {"zelcam", 1}});
  // Leaves 100 of the 1536 key bytes of table 0. Its name was complete before the cut and is still
  // reported, but the second table can't be reached.
  cut.resize(2 + 1 + 8 + 1 + 100);  // the key entries of table 0 run past the end

  // Damaged blocks give the names that could be read so far instead of nothing; a name cut by the
  // end is kept as far as it goes.
  struct Case {
    const char* name;
    Bytes block;
    std::vector<std::string> names;
  } cases[] = {
      {"two tables", IrBlock(2, {{"zelstbAV", 4}, {"zelcam", 2}}), {"zelstbAV", "zelcam"}},
      {"12 tables give 10 names", IrBlock(12, twelve), {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"}},
      {"a count byte of 128 or more is no keys", IrBlock(2, {{"a", 200}, {"b", 0}}), {"a", "b"}},
      {"more tables announced than sent", IrBlock(5, {{"only", 0}}), {"only"}},
      {"keys running past the end", cut, {"zelstbAV"}},
      {"a name cut by the end", Bytes{0, 1, 10, 'a', 'b', 'c'}, {"abc"}},
      {"no tables", Bytes{0, 0, 3, 'x', 'y', 'z'}, {}},
      {"one byte", Bytes{7}, {}},
      {"a name longer than 127 characters", IrBlock(1, {{std::string(200, 'n'), 0}}), {std::string(127, 'n')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tables = boxctl::ParseIrCodeTable(c.block);
    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(t.name);
    EXPECT_EQ(names, c.names);
  }
}

// Only the name of table 0 is examined: if it ends in AV, avIndex is 0, otherwise 1. Source 0
// takes that table and any other source tested takes the remaining one. So zelcam with source 2
// gives avIndex 1 and table 0.
TEST(IrCodeTable, TheAvTableNamesTheDeviceForSourceZero) {
  struct Case {
    const char* table0;
    int source;
    int avIndex, table;
  } cases[] = {
      {"zelstbAV", 0, 0, 0}, {"zelstbAV", 3, 0, 1}, {"zelcam", 0, 1, 1},
      {"zelcam", 2, 1, 0},   {"V", 0, 1, 1},        {"av", 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.table0 << " source " << c.source);
    auto choice = boxctl::ChooseIrTable(c.table0, c.source);
    EXPECT_EQ(choice.avIndex, c.avIndex);
    EXPECT_EQ(choice.table, c.table);
  }
  EXPECT_TRUE(boxctl::IsAvTableName("AV"));
  // A name shorter than the two-character suffix must be refused before its end is compared.
  EXPECT_FALSE(boxctl::IsAvTableName("A"));
}

// The version is text at 628, limited by its terminator, by 80 characters or by the end of the
// block, whichever comes first.
TEST(BoxInformation, VersionTextAndComparison) {
  Bytes block(948, 0);
  const std::string v = "2.1.3";
  std::copy(v.begin(), v.end(), block.begin() + 628);
  EXPECT_EQ(boxctl::BoxVersionOf(block), "2.1.3");
  Bytes unterminated(948, 'x');
  EXPECT_EQ(boxctl::BoxVersionOf(unterminated), std::string(80, 'x'));
  EXPECT_EQ(boxctl::BoxVersionOf(Bytes(630, '7')), "77");  // the rest is beyond the block
  // The block ends before the field begins, so the result is empty rather than a read past the
  // end.
  EXPECT_EQ(boxctl::BoxVersionOf(Bytes(100, '7')), "");

  // Ordinary text order: 2.1.4a is greater than 2.1.4 because it goes on after an equal start, and
  // 2.1 or an empty text is less for the opposite reason.
  struct Case {
    const char* box;
    int sign;  // of client against box
  } cases[] = {{"2.1.4", 0}, {"2.1.3", 1}, {"2.1.10", 1}, {"2.1.5", -1}, {"2.1.4a", -1}, {"2.1", 1}, {"", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    int r = boxctl::CompareVersionText(boxctl::kClientVersion, c.box);
    // Reduces the result to -1, 0 or 1, so the test depends on its sign and not on its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

}  // namespace
