// The configuration window and the schedule sheet under Xvfb, over the window controller
// logged in to zarnex-boxsim (zarnex-config-harness presses the controls): a daily task
// added through the sheet shows in the table once the box confirms, is edited and
// removed, each step seen in the box's recording block; a refused add shows its alert;
// a new quality reaches the box as the AV attribute record and stays in the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Files.h"
#include "settings/CredentialStore.h"
#include "settings/KDProperty.h"
#include "tests/e2e/window/WindowSupport.h"

namespace {

using testsupport::ChildProcess;

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kPassword = "c0nf1g-e2e";

class ConfigWindowE2E : public e2e::WindowTest {
 protected:
  ConfigWindowE2E() : WindowTest({ZARNEX_BOXSIM_PATH, "zarnex-config-e2e", kPassword, {"Xvfb"}}) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    if (IsSkipped()) return;
    std::filesystem::create_directories(work + "/settings");
  }
  void TearDown() override {
    if (harness) harness->Quit(5000);
    harness.reset();
    WindowTest::TearDown();
  }

  void Start() {
    std::string rtsp;
    ASSERT_NO_FATAL_FAILURE(
        StartBox({"--task", "2030:01:01:20:00,2030:01:01:21:00,1,C1_news.ts,4,2,1,474000,0,1"}, &rtsp));
    harness = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "DISPLAY=" + x->Display(), "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8", ZARNEX_HARNESS_PATH,
        "--settings-dir", work + "/settings", "login", "--sn", kSerial, "--password-stdin", "--direct", rtsp,
        "--http-port", "0", "--channel", "1", "--freq", "474000"});
    ASSERT_TRUE(harness->Started());
    harness->WriteLine(kPassword);
    ASSERT_TRUE(harness->WaitForPrefix("code 0x2050", 20000)) << harness->OutText() << harness->ErrText();
  }
  // A command and the harness's line it leads to (after the lines printed so far).
  std::optional<std::string> Command(const std::string& line, const std::string& prefix, int timeoutMs = 8000) {
    const std::size_t from = harness->OutLines().size();
    harness->WriteLine(line);
    auto got = harness->WaitForPrefix(prefix, timeoutMs, from);
    EXPECT_TRUE(got) << line << " -> " << prefix << "\n" << harness->OutText() << harness->ErrText();
    return got;
  }
  std::optional<std::string> BoxEvent(const std::vector<std::string>& needles, std::size_t from = 0) {
    auto got = box->WaitForAll(needles, 8000, from);
    EXPECT_TRUE(got) << ::testing::PrintToString(needles) << "\n" << box->OutText();
    return got;
  }

  std::unique_ptr<ChildProcess> harness;
};

TEST_F(ConfigWindowE2E, ADailyTaskIsAddedEditedAndRemovedThroughTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Opened while playing: the block is read and shown.
  ASSERT_TRUE(Command("open", "table 1"));

  // Daily on Sunday and Wednesday at 21:00 for 30 minutes.
  std::size_t boxFrom = box->OutLines().size();
  ASSERT_TRUE(Command("add-daily 21:00 30 03", "table 2"));
  EXPECT_TRUE(BoxEvent({"EV rec-add", "result=203", "mark=72", "dayweek=2"}, boxFrom));
  auto row = harness->WaitForPrefix("row id=2 ", 2000);
  ASSERT_TRUE(row);
  EXPECT_NE(row->find("time=21:00 duration=30m source=C1"), std::string::npos) << *row;
  EXPECT_NE(row->find("repeat=daily"), std::string::npos) << *row;

  // Edited to 45 minutes.
  boxFrom = box->OutLines().size();
  std::size_t from = harness->OutLines().size();
  harness->WriteLine("edit 1 45");
  EXPECT_TRUE(BoxEvent({"EV rec-modify", "result=203"}, boxFrom));
  EXPECT_TRUE(harness->WaitForLine(
      [](const std::string& l) { return l.rfind("row id=2 ", 0) == 0 && l.find("duration=45m") != std::string::npos; },
      8000, from))
      << harness->OutText();

  // Removed: the table is back to the box's own task.
  boxFrom = box->OutLines().size();
  ASSERT_TRUE(Command("remove 1", "table 1"));
  EXPECT_TRUE(BoxEvent({"EV rec-del", "id=2", "result=203"}, boxFrom));

  // A daily task without a day is refused in the sheet and never sent.
  boxFrom = box->OutLines().size();
  ASSERT_TRUE(Command("add-daily 22:00 30 -", "done add-daily"));
  ASSERT_TRUE(Command("alerts", "alerts strRecWeekError"));
  int adds = 0;
  for (std::size_t i = boxFrom; i < box->OutLines().size(); ++i)
    adds += box->OutLines()[i].find("EV rec-add") != std::string::npos;
  EXPECT_EQ(adds, 0);
}

TEST_F(ConfigWindowE2E, ANewQualityReachesTheBoxAndTheArchive) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Command("open", "table 1"));
  const std::size_t boxFrom = box->OutLines().size();
  // The store starts at preset 2; preset 0 is a change.
  ASSERT_TRUE(Command("quality 0", "code 0x2046"));
  EXPECT_TRUE(BoxEvent({"EV av-format", "preset=0", "rate=2048", "result=203"}, boxFrom));
  harness->WriteLine("quit");
  ASSERT_TRUE(harness->WaitExit(8000));
  harness.reset();

  // The archive the window saved holds the index.
  Platform::SetDocumentsDirOverride(work + "/settings");
  KDProperty::Options options;
  options.credentials = std::make_shared<MemoryCredentialStore>();
  KDProperty store(options);
  ASSERT_TRUE(store.loadProperty());
  EXPECT_EQ(store.m_nLastQuality(), 0);
}

}  // namespace
