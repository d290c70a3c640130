// zarnex-cli's ports of the window controller: its timers, alerts and settings.
#include <gtest/gtest.h>

#include "cli/CliPorts.h"
#include "viewer/ports/Codes.h"

namespace cli {
namespace {

using namespace std::chrono_literals;

TEST(CliPorts, TimersFireWhenDueOnceOrAgain) {
  CliTimers timers;
  int once = 0, again = 0, later = 0, stopped = 0;
  auto a = timers.start(0ms, false, [&] { ++once; });
  auto b = timers.start(0ms, true, [&] { ++again; });
  auto c = timers.start(1h, false, [&] { ++later; });
  auto d = timers.start(0ms, true, [&] { ++stopped; });
  d->invalidate();
  {
    auto e = timers.start(0ms, true, [&] { ++stopped; });
  }  // a handle gone stops its timer
  EXPECT_TRUE(timers.RunDue());
  // The second pass still fires something, the repeating timer, so it returns true. Once that
  // handle is reset the pass returns false, although the one-hour timer is still waiting.
  EXPECT_TRUE(timers.RunDue());
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(a->isValid());
  EXPECT_EQ(again, 2);
  EXPECT_TRUE(b->isValid());
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(c->isValid());
  EXPECT_EQ(stopped, 0);
  b.reset();
  EXPECT_FALSE(timers.RunDue());
}

TEST(CliPorts, TheMainLoopSleepsUntilTheEarliestRunningTimer) {
  CliTimers timers;
  EXPECT_FALSE(timers.NextDue());
  // Taken before the timers start, so each due time is at least this plus its delay.
  const auto before = std::chrono::steady_clock::now();
  auto hour = timers.start(1h, false, [] {});
  auto minute = timers.start(1min, true, [] {});
  auto second = timers.start(1s, false, [] {});
  ASSERT_TRUE(timers.NextDue());
  EXPECT_GE(*timers.NextDue(), before + 1s);
  EXPECT_LT(*timers.NextDue(), before + 1min);
  second->invalidate();
  EXPECT_GE(*timers.NextDue(), before + 1min);
  EXPECT_LT(*timers.NextDue(), before + 1h);
  minute.reset();
  hour.reset();
  EXPECT_FALSE(timers.NextDue());
}

TEST(CliPorts, ATimerMayStartAnotherWhileFiring) {
  CliTimers timers;
  // Declared outside the callback, because a handle local to it would stop the inner timer as soon
  // as the callback returned.
  std::unique_ptr<viewer::TimerHandle> inner;
  int fired = 0;
  auto outer = timers.start(0ms, false, [&] { inner = timers.start(0ms, false, [&] { ++fired; }); });
  timers.RunDue();
  timers.RunDue();
  EXPECT_EQ(fired, 1);
}

TEST(CliPorts, AlertsAreOneLineOnStandardError) {
  CliAlerts alerts(30000);
  ::testing::internal::CaptureStderr();
  alerts.showAlert(viewer::kAppTitle, "strNoSignal", "No signal\non the input", "OK");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "alert strNoSignal No signal on the input\n");

  int answers = 0;
  viewer::SheetAnswer last{};
  auto end = [&](viewer::SheetId, viewer::SheetAnswer a) {
    ++answers;
    last = a;
  };
  alerts.showQuestion(viewer::SheetId::kSheetChangeSource, "", "", "", "", end);
  EXPECT_EQ(answers, 0);  // answered by "source LETTER 1"
  // Unlike the source question, this one is answered at once, before the call returns.
  alerts.showQuestion(viewer::SheetId::kSheetCancelPreRecord, "", "", "", "", end);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, viewer::SheetAnswer::Alternate);  // the box's recordings are never stopped unasked

  ::testing::internal::CaptureStderr();
  alerts.openRecordWarning({});
  EXPECT_TRUE(alerts.warningOpen());
  alerts.closeRecordWarning();
  alerts.closeRecordWarning();  // closed already: nothing
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(unanswered: 30 s)"), std::string::npos) << err;
  EXPECT_NE(err.find("was not answered"), std::string::npos) << err;
  // First and last occurrence are the same, so the second close wrote nothing.
  EXPECT_EQ(err.find("was not answered"), err.rfind("was not answered"));
  EXPECT_FALSE(alerts.warningOpen());
}

TEST(CliPorts, SettingsComeFromTheOptions) {
  CliProperties p(1, 18, 2324, 2, {{"strNoSignal", "No signal"}});
  EXPECT_EQ(p.lastSource(), 1);
  EXPECT_EQ(p.lastChannel(), 18);
  EXPECT_EQ(p.lastFrequency(), 2324);
  EXPECT_EQ(p.lastQuality(), 2);
  EXPECT_EQ(p.getLanguageString("strNoSignal"), "No signal");
  EXPECT_FALSE(p.getLanguageString("strNoSignalJpn"));
  // The texts in the language of the run.
  const LanguageTable table = {{"strNoSignal", "No signal"}, {"strNoSignalJpn", "信号なし"}};
  const struct {
    int language;
    // Language 4 finds its text under the key with "Jpn" added. Languages 3 and 7 have none in the
    // table and get nothing, not the plain text of language 0.
    std::optional<std::string> text;
  } languages[] = {{0, "No signal"}, {4, "信号なし"}, {3, std::nullopt}, {7, std::nullopt}};
  for (const auto& c : languages) {
    CliProperties in(0, 1, 0, 2, table, c.language);
    EXPECT_EQ(in.lastLanguage(), c.language);
    EXPECT_EQ(in.getLanguageString("strNoSignal"), c.text) << c.language;
  }
  CliMovie movie;
  EXPECT_EQ(movie.currentTime(), 0);
  EXPECT_EQ(movie.loadState(), viewer::kLoadStatePlayable);
}

}  // namespace
}  // namespace cli
