#pragma once
// Widget tests: one QApplication on the offscreen platform, and a recorder of the codes
// the widgets post through the notification centre.
#include <QApplication>
#include <QCoreApplication>
#include <string>
#include <utility>
#include <vector>

#include "Platform/NotificationCenter.h"

namespace uitest {

inline QApplication& App() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zarnex-ui-test";
    static char* argv[] = {name, nullptr};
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
