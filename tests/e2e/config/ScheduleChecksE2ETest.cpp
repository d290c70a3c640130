// zarnex-cli's "schedule add|modify" pass the schedule editor's checks: against
// zarnex-boxsim on loopback, each refused task is told as "alert KEY TEXT" on standard
// error and never reaches the box, while a sound one is added and then modified.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BoxAndCli.h"

namespace {

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kPassword = "sch3d-e2e";

class ScheduleChecksE2E : public testsupport::BoxAndCliTest {
 protected:
  ScheduleChecksE2E()
      : BoxAndCliTest({ZARNEX_BOXSIM_PATH,
                       ZARNEX_CLI_PATH,
                       "zarnex-schedule-e2e",
                       kPassword,
                       kSerial,
                       {"--channel", "1", "--freq", "474000"}}) {}
  void TearDown() override {
    QuitCli();
    BoxAndCliTest::TearDown();
  }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartBox(
        {"--disk", "1,USB-DISK1,600", "--task", "2030:01:01:20:00,2030:01:01:21:00,1,C1_news.ts,4,2,1,474000,0,1"}));
    ASSERT_NO_FATAL_FAILURE(StartCli());
    ASSERT_TRUE(cli->WaitForPrefix("0x2043 ", 10000)) << cli->OutText() << cli->ErrText();
  }
  // Standard error holds needle after its first `from` characters (polled up to a
  // generous deadline).
  bool ErrHas(const std::string& needle, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (cli->ErrText().find(needle, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(ScheduleChecksE2E, RefusedTasksAlertAndNeverReachTheBox) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Nothing to check against before the block is read.
  cli->WriteLine("schedule add --start 2030:01:02:20:00 --end 2030:01:02:21:00 --file b.ts");
  ASSERT_TRUE(ErrHas("not sent: the schedule was not read yet")) << cli->ErrText();
  cli->WriteLine("schedule");
  ASSERT_TRUE(cli->WaitForPrefix("task id=1 ", 5000)) << cli->OutText();

  struct Case {
    const char* command;
    const char* key;
  } cases[] = {
      {"schedule add --start 2030:01:01:20:30 --end 2030:01:01:20:45 --file a.ts", "strRecDateError"},
      {"schedule add --start 2020:01:01:20:30 --end 2020:01:01:20:45 --file a.ts", "strRecTimeError"},
      {"schedule add --start 2030:01:02:20:30 --end 2030:01:02:20:15 --file a.ts", "strRecTimeError"},
      {"schedule add --start 2030:01:02:20:00 --end 2030:01:02:21:00 --file a.ts --format 4", "strRecSpaceError"},
      {"schedule add --start 2030:01:02:20:00 --end 2030:01:02:20:30 --file a.ts --repeat 2 --mark 0",
       "strRecWeekError"},
      {"schedule modify 1 --start 2030:01:01:20:00 --end 2030:01:01:21:00 --disk 7", "strRecSpaceError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = cli->ErrText().size();
    cli->WriteLine(c.command);
    ASSERT_TRUE(ErrHas("alert " + std::string(c.key) + " ", before)) << cli->ErrText();
    const std::string after = cli->ErrText().substr(before);
    EXPECT_EQ(after.find("alert "), after.rfind("alert ")) << after;  // one alert per refusal
  }

  // A sound task goes to the box; the block is read again and shows it.
  cli->WriteLine("schedule add --start 2030:01:02:20:00 --end 2030:01:02:21:00 --file b.ts --format 2");
  ASSERT_TRUE(cli->WaitForPrefix("task-added ", 5000)) << cli->OutText() << cli->ErrText();
  ASSERT_TRUE(cli->WaitForPrefix("task id=2 start=2030:01:02:20:00 end=2030:01:02:21:00", 5000)) << cli->OutText();
  // The box's own lines can lag: wait for its add, then count.
  ASSERT_TRUE(box->WaitForLine([](const std::string& l) { return l.find("EV rec-add") != std::string::npos; }, 5000));
  EXPECT_EQ(BoxCount("EV rec-add"), 1);
  EXPECT_EQ(BoxCount("EV rec-modify"), 0);

  // Editing the new task keeps it clear of itself.
  cli->WriteLine("schedule modify 2 --end 2030:01:02:21:10");
  ASSERT_TRUE(box->WaitForLine([](const std::string& l) { return l.find("EV rec-modify") != std::string::npos; }, 5000))
      << cli->ErrText();
  EXPECT_EQ(BoxCount("EV deviation"), 0) << box->OutText();
}

}  // namespace
