// The settings window from the keyboard and as the desktop places it: Esc is Cancel, it is
// transient for the player window; every column header shows its whole text in each of
// the five languages; and the schedule's start time takes a typed time wherever the
// field was entered.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <memory>

#include "tests/support/ConfigFakes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/QdTextFieldFormatter.h"
#include "ui/config/QdConfigWindow.h"

namespace {

using namespace viewer::test;

// The shipped texts of one language.
class TableStore : public FakeStore {
 public:
  explicit TableStore(QString suffix) : m_suffix(std::move(suffix)) {}
  std::optional<std::string> getLanguageString(const std::string& key) override {
    static const QJsonObject table = [] {
      QFile f(QString(ZARNEX_SOURCE_DIR) + "/resources/language.json");
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      return QJsonDocument::fromJson(f.readAll()).object();
    }();
    const QString text = table.value(QString::fromStdString(key) + m_suffix).toString();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
  }

 private:
  QString m_suffix;
};

class ConfigKeysTest : public ::testing::Test {
 protected:
  QApplication& app = uitest::App();
  FakeRecordSession session;
};

TEST_F(ConfigKeysTest, EscIsCancelAndTheWindowIsTransientForThePlayerWindow) {
  QWidget player;
  player.resize(300, 200);
  player.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&player));
  FakeStore store;
  ui::QdConfigWindow config(session, store, {}, &player);
  EXPECT_TRUE(config.isWindow());
  config.bringToFront();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&config));
  ASSERT_NE(config.windowHandle(), nullptr);
  EXPECT_EQ(config.windowHandle()->transientParent(), player.windowHandle());
  // A typed port is not stored by Esc; the window goes.
  config.mPortField->setFocus();
  QTest::keyClicks(config.mPortField, "9");
  QTest::keyClick(config.mPortField, Qt::Key_Escape);
  EXPECT_FALSE(config.isVisible());
  EXPECT_TRUE(store.saved.empty());
  EXPECT_EQ(store.port, 8000);
  // And again from the tab bar and from the schedule's table, with nothing typed.
  for (QWidget* from : {static_cast<QWidget*>(config.mTabView), static_cast<QWidget*>(config.tableView)}) {
    SCOPED_TRACE(from->metaObject()->className());
    config.bringToFront();
    config.mTabView->setCurrentIndex(from == config.tableView ? 1 : 0);
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Escape);
    EXPECT_FALSE(config.isVisible());
  }
}

TEST_F(ConfigKeysTest, EveryColumnHeaderShowsItsWholeTextInEveryLanguage) {
  for (const char* suffix : {"", "Sim", "Tra", "Kor", "Jpn"}) {
    SCOPED_TRACE(std::string("language ") + suffix);
    TableStore store(suffix);
    ui::QdConfigWindow config(session, store);
    config.mTabView->setCurrentIndex(1);
    config.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&config));
    QHeaderView* header = config.tableView->horizontalHeader();
    for (int i = 0; i < config.tableView->columnCount(); ++i) {
      const QString text = config.tableView->horizontalHeaderItem(i)->text();
      SCOPED_TRACE(text.toStdString());
      const int needed = header->fontMetrics().horizontalAdvance(text);
      EXPECT_GE(header->sectionSize(i), needed + 8);
      EXPECT_GE(header->sectionSize(i), 50);
    }
    if (std::string(suffix).empty()) {
      const QString dir = QString(ZARNEX_BINARY_DIR) + "/artefacts/ui";
      QDir().mkpath(dir);
      config.grab().save(dir + "/settings-schedule-columns.png");
    }
  }
}

TEST_F(ConfigKeysTest, AStartTimeTypedReplacesTheTimeWhereverTheFieldWasEntered) {
  QWidget host;
  auto* before = new QLineEdit(&host);
  auto* time = new ui::QdTimeField(&host);
  time->setGeometry(0, 40, 120, 26);
  host.resize(200, 100);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host) || QTest::qWaitForWindowExposed(&host));
  auto* text = time->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  // Where a click lands: on the character at this position of "13:45".
  auto clickAt = [&](int position) {
    const int x = 4 + text->fontMetrics().horizontalAdvance(text->text().left(position));
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
  };
  struct Case {
    const char* how;
    int click;  // a position to click, or -1: the focus by reason
    Qt::FocusReason reason;
    const char* typed;
    QTime expected;
  } cases[] = {
      {"click before the hour", 0, Qt::MouseFocusReason, "20:00", QTime(20, 0)},
      {"click inside the hour", 1, Qt::MouseFocusReason, "20:00", QTime(20, 0)},
      {"click after the hour", 2, Qt::MouseFocusReason, "20:00", QTime(20, 0)},
      {"click on the minutes", 4, Qt::MouseFocusReason, "20:00", QTime(20, 0)},
      {"click on the minutes", 4, Qt::MouseFocusReason, "30", QTime(13, 30)},
      {"tab", -1, Qt::TabFocusReason, "20:00", QTime(20, 0)},
      {"window activated", -1, Qt::ActiveWindowFocusReason, "07:05", QTime(7, 5)},
      {"given", -1, Qt::OtherFocusReason, "9:15", QTime(9, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.how << " typed " << c.typed);
    time->setTime(QTime(13, 45));
    before->setFocus();
    if (c.click >= 0) {
      clickAt(c.click);
    } else {
      time->setFocus(c.reason);
    }
    QTest::keyClicks(time, c.typed);
    EXPECT_EQ(time->time(), c.expected);
  }
}

}  // namespace
