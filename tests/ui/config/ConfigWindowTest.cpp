// The configuration window and the schedule sheet on the offscreen platform: the tabs,
// the enabled states per login and player type, the digits-only port, the reconnect and
// fast zap choices, the table and the sheet's controls, alerts on the window, and an
// accessible name on every control.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>

#include "tests/support/ConfigFakes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/config/QdConfigWindow.h"

namespace {

using namespace viewer::test;

// A new fixture is built for every test, so what one test stores or sends does not reach the next.
// The members are built in the order they are declared and destroyed in reverse: the application
// comes first because a widget needs one, and the window last because it is given the session and
// the store.
class ConfigWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Boxes a test leaves open are ended while the window and its fakes still exist, and events
    // posted by that are delivered before the members are destroyed.
    for (QMessageBox* b : window.alerts().openSheets()) b->done(0);
    QCoreApplication::processEvents();
  }
  // Every message box open on a widget, with its key (object name).
  QStringList AlertKeys() {
    QStringList keys;
    for (QMessageBox* b : window.alerts().openSheets()) keys << b->objectName();
    return keys;
  }

  QApplication& app = uitest::App();  // before any widget
  FakeRecordSession session;
  FakeStore store;
  ui::QdConfigWindow window{session, store};
};

TEST_F(ConfigWindowTest, TwoTabsTheFirstChosen) {
  EXPECT_EQ(window.windowTitle(), "text of strConfig0");
  ASSERT_EQ(window.mTabView->count(), 2);
  EXPECT_EQ(window.mTabView->tabText(0), "text of strConfig1");
  EXPECT_EQ(window.mTabView->tabText(1), "text of strConfigSch");
  EXPECT_EQ(window.mTabView->currentIndex(), 0);
  EXPECT_EQ(window.tableView->columnCount(), 7);
  EXPECT_EQ(window.tableView->horizontalHeaderItem(0)->text(), "text of strRecNo");
  EXPECT_EQ(window.tableView->horizontalHeaderItem(1)->text(), "text of strRecTitle0");
  // The width of the column, or more where its header needs it.
  EXPECT_GE(window.tableView->columnWidth(1), 100);
  EXPECT_GE(window.tableView->columnWidth(1), window.tableView->horizontalHeader()->sectionSizeHint(1));
  EXPECT_TRUE(window.tableView->alternatingRowColors());
  EXPECT_TRUE(window.tableView->showGrid());
}

TEST_F(ConfigWindowTest, EnabledStatesByLoginAndPlayerType) {
  // Add and Remove need a login and player type 3 or 4 in these rows, the check box is enabled by
  // the type alone, and the address fields follow the stored direct flag. So type 6 with direct 1
  // has a checked but disabled box together with fields that can be edited.
  struct Case {
    bool login;
    int type;
    int direct;
    bool addRemove, check, fields;
  } cases[] = {
      {true, 3, 0, true, true, false},
      {false, 3, 1, false, true, true},
      {true, 6, 1, false, false, true},
      {true, 4, 0, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.login) + "/" + std::to_string(c.type));
    store.direct = c.direct;
    window.updateState(c.login, c.type);
    EXPECT_EQ(window.mAddBtn->isEnabled(), c.addRemove);
    EXPECT_EQ(window.mRemoveBtn->isEnabled(), c.addRemove);
    EXPECT_EQ(window.mCheckBtn->isEnabled(), c.check);
    EXPECT_EQ(window.mCheckBtn->isChecked(), c.direct != 0);
    EXPECT_EQ(window.mIpTextField->isEnabled(), c.fields);
    EXPECT_EQ(window.mPortField->isEnabled(), c.fields);
  }
  store.direct = 0;
  window.updateState(true, 3);
  window.show();
  window.mCheckBtn->click();
  EXPECT_TRUE(window.mIpTextField->isEnabled());
  EXPECT_TRUE(window.mPortField->isEnabled());
  window.hide();
}

