/*
 * Two table-driven tests cover small decisions that need no window and no second process. The
 * first feeds InhibitRule an active flag, a moving flag and a made-up time on each step, and since
 * the rule remembers earlier calls, the steps of a case must run in order on one object. The
 * second passes argument lists to ParseHandOver and compares the two optional values it returns,
 * where nullopt stands for both a missing and a refused value.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>

#include "ui/desktop/InhibitRule.h"
#include "ui/desktop/SingleInstance.h"

namespace {

using zarnex::desktop::HandOver;
using zarnex::desktop::InhibitRule;
using zarnex::desktop::ParseHandOver;
using namespace std::chrono_literals;

// Walks the rule through a run of states one second apart.
TEST(InhibitRule, HeldWhilePlayingAndThroughShortPausesOnly) {
  struct Step {
    bool active, moving, held;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // With the 2 s grace, the long pause is first seen at t=1, still held at t=2 and let go at t=3.
  // In the shorter case movement at t=3 restarts the count, so the pause at t=4 is held again.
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
    InhibitRule rule(2s);
    // Time starts at the clock's epoch and is moved by hand, so the test never sleeps.
    auto t = InhibitRule::Clock::time_point{};
    int i = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(i++);
      EXPECT_EQ(rule.wanted(s.active, s.moving, t), s.held);
      t += 1s;
    }
  }
}

TEST(HandOver, TakesOnlyWellFormedSerialAndAddress) {
  struct Case {
    QStringList args;
    std::optional<std::string> sn, direct;
  };
  // Ports 65535 and 554 pass while 0 and 65536 are refused, and the two options may come in either
  // order.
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

}  // namespace
