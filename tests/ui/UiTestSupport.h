#pragma once
// Widget tests: one QApplication on the offscreen platform (the widgets' texts from the
// shipped string table, in the default language), and a recorder of the codes the
// widgets post through the notification centre.
#include <QApplication>
#include <QCoreApplication>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Files.h"
#include "Platform/NotificationCenter.h"
#include "settings/LanguageTable.h"
#include "ui/QdTexts.h"

namespace uitest {

// The shipped string table.
inline const LanguageTable& ShippedTable() {
  static const LanguageTable table = [] {
    auto text = Platform::ReadFileText(ZARNEX_SOURCE_DIR "/resources/language.json");
    return text ? ParseLanguageTable(*text).table : LanguageTable{};
  }();
  return table;
}

// The widgets made from here on take their texts from the shipped table in the language
// of this suffix ("" the default, "Sim", "Tra", "Kor", "Jpn").
inline void UseLanguage(std::string suffix) {
  ui::setTextSource([suffix](const std::string& key) -> std::optional<std::string> {
    auto it = ShippedTable().find(key + suffix);
    if (it == ShippedTable().end()) return std::nullopt;
    return it->second;
  });
}

inline QApplication& App() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zarnex-ui-test";
    static char* argv[] = {name, nullptr};
    UseLanguage("");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Every "ButtonClicked" and "UserMessageHandle" value posted while it lives.
class Posted {
 public:
  Posted() {
    auto& nc = Platform::NotificationCenter::Instance();
    m_tokens.push_back(nc.AddObserver("ButtonClicked", [this](const std::string&, int v) { buttons.push_back(v); }));
    m_tokens.push_back(nc.AddObserver("UserMessageHandle", [this](const std::string&, int v) { user.push_back(v); }));
  }
  ~Posted() {
    for (auto t : m_tokens) Platform::NotificationCenter::Instance().RemoveObserver(t);
  }
  void clear() {
    buttons.clear();
    user.clear();
  }
  std::vector<int> buttons;
  std::vector<int> user;

 private:
  std::vector<Platform::NotificationCenter::Token> m_tokens;
};

}  // namespace uitest