TEST_F(ConfigWindowTest, ThePortTakesDigitsOnlyAndABadOneKeepsTheWindowOpen) {
  store.direct = 1;
  window.updateState(true, 3);
  window.bringToFront();
  window.mPortField->clear();
  // The a and the x are dropped and the digits 7, 0, 0, 0, 0 stay. 70000 passes the digits rule
  // but exceeds 65535, the highest port number, so the refusal has to come from the OK button.
  QTest::keyClicks(window.mPortField, "7a0x000");
  EXPECT_EQ(window.mPortField->text(), "70000");
  window.mOkBtn->click();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(AlertKeys(), QStringList{"strDirectText4"});
  ASSERT_EQ(window.alerts().openSheets().size(), 1);
  QMessageBox* box = window.alerts().openSheets().first();
  EXPECT_EQ(box->windowTitle(), "Zarnex 2012");
  EXPECT_EQ(box->buttons().size(), 1);
  EXPECT_TRUE(store.saved.empty());
  box->done(0);

  window.mPortField->clear();
  QTest::keyClicks(window.mPortField, "9001");
  window.ResolutionRadios[2]->click();
  window.mOkBtn->click();
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(store.saved.size(), 1u);
  EXPECT_EQ(store.saved[0].port, 9001);
  EXPECT_EQ(store.saved[0].quality, 2);
  EXPECT_EQ(session.avAttr, (std::vector<std::pair<int, int>>{{2, 6}}));
}

// The quality radios name the presets as the panels' bit-rate text does, with the rate the
// box streams each at.
TEST_F(ConfigWindowTest, TheQualityRadiosNameThePresetsAsThePanelsDo) {
  const QStringList expected = {"D1 (2048 kbps)", "H-D1 (384 kbps)", "CIF (200 kbps)"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window.ResolutionRadios[i]->text(), expected[i]) << i;
}

// The general tab shows the stored reconnect and fast zap choices; clicked ones are
// stored by OK and handed on; Cancel leaves the store alone and the next opening shows
// the stored ones again.
TEST_F(ConfigWindowTest, ReconnectAndFastZapShowTheStoredChoicesAndOkStoresTheClickedOnes) {
  using Mode = viewer::FastZapMode;
  std::vector<std::pair<bool, Mode>> handed;
  window.page().onViewingSettings = [&](bool r, Mode m) { handed.push_back({r, m}); };
  // The order matters: the last row stays in the store, so the Cancel and OK parts below both
  // start from reconnect on and radio 2.
  const struct {
    bool reconnect;
    Mode mode;
    int radio;
  } stored[] = {{true, Mode::Auto, 0}, {false, Mode::On, 1}, {true, Mode::Off, 2}};
  for (const auto& c : stored) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    store.reconnect = c.reconnect;
    store.fastZap = c.mode;
    window.updateState(false, 3);
    EXPECT_EQ(window.mReconnectBtn->isChecked(), c.reconnect);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window.FastZapRadios[i]->isChecked(), i == c.radio) << i;
  }
  EXPECT_EQ(window.mReconnectBtn->text(), "text of strReconnectSelf");
  EXPECT_EQ(window.mFastZapLabel->text(), "text of strFastZap");
  EXPECT_EQ(window.FastZapRadios[0]->text(), "text of strFastZapAuto");

  // Cancel: nothing stored, the stored choices shown again.
  window.bringToFront();
  window.mReconnectBtn->click();
  window.FastZapRadios[1]->click();
  window.mCancelBtn->click();
  EXPECT_TRUE(store.saved.empty());
  EXPECT_TRUE(handed.empty());
  // updateState loads the store again, so the clicks that gave reconnect off and radio 1 have to
  // give way to on and radio 2.
  window.updateState(false, 3);
  EXPECT_TRUE(window.mReconnectBtn->isChecked());
  EXPECT_TRUE(window.FastZapRadios[2]->isChecked());

  // OK: the clicked ones.
  window.bringToFront();
  window.mReconnectBtn->click();
  window.FastZapRadios[1]->click();
  window.mOkBtn->click();
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(store.saved.size(), 1u);
  EXPECT_FALSE(store.saved[0].reconnect);
  EXPECT_EQ(store.saved[0].fastZap, Mode::On);
  EXPECT_EQ(handed, (std::vector<std::pair<bool, Mode>>{{false, Mode::On}}));
}

// The language list: the system's row, then the five languages by their own names; it
// shows the stored pick, and the row chosen from the keyboard is stored by OK only.
TEST_F(ConfigWindowTest, TheLanguageListShowsAndStoresThePick) {
  QComboBox* box = window.mLanguageBox;
  ASSERT_EQ(box->count(), 6);
  EXPECT_EQ(box->itemText(0), "text of strLanguageSystem");
  EXPECT_EQ(box->itemText(5), QString::fromUtf8("日本語"));
  EXPECT_EQ(window.mLanguageLabel->buddy(), box);
  EXPECT_FALSE(box->accessibleName().isEmpty());
  store.pick = 3;
  window.updateState(false, 3);
  window.bringToFront();
  EXPECT_EQ(box->currentIndex(), 3);

  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    store.saved.clear();
    window.updateState(false, 3);
    window.bringToFront();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentIndex(), 5);
    (ok ? window.mOkBtn : window.mCancelBtn)->click();
    EXPECT_EQ(store.pick, ok ? 5 : 3);
    EXPECT_EQ(store.saved.size(), ok ? 1u : 0u);
  }
}

