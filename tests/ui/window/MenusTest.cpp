// The menus as a Linux desktop has them: nothing of another platform's application menu,
// a view menu, the key help and the about box with the version under help; a mnemonic of
// its own for every menu and item in each of the five languages; Alt+letter and F10 open
// the menus, the settings item has the desktop's Preferences key.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <map>
#include <memory>
#include <set>

#include "tests/ui/UiTestSupport.h"
#include "ui/QdMenus.h"

namespace {

const char* const kSuffixes[] = {"", "Sim", "Tra", "Kor", "Jpn"};

const QJsonObject& Table() {
  static const QJsonObject table = [] {
    QFile f(QString(ZARNEX_SOURCE_DIR) + "/resources/language.json");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
  }();
  return table;
}

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::App(); }

  // A window with the menus in the language of the suffix, every action counted.
  void Build(const QString& suffix) {
    window = std::make_unique<QMainWindow>();
    window->resize(400, 300);
    ui::QdMenuActions actions;
    actions.config = [this] { ++called["config"]; };
    actions.fullScreen = [this] { ++called["fullScreen"]; };
    actions.mute = [this] { ++called["mute"]; };
    actions.muted = [this] { return muted; };
    actions.record = [this] { ++called["record"]; };
    actions.snapshot = [this] { ++called["snapshot"]; };
    actions.channels = [this] { ++called["channels"]; };
    actions.keys = [this] { ++called["keys"]; };
    ui::buildMenus(
        window.get(), [suffix](const char* key) { return Table().value(QString(key) + suffix).toString(); }, actions);
  }
  QList<QMenu*> Menus() const {
    QList<QMenu*> menus;
    for (QAction* a : window->menuBar()->actions()) {
      if (a->menu() != nullptr) menus << a->menu();
    }
    return menus;
  }
  QAction* Item(const char* key) const { return window->findChild<QAction*>(key); }
  QMenu* MenuOf(const char* key) const {
    for (QMenu* m : Menus()) {
      if (m->actions().contains(Item(key))) return m;
    }
    return nullptr;
  }
  QMenu* Open() const {
    for (QMenu* m : Menus()) {
      if (m->isVisible()) return m;
    }
    return nullptr;
  }

  std::unique_ptr<QMainWindow> window;
  std::map<std::string, int> called;
  bool muted = false;
};

TEST_F(MenusTest, NothingOfAnotherPlatformAndAViewMenuKeysAndAbout) {
  Build("");
  // Services, Hide, Hide Others, Show All, Zoom, Bring All to Front: gone, and so is the
  // Ctrl+H that hid the window.
  for (const char* key : {"strMenu0", "strMenu1", "strMenu2", "strMenu3", "strMenu8", "strMenu9"}) {
    EXPECT_EQ(Item(key), nullptr) << key;
    EXPECT_EQ(window->findChild<QMenu*>(key), nullptr) << key;
  }
  for (QAction* a : window->findChildren<QAction*>()) {
    EXPECT_FALSE(a->shortcuts().contains(QKeySequence("Ctrl+H"))) << a->objectName().toStdString();
  }
  struct Where {
    const char* item;
    const char* menu;
  } where[] = {{"strConfig2", "menu0"},     {"strMenu4", "menu0"},        {"strMenuFullScreen", "menuView"},
               {"strMenuMute", "menuView"}, {"strMenuOnTop", "menuView"}, {"strMenu7", "menu1"},
               {"strMenuRecord", "menu1"},  {"strMenuKeys", "menu2"},     {"strAboutTitle", "menu2"}};
  for (const Where& w : where) {
    SCOPED_TRACE(w.item);
    ASSERT_NE(Item(w.item), nullptr);
    ASSERT_NE(MenuOf(w.item), nullptr);
    EXPECT_EQ(MenuOf(w.item)->objectName(), w.menu);
  }
  EXPECT_EQ(Menus().size(), 4);
  EXPECT_EQ(Menus()[1]->objectName(), "menuView");
  // The keys of the window's key table are named beside their items.
  EXPECT_TRUE(Item("strMenuFullScreen")->text().endsWith("\tF11"));
  EXPECT_TRUE(Item("strMenuMute")->text().endsWith("\tM"));
  EXPECT_TRUE(Item("strMenuKeys")->text().endsWith("\tF1"));
  // Settings: the desktop's Preferences key, or Ctrl+, where it names none.
  QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
  if (preferences.isEmpty()) preferences = {QKeySequence("Ctrl+,")};
  EXPECT_EQ(Item("strConfig2")->shortcuts(), preferences);
  EXPECT_EQ(Item("strMenu4")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
}

TEST_F(MenusTest, EveryMenuAndItemHasAMnemonicOfItsOwnInEveryLanguage) {
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(std::string("language ") + suffix);
    Build(suffix);
    std::set<QString> titles;
    for (QMenu* m : Menus()) {
      const QString title = QKeySequence::mnemonic(m->title()).toString();
      EXPECT_FALSE(title.isEmpty()) << m->title().toStdString();
      EXPECT_TRUE(titles.insert(title).second) << m->title().toStdString();
      std::set<QString> items;
      for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        const QString mnemonic = QKeySequence::mnemonic(a->text()).toString();
        EXPECT_FALSE(mnemonic.isEmpty()) << a->text().toStdString();
        EXPECT_TRUE(items.insert(mnemonic).second) << a->text().toStdString();
        // In English the letter is one of the text's own.
        if (std::string(suffix).empty()) {
          EXPECT_FALSE(a->text().contains("(&")) << a->text().toStdString();
        }
      }
    }
  }
}

