// The viewer's settings over a real property store, through the calls the window makes
// around a login: the user's choices for the whole program and each box's own settings
// stay where the user left them, whichever box is loaded and whatever the command line
// hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Net/Login_Pm.h"
#include "Platform/Files.h"
#include "settings/KDProperty.h"
#include "tests/support/ConfigFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "viewer/LoginRecord.h"
#include "viewer/PropertyStore.h"
#include "viewer/QdConfigPage.h"
#include "viewer/QdConfigPorts.h"

namespace viewer::test {
namespace {

namespace fs = std::filesystem;

const fs::path kLanguageFile = ZARNEX_SOURCE_DIR "/resources/language.json";
const std::string kBoxA = "qzG0000001";
const std::string kBoxB = "qzG0000002";
const std::string kNewBox = "qzG0000003";

// A box's own settings as its archive gives them back.
struct BoxOwn {
  int channel, quality, source, direct;
  std::string userIp;
  int userPort;
  bool operator==(const BoxOwn&) const = default;
};
void PrintTo(const BoxOwn& b, std::ostream* os) {
  *os << "channel " << b.channel << " quality " << b.quality << " source " << b.source << " direct " << b.direct << " "
      << b.userIp << ":" << b.userPort;
}

class PropertyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_tmp.Made());
    Platform::SetDocumentsDirOverride(fs::path(m_tmp.Path()) / "Documents");
  }
  void TearDown() override { Platform::SetDocumentsDirOverride({}); }

  // A run of the window: the store, loaded at launch.
  std::unique_ptr<KDProperty> Launch() {
    auto p = std::make_unique<KDProperty>(KDProperty::Options{m_credentials, kLanguageFile});
    p->loadProperty();
    return p;
  }

  // The login button: the box's archive when the box is remembered, else the main one;
  // the record made from what is then in force.
  static Login_Pm LogIn(KDProperty& p, const std::string& sn) {
    PropertyStore store(p);
    const std::vector<std::string> ids = store.boxIds();
    if (std::find(ids.begin(), ids.end(), sn) != ids.end()) {
      store.loadProperty(sn);
    } else {
      store.loadProperty();
    }
    const std::optional<PlayerTypeRow> row = PlayerTypeForSerial(sn);
    EXPECT_TRUE(row);
    Login_Pm pm;
    FillLoginRecord(pm,
                    LoginInputsFromProperties(store, row.value_or(PlayerTypeRow{3, ""}), sn, "pw", store.lastSource()));
    return pm;
  }
  // The box answered: its address, source and channel remembered, the slots sorted and
  // the box's archive saved.
  static void LoginSucceeded(KDProperty& p, const std::string& sn, int channel, int source = 1) {
    PropertyStore store(p);
    store.setLastIp("127.0.0.1");
    store.setLastPort(554);
    store.setLastSource(source);
    store.setLastChannel(channel);
    store.sortBoxId(sn, "pw");
    store.saveProperty(sn);
  }

  // The settings window's OK; the main window then saves the archive of the box the login
  // view names.
  static void SettingsOk(KDProperty& p, const std::string& named, const std::function<void(QdConfigPage&)>& choose) {
    FakeRecordSession session;
    FakeAlertSheets alerts;
    ConfigStore store(p);
    QdConfigPage page({session, store, alerts, [&p, named](int) {
                         if (!named.empty()) p.saveProperty(named);
                       }});
    page.updateState(false, 3);
    choose(page);
    EXPECT_TRUE(page.setCloseWindow(true));
    EXPECT_EQ(alerts.keys, std::vector<std::string>{});
  }

  // What the archive of a box holds, read by a store of its own.
  BoxOwn ArchiveOf(const std::string& sn) {
    KDProperty other(KDProperty::Options{m_credentials, kLanguageFile});
    EXPECT_TRUE(other.loadProperty(sn)) << sn;
    return {other.m_nLastChnNum(),  other.m_nLastQuality(), other.m_nLastSource(),
            other.mDirectConnect(), other.mUserIp(),        other.mUserPort()};
  }

  testsupport::LogCapture m_log;
  testsupport::TempDir m_tmp{"zarnex-property-store"};
  std::shared_ptr<MemoryCredentialStore> m_credentials = std::make_shared<MemoryCredentialStore>();
};

