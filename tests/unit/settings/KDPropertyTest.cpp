#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Files.h"
#include "settings/KDProperty.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SecretPages.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The path is joined by literal concatenation, so ZARNEX_SOURCE_DIR has to be defined as a quoted
// string.
const fs::path kLanguageFile = ZARNEX_SOURCE_DIR "/resources/language.json";

// Values unlike the defaults, for archives written by hand.
KDPropertyValues Distinct() {
  // Slots 3 to 5 stay unset. Paired fields get different values, such as ports 8554 and 9554, so
  // that a mix-up of two archive positions shows in a comparison.
  KDPropertyValues v;
  v.m_nLastSource = 1;
  v.m_nLastLanguage = 2;
  v.m_nLastQuality = 0;
  v.m_nLastChnNum = 41;
  v.m_nLastFreq = 6180;
  v.m_nNetType = 7;
  v.m_strBoxID = "BOXID00001";
  v.mBoxID2 = "BOXID00002";
  v.m_strCmsDnsMainName = "cms-a.test";
  v.m_strCmsDnsSecondName = "cms-b.test";
  v.m_strp2pMainIp = "p2p-a.test";
  v.m_strp2pSecondIp = "p2p-b.test";
  v.mLastIp = "127.0.0.9";
  v.mLastPort = 8554;
  v.mUserIp = "127.0.0.8";
  v.mUserPort = 9554;
  v.mDirectConnect = 1;
  v.mIsOpenFav = 1;
  v.mFavChnArray = {5, 6, 7};
  v.mExNumberArray = {1, 2};
  v.mExStrArray = {"sbox-a", "sbox-b"};
  return v;
}

void WriteText(const fs::path& path, const std::string& text) {
  // Truncation replaces an existing archive completely. The parent directory must already exist,
  // because a failed open is not reported here; tests therefore call Make() before writing into
  // DataDir().
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be read gives an empty string, so a comparison with expected text fails
// instead of throwing.
std::string ReadText(const fs::path& path) { return Platform::ReadFileText(path).value_or(""); }

using Slots = std::vector<std::pair<std::string, std::string>>;

Slots SlotsOf(const KDProperty& p) {
  return {{p.m_strBoxID(), std::string(p.m_strPAW())},
          {p.mBoxID2(), std::string(p.mPsw2())},
          {p.mBoxID3(), std::string(p.mPsw3())},
          {p.mBoxID4(), std::string(p.mPsw4())},
          {p.mBoxID5(), std::string(p.mPsw5())}};
}

// A persistent store that counts what it is asked to store and can refuse.
class FakeStore : public CredentialStore {
 public:
  bool refuse = false;
  int stores = 0;
  bool Persistent() const override { return true; }
  bool Store(const std::string& id, const SecretText& password) override {
    ++stores;
    if (refuse) return false;
    return m_memory.Store(id, password);
  }
  Lookup Find(const std::string& id) override { return m_memory.Find(id); }
  bool Remove(const std::string& id) override { return m_memory.Remove(id); }

 private:
  MemoryCredentialStore m_memory;
};

// Gives each test its own directory tree, log capture and credential store. Objects from Make()
// within one test share all three, so a second one finds what the first saved.
class KDPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs against a
    // directory that was not made.
    ASSERT_TRUE(m_tmp.Made());
    m_docs = m_root / "Documents";
    Platform::SetDocumentsDirOverride(m_docs);
  }
  // The override would otherwise still point into this test's temporary directory when the next
  // test starts.
  void TearDown() override { Platform::SetDocumentsDirOverride({}); }

  // Without an argument the fixture's own store is used. The new object holds default values until
  // loadProperty is called, even when an archive exists.
  std::unique_ptr<KDProperty> Make(std::shared_ptr<CredentialStore> store = nullptr) {
    return std::make_unique<KDProperty>(KDProperty::Options{store ? store : m_store, kLanguageFile});
  }
  fs::path DataDir() const { return m_docs / "Zarnex 2012"; }
  fs::path MainArchive() const { return DataDir() / "property.rtf"; }

  // Fills the five slots: A (oldest) to E (slot 1), each with an archive of its own.
  void FillSlots(KDProperty& p) {
    // Each new box pushes the earlier ones back by one slot, so after five rounds A has reached
    // slot 5 and E is in slot 1.
    for (std::string id : {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE"}) {
      p.sortBoxId(id, "pw-" + id.substr(0, 1));
      // ASSERT_TRUE needs a void function and leaves just this helper on failure; the calling test
      // carries on.
      ASSERT_TRUE(p.saveProperty(id));
    }
  }

  testsupport::LogCapture m_log;
  testsupport::TempDir m_tmp{"zarnex-settings"};
  // Initialised from m_tmp, so it must stay declared after it.
  fs::path m_root = m_tmp.Path();
  fs::path m_docs;
  std::shared_ptr<MemoryCredentialStore> m_store = std::make_shared<MemoryCredentialStore>();
};

