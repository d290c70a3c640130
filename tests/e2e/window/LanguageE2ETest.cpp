// zarnex under Xvfb against zarnex-boxsim, started twice with the same settings: a first
// run in English stores the box's settings; a second start with a Japanese locale speaks
// Japanese after the login too (the key help), though the box's archive was written by an
// English run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/e2e/window/WindowSupport.h"

namespace {

constexpr const char* kPassword = "z4rnex-e2e";

class LanguageE2E : public e2e::AppWindowTest {
 protected:
  LanguageE2E()
      : AppWindowTest({ZARNEX_BOXSIM_PATH, "zarnex-language-e2e", kPassword, {"Xvfb", "xdotool"}},
                      {ZARNEX_APP_PATH, {}}) {}

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* v = getenv(name);
      m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    AppWindowTest::SetUp();
  }
  void TearDown() override {
    AppWindowTest::TearDown();
    for (const auto& [name, value] : m_saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Starts zarnex with LANG=locale and logs in: the first time through Start (the box's
  // address on the command line), later from what the settings hold (the same box).
  void LogIn(const char* locale, int language, bool first) {
    setenv("LANG", locale, 1);
    if (first) {
      ASSERT_NO_FATAL_FAILURE(Start());
    } else {
      app = std::make_unique<e2e::ChildProcess>(
          std::vector<std::string>{"/usr/bin/env", "DISPLAY=" + x->Display(), ZARNEX_APP_PATH, "--sn", Serial(),
                                   "--password-stdin", "--login", "--settings-dir", work + "/settings", "--http-port",
                                   "0", "--stats-file", stats(), "--audio-sink", "fakesink sync=true", "-v"});
      ASSERT_TRUE(app->Started());
      app->WriteLine(Password());
    }
    EXPECT_TRUE(AppLogged("apple language index " + std::to_string(language), 10000)) << app->ErrText();
    ASSERT_TRUE(AppLogged("VCP_LOG_LOGIN_RES_OK", 15000)) << app->ErrText();
  }
  // F1 in the player window opens the key help; true when its title was this.
  bool KeyHelpTitled(const std::string& title) {
    std::string window;
    if (!e2e::WaitUntil(
            [&] {
              const auto ids = TitledWindowIds();
              if (!ids.empty()) window = ids.front();
              return !window.empty();
            },
            10000)) {
      return false;
    }
    x->Run("xdotool windowfocus --sync " + window);
    return e2e::WaitUntil(
               [&] {
                 x->Run("xdotool key F1");
                 return AppLogged("key help: ", 1000);
               },
               15000) &&
           AppLogged("key help: " + title + "\n", 0);
  }

  static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(LanguageE2E, AStartInJapaneseAfterAnEnglishRunSpeaksJapaneseAfterTheLogin) {
  ASSERT_NO_FATAL_FAILURE(LogIn("C.UTF-8", 0, true));
  EXPECT_TRUE(KeyHelpTitled("Keys")) << app->ErrText();
  app.reset();
  ASSERT_NO_FATAL_FAILURE(LogIn("ja_JP.UTF-8", 4, false));
  EXPECT_TRUE(KeyHelpTitled("キー")) << app->ErrText();
}

}  // namespace
