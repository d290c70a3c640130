/*
 * Builds the menu bar of the player window from looked-up texts and a set of callbacks. Each item
 * goes through one helper that marks its mnemonic, names it by its text key and connects its
 * callback, or disables it when there is none. Check marks are not tracked here: they are read
 * from the real state just before the view menu opens. The build may be repeated on the same
 * window, since the old bar entries and F10 action are removed first.
 */
#include "ui/QdMenus.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#ifndef ZARNEX_VERSION
// Used when the build defines no version.
#define ZARNEX_VERSION "0"
#endif

namespace ui {
namespace {

// The menus' object names (tests and accessibility tools find them by these).
constexpr const char* kAppMenu = "menu0";
constexpr const char* kViewMenu = "menuView";
constexpr const char* kWindowMenu = "menu1";
constexpr const char* kHelpMenu = "menu2";
// Keys shown beside items the window's key table handles itself (a key's name reads the
// same in every language).
constexpr const char* kFullScreenKey = "F11";
constexpr const char* kMuteKey = "M";
constexpr const char* kKeysKey = "F1";

// An empty lookup function and a missing text both fall back to the key itself, so no item is left
// blank.
QString textOf(const QdTextLookup& text, const char* key) {
  QString t = text ? text(key) : QString();
  return t.isEmpty() ? QString::fromLatin1(key) : t;
}

// Text written in an East Asian script takes its mnemonic as "(&L)" after it.
bool eastAsian(const QString& text) {
  for (QChar c : text) {
    // One character from 0x2E80 up, where the CJK blocks begin, decides for the whole text.
    // Accented Latin letters and the "…" sign (0x2026) lie below it.
    if (c.unicode() >= 0x2E80) return true;
  }
  return false;
}

// The returned action lets the caller add a shortcut or a check mark. An empty callback gives a
// visible but disabled item.
QAction* addItem(QMenu* menu, const QdTextLookup& text, const char* key, QChar mnemonic, std::function<void()> action,
                 const QString& keyText = {}) {
  QString title = withMnemonic(textOf(text, key), mnemonic);
  // The key named after a tab is shown, not bound: the window's key table has it.
  if (!keyText.isEmpty()) title += "\t" + keyText;
  QAction* a = menu->addAction(title);
  a->setObjectName(key);
  if (action) {
    QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] { action(); });
  } else {
    a->setEnabled(false);
  }
  return a;
}

QMenu* addMenu(QMenuBar* bar, const QdTextLookup& text, const char* key, QChar mnemonic, const char* name) {
  QMenu* menu = bar->addMenu(withMnemonic(textOf(text, key), mnemonic));
  menu->setObjectName(name);
  return menu;
}

void showAbout(QWidget* parent, const QdTextLookup& text) {
  auto* box = new QMessageBox(QMessageBox::Information, textOf(text, "strAboutTitle"),
                              QString("Zarnex %1\n\n%2").arg(versionText(), textOf(text, "strAboutText")),
                              QMessageBox::Ok, parent);
  box->setObjectName("aboutBox");
  box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the box must live on the heap; WA_DeleteOnClose frees it when it is
  // dismissed.
  box->open();
}

}  // namespace

QString versionText() { return QString::fromLatin1(ZARNEX_VERSION); }

// Escaping comes first, so that the "&" added as the mark is not doubled itself. "Always on top"
// with T becomes "Always on &top", and "設定…" with S becomes "設定(&S)…". A Latin text that lacks the
// letter takes the second form too.
QString withMnemonic(const QString& text, QChar letter) {
  QString escaped = text;
  escaped.replace("&", "&&");
  if (!eastAsian(text)) {
    const qsizetype at = escaped.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at >= 0) return escaped.left(at) + "&" + escaped.mid(at);
  }
  const QString mark = QString("(&%1)").arg(letter.toUpper());
  for (const QString& ellipsis : {QString::fromUtf8("…"), QString("...")}) {
    if (escaped.endsWith(ellipsis)) return escaped.left(escaped.size() - ellipsis.size()) + mark + ellipsis;
  }
  return escaped + mark;
}

