// The configuration window's decisions against fakes: the address and port checks, the
// state per login and player type, the quality sent or only stored, what is saved on OK,
// the reconnect and fast zap choices stored and handed on, the schedule table and its
// buttons.
#include <gtest/gtest.h>

#include "tests/support/ConfigFakes.h"
#include "viewer/QdConfigPage.h"

namespace viewer::test {
namespace {

TEST(ConfigChecks, AddressPortAndResolutionCode) {
  struct Ip {
    const char* text;
    bool ok;
  } ips[] = {{"192.168.1", true},  {"192.168.1.10", true}, {"0.0.0.0", true},     {"255.255.255.255", true},
             {"1.2.3.4.5", true},  {"10.0.0a.1", true},    {"192.168..1", false}, {"300.1.1.1", false},
             {"1.256.1.1", false}, {"192.168", false},     {"", false},           {".1.1", false},
             {"1.1.1.", false},    {"a.b.c", true},        {"...", false}};
  for (const auto& c : ips) EXPECT_EQ(isCorrentIp(c.text), c.ok) << c.text;

  // A port is 1 to 65535 and the whole text must be digits. Leading zeros are read as decimal
  // ("0080" is 80), and a number too long for an int is refused, not wrapped round.
  struct Port {
    const char* text;
    std::optional<int> value;
  } ports[] = {{"0", std::nullopt},
               {"1", 1},
               {"65535", 65535},
               {"65536", std::nullopt},
               {"70000", std::nullopt},
               {"", std::nullopt},
               {"80a", std::nullopt},
               {"-1", std::nullopt},
               {"0080", 80},
               {"99999999999", std::nullopt}};
  for (const auto& c : ports) EXPECT_EQ(PortValue(c.text), c.value) << c.text;

  // The code depends on the radio's index and the source's system: index 0 gives 9 for system 1
  // and 4 for system 0. An index outside 0 to 2 gives 0.
  struct Code {
    int index, system, code;
  } codes[] = {{0, 1, 9}, {0, 0, 4}, {1, 1, 7}, {1, 0, 2}, {2, 1, 6}, {2, 0, 1}, {3, 1, 0}, {-1, 0, 0}};
  for (const auto& c : codes) EXPECT_EQ(ResolutionCode(c.index, c.system), c.code) << c.index << "/" << c.system;
}

// One page over fakes that stand in for the box, the store and the alerts. The loops in the tests
// use the same page for all their rows, so each row starts with updateState, which loads the page
// from the store again.
class ConfigPageTest : public ::testing::Test {
 protected:
  FakeRecordSession session;
  FakeStore store;
  FakeAlertSheets alerts;
  std::vector<int> posted;
  // Must stay the last member: it is built from the fakes above, which have to exist before it and
  // outlive it.
  QdConfigPage page{{session, store, alerts, [this](int m) { posted.push_back(m); }}};
};

TEST_F(ConfigPageTest, StateByLoginAndPlayerType) {
  store.direct = 1;
  store.ip = "10.1.2.3";
  store.port = 9000;
  store.quality = 2;
  // Adding and removing needs both a login and player type 3; the direct connection's check box
  // needs only type 3. What the store holds is shown in each case.
  struct Case {
    bool login;
    int type;
    bool addRemove, check;
  } cases[] = {{true, 3, true, true}, {false, 3, false, true}, {true, 6, false, false}, {false, 6, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.login) + "/" + std::to_string(c.type));
    page.updateState(c.login, c.type);
    const auto& s = page.state();
    EXPECT_EQ(s.addRemoveEnabled, c.addRemove);
    EXPECT_EQ(s.checkEnabled, c.check);
    EXPECT_TRUE(s.directChecked);
    // The address fields follow the check box's value, not whether the box itself can be clicked:
    // they are enabled for type 6 too.
    EXPECT_TRUE(s.addressEnabled);
    EXPECT_EQ(s.ipText, "10.1.2.3");
    EXPECT_EQ(s.portText, "9000");
    EXPECT_EQ(s.resolutionRadio, 2);
    EXPECT_EQ(page.getResolutionIndex(), 2);
    EXPECT_EQ(page.mIsLoginValue(), c.login);
  }
  // Unticking disables the address fields at once, without waiting for OK.
  page.CheckAction(false);
  EXPECT_FALSE(page.state().addressEnabled);
}

TEST_F(ConfigPageTest, AChangedQualityIsSentOnlyWhenLoggedIn) {
  // Each pair sent is the chosen index and its ResolutionCode: choosing 2 on system 1 sends {2,
  // 6}, choosing 1 on system 0 sends {1, 2}. Nothing is sent when logged out or when the choice
  // equals the stored one.
  struct Case {
    bool login;
    int stored, chosen, system;
    std::vector<std::pair<int, int>> sent;
  } cases[] = {
      {false, 0, 2, 1, {}}, {true, 0, 2, 1, {{2, 6}}}, {true, 0, 1, 0, {{1, 2}}},
      {true, 1, 1, 1, {}},  {true, 2, 0, 0, {{0, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.login) + " " + std::to_string(c.chosen));
    session.avAttr.clear();
    store.saved.clear();
    posted.clear();
    // Set before updateState, which reads the stored quality that the choice is compared with on
    // OK.
    store.quality = c.stored;
    session.sourceSystem = c.system;
    page.updateState(c.login, 3);
    page.setReolution(c.chosen);
    EXPECT_TRUE(page.setCloseWindow(true));
    EXPECT_EQ(session.avAttr, c.sent);
    // OK saves once in every row, also where nothing was sent, so a choice made while logged out
    // is kept.
    ASSERT_EQ(store.saved.size(), 1u);
    EXPECT_EQ(store.saved[0].quality, c.chosen);
    EXPECT_EQ(posted, (std::vector<int>{0x10008}));
  }
}

// The window shows the stored reconnect and fast zap choices; OK stores and saves what it
// shows and hands it to the main window; Cancel and a refused address store and hand on
// nothing.
TEST_F(ConfigPageTest, ReconnectAndFastZapAreStoredAndHandedOnOnlyByOk) {
  using Mode = FastZapMode;
  // A click left empty means the user does not touch that control. The radio's tags are 0 for
  // Auto, 1 for On and 2 for Off.
  struct Case {
    bool storedReconnect;
    Mode storedMode;
    std::optional<bool> clickReconnect;  // the check box clicked to this value
    std::optional<int> clickFastZap;     // the radio of this tag clicked
    enum { Ok, Cancel, RefusedAddress } close;
    bool reconnect;  // stored afterwards
    Mode mode;
    bool handedOn;
  } cases[] = {
      {true, Mode::Auto, std::nullopt, std::nullopt, Case::Ok, true, Mode::Auto, true},
      {true, Mode::Auto, false, 2, Case::Ok, false, Mode::Off, true},
      {false, Mode::Off, true, 1, Case::Ok, true, Mode::On, true},
      {false, Mode::On, std::nullopt, 0, Case::Ok, false, Mode::Auto, true},
      {true, Mode::Auto, false, 1, Case::Cancel, true, Mode::Auto, false},
      {true, Mode::On, false, 2, Case::RefusedAddress, true, Mode::On, false},
  };
  for (const auto& c : cases) {
    // The rows have no names, so a failure is reported with the row's index in the table.
    SCOPED_TRACE(::testing::Message() << &c - cases);
    // Assigned in place: the page goes on using the same store object, now with fresh values and
    // nothing saved.
    store = FakeStore{};
    store.reconnect = c.storedReconnect;
    store.fastZap = c.storedMode;
    std::vector<std::pair<bool, Mode>> handed;
    // Set again in each round because it writes to a list that lives only for that round.
    page.onViewingSettings = [&](bool r, Mode m) { handed.push_back({r, m}); };
    page.updateState(true, 3);
    EXPECT_EQ(page.state().reconnectChecked, c.storedReconnect);
    EXPECT_EQ(page.state().fastZapChoice, c.storedMode);
    if (c.clickReconnect) page.setReconnectChecked(*c.clickReconnect);
    if (c.clickFastZap) page.setFastZapChoice(*c.clickFastZap);
    // The address is checked only while the direct connection is ticked, so the tick is needed for
    // the bad text to stop the OK.
    if (c.close == Case::RefusedAddress) {
      page.CheckAction(true);
      page.setIpText("192.168..1");
    }
    // The refused address is an OK too; it is the check that stops it, and it must stop the other
    // settings as well, not just the address.
    page.setCloseWindow(c.close != Case::Cancel);
    // Clicks change only what the page shows. After Cancel or a refusal the store still holds the
    // values it had on opening.
    EXPECT_EQ(store.reconnect, c.reconnect);
    EXPECT_EQ(store.fastZap, c.mode);
    if (c.handedOn) {
      ASSERT_EQ(store.saved.size(), 1u);
      EXPECT_EQ(store.saved[0].reconnect, c.reconnect);
      EXPECT_EQ(store.saved[0].fastZap, c.mode);
      EXPECT_EQ(handed, (std::vector<std::pair<bool, Mode>>{{c.reconnect, c.mode}}));
    } else {
      EXPECT_TRUE(store.saved.empty());
      EXPECT_TRUE(handed.empty());
    }
  }
}

// The language list shows the stored pick (anything unknown as the system's); OK stores
// and saves the row chosen, for the next start; Cancel and a refused address store nothing.
TEST_F(ConfigPageTest, TheLanguagePickIsShownAndStoredOnlyByOk) {
  // The pick is a row number with 0 for the system's language. A stored 9 is shown as 0 and OK
  // writes that 0 back; a choice of 7 is ignored, so the row shown before stays.
  struct Case {
    int stored;
    int shown;
    std::optional<int> chosen;
    enum { Ok, Cancel, RefusedAddress } close;
    int storedAfter;
  } cases[] = {
      {0, 0, std::nullopt, Case::Ok, 0},
      {0, 0, 5, Case::Ok, 5},
      {5, 5, 0, Case::Ok, 0},
      {2, 2, 4, Case::Cancel, 2},
      {3, 3, 1, Case::RefusedAddress, 3},
      {9, 0, std::nullopt, Case::Ok, 0},  // a damaged number: the system's
      {0, 0, 7, Case::Ok, 0},             // no such row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << &c - cases);
    store = FakeStore{};
    store.pick = c.stored;
    page.updateState(true, 3);
    // Checked before anything is chosen, to tell the mending of a bad stored number from the
    // refusal of a bad choice.
    EXPECT_EQ(page.state().languagePick, c.shown);
    if (c.chosen) page.setLanguagePick(*c.chosen);
    if (c.close == Case::RefusedAddress) {
      page.CheckAction(true);
      page.setIpText("192.168..1");
    }
    // Passes true for the refused address as well; there the store must keep 3 although row 1 was
    // chosen.
    page.setCloseWindow(c.close != Case::Cancel);
    EXPECT_EQ(store.pick, c.storedAfter);
    if (c.close == Case::Ok) {
      ASSERT_EQ(store.saved.size(), 1u);
      EXPECT_EQ(store.saved[0].pick, c.storedAfter);
    } else {
      EXPECT_TRUE(store.saved.empty());
    }
  }
}

TEST_F(ConfigPageTest, CancelAndTheNextOpeningApplyWhatTheRadioShows) {
  store.quality = 0;
  page.updateState(true, 3);
  page.setReolution(2);
  // The result says whether the window closes, not whether anything was stored: Cancel closes it
  // too.
  EXPECT_TRUE(page.setCloseWindow(false));
  EXPECT_TRUE(store.saved.empty());
  EXPECT_TRUE(posted.empty());
  page.updateState(true, 3);
  // Opening again reads the store, so the 2 chosen before Cancel is gone and the radio shows 0.
  EXPECT_EQ(page.state().resolutionRadio, 0);
  EXPECT_TRUE(page.setCloseWindow(true));
  // The quality shown equals the stored one, so OK has nothing to send. A choice left over from
  // the cancelled opening would show up here.
  EXPECT_TRUE(session.avAttr.empty());
}

TEST_F(ConfigPageTest, ARefusedAddressOrPortKeepsTheWindowOpenAndNothingIsStored) {
  // Each refused row has one bad field beside a good one, so either alone must keep the window
  // open.
  struct Case {
    const char *ip, *port;
    bool closes;
  } cases[] = {{"192.168.1.20", "0", false}, {"192.168.1.20", "70000", false}, {"192.168..1", "8000", false},
               {"300.1.1.1", "8000", false}, {"192.168.1.20", "", false},      {"192.168.1.20", "8001", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + ":" + c.port);
    store = FakeStore{};
    alerts.keys.clear();
    posted.clear();
    page.updateState(true, 3);
    // Ticked first, since the store starts with the direct connection off and the two texts would
    // then not be looked at.
    page.CheckAction(true);
    page.setIpText(c.ip);
    page.setPortText(c.port);
    EXPECT_EQ(page.setCloseWindow(true), c.closes);
    if (c.closes) {
      EXPECT_TRUE(alerts.keys.empty());
      ASSERT_EQ(store.saved.size(), 1u);
      EXPECT_EQ(store.saved[0].direct, 1);
      EXPECT_EQ(store.saved[0].ip, c.ip);
      EXPECT_EQ(store.saved[0].port, 8001);
    } else {
      // One alert for each refused OK, the same for the address and the port.
      EXPECT_EQ(alerts.keys, (std::vector<std::string>{"strDirectText4"}));
      EXPECT_TRUE(store.saved.empty());
      EXPECT_TRUE(posted.empty());
      // These are the values a new FakeStore starts with: a refusal must not leave half of the
      // settings written.
      EXPECT_EQ(store.direct, 0);
      EXPECT_EQ(store.ip, "127.0.0.1");
      EXPECT_EQ(store.port, 8000);
    }
  }
  // Unchecked: direct connection off, the fields' texts not taken.
  store = FakeStore{};
  store.direct = 1;
  page.updateState(true, 3);
  page.CheckAction(false);
  // With the box ticked this port would be refused. Unticked it is neither checked nor stored, and
  // the port saved is the 8000 from before.
  page.setPortText("0");
  EXPECT_TRUE(page.setCloseWindow(true));
  EXPECT_EQ(store.saved.back().direct, 0);
  EXPECT_EQ(store.saved.back().port, 8000);
}

TEST_F(ConfigPageTest, EndOfEditingAlertsOnceForABadText) {
  // Both fields end their editing in each row and at most one of them is bad, so the count is 0 or
  // 1. Among the refused addresses are the short "1.1.1" and one of 16 characters, one more than
  // the longest dotted IPv4 address has.
  struct Case {
    const char *ip, *port;
    int alerts;
  } cases[] = {{"192.168.1.1", "8000", 0},      {"1.1.1", "8000", 1},    {"192.168..1", "8000", 1},
               {"1234.1.1.1111", "1", 1},       {"192.168.1.1", "0", 1}, {"192.168.1.1", "70000", 1},
               {"192.168.100.100x", "65535", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    alerts.keys.clear();
    page.setIpText(c.ip);
    page.ipDidEndEditing();
    page.setPortText(c.port);
    page.portDidEndEditing();
    EXPECT_EQ(static_cast<int>(alerts.keys.size()), c.alerts);
  }
}

TEST_F(ConfigPageTest, TheTableAndItsButtons) {
  RecordEntry t = Task(4, "2030:01:07:20:00", "2030:01:07:21:00");
  t.channel = 12;
  // The task on channel 12 comes second, so it is row 1 in the calls below; its Id is 4, which
  // keeps row and Id apart.
  session.block = Block("2030:01:07:18:00", 50000, {Task(9, "2030:01:08:08:00", "2030:01:08:08:30"), t});
  page.updateState(true, 3);
  page.updateSchedule();
  ASSERT_EQ(page.numberOfRowsInTableView(), 2);
  EXPECT_EQ(page.rows()[1].column("5"), "C12");
  // The first column counts the rows from 1, so it shows 2 here and not the task's Id.
  EXPECT_EQ(page.rows()[1].column("1"), " 2");

  // No selection and a row past the end do nothing at all: no question and no command.
  page.Remove(std::nullopt);
  page.Remove(5);
  EXPECT_TRUE(session.records.empty());
  EXPECT_TRUE(alerts.keys.empty());
  // Remove asks first: cancelled, nothing goes to the box.
  page.Remove(1);
  EXPECT_TRUE(session.records.empty());
  ASSERT_EQ(alerts.keys, (std::vector<std::string>{"strRecDeleteAsk"}));
  // The question names the task by its start, with the box's "2030:01:07:20:00" written as a date
  // and a time; the two button texts follow.
  EXPECT_EQ(alerts.confirmTexts, (std::vector<std::string>{"text of strRecDeleteAsk 2030/01/07 20:00",
                                                           "text of strRecDeleteBTN", "text of strButtonCancel"}));
  // The question does not block: Remove returns at once and the answer comes later through this
  // callback, so the table may change in between.
  ASSERT_TRUE(alerts.confirmEnd);
  alerts.confirmEnd(false);
  EXPECT_TRUE(session.records.empty());
  // Confirmed: the task asked about goes, even when the table changed meanwhile.
  page.Remove(1);
  // Only the task with Id 9 is left, so row 1 no longer exists when the answer comes. The command
  // still names Id 4, because the task is fixed when the question is asked and not looked up by
  // row afterwards.
  session.block = Block("2030:01:07:18:00", 50000, {Task(9, "2030:01:08:08:00", "2030:01:08:08:30")});
  page.updateSchedule();
  alerts.confirmEnd(true);
  ASSERT_EQ(session.records.size(), 1u);
  // A removal is operation 1 with the task's Id alone; no entry goes with it.
  EXPECT_EQ(session.records[0].operation, 1);
  EXPECT_EQ(session.records[0].taskId, 4);
  EXPECT_FALSE(session.records[0].entry);
  session.block = Block("2030:01:07:18:00", 50000, {Task(9, "2030:01:08:08:00", "2030:01:08:08:30"), t});
  page.updateSchedule();
  // Cleared so that the check at the end sees only the alert for the missing disk.
  alerts.keys.clear();

  int opened = 0;
  page.onEditorOpened = [&](QdScheduleEdit& e) {
    ++opened;
    EXPECT_TRUE(e.isOpen());
  };
  // A double click that hits no row opens no editor.
  page.DoubleSelected(std::nullopt);
  EXPECT_EQ(opened, 0);
  // Row 0 is the task with Id 9, and the editor opens on that task to change it.
  page.DoubleSelected(0);
  ASSERT_EQ(opened, 1);
  EXPECT_TRUE(page.scheduleEdit()->mIsEditValue());
  EXPECT_EQ(page.scheduleEdit()->recordEntry().Id, 9);
  // Opens the editor again, this time for a new task, so nothing of the edit just opened may
  // remain in its mode.
  page.Add();
  EXPECT_EQ(opened, 2);
  EXPECT_FALSE(page.scheduleEdit()->mIsEditValue());

  // Without a disk, adding is refused with an alert before any editor opens, so the count stays at
  // 2.
  session.block.disk_desc.disk_num = 0;
  page.updateSchedule();
  page.Add();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(alerts.keys, (std::vector<std::string>{"strRecNoUsb"}));
}

}  // namespace
}  // namespace viewer::test
