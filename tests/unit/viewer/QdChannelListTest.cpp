// The channel list and favourites: rows, the stored form, toggling and cycling, the
// selection and type-ahead, and the window controller's keys for them and the key help.
#include <gtest/gtest.h>

#include "tests/support/FakePorts.h"
#include "viewer/QdChannelList.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Table = std::map<std::string, std::string>;
using Ints = std::vector<int>;

// A std::map with string keys puts "12" before "2", so the rows below show that ChannelRows sorts
// by number. The keys "x" and "0" name no channel and must not become rows.
const Table kTable = {{"1", "474000"}, {"2", "482000"}, {"12", "570000"}, {"3", "490000"}, {"x", "1"}, {"0", "2"}};

// The expected rows hold channel, frequency, favourite and playing, in that order. Favourites keep
// the order of the favourites list, so {12, 9, 2} puts 12 above 2, and the rest follow by number.
TEST(ChannelListRows, FavouritesFirstThenByNumberWithThePlayingOneMarked) {
  EXPECT_EQ(ChannelRows(kTable, {}, 2), (std::vector<ChannelRow>{{1, "474000", false, false},
                                                                 {2, "482000", false, true},
                                                                 {3, "490000", false, false},
                                                                 {12, "570000", false, false}}));
  // Favourite 9 is not in the table: not listed.
  EXPECT_EQ(ChannelRows(kTable, {12, 9, 2}, 3), (std::vector<ChannelRow>{{12, "570000", true, false},
                                                                         {2, "482000", true, false},
                                                                         {1, "474000", false, false},
                                                                         {3, "490000", false, true}}));
  // A favourite or playing channel makes no row by itself: with an empty table the list stays
  // empty.
  EXPECT_TRUE(ChannelRows({}, {1}, 1).empty());
}

