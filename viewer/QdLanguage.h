#pragma once
// The interface language of a run: the user's pick from the settings window when there
// is one, else the system's preference at launch (LANGUAGE, LC_ALL, LC_MESSAGES, LANG as
// gettext reads them). Chosen once, before any window exists, so that menus, settings,
// key help, notifications and alerts all speak the same language for the whole run.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// The stored pick: 0 follows the system, 1 + i is language index i (0 English, 1
// Simplified Chinese, 2 Traditional Chinese, 3 Korean, 4 Japanese).
inline constexpr int kLanguagePickSystem = 0;
inline constexpr int kLanguageCount = 5;

// Each language's name in its own script, in index order: the settings window lists them
// so that a user who cannot read the language in force still finds their own.
inline constexpr std::array<const char*, kLanguageCount> kLanguageNames = {"English", "简体中文", "繁體中文", "한국어",
                                                                           "日本語"};

// The variables the choice reads (empty: unset).
struct LanguageEnvironment {
  std::string language;    // LANGUAGE: a colon-separated list of preferences
  std::string lcAll;       // LC_ALL
  std::string lcMessages;  // LC_MESSAGES
  std::string lang;        // LANG
};

// The four variables through getenv (or a fake of it).
LanguageEnvironment ReadLanguageEnvironment(const std::function<const char*(const char*)>& getenv);

// The language index of a tag we have texts for ("en", "zh-Hant", "ja_JP.UTF-8", ...);
// nullopt for any other language.
std::optional<int> KnownLanguageIndex(std::string_view tag);

// The system's preference, as gettext reads it: the locale of messages is the first set
// of LC_ALL, LC_MESSAGES and LANG; unless that locale is "C" or "POSIX", the first entry
// of LANGUAGE we have texts for wins (entries of other languages are passed over, and a
// list of only those gives the default language); otherwise the locale's language.
int SystemLanguageIndex(const LanguageEnvironment& env);

// A stored pick that names a language: its index; the system's pick and anything out of
// range: nullopt.
std::optional<int> LanguageOfPick(int pick);

// The language of a run: the pick's language when it names one, else the system's.
int LaunchLanguage(int pick, const LanguageEnvironment& env);

}  // namespace viewer