TEST_F(MenusTest, MnemonicsMarkALetterOfTheTextOrFollowIt) {
  struct Case {
    const char* text;
    char letter;
    const char* marked;
  } cases[] = {
      {"Settings…", 'S', "&Settings…"}, {"Always on Top", 'T', "Always on &Top"}, {"Minimize", 'N', "Mi&nimize"},
      {"设置…", 'S', "设置(&S)…"},      {"Zarnex 정보", 'A', "Zarnex 정보(&A)"},  {"R&D", 'D', "R&&&D"},
      {"Quit", 'x', "Quit(&X)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::withMnemonic(QString::fromUtf8(c.text), QChar(c.letter)), QString::fromUtf8(c.marked)) << c.text;
  }
}

TEST_F(MenusTest, AltLetterAndF10OpenTheMenusAndTheItemsDoWhatTheySay) {
  Build("");
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Open() != nullptr; }, 2000));
  EXPECT_EQ(Open()->objectName(), "menuView");
  // Its items by their letters: mute (unchecked before, checked once muted).
  EXPECT_FALSE(Item("strMenuMute")->isChecked());
  QTest::keyClick(Open(), Qt::Key_M);
  EXPECT_EQ(called["mute"], 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Open() == nullptr; }, 2000));
  muted = true;
  QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Open() != nullptr; }, 2000));
  EXPECT_TRUE(Item("strMenuMute")->isChecked());
  QTest::keyClick(Open(), Qt::Key_F);
  EXPECT_EQ(called["fullScreen"], 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Open() == nullptr; }, 2000));

  QTest::keyClick(window.get(), Qt::Key_F10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Open() != nullptr; }, 2000));
  EXPECT_EQ(Open()->objectName(), "menu0");
  QTest::keyClick(Open(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Open() == nullptr; }, 2000));

  // The settings item by its key.
  QTest::keySequence(window.get(), Item("strConfig2")->shortcuts().first());
  EXPECT_EQ(called["config"], 1);
  // Always on top is the window's flag.
  Item("strMenuOnTop")->trigger();
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  Item("strMenuOnTop")->trigger();
  EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  Item("strMenuKeys")->trigger();
  EXPECT_EQ(called["keys"], 1);
}

TEST_F(MenusTest, AboutNamesTheVersion) {
  Build("Jpn");
  EXPECT_FALSE(ui::versionText().isEmpty());
  EXPECT_NE(ui::versionText(), "0");
  Item("strAboutTitle")->trigger();
  auto* box = window->findChild<QMessageBox*>("aboutBox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("Zarnex " + ui::versionText()));
  EXPECT_TRUE(box->text().contains(Table().value("strAboutTextJpn").toString()));
  EXPECT_EQ(box->windowTitle(), Table().value("strAboutTitleJpn").toString());
  box->done(0);
}

}  // namespace