TEST(ChannelListRows, FavouritesStoredToggledAndCycled) {
  // Zeros, negative numbers and repeats are dropped and the first occurrence keeps its place: of
  // the two 5s only the one before 3 remains.
  EXPECT_EQ(FavouritesFromStore({0, 5, 0, 3, 5, -2, 7}), (Ints{5, 3, 7}));
  // The stored form has a fixed number of slots: a short list is filled up with zeros, which the
  // reading side drops again, and a long one is cut at the end.
  EXPECT_EQ(FavouritesToStore({5, 3}, 4), (Ints{5, 3, 0, 0}));
  EXPECT_EQ(FavouritesToStore({1, 2, 3}, 2), (Ints{1, 2}));
  Ints f;
  ToggleFavourite(f, 4);
  ToggleFavourite(f, 9);
  // Channel 0 is not taken as a favourite; it stands for an empty slot in the stored form.
  ToggleFavourite(f, 0);
  EXPECT_EQ(f, (Ints{4, 9}));
  ToggleFavourite(f, 4);
  EXPECT_EQ(f, (Ints{9}));
  // From the last favourite the cycle goes round to the first (2 to 4). A channel that is no
  // favourite (7) also leads to the first, a single favourite leads to itself, and without
  // favourites there is no next one.
  const struct {
    Ints favourites;
    int current;
    std::optional<int> next;
  } cases[] = {
      {{}, 1, std::nullopt}, {{4, 9, 2}, 4, 9}, {{4, 9, 2}, 2, 4}, {{4, 9, 2}, 7, 4}, {{4}, 4, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(NextFavourite(c.favourites, c.current), c.next);
}

TEST(ChannelListRows, SelectionAndTypeAhead) {
  ChannelListModel m;
  // Before any rows are set the selection is -1 and nothing is chosen; moving and typing must
  // leave it so, not point into an empty list.
  EXPECT_EQ(m.chosen(), std::nullopt);
  m.move(1);
  m.typeDigit(1);
  EXPECT_EQ(m.selected(), -1);
  m.setRows(ChannelRows(kTable, {}, 3));
  // The first rows select the channel playing, here 3, not the top of the list.
  EXPECT_EQ(m.chosen(), 3);
  m.move(-1);
  EXPECT_EQ(m.chosen(), 2);
  m.move(-5);
  EXPECT_EQ(m.chosen(), 1);  // stops at the top
  // A move past the end stops on the last row, 12, as a move past the top stops on the first.
  m.move(9);
  EXPECT_EQ(m.chosen(), 12);
  // "1" is channel 1 itself; "12" then channel 12; a new number after the list moves.
  m.typeDigit(1);
  EXPECT_EQ(m.chosen(), 1);
  m.typeDigit(2);
  EXPECT_EQ(m.chosen(), 12);
  EXPECT_EQ(m.typed(), "12");
  // Even a move by 0 ends the number being typed, so the 3 that follows starts a new one and does
  // not make "123".
  m.move(0);
  m.typeDigit(3);
  EXPECT_EQ(m.chosen(), 3);
  m.endTypeAhead();
  m.typeDigit(7);  // no such channel: the selection stays
  EXPECT_EQ(m.chosen(), 3);
}

// Turns each overlay call into one log line, so a test can compare the whole of what would be
// drawn, and its order among the session's and the window's calls.
class FakeOverlays : public OverlayPort {
 public:
  explicit FakeOverlays(CallLog& log) : m_log(log) {}
  void showChannelList(const std::vector<ChannelRow>& rows, int selected, const std::string& typed,
                       const std::string& title) override {
    std::string line = "list " + title + " sel=" + S(selected) + " typed=" + typed;
    // A favourite gets "*" and the playing channel "<", in that order: a favourite channel 2 that
    // is playing reads "2*<".
    for (const auto& r : rows) line += " " + S(r.channel) + (r.favourite ? "*" : "") + (r.playing ? "<" : "");
    m_log.add(line);
  }
  void hideChannelList() override { m_log.add("list.hide"); }
  void showKeyHelp(const std::string& title, const std::string& text) override {
    m_log.add("help " + title + " " + text);
  }
  void hideKeyHelp() override { m_log.add("help.hide"); }

 private:
  // The fixture's shared log, not owned; it must outlive this object.
  CallLog& m_log;
};

// Keeps the favourites in memory, so that what the controller stores is what it reads back at the
// next key, and a test can look at it directly.
class StoringProperties : public FakeProperties {
 public:
  using FakeProperties::FakeProperties;
  std::vector<int> favouriteChannels() override { return favourites; }
  void setFavouriteChannels(const std::vector<int>& v) override { favourites = v; }
  std::vector<int> favourites;
};

// Lets the test give the box's frequency table; the list's rows come from it.
class TableSession : public FakeSession {
 public:
  using FakeSession::FakeSession;
  FrqTable GetFrqTable() override { return frqTable; }
  FrqTable frqTable;
};

// A controller over a session with a frequency table and a store keeping favourites.
class ListKeys : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The base fixture has already built a controller on its own session and properties. That one
    // goes first, so that two controllers never share the window, the timers and the alerts.
    controller.reset();
    controller = std::make_unique<QdMainWindow>(
        QdMainWindow::Ports{tsession, props, movie, window, loginView, alerts, timers, config}, settings);
    controller->windowDidLoad();
    controller->setOverlays(&overlays);
    tsession.user.video_source = 2;
    // Only 1, 2 and 7 exist here, so without favourites the row indexes are 0, 1 and 2.
    tsession.frqTable = {{"1", "474000"}, {"2", "482000"}, {"7", "522000"}};
    Login_Pm pm;
    // This serial number is the name the favourites are later saved under.
    CopyField(pm.SN, "qzG0012345");
    controller->startLogin(pm, 3);
    controller->handleNetNotify(0x2000);
    controller->handleNetNotify(0x2050);
    // The lines logged by loading and logging in are dropped; the tests see only what their own
    // keys cause.
    log.clear();
  }
  TableSession tsession{log};
  StoringProperties props{log};
  FakeOverlays overlays{log};
};