TEST_F(KDPropertyTest, FirstStartCreatesTheDirectoryAndTheDefaults) {
  auto p = Make();
  EXPECT_TRUE(fs::is_directory(DataDir()));
  EXPECT_EQ(p->mDirectory(), DataDir());
  EXPECT_EQ(p->mPropertyFileName(), MainArchive());
  EXPECT_TRUE(p->m_pFileName().empty());
  struct stat st {};
  ASSERT_EQ(stat(MainArchive().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  json defaults = json::parse(ReadText(MainArchive()));
  // Must be fatal, since the positions below are read from the array without a further bounds
  // check.
  ASSERT_EQ(defaults.size(), kMainArchiveElements);
  // Maps archive positions to default values. Positions 7 to 10 are left out because they are
  // compared with each other below.
  const std::vector<std::pair<std::size_t, json>> expected = {
      {0, 0},
      {1, 0},
      {2, 2},
      {3, 18},
      {4, 2324},
      {5, ""},
      {6, 0},
      {11, ""},
      {14, ""},
      {15, 554},
      {16, 554},
      {17, 0},
      {18, "127.0.0.1"},
      {19, "127.0.0.1"},
      {20, 0},
      {21, json(std::vector<int>(200, 0))},
      {22, json(std::vector<int>(100, 0))},
      {23, json(std::vector<std::string>(100, "127.0.0.1"))},
  };
  for (const auto& [position, value] : expected) EXPECT_EQ(defaults[position], value) << "position " << position;
  EXPECT_EQ(defaults[7], defaults[9]);  // the relay servers default to the CMS names
  EXPECT_EQ(defaults[8], defaults[10]);

  auto next = Make();
  EXPECT_TRUE(next->loadProperty());
  // Loading the freshly written archive gives the same values as a default-constructed
  // KDPropertyValues, so writing and reading agree on the defaults.
  EXPECT_EQ(next->values(), KDPropertyValues{});
  EXPECT_TRUE(m_log.Contains("--------KDProperty loadProperty\n"));
  EXPECT_TRUE(m_log.Contains("---ID1  ID2  ID3  ID4  ID5 \n"));

  // An existing archive is neither read nor rewritten when the store starts.
  std::string distinct = EncodeMainArchive(Distinct());
  WriteText(MainArchive(), distinct);
  auto third = Make();
  EXPECT_EQ(third->values(), KDPropertyValues{});
  EXPECT_EQ(ReadText(MainArchive()), distinct);
}

TEST_F(KDPropertyTest, SavedPropertiesAndPasswordsComeBack) {
  auto p = Make();
  p->setM_nLastChnNum(33);
  p->setMUserIp("127.0.0.5");
  p->setMExStrArray({"sbox-1", "sbox-2"});
  // There is no saveProperty call in this test: the save made by sortBoxId also carries the values
  // set just before it.
  p->sortBoxId("ABCDEFGHIJ", "letmein");
  auto next = Make();
  ASSERT_TRUE(next->loadProperty());
  EXPECT_EQ(next->values(), p->values());
  // Checked apart from the archive values, because the password comes back through the shared
  // m_store and not through a file.
  EXPECT_EQ(next->m_strPAW(), "letmein");
}

TEST_F(KDPropertyTest, SixthNewBoxDropsSlotFiveWithItsArchiveAndPassword) {
  auto p = Make();
  FillSlots(*p);
  EXPECT_EQ(SlotsOf(*p), (Slots{{"EEEEEEEEEE", "pw-E"},
                                {"DDDDDDDDDD", "pw-D"},
                                {"CCCCCCCCCC", "pw-C"},
                                {"BBBBBBBBBB", "pw-B"},
                                {"AAAAAAAAAA", "pw-A"}}));
  m_log.Clear();
  // All five slots are taken, so the sixth box pushes A out of slot 5; its archive and its stored
  // password must go with it.
  p->sortBoxId("FFFFFFFFFF", "pw-F");
  EXPECT_EQ(SlotsOf(*p), (Slots{{"FFFFFFFFFF", "pw-F"},
                                {"EEEEEEEEEE", "pw-E"},
                                {"DDDDDDDDDD", "pw-D"},
                                {"CCCCCCCCCC", "pw-C"},
                                {"BBBBBBBBBB", "pw-B"}}));
  EXPECT_TRUE(m_log.Contains("---ID1 FFFFFFFFFF ID2 EEEEEEEEEE ID3 DDDDDDDDDD ID4 CCCCCCCCCC ID5 BBBBBBBBBB\n"));
  EXPECT_FALSE(fs::exists(DataDir() / "AAAAAAAAAA.rtf"));
  for (const char* kept : {"BBBBBBBBBB.rtf", "CCCCCCCCCC.rtf", "DDDDDDDDDD.rtf", "EEEEEEEEEE.rtf"}) {
    EXPECT_TRUE(fs::exists(DataDir() / kept)) << kept;
  }
  EXPECT_EQ(m_store->Find("AAAAAAAAAA").status, CredentialStore::Status::NotFound);

  // The new order is saved at once.
  auto next = Make();
  next->loadProperty();
  EXPECT_EQ(SlotsOf(*next), SlotsOf(*p));
}

TEST_F(KDPropertyTest, RememberedBoxSwapsWithSlotOne) {
  auto p = Make();
  FillSlots(*p);
  // C sits in slot 3 and E in slot 1, so they trade places: E D C B A becomes C D E B A. The other
  // boxes do not shift, unlike when a new box is added.
  p->sortBoxId("CCCCCCCCCC", "new-C");
  EXPECT_EQ(SlotsOf(*p), (Slots{{"CCCCCCCCCC", "new-C"},
                                {"DDDDDDDDDD", "pw-D"},
                                {"EEEEEEEEEE", "pw-E"},
                                {"BBBBBBBBBB", "pw-B"},
                                {"AAAAAAAAAA", "pw-A"}}));
  p->sortBoxId("CCCCCCCCCC", "newer-C");  // already first: only the password changes
  Slots expected = SlotsOf(*p);
  EXPECT_EQ(expected[0].second, "newer-C");
  EXPECT_EQ(expected[1].first, "DDDDDDDDDD");
  // A swap pushes no box out, so the archives must still be there.
  for (const char* all : {"AAAAAAAAAA.rtf", "BBBBBBBBBB.rtf", "CCCCCCCCCC.rtf"})
    EXPECT_TRUE(fs::exists(DataDir() / all));

  auto next = Make();
  next->loadProperty();
  EXPECT_EQ(SlotsOf(*next), expected);
}

TEST_F(KDPropertyTest, FewerBoxesShiftWithoutDroppingAny) {
  auto p = Make();
  p->sortBoxId("AAAAAAAAAA", "a");
  p->sortBoxId("BBBBBBBBBB", "b");
  EXPECT_EQ(SlotsOf(*p), (Slots{{"BBBBBBBBBB", "b"}, {"AAAAAAAAAA", "a"}, {"", ""}, {"", ""}, {"", ""}}));
}

TEST_F(KDPropertyTest, UnknownBoxChangesOnlyTheConnectionSettings) {
  auto p = Make();
  // Written after Make(), which has created the directory; the defaults saved at that start are
  // overwritten.
  WriteText(MainArchive(), EncodeMainArchive(Distinct()));
  ASSERT_TRUE(p->loadProperty());
  KDPropertyValues expected = p->values();
  // The five connection fields go back to their defaults although the load returns false.
  // Everything else, such as channel 41 and the box IDs, must stay.
  expected.mLastPort = 554;
  expected.mUserPort = 554;
  expected.mDirectConnect = 0;
  expected.mLastIp = "127.0.0.1";
  expected.mUserIp = "127.0.0.1";
  m_log.Clear();
  EXPECT_FALSE(p->loadProperty("UNKNOWN001"));
  EXPECT_EQ(p->values(), expected);
  // The path moves to the unknown box even though no file exists there yet; loading does not
  // create one.
  EXPECT_EQ(p->m_pFileName(), DataDir() / "UNKNOWN001.rtf");
  EXPECT_FALSE(fs::exists(p->m_pFileName()));
  EXPECT_TRUE(m_log.Contains("+++++++++++++++++ loadproperty new id UNKNOWN001 file\n"));
}

TEST_F(KDPropertyTest, NewBoxArchiveKeepsTheConnectionInForce) {
  auto p = Make();
  WriteText(MainArchive(), EncodeMainArchive(Distinct()));
  ASSERT_TRUE(p->loadProperty());
  m_log.Clear();
  ASSERT_TRUE(p->saveProperty("NEWBOX0001"));
  EXPECT_TRUE(m_log.Contains("+++++++++++++++++ saveProperty new id NEWBOX0001 file\n"));
  const fs::path file = DataDir() / "NEWBOX0001.rtf";
  EXPECT_EQ(p->m_pFileName(), file);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The connection the user set (the main archive's) goes into the box's first archive.
  json a = json::parse(ReadText(file));
  ASSERT_EQ(a.size(), kBoxArchiveElements);
  EXPECT_EQ(a[3], 41);  // m_nLastChnNum as it was
  EXPECT_EQ(a[10], 8554);
  EXPECT_EQ(a[11], 9554);
  EXPECT_EQ(a[12], 1);
  EXPECT_EQ(a[13], "127.0.0.9");
  EXPECT_EQ(a[14], "127.0.0.8");
  EXPECT_EQ(std::make_tuple(p->mDirectConnect(), p->mUserPort()), std::make_tuple(1, 9554));

  // Once the box has an archive, its connection is saved as set.
  p->setMUserPort(7000);
  ASSERT_TRUE(p->saveProperty("NEWBOX0001"));
  auto next = Make();
  ASSERT_TRUE(next->loadProperty("NEWBOX0001"));
  EXPECT_EQ(next->mUserPort(), 7000);
  EXPECT_EQ(next->mDirectConnect(), 1);
  EXPECT_EQ(next->m_nLastChnNum(), 41);
  EXPECT_EQ(next->m_strBoxID(), "");  // a box archive carries no box IDs
}

// The window's calls around a login (the settings window saved the main archive, the
// login loads the box's archive when the box is remembered, else the main one, and a
// login that succeeds sorts the slots and saves the box's archive): the direct address the
// user set holds at every login, in this run and in the next.
TEST_F(KDPropertyTest, TheUsersDirectAddressHoldsAtEveryLogin) {
  const std::string sn = "qzG0012345";
  {
    auto p = Make();
    p->setMDirectConnect(1);
    p->setMUserIp("127.0.0.1");
    p->setMUserPort(45123);
    ASSERT_TRUE(p->saveProperty());
  }
  for (int run = 0; run < 2; ++run) {
    auto p = Make();
    ASSERT_TRUE(p->loadProperty());
    for (int login = 0; login < 3; ++login) {
      SCOPED_TRACE(testing::Message() << "run " << run << ", login " << login);
      if (p->m_strBoxID() == sn) {
        p->loadProperty(sn);
      } else {
        p->loadProperty();
      }
      EXPECT_EQ(std::make_tuple(p->mDirectConnect(), p->mUserIp(), p->mUserPort()),
                std::make_tuple(1, std::string("127.0.0.1"), 45123));
      p->setMLastIp("127.0.0.1");
      p->setMLastPort(45123);
      p->sortBoxId(sn, "123456");
      ASSERT_TRUE(p->saveProperty(sn));
    }
  }
}

// A direct address for one box goes over that box's own settings as loading its archive
// gives them, and leaves the settings in force alone; an archive that is not one of ours
// is left as it is.
TEST_F(KDPropertyTest, ADirectAddressGoesOverTheBoxsOwnSettings) {
  const std::string sn = "qzG0012345";
  const fs::path file = DataDir() / (sn + ".rtf");
  KDPropertyValues own = Distinct();
  own.mDirectConnect = 0;
  const struct {
    const char* name;
    std::optional<std::string> archive;  // the box's archive before (nullopt: none)
    bool written;
    int channel;         // m_nLastChnNum in the box's archive after
    const char* lastIp;  // mLastIp in it
  } cases[] = {
      {"its own archive", EncodeBoxArchive(own), true, 41, "127.0.0.9"},
      {"no archive yet", std::nullopt, true, 7, "127.0.0.1"},
      {"not an archive", std::string("[1, 2"), false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Make();
    fs::remove(file);
    if (c.archive) WriteText(file, *c.archive);
    p->setM_nLastChnNum(7);
    p->setMLastIp("127.0.0.7");
    const KDPropertyValues inForce = p->values();
    EXPECT_EQ(p->saveDirectAddress(sn, "127.0.0.1", 35819), c.written);
    EXPECT_EQ(p->values(), inForce);
    if (!c.written) {
      EXPECT_EQ(ReadText(file), *c.archive);
      continue;
    }
    json a = json::parse(ReadText(file));
    EXPECT_EQ(std::make_tuple(a[3], a[11], a[12], a[13], a[14]),
              std::make_tuple(json(c.channel), json(35819), json(1), json(c.lastIp), json("127.0.0.1")));
  }
}

TEST_F(KDPropertyTest, TwentyElementMainArchiveLeavesTheLastFour) {
  auto p = Make();
  json a = json::parse(EncodeMainArchive(Distinct()));
  // Cuts positions 20 to 23, which hold mIsOpenFav, mFavChnArray, mExNumberArray and mExStrArray.
  a.erase(a.begin() + 20, a.end());
  WriteText(MainArchive(), a.dump());
  // These setters change memory and not the file, so the shortened archive is still what gets
  // loaded. The values differ from both the defaults and Distinct(), which shows they were left
  // alone.
  p->setMIsOpenFav(1);
  p->setMFavChnArray({9});
  p->setMExNumberArray({8});
  p->setMExStrArray({"kept"});
  // Twenty elements are accepted as a valid archive, whereas the three-element one in the damage
  // test is refused.
  ASSERT_TRUE(p->loadProperty());
  EXPECT_EQ(p->m_nLastChnNum(), 41);
  EXPECT_EQ(p->mUserIp(), "127.0.0.8");
  EXPECT_EQ(p->mIsOpenFav(), 1);
  EXPECT_EQ(p->mFavChnArray(), std::vector<int>{9});
  EXPECT_EQ(p->mExNumberArray(), std::vector<int>{8});
  EXPECT_EQ(p->mExStrArray(), std::vector<std::string>{"kept"});
}

TEST_F(KDPropertyTest, LanguageStringsFollowTheLanguageIndex) {
  auto p = Make();
  p->loadProperty();
  // Indexes 0 to 4 each have a text; 5 and -1 lie just outside at either end and must give no
  // value.
  const std::vector<std::pair<int, std::optional<std::string>>> cases = {
      {0, "Services"}, {1, "服务"}, {2, "服務"}, {3, "서비스"}, {4, "サービス"}, {5, std::nullopt}, {-1, std::nullopt},
  };
  for (const auto& [index, text] : cases) {
    // The lookup follows the new index at once, without another load.
    p->setM_nLastLanguage(index);
    EXPECT_EQ(p->getLanguageString("strMenu0"), text) << "language " << index;
  }
  p->setM_nLastLanguage(3);
  EXPECT_EQ(p->getLanguageString("strNoSuchKey"), std::nullopt);

  // Without a table there is no text, and no error either.
  auto without = std::make_unique<KDProperty>(KDProperty::Options{m_store, m_root / "missing.json"});
  without->loadProperty();
  EXPECT_TRUE(without->m_pLanguageList().empty());
  EXPECT_EQ(without->getLanguageString("strMenu0"), std::nullopt);
  EXPECT_TRUE(m_log.Contains("no language table at"));
}

// A box's archive also holds the language of the run that wrote it; loading it leaves
// the language of this run and the user's pick as they are, so that every text of the
// run (key help and notifications too) is in the language the window started in.
TEST_F(KDPropertyTest, ABoxsArchiveLeavesTheLanguageOfTheRunAndTheUsersPick) {
  const struct {
    int boxLanguage, boxPick;  // what the box's archive was written with
    int runLanguage, runPick;  // what this run chose at launch
    const char* menu;          // the text of "strMenu0" after the box is loaded
  } cases[] = {
      {0, 0, 4, 0, "サービス"},
      {4, 5, 0, 0, "Services"},
      {0, 0, 2, 3, "服務"},
      {3, 4, 1, 2, "服务"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boxLanguage << "/" << c.boxPick << " -> " << c.runLanguage);
    {
      auto first = Make();
      first->loadProperty();
      first->setM_nLastLanguage(c.boxLanguage);
      first->setLanguagePick(c.boxPick);
      first->setM_nLastChnNum(41);
      first->sortBoxId("BOXID00001", "pw");
      ASSERT_TRUE(first->saveProperty("BOXID00001"));
    }
    auto run = Make();
    run->loadProperty();
    run->setM_nLastLanguage(c.runLanguage);
    run->setLanguagePick(c.runPick);
    run->setM_nLastChnNum(7);
    ASSERT_TRUE(run->loadProperty("BOXID00001"));
    EXPECT_EQ(run->m_nLastChnNum(), 41);  // the box's own settings do come back
    EXPECT_EQ(run->m_nLastLanguage(), c.runLanguage);
    EXPECT_EQ(run->languagePick(), c.runPick);
    EXPECT_EQ(run->getLanguageString("strMenu0"), c.menu);
  }
}

// The pick lives in the main archive: it comes back in the next run (and to a program
// that only reads it), and an archive written before there was one reads as the system's.
TEST_F(KDPropertyTest, TheLanguagePickComesBackAndAnOlderArchiveFollowsTheSystem) {
  EXPECT_EQ(KDProperty::LanguagePickOnDisk(), 0);
  EXPECT_FALSE(fs::exists(m_docs));  // reading made nothing
  {
    auto p = Make();
    p->loadProperty();
    p->setLanguagePick(5);
    ASSERT_TRUE(p->saveProperty());
  }
  EXPECT_EQ(KDProperty::LanguagePickOnDisk(), 5);
  auto next = Make();
  ASSERT_TRUE(next->loadProperty());
  EXPECT_EQ(next->languagePick(), 5);

  KDPropertyValues older = Distinct();  // two spare numbers only
  WriteText(MainArchive(), EncodeMainArchive(older));
  ASSERT_TRUE(next->loadProperty());
  EXPECT_EQ(next->languagePick(), 0);
  EXPECT_EQ(KDProperty::LanguagePickOnDisk(), 0);
  next->setLanguagePick(0);
  EXPECT_EQ(next->mExNumberArray(), older.mExNumberArray);  // the other spare numbers untouched
  next->setLanguagePick(2);
  EXPECT_EQ(next->languagePick(), 2);
  EXPECT_EQ(next->mExNumberArray()[0], 1);
  EXPECT_EQ(next->mExNumberArray()[1], 2);
}

TEST_F(KDPropertyTest, DamagedArchiveIsRefusedAndTheOtherSurvives) {
  {
    // Saves a sound box archive with channel 55, which has to stay loadable while the main archive
    // is damaged.
    auto p = Make();
    p->setM_nLastChnNum(55);
    ASSERT_TRUE(p->saveProperty("GOODBOX001"));
  }
  // Covers three ways to fail: JSON that breaks off, text that is not JSON at all, and valid JSON
  // with too few elements.
  const std::vector<std::pair<const char*, std::string>> damage = {
      {"cut short", "[0, 0, 2, 18, 23"},
      {"foreign", "{\\rtf1\\ansi Zarnex}"},
      {"too short", "[0, 0, 2]"},
  };
  for (const auto& [name, text] : damage) {
    SCOPED_TRACE(name);
    WriteText(MainArchive(), text);
    // Cleared in each round, so that the refusal message must come from this load and not from an
    // earlier one.
    m_log.Clear();
    auto p = Make();
    EXPECT_FALSE(p->loadProperty());
    EXPECT_EQ(p->values(), KDPropertyValues{});
    EXPECT_TRUE(m_log.Contains("is not a settings archive"));
    ASSERT_TRUE(p->loadProperty("GOODBOX001"));
    EXPECT_EQ(p->m_nLastChnNum(), 55);
  }

  // A damaged box archive leaves every setting as it was, the connection included.
  auto p = Make();
  WriteText(MainArchive(), EncodeMainArchive(Distinct()));
  ASSERT_TRUE(p->loadProperty());
  const KDPropertyValues before = p->values();
  WriteText(DataDir() / "GOODBOX001.rtf", "[1, 2");
  // A damaged archive differs from a missing one here: a missing one resets the connection fields,
  // a damaged one changes nothing.
  EXPECT_FALSE(p->loadProperty("GOODBOX001"));
  EXPECT_EQ(p->values(), before);

  // Something that is not a file at all is refused without blocking on it.
  fs::remove(MainArchive());
  // Opening a FIFO for reading normally waits for a writer, so a load that simply opened the path
  // would hang the test.
  ASSERT_EQ(mkfifo(MainArchive().c_str(), 0600), 0);
  EXPECT_FALSE(p->loadProperty());
  // Saving puts a regular file where the FIFO was.
  EXPECT_TRUE(p->saveProperty());
  EXPECT_TRUE(fs::is_regular_file(MainArchive()));
}

TEST_F(KDPropertyTest, BoxIdsNeverNameAFileOutsideTheDataDirectory) {
  auto p = Make();
  ASSERT_TRUE(p->saveProperty("SAFEBOX001"));
  const fs::path last = p->m_pFileName();

  EXPECT_FALSE(p->saveProperty("../escaped"));
  // This is where "../escaped" would lead from the data directory.
  EXPECT_FALSE(fs::exists(m_docs / "escaped.rtf"));
  EXPECT_EQ(p->m_pFileName(), last);
  EXPECT_TRUE(m_log.Contains("cannot name a settings file"));

  // Sets a connection field and another field away from their defaults, so the refused ID can be
  // seen to act like an unknown box: 9000 returns to 554, 77 stays.
  p->setMUserPort(9000);
  p->setM_nLastChnNum(77);
  EXPECT_FALSE(p->loadProperty("a/b"));
  EXPECT_EQ(p->mUserPort(), 554);
  EXPECT_EQ(p->m_nLastChnNum(), 77);

  // An archive edited by hand cannot make a dropped box delete a file elsewhere.
  KDPropertyValues v;
  v.m_strBoxID = "AAAAAAAAAA";
  v.mBoxID2 = "BBBBBBBBBB";
  v.mBoxID3 = "CCCCCCCCCC";
  v.mBoxID4 = "DDDDDDDDDD";
  // Placed in slot 5 because that is the slot the next new box empties. Its archive path would
  // resolve to victim.rtf in the Documents directory.
  v.mBoxID5 = "../victim";
  WriteText(MainArchive(), EncodeMainArchive(v));
  WriteText(m_docs / "victim.rtf", "keep me");
  ASSERT_TRUE(p->loadProperty());
  p->sortBoxId("NEWBOX0001", "pw");
  // D has moved from slot 4 to slot 5, which proves the drop took place and the surviving file is
  // not just the result of a skipped step.
  EXPECT_EQ(p->mBoxID5(), "DDDDDDDDDD");
  EXPECT_EQ(ReadText(m_docs / "victim.rtf"), "keep me");
}

TEST_F(KDPropertyTest, DataPathTakenByAFileSavesNothing) {
  std::unique_ptr<KDProperty> p = Make();
  ASSERT_TRUE(p->saveProperty("FIRSTBOX01"));
  const fs::path last = p->m_pFileName();
  // The object was made while the directory was still there, so the save itself has to notice the
  // change.
  fs::remove_all(DataDir());
  WriteText(DataDir(), "not a directory");

  EXPECT_FALSE(p->saveProperty("SECONDBOX1"));
  // A failed save keeps the previous path instead of pointing at an archive that was not written.
  EXPECT_EQ(p->m_pFileName(), last);
  EXPECT_FALSE(fs::exists(last));  // nothing went to the other box's archive
  EXPECT_TRUE(m_log.Contains("is not a directory"));

  auto fresh = Make();
  // With the name taken by a file there is no fallback to the Documents directory: both paths stay
  // empty and saving returns false.
  EXPECT_TRUE(fresh->mDirectory().empty());
  EXPECT_TRUE(fresh->mPropertyFileName().empty());
  EXPECT_FALSE(fresh->saveProperty());
  EXPECT_EQ(ReadText(DataDir()), "not a directory");
}

TEST_F(KDPropertyTest, DocumentsDirectoryIsUsedWhenTheSubdirectoryCannotBeMade) {
  // A regular file used as a parent makes directory creation fail even for a privileged user,
  // which permission bits would not.
  WriteText(m_root / "file", "");
  const fs::path docs = m_root / "file" / "Documents";
  Platform::SetDocumentsDirOverride(docs);
  auto p = Make();
  EXPECT_EQ(p->mDirectory(), docs);
  EXPECT_EQ(p->mPropertyFileName(), docs / "property.rtf");
  EXPECT_TRUE(m_log.Contains("cannot create"));
  // The fallback directory lies below the same file and cannot exist either, so writing fails
  // although a path was chosen.
  EXPECT_FALSE(p->saveProperty());
  EXPECT_TRUE(m_log.Contains("cannot write"));
}

// Settings that cannot be written: what this run set (a direct address, as the command
// line stores it) stays in force over the older archives or the defaults, and the user is
// told once why nothing was saved.
TEST_F(KDPropertyTest, UnwritableSettingsKeepWhatThisRunSet) {
  const std::string sn = "qzG0012345";
  struct Case {
    const char* name;
    std::function<void(const fs::path& docs, const fs::path& data)> spoil;
    const char* reason;  // part of the notice
  };
  const std::vector<Case> cases = {
      {"read-only data directory",
       [](const fs::path&, const fs::path& data) {
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "property.rtf: "},
      {"data path is a regular file",
       [](const fs::path&, const fs::path& data) {
         fs::remove_all(data);
         WriteText(data, "x");
       },
       "not a directory"},
      {"documents path is a regular file",
       [](const fs::path& docs, const fs::path&) {
         fs::remove_all(docs);
         WriteText(docs, "x");
       },
       "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_docs);
    {
      // Archives of an earlier run: the box was last reached on another port, not directly.
      auto before = Make();
      before->setMUserPort(7000);
      before->sortBoxId(sn, "pw");
      ASSERT_TRUE(before->saveProperty(sn));
      ASSERT_TRUE(before->saveProperty());
    }
    c.spoil(m_docs, DataDir());
    if (std::string(c.name) == "read-only data directory" && ::access(DataDir().c_str(), W_OK) == 0) {
      fs::permissions(DataDir(), fs::perms::owner_all);
      continue;  // the owner of every file (root) writes anyway
    }
    const std::string stale = fs::exists(MainArchive()) ? ReadText(MainArchive()) : "";

    auto p = Make();
    p->loadProperty();
    p->saveProperty(sn);
    p->setMDirectConnect(1);
    p->setMUserIp("127.0.0.5");
    p->setMUserPort(8554);
    EXPECT_FALSE(p->saveProperty(sn));
    EXPECT_FALSE(p->saveProperty());
    const std::optional<std::string> notice = p->takeSaveFailedNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(c.reason), std::string::npos) << *notice;
    EXPECT_FALSE(p->takeSaveFailedNotice());

    // Another box, then back: its connection comes from this run, not from the files.
    p->loadProperty("OTHERBOX01");
    EXPECT_EQ(p->mDirectConnect(), 0);
    EXPECT_TRUE(p->loadProperty(sn));
    EXPECT_EQ(std::make_tuple(p->mDirectConnect(), p->mUserIp(), p->mUserPort()),
              std::make_tuple(1, std::string("127.0.0.5"), 8554));
    p->loadProperty("OTHERBOX01");
    EXPECT_TRUE(p->loadProperty());
    EXPECT_EQ(std::make_tuple(p->mDirectConnect(), p->mUserPort()), std::make_tuple(1, 8554));
    p->sortBoxId(sn, "pw");  // fails again: no second notice
    EXPECT_FALSE(p->takeSaveFailedNotice());
    if (!stale.empty()) {
      EXPECT_EQ(ReadText(MainArchive()), stale);
    }

    if (fs::is_directory(DataDir())) fs::permissions(DataDir(), fs::perms::owner_all);
    if (fs::is_regular_file(m_docs)) fs::remove(m_docs);
  }
}

// Once the directory can be written again, the next save writes what this run set.
TEST_F(KDPropertyTest, SaveThatSucceedsAgainWritesTheRunsSettings) {
  auto p = Make();
  fs::remove_all(DataDir());
  WriteText(DataDir(), "x");
  p->setMUserPort(8554);
  EXPECT_FALSE(p->saveProperty("qzG0012345"));
  fs::remove(DataDir());
  p->setMLastPort(9000);
  EXPECT_TRUE(p->saveProperty("qzG0012345"));
  auto next = Make();
  ASSERT_TRUE(next->loadProperty("qzG0012345"));
  EXPECT_EQ(std::make_pair(next->mUserPort(), next->mLastPort()), std::make_pair(8554, 9000));
}

TEST_F(KDPropertyTest, PasswordsReachNoFileAndNoLogLine) {
  auto p = Make();
  // Unusual words, so a match in a file or log line cannot be a coincidence.
  const std::vector<std::string> secrets = {"Secret#1-xyzzy", "Secret#2-plugh", "Secret#3-plover", "Secret#4-frotz",
                                            "Secret#5-gnusto"};
  // Five boxes fill all five slots, so the first password ends up in slot 5, as checked below.
  // Each round writes the main archive and a box archive.
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    std::string id = "SECRETBOX" + std::to_string(i);
    p->sortBoxId(id, secrets[i]);
    ASSERT_TRUE(p->saveProperty(id));
  }
  p->saveProperty();
  p->loadProperty();
  EXPECT_EQ(p->mPsw5(), secrets[0]);
  // Starts at the temporary root, so files written beside the data directory are searched as well.
  for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
    if (!entry.is_regular_file()) continue;
    std::string text = ReadText(entry.path());
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
  }
  for (const auto& line : m_log.Texts()) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

// Every copy the store keeps of a password (the slots, what the credential store was
// given, a snapshot of unsaved settings) lies in pages left out of core dumps, and a
// password replaced in place leaves nothing of itself behind.
TEST_F(KDPropertyTest, PasswordsLiveInSecretPagesAndAreWipedWhenReplaced) {
  auto p = Make();
  p->sortBoxId("qzG0012345", "first-Secret#1");
  p->sortBoxId("qzG0099999", "second-Secret#2");
  const CredentialStore::Lookup stored = m_store->Find("qzG0012345");
  ASSERT_EQ(stored.status, CredentialStore::Status::Found);
  for (std::string_view psw : {p->m_strPAW(), p->mPsw2(), stored.password.view()}) {
    EXPECT_TRUE(testsupport::InDumpExcludedPages(psw.data())) << psw;
  }
  KDPropertyValues copy = p->values();
  EXPECT_TRUE(testsupport::InDumpExcludedPages(copy.m_strPAW.c_str()));
  EXPECT_NE(copy.m_strPAW.c_str(), p->values().m_strPAW.c_str());  // pages of its own

  SecretText text("a-long-Secret#3");
  const char* bytes = text.c_str();
  text = "short";
  EXPECT_EQ(std::string(bytes, 16), std::string("short\0\0\0\0\0\0\0\0\0\0\0", 16));
  text.assign(text.view().substr(1));  // a part of itself (now in pages of its own)
  EXPECT_EQ(text, "hort");
  bytes = text.c_str();
  text.clear();
  EXPECT_EQ(std::string(bytes, 16), std::string(16, '\0'));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(SecretText().c_str(), std::string_view());  // an empty text maps nothing
}

TEST_F(KDPropertyTest, UserIsToldOnceWhenPasswordsCannotBeKept) {
  auto memory = Make();
  EXPECT_FALSE(memory->passwordsPersistent());
  // Taking the notice also clears it, so the second call returns false.
  EXPECT_TRUE(memory->takePasswordsNotPersistentNotice());
  EXPECT_FALSE(memory->takePasswordsNotPersistentNotice());

  auto fake = std::make_shared<FakeStore>();
  auto p = Make(fake);
  EXPECT_TRUE(p->passwordsPersistent());
  EXPECT_FALSE(p->takePasswordsNotPersistentNotice());
  p->sortBoxId("ABCDEFGHIJ", "one");
  p->saveProperty();
  p->saveProperty();
  // The one store comes from sortBoxId; the two saves after it add none.
  EXPECT_EQ(fake->stores, 1);  // unchanged passwords are not stored again
  fake->refuse = true;
  p->sortBoxId("ABCDEFGHIJ", "two");
  // One refused password is enough to turn this false, although the store itself still reports
  // that it is persistent.
  EXPECT_FALSE(p->passwordsPersistent());
  EXPECT_TRUE(p->takePasswordsNotPersistentNotice());
  p->saveProperty();
  // A later save must not raise the notice again.
  EXPECT_FALSE(p->takePasswordsNotPersistentNotice());
  // The store still holds "one", so this value comes from the object's own slot.
  EXPECT_EQ(p->m_strPAW(), "two");  // still known for this run
}

TEST_F(KDPropertyTest, SharedStoreIsOneObject) {
  // The options have to be set before the first shareProperty call; once the shared object exists,
  // a further attempt returns false. That object belongs to the whole process, so another test
  // using it here would see this test's directory.
  ASSERT_TRUE(KDProperty::SetSharedOptions({m_store, kLanguageFile}));
  KDProperty& a = KDProperty::shareProperty();
  EXPECT_EQ(&a, &KDProperty::shareProperty());
  EXPECT_EQ(a.mDirectory(), DataDir());
  EXPECT_FALSE(KDProperty::SetSharedOptions({}));
}

// The session's stream lives in the data directory too: it is the user's alone, also
// when an earlier version made it open to everyone.
TEST_F(KDPropertyTest, TheDataDirectoryIsTheUsersAlone) {
  struct stat st {};
  {
    auto p = Make();
    ASSERT_EQ(stat(DataDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  fs::permissions(DataDir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  auto again = Make();
  ASSERT_EQ(stat(DataDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
