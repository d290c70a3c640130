// The login view's checks: what can be a serial number, and the direct address the
// command line takes.
#include <gtest/gtest.h>

#include "Platform/NotificationCenter.h"
#include "tests/support/FakePorts.h"
#include "tests/support/SecretPages.h"
#include "viewer/LoginDialog.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

TEST(LoginChecks, SerialNumbersTheWindowCanLogInWith) {
  const struct {
    std::string sn;
    bool ok;
  } cases[] = {
      {"qzG0012345", true},
      {"qzG00123456789A", true},    // 15: the whole field
      {"qzG00123456789AB", false},  // 16: would be cut short
      {"qzG001234", false},
      {"qzG0012-45_x.", true},
      {"qzG00\x1b[31m12345", false},  // ESC
      {"qzG0012345\n", false},
      {std::string("qzG00\0"
                   "12345",
                   11),
       false},
      {"qzG00\x7f"
       "12345",
       false},
      {"qzG00 12345", false},
      {"qzG00/12345", false},
      {"qzG00\xc3\xa9"
       "12345",
       false},  // not ASCII
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialNumberAcceptable(c.sn), c.ok) << testing::PrintToString(c.sn);
}

TEST(LoginChecks, DirectAddressesAsTheCommandLineTakesThem) {
  using Address = std::optional<std::pair<std::string, int>>;
  const auto parse = [](const char* text) -> Address {
    auto a = ParseDirectAddress(text);
    if (!a) return std::nullopt;
    return std::make_pair(a->host, int{a->port});
  };
  const struct {
    const char* text;
    Address address;
  } cases[] = {
      {"127.0.0.1:554", std::make_pair(std::string("127.0.0.1"), 554)},
      {"192.168.1.20:65535", std::make_pair(std::string("192.168.1.20"), 65535)},
      {"127.0.0.1:1", std::make_pair(std::string("127.0.0.1"), 1)},
      {"127.0.0.1:0", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:55a", std::nullopt},
      {"127.0.0.1:-5", std::nullopt},
      {":554", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"box.local:554", std::nullopt},  // a name
      {"[::1]:554", std::nullopt},      // IPv6
      {"::1:554", std::nullopt},
      {"H:P:5", std::nullopt},
      {"127.0.0:554", std::nullopt},
      {"127.0.0.256:554", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.address) << c.text;
}

TEST(LoginChecks, TheLoginViewRefusesWhatCannotBeASerialNumber) {
  Platform::NotificationCenter::Instance().RemoveAllObservers();
  CallLog log;
  FakeProperties properties{log};
  FakeLoginView view;
  LoginDialog dialog(view, properties);
  view.setPasswordText("pw");
  for (const char* sn : {"qzG00123456789AB", "qzG00\x1b[2J12345", "qzG 0012345"}) {
    view.type(sn);
    EXPECT_FALSE(dialog.doLogIn(button::kLogin)) << sn;
    EXPECT_EQ(dialog.mStrSN(), "");
  }
  view.type("qzG0012345");
  EXPECT_TRUE(dialog.doLogIn(button::kLogin));
  EXPECT_EQ(dialog.mStrSN(), "qzG0012345");
}

// The accepted password lies in secret pages; the field is empty while the login runs
// and the picture plays, and has the password again when the view comes back.
TEST(LoginChecks, TheAcceptedPasswordIsSecretAndTheFieldEmptyWhileHidden) {
  Platform::NotificationCenter::Instance().RemoveAllObservers();
  CallLog log;
  FakeProperties properties{log};
  FakeLoginView view;
  LoginDialog dialog(view, properties);
  view.type("qzG0012345");
  view.setPasswordText("field-Secret#1");
  ASSERT_TRUE(dialog.doLogIn(button::kLogin));
  EXPECT_EQ(dialog.mStrPsw(), "field-Secret#1");
  EXPECT_TRUE(testsupport::InDumpExcludedPages(dialog.mStrPsw().data()));
  dialog.setEnable(false);
  EXPECT_EQ(view.passwordText(), "");
  dialog.setEnable(true);
  EXPECT_EQ(view.passwordText(), "field-Secret#1");
}

}  // namespace
}  // namespace viewer::test