TEST_F(ListKeys, TheListTunesTheChosenChannelAndTheKeysMarkAndCycleFavourites) {
  tsession.tuner.channel = 2;
  EXPECT_TRUE(controller->onKeyDown('l'));
  // The selection is a row index, not a channel: sel=1 is the second row, channel 2, which is also
  // the one playing.
  EXPECT_TRUE(log.has("list <strChannelList> sel=1 typed= 1 2< 7"));
  controller->onKeyDown(key::kDownArrow);
  EXPECT_TRUE(log.has("list <strChannelList> sel=2 typed= 1 2< 7"));
  log.clear();
  // The digit moves the selection to channel 1 and Return then tunes to what is selected, with one
  // change sent.
  controller->onKeyDown('1');
  controller->onKeyDown(key::kReturn);
  EXPECT_FALSE(controller->channelListOpen());
  EXPECT_EQ(log.with("session.SetTunnerChn"), (std::vector<std::string>{"session.SetTunnerChn 1"}));
  EXPECT_TRUE(log.has("list.hide"));
  // A change in flight holds back the next one, so without this answer the up arrow at the end
  // would not go out at once.
  controller->handleNetNotify(0x2030);  // the box has changed the channel

  // Escape closes without tuning; the arrows then tune and change the volume as before.
  controller->onKeyDown('L');
  log.clear();
  controller->onKeyDown(key::kEscape);
  // One session call on closing is allowed for, as long as it is not a change of channel, which
  // the next line rules out.
  EXPECT_TRUE(log.with("session.").size() <= 1);
  EXPECT_TRUE(log.with("session.SetTunnerChn").empty());
  controller->onKeyDown(key::kUpArrow);
  EXPECT_TRUE(log.has("session.SetTunnerUpDown 1"));
}

TEST_F(ListKeys, FavouritesAreStoredWithTheBoxAndCycled) {
  tsession.tuner.channel = 7;
  // With the list closed the key marks the channel playing. The tuner is set by hand between the
  // two presses, and the favourites keep the order of marking: 7, then 2.
  controller->onKeyDown('f');
  tsession.tuner.channel = 2;
  controller->onKeyDown('F');
  EXPECT_EQ(props.favourites, (Ints{7, 2}));
  EXPECT_TRUE(log.has("prop.saveProperty qzG0012345"));
  log.clear();
  controller->onKeyDown('n');  // after 2 comes 7 again
  EXPECT_EQ(log.with("session.SetTunnerChn"), (std::vector<std::string>{"session.SetTunnerChn 7"}));
  // In the list the favourites come first; F there takes the selected one out.
  controller->onKeyDown('l');
  // The rows are now 7, 2, 1, so the playing channel 2 has index 1.
  EXPECT_TRUE(log.has("list <strChannelList> sel=1 typed= 7* 2*< 1"));
  controller->onKeyDown('f');
  EXPECT_EQ(props.favourites, (Ints{7}));
  // No longer a favourite, channel 2 moves down among the others by number, and the selection goes
  // with it from index 1 to 2.
  EXPECT_TRUE(log.has("list <strChannelList> sel=2 typed= 7* 1 2<"));  // still on channel 2
}

TEST_F(ListKeys, TheKeyHelpOpensWithF1OrQuestionMarkAndAnyKeyClosesIt) {
  for (int k : {key::kF1, int('?')}) {
    log.clear();
    EXPECT_TRUE(controller->onKeyDown(k));
    EXPECT_TRUE(
        log.has("help <strKeyHelpTitle> <strKeyHelp01>\n<strKeyHelp02>\n<strKeyHelp03>\n<strKeyHelp04>\n"
                "<strKeyHelp05>\n<strKeyHelp06>\n<strKeyHelp07>\n<strKeyHelp08>\n<strKeyHelp09>\n"
                "<strKeyHelp10>\n<strKeyHelp11>\n<strKeyHelp12>\n<strKeyHelp13>\n<strKeyHelp14>\n"
                "<strKeyHelp15>\n<strKeyHelp16>\n<strKeyHelp17>"));
    EXPECT_TRUE(controller->keyHelpOpen());
    // The Shift of "?" comes first as a key without a character: the help stays.
    EXPECT_FALSE(controller->onKeyDown(0));
    EXPECT_TRUE(controller->keyHelpOpen());
    // The key that opened the help closes it and must not open it again in the same press.
    EXPECT_TRUE(controller->onKeyDown(k));
    EXPECT_TRUE(log.has("help.hide"));
    EXPECT_FALSE(controller->keyHelpOpen());
  }
  // Another key closes it and still does its own work.
  controller->onKeyDown(key::kF1);
  log.clear();
  // The same press hides the help and switches to full screen.
  EXPECT_TRUE(controller->onKeyDown('w'));
  EXPECT_TRUE(log.has("help.hide"));
  EXPECT_TRUE(controller->isFullscreen());
}

}  // namespace
}  // namespace viewer::test