// Logging in again by itself, the fast zap mode and the language pick are the user's
// choices for the program: what the last OK in the settings window stored holds at a login
// to any box, and in the next run, whatever the boxes' archives were written with.
TEST_F(PropertyStoreTest, TheUsersViewingChoicesHoldAtALoginToAnyBox) {
  struct Choices {
    bool reconnect;
    FastZapMode fastZap;
    int pick;
  };
  const struct {
    Choices boxes;  // in force when the boxes' archives were written
    Choices user;   // the settings window's OK in this run
  } cases[] = {
      {{true, FastZapMode::Auto, 0}, {false, FastZapMode::Off, 4}},
      {{false, FastZapMode::On, 3}, {true, FastZapMode::Auto, 0}},
      {{true, FastZapMode::Off, 0}, {true, FastZapMode::On, 2}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    Platform::SetDocumentsDirOverride(fs::path(m_tmp.Path()) / ("Documents" + std::to_string(n++)));
    {
      auto earlier = Launch();
      PropertyStore store(*earlier);
      store.setReconnectByItself(c.boxes.reconnect);
      store.setFastZapMode(c.boxes.fastZap);
      earlier->setLanguagePick(c.boxes.pick);
      earlier->saveProperty();
      for (const std::string& sn : {kBoxA, kBoxB}) {
        LogIn(*earlier, sn);
        LoginSucceeded(*earlier, sn, 5);
      }
    }
    auto expectUsers = [&](KDProperty& p, const char* when) {
      SCOPED_TRACE(when);
      PropertyStore store(p);
      EXPECT_EQ(std::make_tuple(store.reconnectByItself(), static_cast<int>(store.fastZapMode()), store.languagePick()),
                std::make_tuple(c.user.reconnect, static_cast<int>(c.user.fastZap), c.user.pick));
      FakeRecordSession session;
      FakeAlertSheets alerts;
      ConfigStore config(p);
      QdConfigPage page({session, config, alerts, [](int) {}});
      page.updateState(false, 3);
      EXPECT_EQ(std::make_tuple(page.state().reconnectChecked, static_cast<int>(page.state().fastZapChoice),
                                page.state().languagePick),
                std::make_tuple(c.user.reconnect, static_cast<int>(c.user.fastZap), c.user.pick));
    };

    auto run = Launch();
    run->loadProperty(kBoxB);  // the window comes up with the last box named
    SettingsOk(*run, kBoxB, [&](QdConfigPage& page) {
      page.setReconnectChecked(c.user.reconnect);
      page.setFastZapChoice(static_cast<int>(c.user.fastZap));
      page.setLanguagePick(c.user.pick);
    });
    run->loadProperty(kBoxA);  // the other box picked in the login view
    expectUsers(*run, "box A picked");
    LogIn(*run, kBoxA);
    expectUsers(*run, "logging in to box A");
    LoginSucceeded(*run, kBoxA, 6);
    LogIn(*run, kNewBox);
    LoginSucceeded(*run, kNewBox, 9);
    expectUsers(*run, "after a login to a new box");

    auto next = Launch();
    expectUsers(*next, "next run");
    LogIn(*next, kBoxB);
    expectUsers(*next, "next run, logging in to box B");
    EXPECT_EQ(next->m_nLastChnNum(), 5);  // the box's own settings still come from its archive
  }
}

// A direct address handed over on the command line (or by a second start) for a box goes
// into that box's archive over its own settings: its channel, quality and source stay, the
// other box's archive is not touched, and the next login to it goes to that address.
// A port above 32767 stays the number it is all the way into the login record.
TEST_F(PropertyStoreTest, ADirectAddressForABoxKeepsEveryBoxsOwnSettings) {
  const struct {
    const char* name;
    std::string named;  // the box the address is handed over with
    std::string login;  // the box logged in to then
  } cases[] = {
      {"a remembered box", kBoxA, kBoxA},
      {"a box not remembered yet", kNewBox, kNewBox},
      {"no box named", "", kNewBox},
      {"no box named, the login view's box", "", kBoxB},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::SetDocumentsDirOverride(fs::path(m_tmp.Path()) / ("Documents" + std::to_string(n++)));
    const BoxOwn ownA{41, 0, 1, 0, "127.0.0.1", 554};
    const BoxOwn ownB{7, 1, 2, 0, "127.0.0.1", 554};
    {
      auto earlier = Launch();
      LogIn(*earlier, kBoxA);
      earlier->setM_nLastQuality(ownA.quality);
      LoginSucceeded(*earlier, kBoxA, ownA.channel, ownA.source);
      LogIn(*earlier, kBoxB);
      earlier->setM_nLastQuality(ownB.quality);
      LoginSucceeded(*earlier, kBoxB, ownB.channel, ownB.source);
    }
    ASSERT_EQ(ArchiveOf(kBoxA), ownA);
    ASSERT_EQ(ArchiveOf(kBoxB), ownB);

    auto run = Launch();
    run->loadProperty(kBoxB);  // the window comes up with the last box named
    PropertyStore(*run).storeDirectAddress(c.named, "127.0.0.1", 35819);
    if (c.named == kBoxA) {
      BoxOwn direct = ownA;
      direct.direct = 1;
      direct.userPort = 35819;
      EXPECT_EQ(ArchiveOf(kBoxA), direct);
    }
    EXPECT_EQ(ArchiveOf(kBoxB), ownB);

    const Login_Pm pm = LogIn(*run, c.login);
    EXPECT_EQ(
        std::make_tuple(int{pm.isDirect}, std::string(::FieldText(pm.userIp)), static_cast<std::uint16_t>(pm.userPort)),
        std::make_tuple(1, std::string("127.0.0.1"), std::uint16_t{35819}));
    if (c.login == kBoxA) {
      EXPECT_EQ(pm.uLastChnID, 41u);
    }
    LoginSucceeded(*run, c.login, 12);
    if (c.login != kBoxB) {
      EXPECT_EQ(ArchiveOf(kBoxB), ownB);
    }

    // The next run shows the port as it is and keeps it through the settings window's OK.
    auto next = Launch();
    LogIn(*next, c.login);
    SettingsOk(*next, c.login, [](QdConfigPage& page) { EXPECT_EQ(page.state().portText, "35819"); });
    EXPECT_EQ(ArchiveOf(c.login).userPort, 35819);
    EXPECT_EQ(static_cast<std::uint16_t>(LogIn(*next, c.login).userPort), 35819);
  }
}

}  // namespace
}  // namespace viewer::test