TEST_F(ConfigWindowTest, TheTableAndTheSheet) {
  RecordEntry t = Task(4, "2030:01:08:20:00", "2030:01:08:21:00");
  t.channel = 12;
  t.video_source = 0;
  session.playerType = 3;
  session.block = Block("2030:01:07:20:00", 50000, {Task(9, "2030:01:08:08:00", "2030:01:08:08:30"), t});
  window.updateState(true, 3);
  window.bringToFront();
  window.updateSchedule();
  ASSERT_EQ(window.tableView->rowCount(), 2);
  EXPECT_EQ(window.tableView->item(1, 4)->text(), "AV");
  EXPECT_EQ(window.tableView->item(0, 1)->text(), "2030/01/08");
  // The repetition in the language of the window.
  EXPECT_EQ(window.tableView->item(0, 6)->text(), "text of strRecOnce");
  session.block = Block("2030:01:07:20:00", 50000,
                        {Task(2, "2030:01:08:08:00", "2030:01:08:08:30", viewer::kRepeatDaily, 0x7F),
                         Task(3, "2030:01:08:09:00", "2030:01:08:09:30", viewer::kRepeatWeekly, 0x02)});
  window.updateSchedule();
  ASSERT_EQ(window.tableView->rowCount(), 2);
  EXPECT_EQ(window.tableView->item(0, 6)->text(), "text of strRecDaily");
  EXPECT_EQ(window.tableView->item(1, 6)->text(), "text of strRecWeekly");
  session.block = Block("2030:01:07:20:00", 50000, {Task(9, "2030:01:08:08:00", "2030:01:08:08:30"), t});
  window.updateSchedule();

  // The AV task: the channel field, not the list.
  window.tableView->cellDoubleClicked(1, 0);
  ui::QdScheduleSheet* sheet = window.scheduleSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_FALSE(sheet->mComboChannel->isVisible());
  EXPECT_TRUE(sheet->mInputChannel->isVisible());
  EXPECT_EQ(sheet->mInputChannel->text(), "12");
  sheet->mComboSource->setCurrentIndex(0);
  sheet->mComboSource->activated(0);
  EXPECT_TRUE(sheet->mComboChannel->isVisible());
  EXPECT_FALSE(sheet->mInputChannel->isVisible());

  // The daily boxes and the weekly buttons take the date's place.
  EXPECT_TRUE(sheet->mDate->isVisible());
  sheet->mComboRepeat->activated(1);
  EXPECT_FALSE(sheet->mDate->isVisible());
  EXPECT_TRUE(sheet->mMatrixDaily[0]->isVisible());
  EXPECT_FALSE(sheet->mMatrixWeekly[0]->isVisible());
  sheet->mComboRepeat->activated(2);
  EXPECT_TRUE(sheet->mMatrixWeekly[0]->isVisible());
  EXPECT_FALSE(sheet->mMatrixDaily[0]->isVisible());
  sheet->mMatrixWeekly[3]->click();
  EXPECT_EQ(sheet->mDate->date(), QDate(2030, 1, 9));
  sheet->mStepUp->click();
  EXPECT_EQ(sheet->mTextDuration->text(), "61");

  // OK sends the modified task; the sheet closes.
  sheet->mOkBtn->click();
  EXPECT_FALSE(sheet->isVisible());
  ASSERT_EQ(session.records.size(), 1u);
  EXPECT_EQ(session.records[0].operation, 2);
  EXPECT_EQ(session.records[0].entry->Id, 4);
  EXPECT_EQ(session.records[0].entry->day_week, viewer::kRepeatWeekly);
  EXPECT_EQ(session.records[0].entry->mark, 0x08);

  // A refused add shows its alert over the sheet, which stays open.
  session.block = Block("2030:01:07:20:00", 100, {});
  window.updateSchedule();
  window.mAddBtn->click();
  EXPECT_TRUE(sheet->isVisible());
  sheet->mOkBtn->click();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(AlertKeys(), QStringList{"strRecSpaceError"});
  EXPECT_EQ(window.alerts().openSheets().first()->parentWidget(), sheet);
  sheet->mCancelBtn->click();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(session.records.size(), 1u);

  // Remove: the selected row's task, after a question whose default is to keep it: Esc,
  // Return and Cancel keep the task, only Delete removes it.
  for (QMessageBox* b : window.alerts().openSheets()) b->done(0);
  QCoreApplication::processEvents();
  session.block = Block("2030:01:07:20:00", 50000, {Task(9, "2030:01:08:08:00", "2030:01:08:08:30")});
  window.updateSchedule();
  window.mRemoveBtn->click();
  EXPECT_EQ(session.records.size(), 1u);
  EXPECT_TRUE(AlertKeys().isEmpty());
  window.tableView->selectRow(0);
  const std::function<void(QMessageBox*)> answers[] = {
      [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); },
      [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); },
      [](QMessageBox* b) { b->findChild<QPushButton*>("cancel")->click(); },
      [](QMessageBox* b) { b->findChild<QPushButton*>("confirm")->click(); },
  };
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    SCOPED_TRACE(i);
    window.mRemoveBtn->click();
    ASSERT_EQ(AlertKeys(), QStringList{"strRecDeleteAsk"});
    QMessageBox* box = window.alerts().openSheets().first();
    EXPECT_EQ(box->defaultButton(), box->findChild<QPushButton*>("cancel"));
    EXPECT_EQ(box->text(), "text of strRecDeleteAsk 2030/01/08 08:00");
    EXPECT_EQ(box->findChild<QPushButton*>("confirm")->text(), "text of strRecDeleteBTN");
    EXPECT_EQ(box->findChild<QPushButton*>("cancel")->text(), "text of strButtonCancel");
    answers[i](box);
    QCoreApplication::processEvents();
    EXPECT_TRUE(AlertKeys().isEmpty());
    EXPECT_EQ(session.records.size(), i + 1 < std::size(answers) ? 1u : 2u);
  }
  ASSERT_EQ(session.records.size(), 2u);
  EXPECT_EQ(session.records[1].operation, 1);
  EXPECT_EQ(session.records[1].taskId, 9);
}