void buildMenus(QMainWindow* window, const QdTextLookup& text, const QdMenuActions& actions) {
  QMenuBar* bar = window->menuBar();
  // Empties the bar, so that a second call does not add the same menus again.
  bar->clear();
  bar->setAccessibleName(textOf(text, "strAccMenuBar"));

  QMenu* app = addMenu(bar, text, "strAppName", 'Z', kAppMenu);
  QAction* settings = addItem(app, text, "strConfig2", 'S', actions.config);
  // The desktop's Preferences key; where the platform names none, the usual Ctrl+,.
  QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
  if (preferences.isEmpty()) preferences.append(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // Binds every key sequence in the list, not just the first.
  settings->setShortcuts(preferences);
  app->addSeparator();
  addItem(app, text, "strMenu4", 'Q', [window] { window->close(); })->setShortcut(QKeySequence::Quit);

  QMenu* view = addMenu(bar, text, "strMenuView", 'V', kViewMenu);
  addItem(view, text, "strMenuFullScreen", 'F', actions.fullScreen, kFullScreenKey);
  QAction* mute = addItem(view, text, "strMenuMute", 'M', actions.mute, kMuteKey);
  mute->setCheckable(true);
  QAction* onTop = addItem(view, text, "strMenuOnTop", 'T', [window] {
    // Toggles from the window's actual flag, not from the item's check mark, which Qt has already
    // flipped by the time this runs.
    const bool on = !(window->windowFlags() & Qt::WindowStaysOnTopHint);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    window->show();  // a change of flags hides the window
  });
  onTop->setCheckable(true);
  // Sets both marks again at each opening, because mute and the window flag can change without
  // these items. An empty muted callback shows as unchecked.
  QObject::connect(view, &QMenu::aboutToShow, view, [window, mute, onTop, muted = actions.muted] {
    mute->setChecked(muted && muted());
    onTop->setChecked(window->windowFlags() & Qt::WindowStaysOnTopHint);
  });

  QMenu* win = addMenu(bar, text, "strMenu11", 'W', kWindowMenu);
  addItem(win, text, "strMenu7", 'N', [window] { window->showMinimized(); })->setShortcut(QKeySequence("Ctrl+M"));
  // The record callback alone decides whether the three items appear; an empty snapshot or
  // channels callback then gives a disabled item.
  if (actions.record) {
    win->addSeparator();
    addItem(win, text, "strMenuRecord", 'R', actions.record)->setShortcut(QKeySequence("Ctrl+R"));
    addItem(win, text, "strMenuSnapshot", 'P', actions.snapshot)->setShortcut(QKeySequence("Ctrl+P"));
    addItem(win, text, "strMenuChannels", 'C', actions.channels)->setShortcut(QKeySequence("Ctrl+L"));
  }

  QMenu* help = addMenu(bar, text, "strMenu12", 'H', kHelpMenu);
  if (actions.keys) addItem(help, text, "strMenuKeys", 'K', actions.keys, kKeysKey);
  addItem(help, text, "strAboutTitle", 'A', [window, text] { showAbout(window, text); });

  // F10 opens the first menu, as on the other programs of the desktop.
  for (QAction* a : window->actions()) {
    // Removes the F10 action of an earlier call: two actions with the same shortcut in one window
    // are ambiguous to Qt, and neither would be triggered. actions() returns a list of its own, so
    // deleting during the loop does not disturb it.
    if (a->objectName() == "menuKey") delete a;
  }
  auto* f10 = new QAction(bar);
  f10->setObjectName("menuKey");
  f10->setShortcut(Qt::Key_F10);
  f10->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(f10, &QAction::triggered, bar, [bar] {
    // The menus are read when the key is pressed, so the first one is the one on the bar at that
    // moment.
    const QList<QAction*> menus = bar->actions();
    if (!menus.isEmpty()) bar->setActiveAction(menus.first());
  });
  window->addAction(f10);
}

}  // namespace ui
