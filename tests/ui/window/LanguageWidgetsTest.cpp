// Every name, tooltip and label of the player window, its overlays, its menus and the
// settings window is in the language of the run: built with each of the four translated
// tables, no widget carries an English word (the fixed labels of the keys and rates
// aside).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ConfigFakes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/QdMenus.h"
#include "ui/QdOverlays.h"
#include "ui/QdVideoWindow.h"
#include "ui/config/QdConfigWindow.h"
#include "viewer/QdLanguage.h"

namespace {

// The settings window's store, with the shipped table in one language.
class TableStore : public viewer::test::FakeStore {
 public:
  explicit TableStore(std::string suffix) : m_suffix(std::move(suffix)) {}
  std::optional<std::string> getLanguageString(const std::string& key) override {
    auto it = uitest::ShippedTable().find(key + m_suffix);
    if (it == uitest::ShippedTable().end()) return std::nullopt;
    return it->second;
  }

 private:
  std::string m_suffix;
};

// A text with an English word in it: three or more Latin letters in a row, apart from the
// product's name, the picture formats' and the rates' units, and the languages' own names
// in the language list.
bool HasEnglishWord(const QString& text) {
  static const QRegularExpression word("[A-Za-z]{3,}");
  static const std::set<QString> fixed = {"Zarnex", "CIF",  "kbps", "kbs", "English", "MENU",
                                          "EXIT",   "INFO", "EPG",  "FAV", "ENTER",   "MUTE"};
  for (auto it = word.globalMatch(text); it.hasNext();) {
    if (!fixed.count(it.next().captured())) return true;
  }
  return false;
}

class LanguageWidgetsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    uitest::App();
    uitest::UseLanguage(GetParam());
  }
  void TearDown() override { uitest::UseLanguage(""); }

  // Every text a user or a screen reader meets on w and its children.
  std::vector<std::string> EnglishTexts(QWidget* w) {
    std::vector<std::string> found;
    auto check = [&found](const QObject* o, const char* what, const QString& text) {
      if (HasEnglishWord(text)) {
        found.push_back(std::string(o->metaObject()->className()) + " " + what + ": " + text.toStdString());
      }
    };
    QList<QWidget*> all = w->findChildren<QWidget*>();
    all.prepend(w);
    for (QWidget* c : all) {
      // The tab bar's scroll keys are the toolkit's own, named by its own catalogue.
      if (qobject_cast<QTabBar*>(c->parentWidget())) continue;
      check(c, "name", c->accessibleName());
      check(c, "description", c->accessibleDescription());
      check(c, "tooltip", c->toolTip());
      if (c->isWindow()) check(c, "title", c->windowTitle());
      if (auto* l = qobject_cast<QLabel*>(c)) check(c, "text", l->text());
      if (auto* b = qobject_cast<QAbstractButton*>(c)) check(c, "text", b->text());
      if (auto* box = qobject_cast<QComboBox*>(c)) {
        for (int i = 0; i < box->count(); ++i) check(c, "item", box->itemText(i));
      }
      if (auto* m = qobject_cast<QMenu*>(c)) {
        check(c, "menu", m->title());
        for (QAction* a : m->actions()) check(c, "item", a->text());
      }
    }
    return found;
  }
};

TEST(LanguageWidgets, EnglishWordsAreFound) {
  const struct {
    const char* text;
    bool english;
  } cases[] = {{"Channel up", true}, {"频道加", false},    {"Zarnex プレーヤー", false}, {"AV 遥控器", false},
               {"CH", false},        {"2048 kbps", false}, {"リモコンの port", true},    {"H-D1:1024kbs", false}};
  for (const auto& c : cases) EXPECT_EQ(HasEnglishWord(QString::fromUtf8(c.text)), c.english) << c.text;
}

TEST_P(LanguageWidgetsTest, ThePlayerWindowItsOverlaysAndMenusSpeakTheLanguage) {
  ui::QdVideoWindow window;
  ui::QdOverlays overlays(window.content());
  const std::string suffix = GetParam();
  ui::buildMenus(&window,
                 [&suffix](const char* key) {
                   auto it = uitest::ShippedTable().find(key + suffix);
                   return it == uitest::ShippedTable().end() ? QString(key) : QString::fromStdString(it->second);
                 },
                 {});
  window.show();
  for (const std::string& text : EnglishTexts(&window)) ADD_FAILURE() << text;
}

TEST_P(LanguageWidgetsTest, TheSettingsWindowSpeaksTheLanguageAndListsEveryLanguage) {
  viewer::test::FakeRecordSession session;
  TableStore store(GetParam());
  ui::QdConfigWindow window(session, store);
  window.show();
  for (const std::string& text : EnglishTexts(&window)) ADD_FAILURE() << text;

  ASSERT_EQ(window.mLanguageBox->count(), 1 + viewer::kLanguageCount);
  EXPECT_EQ(window.mLanguageBox->itemText(0).toStdString(), store.getLanguageString("strLanguageSystem"));
  for (int i = 0; i < viewer::kLanguageCount; ++i) {
    EXPECT_EQ(window.mLanguageBox->itemText(1 + i).toStdString(), viewer::kLanguageNames[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Translated, LanguageWidgetsTest, ::testing::Values("Sim", "Tra", "Kor", "Jpn"));

}  // namespace
