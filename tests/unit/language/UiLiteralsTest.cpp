// The widgets' texts come from the string table: in the sources of ui/, a call that puts
// a text on a widget (a name, a tooltip, a title, a label, a menu item, a notification
// action) hands it a looked-up text or a string key, never an English literal; and every
// key of the panels names its accessible name by a string key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files.h"

namespace {

// The end of the bracketed text that starts after `open` at from (skipping string
// literals); text.size() when it does not close.
std::size_t ClosingBracket(const std::string& text, std::size_t from, char open) {
  const char close = open == '(' ? ')' : '}';
  int depth = 1;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == open || c == '(' || c == '{') {
      ++depth;
    } else if (c == close || c == ')' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  return text.size();
}

// The argument text with every lookup call (uiText(...), text(...), ...) taken out.
std::string WithoutLookups(const std::string& args) {
  static const std::regex lookup(R"(\b(uiText|text|mText|textOf)\s*\()");
  std::string out;
  std::size_t at = 0;
  for (std::sregex_iterator it(args.begin(), args.end(), lookup), end; it != end; ++it) {
    const std::size_t start = static_cast<std::size_t>(it->position());
    if (start < at) continue;
    out += args.substr(at, start - at);
    at = ClosingBracket(args, start + static_cast<std::size_t>(it->length()), '(') + 1;
  }
  if (at < args.size()) out += args.substr(at);
  return out;
}

// A literal a user would read as English: letters outside escapes, and not a string key
// or one of the protocol words and fixed names every language shows alike.
bool ReadsAsEnglish(const std::string& literal) {
  static const std::set<std::string> fixed = {"default", "Zarnex"};
  static const std::regex key("^str[A-Z][A-Za-z0-9]*$");
  if (fixed.count(literal) || std::regex_match(literal, key)) return false;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(literal[i]))) return true;
  }
  return false;
}

// Each "file:line: call \"literal\"" that puts an English literal on a widget.
std::vector<std::string> EnglishLiterals(const std::string& name, const std::string& text) {
  static const std::regex call(
      R"(\b(setToolTip|setAccessibleName|setAccessibleDescription|setWindowTitle|setText|setPlaceholderText|)"
      R"(setStatusTip|setWhatsThis|setTitle|addItem|addItems|addTab|addMenu|addAction|setHorizontalHeaderLabels|)"
      R"(showMessage|about|information|warning|critical|question|QStringList|QLabel|QPushButton|QCheckBox|)"
      R"(QRadioButton|QGroupBox|QAction)\s*([({]))");
  static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::string args = WithoutLookups(text.substr(from, ClosingBracket(text, from, (*it)[2].str()[0]) - from));
    for (std::sregex_iterator l(args.begin(), args.end(), literal); l != end; ++l) {
      if (!ReadsAsEnglish((*l)[1].str())) continue;
      const auto line = std::count(text.begin(), text.begin() + it->position(), '\n') + 1;
      found.push_back(name + ":" + std::to_string(line) + ": " + (*it)[1].str() + " \"" + (*l)[1].str() + "\"");
    }
  }
  // A panel key: {tag, rect, Glyph::X, "label", "name"}; its name is a string key.
  static const std::regex panelKey(R"re(Glyph::\w+,\s*(?:"[^"]*"|[\w\[\]]+),\s*"([^"]*)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), panelKey), end; it != end; ++it) {
    if (!ReadsAsEnglish((*it)[1].str())) continue;
    const auto line = std::count(text.begin(), text.begin() + it->position(), '\n') + 1;
    found.push_back(name + ":" + std::to_string(line) + ": panel key \"" + (*it)[1].str() + "\"");
  }
  return found;
}

TEST(UiLiterals, TheScanFindsEnglishLiteralsAndPassesLookupsAndKeys) {
  const struct {
    const char* source;
    std::size_t found;
  } cases[] = {
      {R"(b->setToolTip("Log in");)", 1},
      {R"(b->setAccessibleName(paused ? "Play" : "Pause");)", 2},
      {R"(w->setAccessibleName(text("strConfig0") + " port");)", 1},
      {"label->setText(\n    QString(\"Channel list\"));", 1},
      {R"(call << QStringList{"default", "Show"};)", 1},
      {R"({0x2001, {0, 0, 45, 60}, Glyph::FullScreen, "", "Full screen"},)", 1},
      {R"(keys[d] = {0x3001 + d, kDigitRects[d], Glyph::Text, kDigitTexts[d], "Channel digit"};)", 1},
      {R"(b->setToolTip(uiText("strKeyPause"));)", 0},
      {R"(w->setAccessibleName(text("strConfigSch") + " " + text("strRecNo"));)", 0},
      {R"(addItem(app, text, "strMenu1", {});)", 0},
      {R"(call << QStringList{"default", m_settings.showAction};)", 0},
      {R"(label->setText("\n\n" + body);)", 0},
      {R"({0x2001, {0, 0, 45, 60}, Glyph::FullScreen, "", "strKeyFullScreen"},)", 0},
      {R"(Platform::Log("Show the picture\n");)", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EnglishLiterals("x", c.source).size(), c.found) << c.source;
}

TEST(UiLiterals, NoWidgetTextInUiBypassesTheStringTable) {
  const std::filesystem::path root = std::filesystem::path(ZARNEX_SOURCE_DIR) / "ui";
  ASSERT_TRUE(std::filesystem::is_directory(root));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    auto text = Platform::ReadFileText(entry.path());
    ASSERT_TRUE(text) << entry.path();
    const std::string name = std::filesystem::relative(entry.path(), ZARNEX_SOURCE_DIR).string();
    for (const std::string& hit : EnglishLiterals(name, *text)) ADD_FAILURE() << hit;
  }
}

}  // namespace
