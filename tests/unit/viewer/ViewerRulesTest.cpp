// The viewer's rules (player types, login source, volume indicator, pointer zone, panel
// layout, language choice, digits-only fields) and the login dialog model.
#include <gtest/gtest.h>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"
#include "tests/support/FakePorts.h"
#include "viewer/ViewerRules.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

// The prefix alone decides, and its case counts. After "qz" a known third letter is needed, while
// "ve" is enough by itself. The length is not judged here: "qzK1" has a type although the login
// dialog would refuse so short a number.
TEST(ViewerRules, PlayerTypeOfTheSerialPrefix) {
  const struct {
    const char* sn;
    int type;  // 0: refused
    const char* text;
  } cases[] = {
      {"qzV0000001", 2, "K100RYPlayer"},
      {"qzG0012345", 3, "K100RZPlayer"},
      {"qzK1", 4, "K100RWPlayer"},
      {"qzD", 5, "K100RVPlayer"},
      {"ve", 6, "veskPlayer"},
      {"veX", 6, "veskPlayer"},
      {"qz", 0, ""},
      {"v", 0, ""},
      {"", 0, ""},
      {"QZG0012345", 0, ""},
      {"qzX0012345", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    auto row = PlayerTypeForSerial(c.sn);
    ASSERT_EQ(row.has_value(), c.type != 0);
    if (row) {
      EXPECT_EQ(row->type, c.type);
      EXPECT_STREQ(row->playerType, c.text);
    }
  }
}

// The 77 is a marker passed as the third argument: it comes back where last is 2, whatever the
// type in these rows. With last 0 type 4 gives 3 and the others 2; with last 1 types 2 and 6 still
// give 2, while 3, 4 and 5 give 0.
TEST(ViewerRules, SourceAskedForAtLogin) {
  const struct {
    int type, last;
    std::uint32_t field;
  } cases[] = {
      {2, 0, 2}, {2, 1, 2}, {6, 0, 2}, {6, 1, 2},  {3, 0, 2},  {3, 1, 0},  {5, 0, 2},
      {5, 1, 0}, {4, 0, 3}, {4, 1, 0}, {3, 2, 77}, {4, 2, 77}, {6, 2, 77},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastSourceField(c.type, c.last, 77), c.field) << c.type << " " << c.last;
  }
}

// Each band includes its upper limit, so 45 is still button 6 and 45.5 already 5. Zero and below
// share button 7, and above 100 the result is the 3 passed in.
TEST(ViewerRules, VolumeIndicatorBands) {
  const struct {
    double v;
    int button;
  } cases[] = {{-5, 7}, {0, 7}, {0.5, 6}, {45, 6}, {45.5, 5}, {75, 5}, {75.5, 4}, {100, 4}, {100.5, 3}};
  for (const auto& c : cases) EXPECT_EQ(VolumeButtonFor(c.v, 3), c.button) << c.v;
}

// The distance d is the width 800 less x, and the column begins one whole unit inside the edge: x
// 799.5 is still outside, 799 inside. At the far side 277.5 counts as inside and 278 does not; in
// full screen the first distance outside is 275.
TEST(ViewerRules, PointerZoneAlongTheRightEdge) {
  const struct {
    double x;
    int column;
    int message;
  } cases[] = {
      {800, kPlayerWindowColumn, usermsg::kPointerElsewhere},  // d = 0: on the edge
      {799.5, kPlayerWindowColumn, usermsg::kPointerElsewhere},
      {799, kPlayerWindowColumn, usermsg::kPointerInColumn},
      {523, kPlayerWindowColumn, usermsg::kPointerInColumn},  // d = 277
      {522.5, kPlayerWindowColumn, usermsg::kPointerInColumn},
      {522, kPlayerWindowColumn, usermsg::kPointerElsewhere},  // 278
      {526, kFullScreenWindowColumn, usermsg::kPointerInColumn},
      {525, kFullScreenWindowColumn, usermsg::kPointerElsewhere},
      {900, kPlayerWindowColumn, usermsg::kPointerElsewhere},  // outside to the right
  };
  for (const auto& c : cases) EXPECT_EQ(PointerZoneMessage(800, c.x, c.column), c.message) << c.x;
}

