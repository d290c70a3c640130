/*
 * Feeds tables of cases to four pieces of desktop logic: when an inhibition is held, what a second
 * start may hand over, the message that ends a launcher's feedback, and the one-time keyring
 * notice. The inhibit rule and the keyring notice remember earlier calls, so each case builds a
 * fresh object and makes its calls in order. The hand-over and launch functions are checked by
 * their results alone. Time is passed in as a value, so no test has to sleep.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>

#include "ui/desktop/InhibitRule.h"
#include "ui/desktop/LaunchFeedback.h"
#include "ui/desktop/SingleInstance.h"
#include "viewer/QdKeyringNotice.h"

namespace {

using zarnex::desktop::HandOver;
using zarnex::desktop::InhibitRule;
using zarnex::desktop::ParseHandOver;
using namespace std::chrono_literals;

// Walks the rule through a run of states one second apart.
TEST(InhibitRule, HeldWhilePlayingAndThroughShortPausesOnly) {
  // active and moving are what the rule is told at that second; held is the answer expected from
  // it.
  struct Step {
    bool active, moving, held;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"idle holds nothing", {{false, false, false}, {false, false, false}}},
      {"a session still loading holds nothing", {{true, false, false}, {true, false, false}}},
      {"playing holds, stopping lets go at once", {{true, true, true}, {true, true, true}, {false, false, false}}},
      {"a pause shorter than the grace keeps it",
       {{true, true, true}, {true, false, true}, {true, false, true}, {true, true, true}, {true, false, true}}},
      {"a pause of the grace lets it go until the picture moves again",
       {{true, true, true},
        {true, false, true},
        {true, false, true},
        {true, false, false},
        {true, false, false},
        {true, true, true}}},
      {"a logout during a pause lets go", {{true, true, true}, {true, false, true}, {false, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A grace of 2 s with steps 1 s apart: moving at 0 s and still from 1 s on, the rule holds at
    // 1 s and 2 s and lets go at 3 s, two seconds after the first still step. Movement in between
    // starts the grace again, and an inactive session gets none.
    InhibitRule rule(2s);
    auto t = InhibitRule::Clock::time_point{};
    int i = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(i++);
      // Asked exactly once per step and in order, because the answer depends on the steps before.
      EXPECT_EQ(rule.wanted(s.active, s.moving, t), s.held);
      t += 1s;
    }
  }
}

// The two options are found in either order, and a missing or malformed value leaves its field
// empty instead of raising an error. Ports run from 1 to 65535, so 0 and 65536 are refused, as are
// an empty host and a serial of 33 characters.
TEST(HandOver, TakesOnlyWellFormedSerialAndAddress) {
  struct Case {
    QStringList args;
    std::optional<std::string> sn, direct;
  };
  const Case cases[] = {
      {{"--sn", "qzG0012345", "--direct", "127.0.0.1:8554"}, "qzG0012345", "127.0.0.1:8554"},
      {{"--direct", "[::1]:554"}, std::nullopt, "[::1]:554"},
      {{"--direct", "box.local:65535", "--sn", "ab"}, "ab", "box.local:65535"},
      // Options a second start may not pass on, and values that are not what they claim.
      {{"--settings-dir", "/tmp/x", "--login", "--http-port", "1"}, std::nullopt, std::nullopt},
      {{"--sn", "qz;rm -rf", "--direct", "host:0"}, std::nullopt, std::nullopt},
      {{"--sn", "", "--direct", "host:65536"}, std::nullopt, std::nullopt},
      {{"--sn", QString(33, 'a'), "--direct", ":80"}, std::nullopt, std::nullopt},
      {{"--direct", "a/b:80"}, std::nullopt, std::nullopt},
      {{"--direct", "host:80x"}, std::nullopt, std::nullopt},
      {{"--sn"}, std::nullopt, std::nullopt},  // no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    HandOver h = ParseHandOver(c.args);
    EXPECT_EQ(h.sn, c.sn);
    EXPECT_EQ(h.direct, c.direct);
  }
}

// The "remove" message that ends a launcher's feedback, and the time of the user's
// action the startup ID carries.
TEST(LaunchFeedback, RemoveMessageInPiecesAndTheTimeOfTheLaunch) {
  struct Case {
    std::string id, message;
    std::optional<std::uint32_t> time;
  };
  // 4294967295 is 2^32-1, the most the 32-bit time can hold; one more must give no time rather
  // than wrap to 0. The message is built whether or not the ID carries a time, and an ID with a
  // quote or backslash is quoted and escaped.
  const Case cases[] = {
      {"launcher-42-host-app_TIME1234", "remove: ID=launcher-42-host-app_TIME1234", 1234},
      {"no-time-at-all", "remove: ID=no-time-at-all", std::nullopt},
      {"a\"b\\c_TIME4294967295", "remove: ID=\"a\\\"b\\\\c_TIME4294967295\"", 4294967295u},
      {"x_TIME4294967296", "remove: ID=x_TIME4294967296", std::nullopt},  // beyond the X11 time
      {"x_TIME12junk", "remove: ID=x_TIME12junk", std::nullopt},
      {"x_TIME", "remove: ID=x_TIME", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string message = zarnex::desktop::StartupRemoveMessage(c.id);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(zarnex::desktop::StartupIdTime(c.id), c.time);
    // The pieces put together give the message and its NUL, the rest of the last piece NULs.
    const auto pieces = zarnex::desktop::StartupMessagePieces(message);
    // Pieces are 20 bytes; the 1 counts the NUL and the 19 rounds up. "remove: ID=no-time-at-all"
    // has 25 characters, so (25+1+19)/20 gives 2 pieces.
    ASSERT_EQ(pieces.size(), (message.size() + 1 + 19) / 20);
    std::string joined;
    // Appended with an explicit size, so that the NULs are kept and can be checked.
    for (const auto& piece : pieces) joined.append(piece.data(), piece.size());
    EXPECT_EQ(joined.substr(0, message.size()), message);
    EXPECT_EQ(joined.find_first_not_of('\0', message.size()), std::string::npos);
  }
  // A message of exactly 20 characters takes a second piece for its NUL.
  EXPECT_EQ(zarnex::desktop::StartupMessagePieces(std::string(20, 'm')).size(), 2u);
  // 19 characters and the NUL fill one piece exactly.
  EXPECT_EQ(zarnex::desktop::StartupMessagePieces(std::string(19, 'm')).size(), 1u);
}

// The keyring notice: told once, only to a run whose passwords were meant for the keyring.
TEST(KeyringNotice, ToldOnceWhenTheKeyringWasWanted) {
  // storeSays holds what the notice is told at each call and told whether it must answer then. The
  // loop indexes both by the same counter, so they need the same length.
  struct Case {
    const char* name;
    bool wanted;
    std::vector<bool> storeSays;
    std::vector<bool> told;
  };
  const Case cases[] = {
      {"no keyring at start", true, {true, false, false}, {true, false, false}},
      {"a keyring that refuses later", true, {false, false, true, false}, {false, false, true, false}},
      {"told once although the store says so twice", true, {true, true}, {true, false}},
      {"a keyring that keeps them", true, {false, false}, {false, false}},
      {"memory by choice", false, {true, false, true}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer::KeyringNotice notice(c.wanted);
    for (std::size_t i = 0; i < c.storeSays.size(); ++i) {
      // A key comes back at the first true only, and only if the keyring was wanted: false, false,
      // true, false gives it at call 2.
      const std::optional<std::string> key = notice.due(c.storeSays[i]);
      EXPECT_EQ(key.has_value(), c.told[i]) << "at call " << i;
      if (key) {
        EXPECT_EQ(*key, "strPasswordsThisRun");
      }
    }
  }
}

}  // namespace
