/*
 * These functions reduce the stored pick and the environment to one language index. LaunchLanguage
 * takes the pick if LanguageOfPick accepts it, else the answer of SystemLanguageIndex, which finds
 * the locale, walks the LANGUAGE list through KnownLanguageIndex and falls back to the locale
 * itself. No state is kept: the result depends on the arguments alone.
 */
#include "viewer/QdLanguage.h"

#include <algorithm>
#include <cctype>

#include "viewer/ViewerRules.h"

namespace viewer {

LanguageEnvironment ReadLanguageEnvironment(const std::function<const char*(const char*)>& getenv) {
  auto read = [&getenv](const char* name) {
    const char* v = getenv(name);
    return v != nullptr ? std::string(v) : std::string();
  };
  return {read("LANGUAGE"), read("LC_ALL"), read("LC_MESSAGES"), read("LANG")};
}

std::optional<int> KnownLanguageIndex(std::string_view tag) {
  // Without a separator the search gives npos and substr keeps the whole tag: "ja_JP.UTF-8"
  // becomes "ja", "en" stays "en".
  std::string language(tag.substr(0, tag.find_first_of("-_.@")));
  std::transform(language.begin(), language.end(), language.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (language == "en") return 0;
  // The whole tag goes on, since "zh" alone does not tell Simplified from Traditional.
  if (language == "zh" || language == "ja" || language == "ko") return LanguageIndexFor(tag);
  return std::nullopt;
}

int SystemLanguageIndex(const LanguageEnvironment& env) {
  std::string_view locale;
  for (const std::string* v : {&env.lcAll, &env.lcMessages, &env.lang}) {
    if (!v->empty()) {
      locale = *v;
      break;
    }
  }
  // Nothing set is the "C" locale too.
  const bool plainC = locale.empty() || locale == "C" || locale == "POSIX";
  if (!plainC && !env.language.empty()) {
    std::string_view list = env.language;
    bool anyEntry = false;
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      // Moved on before the entry is tested, so an empty one ("ja::en") cannot stall the loop.
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
      if (entry.empty()) continue;
      anyEntry = true;
      if (std::optional<int> index = KnownLanguageIndex(entry)) return *index;
    }
    if (anyEntry) return 0;
  }
  return LanguageIndexFor(locale);
}

std::optional<int> LanguageOfPick(int pick) {
  // Picks 1 to 5 pass and become indexes 0 to 4.
  if (pick <= kLanguagePickSystem || pick > kLanguageCount) return std::nullopt;
  return pick - 1;
}

int LaunchLanguage(int pick, const LanguageEnvironment& env) {
  return LanguageOfPick(pick).value_or(SystemLanguageIndex(env));
}

}  // namespace viewer
