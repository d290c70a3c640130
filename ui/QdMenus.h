#pragma once
// The three menus of the player window: the application menu (about, settings, services,
// hide, hide others, show all, quit), the window menu and the help menu, titled by
// their string keys and in the item order the keys are counted in.
#include <QMainWindow>
#include <QString>
#include <functional>

namespace ui {

struct QdMenuActions {
  std::function<void()> about;
  std::function<void()> config;  // the settings item
  std::function<void()> help;
  // The window menu's recording, snapshot, channel list and key help items (not shown
  // when empty).
  std::function<void()> record;
  std::function<void()> snapshot;
  std::function<void()> channels;
  std::function<void()> keys;
};

// Looks up the text of a string key; empty when the table has none.
using QdTextLookup = std::function<QString(const char* key)>;

// Fills the window's menu bar. Quit closes the window (which logs out first); a key
// without text shows the key itself.
void buildMenus(QMainWindow* window, const QdTextLookup& text, const QdMenuActions& actions);

}  // namespace ui
