// The language of a run: the pick of the settings window, else the system's preference
// read from the environment as gettext reads it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "viewer/QdLanguage.h"

namespace viewer {
namespace {

TEST(QdLanguage, TheSystemsPreferenceFromTheEnvironment) {
  const struct {
    LanguageEnvironment env;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    int index;
  } cases[] = {
      {{"", "", "", "ja_JP.UTF-8"}, 4},
      {{"", "", "", "ko_KR.UTF-8"}, 3},
      {{"", "", "", "zh_TW.UTF-8"}, 2},
      {{"", "", "", "zh_CN.UTF-8"}, 1},
      {{"", "", "", "en_GB.UTF-8"}, 0},
      {{"", "", "", "de_DE.UTF-8"}, 0},
      {{"", "", "", ""}, 0},
      // LC_ALL over LC_MESSAGES over LANG
      {{"", "ko_KR.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8"}, 3},
      {{"", "", "ja_JP.UTF-8", "en_US.UTF-8"}, 4},
      // LANGUAGE first, its first entry we have texts for; others passed over
      {{"ja:en", "", "", "en_US.UTF-8"}, 4},
      {{"fr:zh_TW:en", "", "", "en_US.UTF-8"}, 2},
      {{"en_GB:ja", "", "", "ja_JP.UTF-8"}, 0},
      {{"::ko", "", "", "en_US.UTF-8"}, 3},
      {{"fr:de", "", "", "ja_JP.UTF-8"}, 0},  // none of ours: the untranslated texts
      {{"ja", "", "", "C.UTF-8"}, 4},
      // the "C" locale, set or left unset, passes LANGUAGE over
      {{"ja", "C", "", "ko_KR.UTF-8"}, 0},
      {{"ja", "POSIX", "", ""}, 0},
      {{"ja", "", "", ""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.language + "|" + c.env.lcAll + "|" + c.env.lcMessages + "|" + c.env.lang);
    EXPECT_EQ(SystemLanguageIndex(c.env), c.index);
  }
}

TEST(QdLanguage, APickedLanguageWinsOverTheSystemsAndAnythingElseFollowsIt) {
  const LanguageEnvironment japanese{"", "", "", "ja_JP.UTF-8"};
  const struct {
    int pick;
    int index;
  } cases[] = {
      {kLanguagePickSystem, 4},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 3},
      {5, 4},
      {6, 4},  // out of range, as from a damaged archive: the system's
      {-1, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchLanguage(c.pick, japanese), c.index) << c.pick;
}

TEST(QdLanguage, TheFourVariablesAreReadThroughGetenv) {
  const std::map<std::string, const char*> vars = {{"LANGUAGE", "ko"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "C"}};
  const LanguageEnvironment env = ReadLanguageEnvironment([&vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second;
  });
  EXPECT_EQ(env.language, "ko");
  EXPECT_EQ(env.lcAll, "");
  EXPECT_EQ(env.lcMessages, "ja_JP");
  EXPECT_EQ(env.lang, "C");
}

}  // namespace
}  // namespace viewer
