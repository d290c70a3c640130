#pragma once
// The menus of the player window as a Linux desktop has them: the application menu
// (settings with the desktop's Preferences key, quit), the view menu (full screen, mute,
// always on top), the window menu (minimise, and recording, snapshot and channel list
// while a controller is there) and the help menu (the key help and the about box with
// the version). Every menu and item has a mnemonic (Alt+letter; in the languages without
// Latin letters as "(&L)" after the text), and F10 opens the first menu.
#include <QMainWindow>
#include <QString>
#include <functional>

class QAction;

namespace ui {

struct QdMenuActions {
  std::function<void()> config;  // the settings item
  // The view menu's full screen and mute items, and what they show as checked.
  std::function<void()> fullScreen;
  std::function<void()> mute;
  std::function<bool()> muted;
  // The window menu's recording, snapshot and channel list items and the help menu's key
  // help (not shown when empty).
  std::function<void()> record;
  std::function<void()> snapshot;
  std::function<void()> channels;
  std::function<void()> keys;
};

// Looks up the text of a string key; empty when the table has none.
using QdTextLookup = std::function<QString(const char* key)>;

// The program's version as the about box shows it.
QString versionText();

// text with the mnemonic letter marked: before the letter's first occurrence when the
// text has it (either case), else as "(&L)" after the text (before a closing "…"). A "&"
// of the text itself stays a plain "&".
QString withMnemonic(const QString& text, QChar letter);

// Fills the window's menu bar. Quit closes the window (which logs out first); a key
// without text shows the key itself. Menus and items are named by their string keys
// (objectName), the menus themselves "menu0" (application), "menuView", "menu1"
// (window) and "menu2" (help).
void buildMenus(QMainWindow* window, const QdTextLookup& text, const QdMenuActions& actions);

}  // namespace ui
