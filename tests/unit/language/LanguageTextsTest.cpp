// The shipped string table: every key the interface looks up has a text in each of the
// five languages, and a translation keeps the printf placeholders of the English text in
// their order (a text is handed to formatting calls beside its arguments).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "settings/LanguageTable.h"

namespace {

// The keys of the menus, the main window and its alerts and sheets, the recording warning,
// the configuration window and the schedule editor.
const std::vector<std::string> kInterfaceKeys = {
    // menus
    "strAboutTitle", "strConfig2", "strMenu0", "strMenu1", "strMenu2", "strMenu3", "strMenu4", "strMenu7", "strMenu8",
    "strMenu9", "strMenu10", "strMenu11", "strMenu12",
    // the view and help menus, the about box and the key help's lines of the view keys
    "strMenuView", "strMenuFullScreen", "strMenuMute", "strMenuOnTop", "strAboutText", "strKeyHelp15", "strKeyHelp16",
    "strKeyHelp17",
    // main window: status, alerts and the two question sheets
    "strAccOrPawError", "strBoxLogining", "strCmsNoP2PServer", "strCmsOffUse", "strCmsSnNoRegister", "strDeviceOffline",
    "strDirectLinkError", "strExit", "strIDIvalied", "strInitBuffer", "strInitWaiting", "strLinkInterrupted",
    "strLinkSvrFailed", "strLoginFailed", "strLoginWaiting", "strVeskMsg0", "strVeskMsg1", "strVeskMsg2", "strVeskMsg3",
    "strVeskMsg4", "strVeskMsg5", "strVeskMsg6", "strNet", "strNoFoundBox", "strNoFreTable", "strNoSignal",
    "strOperationFail", "strPreRecord", "strRecTaskNoExists", "strRecordTask", "strRtspFailed", "strSelSourceCancelR",
    "strStopRecording", "strSwitchSource", "strSettingsNotSaved", "strLoginTimeout", "strBoxBusyRecording",
    // shared by several windows
    "strButtonOk", "strButtonCancel", "strRecAddTasksError",
    // recording warning panel
    "strAppName", "strBoxRecWarn", "strDonotCancel",
    // configuration window
    "strConfig0", "strConfig1", "strConfigSch", "strDirectText2", "strDirectText3", "strDirectText4", "strRecAddBTN",
    "strRecRemoveBTN", "strRecNoUsb", "strRecTitle0", "strRecTitle1", "strRecTitle2", "strRecTitle3", "strRecTitle4",
    "strRecTitle5", "strReconnectSelf", "strFastZap", "strFastZapAuto", "strFastZapOn", "strFastZapOff",
    // schedule editor
    "strDate0", "strDate1", "strDate2", "strDate3", "strDate4", "strDate5", "strDate6", "strRecChannel", "strRecDaily",
    "strRecDate", "strRecDateError", "strRecDisk", "strRecDuration", "strRecDurationError", "strRecMinutes",
    "strRecMode", "strRecOnce", "strRecRepeat", "strRecSource", "strRecSpaceError", "strRecStartTime",
    "strRecTimeError", "strRecWeekError", "strRecWeekly"};

// Language suffixes in index order: default (English), Simplified Chinese, Traditional
// Chinese, Korean, Japanese.
const std::vector<std::string> kSuffixes = {"", "Sim", "Tra", "Kor", "Jpn"};

// Texts that may read the same in every language.
const std::set<std::string> kSameEverywhere = {"strAppName", "strButtonOk"};

// The printf conversions of a text, in order ("%%" included); a '%' that starts no
// conversion is kept as "%?" so that a stray one never passes unseen.
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex conversion(R"(^%(%|[-+ #0]*\d*(\.\d+)?(hh|h|ll|l|q|z|j|t|L)?[diouxXeEfFgGaAcsp@]))");
  std::vector<std::string> found;
  for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i)) {
    std::smatch match;
    std::string rest = text.substr(i);
    if (std::regex_search(rest, match, conversion)) {
      found.push_back(match.str());
      i += match.length();
    } else {
      found.push_back("%?");
      ++i;
    }
  }
  return found;
}

// Keys quoted in the interface's sources ("strXyz"), skipping a stem that the code extends
// with a number (such as "strDate" for "strDate0" to "strDate6").
std::set<std::string> KeysQuotedInSources() {
  static const std::regex quoted(R"re("(str[A-Z][A-Za-z0-9]*)")re");
  std::set<std::string> keys;
  for (const char* folder : {"viewer", "ui", "app"}) {
    std::filesystem::path root = std::filesystem::path(ZARNEX_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      auto text = Platform::ReadFileText(entry.path());
      if (!text) continue;
      for (std::sregex_iterator it(text->begin(), text->end(), quoted), end; it != end; ++it) {
        keys.insert((*it)[1].str());
      }
    }
  }
  std::erase_if(keys, [](const std::string& key) {
    return std::any_of(kInterfaceKeys.begin(), kInterfaceKeys.end(), [&](const std::string& known) {
      return known.size() > key.size() && known.starts_with(key) &&
             std::isdigit(static_cast<unsigned char>(known[key.size()]));
    });
  });
  return keys;
}

TEST(LanguageTexts, PlaceholdersAreFoundInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Buffering…", {}},           {"%d%% %@", {"%d", "%%", "%@"}},
      {"C%02d-%s", {"%02d", "%s"}}, {"%ld of %.1f", {"%ld", "%.1f"}},
      {"50% done", {"% d"}},        {"100%.", {"%?"}},
      {"ends in %", {"%?"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Placeholders(text), expected) << text;
  }
}

TEST(LanguageTexts, EveryInterfaceKeyHasATranslatedTextInEachLanguage) {
  auto file = Platform::ReadFileText(ZARNEX_SOURCE_DIR "/resources/language.json");
  ASSERT_TRUE(file);
  LanguageTableResult result = ParseLanguageTable(*file);
  ASSERT_TRUE(result) << result.error;
  const LanguageTable& table = result.table;

  std::set<std::string> keys(kInterfaceKeys.begin(), kInterfaceKeys.end());
  keys.merge(KeysQuotedInSources());
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    auto english = table.find(key);
    if (english == table.end()) {
      ADD_FAILURE() << "no default text";
      continue;
    }
    for (const std::string& suffix : kSuffixes) {
      auto it = table.find(key + suffix);
      if (it == table.end()) {
        ADD_FAILURE() << "no text for the suffix \"" << suffix << "\"";
        continue;
      }
      const std::string& text = it->second;
      EXPECT_FALSE(text.empty()) << suffix;
      EXPECT_EQ(text.find('\n'), std::string::npos) << suffix << ": one line only";
      EXPECT_EQ(Placeholders(text), Placeholders(english->second)) << suffix << ": " << text;
      if (!suffix.empty() && !kSameEverywhere.count(key)) {
        EXPECT_NE(text, english->second) << suffix << ": left in English";
      }
    }
  }
}

}  // namespace