// The window's right edge is at 100 + 800 = 900. A panel 271 wide ends 2 short of it, 900 - 2 -
// 271 = 627, and the volume panel ends 45 short, 900 - 45 - 120 = 735, level with the tool bar at
// 460.
TEST(ViewerRules, PanelsSitAgainstTheRightEdge) {
  const Rect window{100, 50, 800, 600};
  EXPECT_EQ(PanelOrigin(Panel::Tv, window, {271, 276}), (Point{627, 165}));
  EXPECT_EQ(PanelOrigin(Panel::Av2, window, {271, 276}), (Point{627, 165}));
  EXPECT_EQ(PanelOrigin(Panel::ToolBar, window, {271, 60}), (Point{627, 460}));
  EXPECT_EQ(PanelOrigin(Panel::Volume, window, {120, 21}), (Point{735, 460}));
  // The reset frame is centred: (1920 - 528) / 2 = 696 and (1080 - 384) / 2 = 348.
  EXPECT_EQ(ResetWindowFrame({0, 0, 1920, 1080}), (Rect{696, 348, 528, 384}));
  // The flip takes the far edge of the rectangle, not its origin: 600 - 20 - 50 = 530.
  EXPECT_EQ(ToTopLeft({10, 20, 100, 50}, 600), (Rect{10, 530, 100, 50}));
}

// The hundred flag changes how the same digits read: 1 typed alone is 100 with it, and 1, 0, 5
// with two digits counted is 105. Of three digits the first stands for one hundred even when it is
// 2, so 2, 3, 4 gives 134.
TEST(ViewerRules, TypedChannelNumbers) {
  const struct {
    int c[3];
    int digits;
    bool hundred;
    int n;
  } cases[] = {
      {{7, 0, 0}, 1, false, 7},  {{1, 0, 0}, 1, true, 100},  {{4, 2, 0}, 2, false, 42},
      {{1, 0, 5}, 2, true, 105}, {{2, 3, 4}, 3, false, 134}, {{1, 2, 3}, 3, true, 123},
  };
  for (const auto& c : cases) EXPECT_EQ(TypedChannelNumber(c.c, c.digits, c.hundred), c.n);
}

