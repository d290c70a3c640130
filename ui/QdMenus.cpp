#include "ui/QdMenus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace ui {
namespace {

QString textOf(const QdTextLookup& text, const char* key) {
  QString t = text ? text(key) : QString();
  return t.isEmpty() ? QString::fromLatin1(key) : t;
}

QAction* addItem(QMenu* menu, const QdTextLookup& text, const char* key, std::function<void()> action) {
  QAction* a = menu->addAction(textOf(text, key));
  a->setObjectName(key);
  if (action) {
    QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] { action(); });
  } else {
    a->setEnabled(false);
  }
  return a;
}

}  // namespace

void buildMenus(QMainWindow* window, const QdTextLookup& text, const QdMenuActions& actions) {
  QMenuBar* bar = window->menuBar();
  bar->clear();
  bar->setAccessibleName(textOf(text, "strAccMenuBar"));

  // Menu 0, items 0 to 10 (separators at 1, 3, 5 and 9).
  QMenu* app = bar->addMenu(textOf(text, "strAppName"));
  app->setObjectName("menu0");
  addItem(app, text, "strAboutTitle", actions.about);
  app->addSeparator();
  addItem(app, text, "strConfig2", actions.config)->setShortcut(QKeySequence::Preferences);
  app->addSeparator();
  QMenu* services = app->addMenu(textOf(text, "strMenu0"));
  services->setObjectName("strMenu0");
  services->setEnabled(false);
  app->addSeparator();
  addItem(app, text, "strMenu1", [window] { window->showMinimized(); })->setShortcut(QKeySequence("Ctrl+H"));
  addItem(app, text, "strMenu2", {});
  addItem(app, text, "strMenu3", [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isMinimized()) w->showNormal();
    }
  });
  app->addSeparator();
  addItem(app, text, "strMenu4", [window] { window->close(); })->setShortcut(QKeySequence::Quit);

  // Menu 1: the window menu.
  QMenu* win = bar->addMenu(textOf(text, "strMenu11"));
  win->setObjectName("menu1");
  addItem(win, text, "strMenu7", [window] { window->showMinimized(); })->setShortcut(QKeySequence("Ctrl+M"));
  addItem(win, text, "strMenu8", [window] {
    if (window->isMaximized()) {
      window->showNormal();
    } else {
      window->showMaximized();
    }
  });
  win->addSeparator();
  addItem(win, text, "strMenu9", [window] {
    window->raise();
    window->activateWindow();
  });

  if (actions.record) {
    win->addSeparator();
    addItem(win, text, "strMenuRecord", actions.record)->setShortcut(QKeySequence("Ctrl+R"));
    addItem(win, text, "strMenuSnapshot", actions.snapshot)->setShortcut(QKeySequence("Ctrl+P"));
    addItem(win, text, "strMenuChannels", actions.channels)->setShortcut(QKeySequence("Ctrl+L"));
    addItem(win, text, "strMenuKeys", actions.keys);
  }

  // Menu 2: help.
  QMenu* help = bar->addMenu(textOf(text, "strMenu12"));
  help->setObjectName("menu2");
  addItem(help, text, "strMenu10", actions.help);
}

}  // namespace ui
