// zarnex-cli's "schedule add|modify" pass the schedule editor's checks: against
// zarnex-boxsim on loopback, each refused task is told on standard error, a task the box
// cannot record with its own reason and one the editor refuses as "alert KEY TEXT", and
// never reaches the box, while a sound one is added and then modified. A new task starts
// as the editor's does, on the channel the box is tuned to.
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

  // The editor's refusals are its alerts; a task the box cannot record names what is
  // wrong with it, far in the future too.
  const std::string add = "schedule add --file a.ts ";
  const std::string sound = add + "--start 2033:01:02:20:00 --end 2033:01:02:20:30 ";
  struct Case {
    std::string command;
    std::string told;
  } cases[] = {
      {add + "--start 2030:01:01:20:30 --end 2030:01:01:20:45", "alert strRecDateError "},
      {add + "--start 2020:01:01:20:30 --end 2020:01:01:20:45", "alert strRecTimeError "},
      {add + "--start 2030:01:02:20:00 --end 2030:01:02:21:00 --format 4", "alert strRecSpaceError "},
      {add + "--start 2030:01:02:20:00 --end 2030:01:02:20:30 --repeat 2 --mark 0", "alert strRecWeekError "},
      {add + "--start 2030:01:02:20:30 --end 2030:01:02:20:15",
       "not sent: the end 2030:01:02:20:15 does not come after the start 2030:01:02:20:30\n"},
      {add + "--start 2033:01:02:20:30 --end 2033:01:02:20:30",
       "not sent: the end 2033:01:02:20:30 does not come after the start 2033:01:02:20:30\n"},
      {add + "--start 2033:02:30:20:00 --end 2033:02:30:21:00",
       "not sent: the start 2033:02:30:20:00 is not a real date and time\n"},
      {add + "--start 2033:13:01:20:00 --end 2033:13:01:21:00",
       "not sent: the start 2033:13:01:20:00 is not a real date and time\n"},
      {sound + "--disk 99", "not sent: the box has no disk 99 "},
      {sound + "--format 3", "not sent: the box records in format 1 (CIF), 2 (H-D1) or 4 (D1), not 3\n"},
      {sound + "--source 1",
       "not sent: the box records from source 0 (AV input), 2 (tuner) or 3 (camera input), not 1\n"},
      {sound + "--repeat 0", "not sent: a task repeats 1 (once), 2 (daily) or 3 (weekly), not 0\n"},
      {sound + "--repeat 3 --mark 0x41", "not sent: a weekly task runs on exactly one day of --mark "},
      {sound + "--channel 999", "not sent: the box has no channel 999 "},
      {"schedule modify 1 --start 2030:01:01:20:00 --end 2030:01:01:21:00 --disk 7",
       "not sent: the box has no disk 7 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = cli->ErrText().size();
    cli->WriteLine(c.command);
    ASSERT_TRUE(ErrHas(c.told, before)) << cli->ErrText();
    ASSERT_TRUE(ErrHas("\n", before));
    // One refusal, and nothing else said about it.
    const std::string after = cli->ErrText().substr(before);
    EXPECT_EQ(after.find('\n'), after.size() - 1) << after;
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

// The login asks for the stored channel 18, which the box lacks: it stays on its own
// channel 3, and a new task without --channel records that one, in CIF as the editor's
// new task does.
TEST_F(ScheduleChecksE2E, ANewTaskRecordsTheChannelTheBoxIsOn) {
  ASSERT_NO_FATAL_FAILURE(StartBox({"--start-channel", "3"}));
  ASSERT_NO_FATAL_FAILURE(StartCliWith({"--direct", "127.0.0.1:" + std::to_string(rtspPort)}));
  ASSERT_TRUE(cli->WaitForPrefix("0x2043 ", 10000)) << cli->OutText() << cli->ErrText();
  cli->WriteLine("schedule");
  ASSERT_TRUE(cli->WaitForPrefix("schedule ", 5000)) << cli->OutText();
  cli->WriteLine("schedule add --start 2033:01:02:20:00 --end 2033:01:02:20:30 --file c.ts");
  ASSERT_TRUE(cli->WaitForPrefix("task-added ", 5000)) << cli->OutText() << cli->ErrText();
  auto added = box->WaitForAll({"EV rec-add", "result=203"}, 5000);
  ASSERT_TRUE(added) << box->OutText();
  EXPECT_EQ(testsupport::Field(*added, "channel"), "3");
  EXPECT_EQ(testsupport::Field(*added, "freq"), "490000");
  EXPECT_EQ(testsupport::Field(*added, "format"), "1");
  EXPECT_EQ(testsupport::Field(*added, "source"), "2");
  EXPECT_EQ(testsupport::Field(*added, "dayweek"), "1");

  // After a change the new channel is the one; --channel alone takes its frequency.
  ASSERT_FALSE(WaitForPlay().empty());
  cli->WriteLine("channel 2");
  ASSERT_TRUE(cli->WaitForPrefix("channel 2 ", 5000)) << cli->OutText() << cli->ErrText();
  cli->WriteLine("schedule add --start 2033:01:03:20:00 --end 2033:01:03:20:30 --file d.ts");
  ASSERT_TRUE(box->WaitForAll({"EV rec-add", "result=203", "file=d.ts", "channel=2", "freq=482000"}, 5000))
      << box->OutText();
  cli->WriteLine("schedule add --start 2033:01:04:20:00 --end 2033:01:04:20:30 --file e.ts --channel 4");
  ASSERT_TRUE(box->WaitForAll({"EV rec-add", "result=203", "file=e.ts", "channel=4", "freq=498000"}, 5000))
      << box->OutText();
  EXPECT_EQ(BoxCount("EV deviation"), 0) << box->OutText();
}

}  // namespace