TEST_F(ConfigWindowTest, EveryControlHasAnAccessibleName) {
  session.block = Block("2030:01:07:20:00");
  window.updateState(true, 3);
  window.updateSchedule();
  window.mAddBtn->click();
  ASSERT_NE(window.scheduleSheet(), nullptr);
  for (QWidget* top : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.scheduleSheet())}) {
    for (QWidget* w : top->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                           qobject_cast<QAbstractItemView*>(w);
      // The parts Qt builds inside a control (a spin box's text, the table's corner)
      // are named through the control.
      if (!control || w->objectName().startsWith("qt_") || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
      // This class is private to Qt and cannot be named in a cast, so it is recognised by its
      // class name.
      if (QString(w->metaObject()->className()) == "QTableCornerButton") continue;
      EXPECT_FALSE(w->accessibleName().isEmpty())
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
  }
  window.scheduleSheet()->mCancelBtn->click();
}

// The pickers hold the box's wall clock: the same day whatever zone the computer is in.
TEST(ScheduleSheetDates, PickerDaysAreTheBoxsDaysInEveryZone) {
  const char* saved = std::getenv("TZ");
  // The value is copied because a later setenv may invalidate the pointer from getenv; after that,
  // the pointer serves just to tell an unset TZ from an empty one.
  const std::string before = saved ? saved : "";
  // The zones run from eight hours behind UTC in winter to fourteen ahead, far enough for a
  // conversion through local time to land on another day.
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/Los_Angeles", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    for (const char* text : {"2030:01:07:00:00", "1970:01:01:00:00", "1969:12:31:00:00", "2000:02:29:00:00"}) {
      const viewer::BoxMinutes day = *viewer::ParseBoxTime(text);
      // 23 * 60 + 59 is 1439, the last minute of the day. DateOf must still give that day and not
      // the next, and DayOf must lead back to its midnight.
      const QDate date = ui::QdScheduleSheet::DateOf(day + 23 * 60 + 59);
      EXPECT_EQ(date.toString("yyyy:MM:dd:00:00").toStdString(), text);
      EXPECT_EQ(ui::QdScheduleSheet::DayOf(date), day);
    }
  }
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    // An empty TZ would mean UTC, so a variable that was unset has to be removed again to give
    // later tests the computer's own zone.
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