// A script in the tag outranks the region, so "zh-Hans-TW" is 1 although "zh-TW" is 2. Hyphen and
// underscore both separate, an encoding after the dot is ignored, and the language must match as a
// whole: "zhx" and "jav" fall back to 0 like any unknown tag.
TEST(ViewerRules, LanguageOfThePreferredTag) {
  const struct {
    const char* tag;
    int index;
  } cases[] = {
      {"zh-Hant", 2},     {"zh-Hant-TW", 2}, {"zh-TW", 2},       {"zh_TW.UTF-8", 2}, {"zh-HK", 2}, {"zh-MO", 2},
      {"zh_HK", 2},       {"zh-Hans", 1},    {"zh-Hans-TW", 1},  {"zh-CN", 1},       {"zh", 1},    {"zh_CN.UTF-8", 1},
      {"ja", 4},          {"ja-JP", 4},      {"ja_JP.UTF-8", 4}, {"ko", 3},          {"ko-KR", 3}, {"en-US", 0},
      {"de_DE.UTF-8", 0}, {"", 0},           {"C", 0},           {"zhx", 0},         {"jav", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageIndexFor(c.tag), c.index) << c.tag;
  EXPECT_EQ(LanguageSuffix(0), "");
  EXPECT_EQ(LanguageSuffix(4), "Jpn");
  // An index outside the table gives no value at all, which a caller can tell from the suffix of
  // index 0.
  EXPECT_FALSE(LanguageSuffix(5));
  EXPECT_FALSE(LanguageSuffix(-1));
}

// The two starts are the cursor before and after the edit, so a new start below the old one is a
// deletion. A new start beyond the proposed text is refused even when the text is all digits.
TEST(ViewerRules, DigitsOnlyFields) {
  const struct {
    std::u16string proposed;
    std::size_t oldStart, newStart;
    bool valid;
  } cases[] = {
      {u"12", 1, 2, true},    {u"1a", 1, 2, false}, {u"8080", 0, 4, true},  // pasted
      {u"80x0", 0, 4, false}, {u"1", 2, 1, true},                           // deleting
      {u"", 0, 0, true},      {u"١", 0, 1, false},                          // another script's digit
      {u"12", 1, 5, false},                                                 // a selection past the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigitsOnlyEditValid(c.proposed, c.oldStart, c.newStart), c.valid) << c.oldStart << " " << c.newStart;
  }
}

// A serial number fits the login record's field and has only visible ASCII characters;
// the window, its login view and zarnex-cli go by the same rule.
TEST(ViewerRules, WhatCanBeASerialNumber) {
  const struct {
    // A std::string rather than a C string, so that the row with a zero byte keeps its full five
    // characters; a pointer would end at the zero and hide it from the check.
    std::string sn;
    SerialFault fault;
  } cases[] = {
      {"qzG0012345", SerialFault::kNone},
      {"qzG00123456789A", SerialFault::kNone},  // 15: the field's length
      {"qzG00123456789AB", SerialFault::kTooLong},
      {std::string(40, 'a'), SerialFault::kTooLong},
      {"", SerialFault::kEmpty},
      {"qzG\x1b]0;x\x07", SerialFault::kNotVisible},  // a terminal's escape
      {"qzG001\n2345", SerialFault::kNotVisible},
      {"qzG001\t2345", SerialFault::kNotVisible},
      {"qzG 0012345", SerialFault::kNotVisible},
      {"qzG001\x7f", SerialFault::kNotVisible},
      {"qzG\xc3\xa9"
       "0012",
       SerialFault::kNotVisible},  // beyond ASCII
      {std::string("qzG0\0", 5), SerialFault::kNotVisible},
      {"ve22q4kBAz", SerialFault::kNone},
      {"a-b_c.d!~", SerialFault::kNone},
      {"qzG00/12345", SerialFault::kNotVisible},  // it names the box's archive file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    EXPECT_EQ(CheckSerialNumber(c.sn), c.fault);
  }
}

// A direct box address: the dotted IPv4 address the login record holds and a port.
TEST(ViewerRules, DirectAddressIsDottedIpv4AndAPort) {
  // All four parts are required, each at most 255 and without a leading zero, and the port runs
  // from 1 to 65535 in bare digits. Names, IPv6 forms, signs, spaces and anything after the port
  // are refused rather than trimmed.
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"127.0.0.1:554", "127.0.0.1", 554},
      {"192.168.1.20:8554", "192.168.1.20", 8554},
      {"255.255.255.255:65535", "255.255.255.255", 65535},
      {"10.0.0.1:1", "10.0.0.1", 1},
      {"10.0.0.1:0", nullptr, 0},
      {"10.0.0.1:65536", nullptr, 0},
      {"10.0.0.1:", nullptr, 0},
      {"10.0.0.1", nullptr, 0},
      {"10.0.0.1:+80", nullptr, 0},
      {"10.0.0.1:80x", nullptr, 0},
      {"10.0.0.1:554:5", nullptr, 0},
      {"[::1]:554", nullptr, 0},
      {"::1:554", nullptr, 0},
      {"box.local:554", nullptr, 0},
      {"10.0.1:554", nullptr, 0},
      {"010.0.0.1:554", nullptr, 0},
      {"10.0.0.256:554", nullptr, 0},
      {" 10.0.0.1:554", nullptr, 0},
      {":554", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = ParseDirectAddress(c.text);
    ASSERT_EQ(address.has_value(), c.host != nullptr);
    if (address) {
      EXPECT_EQ(address->host, c.host);
      EXPECT_EQ(address->port, c.port);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Login dialog

class LoginDialogTest : public ::testing::Test {
 protected:
  // The notification center is one for the whole process, so observers are cleared on both sides
  // of a test: one left behind would be called in the next test with references to locals that are
  // gone.
  LoginDialogTest() { Platform::NotificationCenter::Instance().RemoveAllObservers(); }
  ~LoginDialogTest() override { Platform::NotificationCenter::Instance().RemoveAllObservers(); }
  // Declared before the properties, which take it when they are constructed.
  CallLog log;
  FakeProperties properties{log};
  FakeLoginView view;
};

// The limit is inclusive: nine characters fail, ten pass, and the password must not be empty. Only
// after an accepted login are the dialog's own serial and password compared with what was typed.
TEST_F(LoginDialogTest, SerialNumbersShorterThanTenAreRefused) {
  LoginDialog dialog(view, properties);
  const struct {
    const char* sn;
    const char* psw;
    bool ok;
  } cases[] = {
      {"qzG001234", "pw", false}, {"qzG0012345", "pw", true},    {"qzG0012345", "", false},
      {"", "pw", false},          {"qzG00123456789", "p", true},
  };
  for (const auto& c : cases) {
    view.type(c.sn);
    view.setPasswordText(c.psw);
    EXPECT_EQ(dialog.doLogIn(button::kLogin), c.ok) << c.sn;
    if (c.ok) {
      EXPECT_EQ(dialog.mStrSN(), c.sn);
      EXPECT_EQ(dialog.mStrPsw(), c.psw);
    }
  }
  view.type("x");
  EXPECT_TRUE(dialog.doLogIn(0x2001));  // another button: no check
}

TEST_F(LoginDialogTest, TheRememberedListFillsThePasswordAndLoadsTheBox) {
  // Empty slots are left out of the list but serial and password stay paired, so entry 1 of the
  // list is the third slot, with "p3".
  properties.ids = {"qzG0000001", "", "qzK0000003", "", "ve00000005"};
  properties.passwords = {"p1", "", "p3", "", "p5"};
  int posted = 0;
  // Registered before the dialog is built, so the later count of one also shows that construction
  // posts no such message.
  Platform::NotificationCenter::Instance().AddObserver(kUserMessageHandle, [&](const std::string&, int v) {
    EXPECT_EQ(v, usermsg::kSnSelectionChanged);
    ++posted;
  });
  LoginDialog dialog(view, properties);
  EXPECT_EQ(view.selectedComboEntry(), 0);
  EXPECT_EQ(dialog.GetCurrentSn(), "qzG0000001");
  log.clear();
  view.selectComboEntry(1);
  dialog.comBoxSelectionChange(1);
  EXPECT_EQ(view.passwordText(), "p3");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"prop.loadProperty qzK0000003"}));
  EXPECT_EQ(dialog.mStrSN(), "qzK0000003");
  EXPECT_EQ(dialog.GetCurrentSn(), "qzK0000003");
  EXPECT_EQ(posted, 1);
  dialog.comBoxSelectionChange(7);  // no such entry: nothing
  EXPECT_EQ(posted, 1);

  // With either part empty the call changes nothing; only a serial and password together replace
  // the current pair.
  dialog.setUserInfor("", "pw");
  dialog.setUserInfor("qzD0000009", "");
  EXPECT_EQ(dialog.mStrSN(), "qzK0000003");
  dialog.setUserInfor("qzD0000009", "p9");
  EXPECT_EQ(dialog.mStrSN(), "qzD0000009");
  EXPECT_EQ(view.passwordText(), "p9");
}

// An empty list leaves the selection unset, and login then goes by the typed text alone.
TEST_F(LoginDialogTest, WithoutRememberedBoxesNothingIsSelectedAndATypedBoxStillLogsIn) {
  LoginDialog dialog(view, properties);
  EXPECT_FALSE(view.selectedComboEntry());
  EXPECT_EQ(dialog.GetCurrentSn(), "");
  view.type("qzG0012345");
  view.setPasswordText("pw");
  EXPECT_TRUE(dialog.doLogIn(button::kLogin));
}

}  // namespace
}  // namespace viewer::test
