// The session's directory while the picture plays: its state, a directory made again, and
// the window controller telling a full disk once, making a deleted directory again with the
// stream restarted in it, or ending the viewing when it cannot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"
#include "viewer/QdSessionDir.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

class SessionDir : public ControllerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.Made());
    std::filesystem::create_directories(dir);
    ControllerTest::SetUp();
  }
  void Play() {
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    CopyField(pm.dir, dir);
    controller->startLogin(pm, 3);
    controller->handleNetNotify(NET_LOGIN_OK);
    controller->handleNetNotify(NET_START_PLAY);
    log.clear();
  }
  // The directory's watch: the repeating timer of the session's check.
  void Check() {
    for (std::size_t i = 1; i < timers.timers.size(); ++i) {
      if (timers.timers[i]->valid && timers.timers[i]->repeat &&
          timers.timers[i]->interval == settings.sessionDirCheck) {
        timers.fire(i);
        return;
      }
    }
    ADD_FAILURE() << "no watch of the session directory";
  }
  testsupport::TempDir tmp{"zarnex-session", ::testing::TempDir()};
  std::string dir = tmp.Path() + "/Zarnex 2012";
};

TEST_F(SessionDir, StateOfTheDirectoryAndMakingItAgain) {
  std::ofstream(tmp.Path() + "/plain") << "x";
  const struct {
    std::string path;
    std::uint64_t low;
    SessionDirState state;
  } cases[] = {
      {dir, 0, SessionDirState::Ok},
      {dir, kAll, SessionDirState::Full},
      {tmp.Path() + "/gone", 0, SessionDirState::Missing},
      {tmp.Path() + "/plain", 0, SessionDirState::Missing},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionDirStateOf(c.path, c.low), c.state) << c.path;

  std::string error;
  const std::string again = tmp.Path() + "/a/b/session";
  ASSERT_TRUE(RemakeSessionDir(again, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(again.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  EXPECT_TRUE(RemakeSessionDir(again, error));  // already there
  EXPECT_FALSE(RemakeSessionDir(tmp.Path() + "/plain", error));
  EXPECT_NE(error.find("plain"), std::string::npos);
  EXPECT_FALSE(RemakeSessionDir(tmp.Path() + "/plain/session", error));
}

// Deleted while playing: made again, told, and the segmenter and the server start again
// in it; the stream's start then opens the movie again.
TEST_F(SessionDir, ADeletedDirectoryIsMadeAgainAndTheStreamRestartsInIt) {
  Play();
  Check();
  EXPECT_TRUE(log.lines.empty()) << ::testing::PrintToString(log.lines);
  std::filesystem::remove_all(dir);
  Check();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(Alerts(), (Lines{"alert strSessionDirRemade"}));
  EXPECT_TRUE(log.has("session.ReStartHttpServer"));
  EXPECT_NE(controller->getUiState(), kStateIdle);
  log.clear();
  controller->handleNetNotify(NET_START_PLAY);
  EXPECT_EQ(log.with("movie.open").size(), 1U);
  log.clear();
  Check();
  EXPECT_TRUE(log.lines.empty());
}

// Something else in its place that cannot be moved away: the viewing ends with the login
// view and the reason, never a black picture.
TEST_F(SessionDir, ADirectoryThatCannotBeMadeAgainEndsTheViewingWithTheReason) {
  Play();
  std::filesystem::remove_all(tmp.Path());
  std::filesystem::create_directories(tmp.Path());
  std::ofstream(dir) << "not a directory";
  Check();
  EXPECT_EQ(Alerts(), (Lines{"alert strSessionDirLost"}));
  EXPECT_EQ(controller->getUiState(), kStateIdle);
  EXPECT_TRUE(log.has("session.NetLogOut"));
  EXPECT_TRUE(log.has("window.showLoginView 1"));
  log.clear();
  Check();  // nothing more while idle
  EXPECT_TRUE(log.lines.empty());
}

// A full disk is told once while it stays full, and again should it fill up again.
TEST_F(SessionDir, AFullDiskIsToldOnceEachTimeItFillsUp) {
  settings.sessionDirLowBytes = kAll;  // any disk is "full"
  ControllerTest::SetUp();
  Play();
  Check();
  Check();
  EXPECT_EQ(Alerts(), (Lines{"alert strSessionDiskFull"}));
  EXPECT_NE(controller->getUiState(), kStateIdle);  // the picture goes on as it can
  EXPECT_TRUE(log.with("session.").empty());
}

}  // namespace
}  // namespace viewer::test
