// The schedule editor against fakes: what its controls show for a new and an edited task,
// the repetition controls and their dates, the duration stepper, and the send.
#include <gtest/gtest.h>

#include "tests/support/ConfigFakes.h"
#include "viewer/QdScheduleEdit.h"

namespace viewer::test {
namespace {

// Runs one schedule editor against a fake session, store and alert sheets. A test opens the editor
// on a box's data block, works its controls through the setters, and reads the outcome from
// controls() and recordEntry(). When done() accepts the task, the fake session gains an entry in
// records; when it refuses, the fake alerts gain a key and the editor stays open. The current time
// comes from the block, so the expected dates do not depend on the day the tests run.
class ScheduleEditTest : public ::testing::Test {
 protected:
  // The player type goes into the session first, because edit() takes the source list and the kind
  // of channel control from it.
  QdScheduleEdit& Open(int playerType, const RecordDataBlock& block, bool isEdit = false, int id = 0) {
    session.playerType = playerType;
    editor.edit(block, isEdit, id);
    return editor;
  }
  // Takes a date such as 2030:01:07 and appends midnight, giving the form controls().date has,
  // with the time of day kept apart. The result is dereferenced unchecked, so the text must be a
  // real date.
  BoxMinutes Day(const char* text) { return *ParseBoxTime(std::string(text) + ":00:00"); }

  // The fakes stand before the editor because members are built in order of declaration and
  // destroyed in reverse: they exist when the editor receives them and outlive it.
  FakeRecordSession session;
  FakeStore store;
  FakeAlertSheets alerts;
  QdScheduleEdit editor{{session, store, alerts}};
};

// The box's clock: Monday 2030-01-07 20:00.
const char* kNow = "2030:01:07:20:00";

TEST_F(ScheduleEditTest, ANewTaskStartsAtTheBoxsClockOnceForAnHour) {
  // A stored quality other than the expected one, so that index 0 below cannot have come from the
  // store.
  store.quality = 2;
  Open(3, Block(kNow));
  const auto& c = editor.controls();
  EXPECT_EQ(c.date, Day("2030:01:07"));
  // Minutes since midnight: 20:00 is 1200.
  EXPECT_EQ(c.time, 20 * 60);
  EXPECT_EQ(c.repeatIndex, 0);
  EXPECT_EQ(c.durationText, "60");
  EXPECT_EQ(c.sourceItems, (std::vector<std::string>{"TV", "AV"}));
  EXPECT_EQ(c.channelItems, (std::vector<std::string>{"CH1", "CH12"}));  // 205 is past 199
  EXPECT_EQ(c.diskItems, (std::vector<std::string>{"USB-DISK1"}));
  EXPECT_EQ(c.qualityIndex, 0);
  EXPECT_TRUE(c.dateVisible);
  EXPECT_FALSE(c.dailyVisible || c.weeklyVisible);
  // Sunday is already ticked while the task runs once, which is why a switch to daily starts with
  // Sunday alone.
  EXPECT_TRUE(c.daily[0]);
  EXPECT_EQ(editor.recordEntry().day_week, kRepeatOnce);
  EXPECT_EQ(editor.mLastDurationValue(), 1);
}

TEST_F(ScheduleEditTest, SourcesAndTheChannelControlByPlayerType) {
  struct Case {
    int type;
    std::vector<std::string> sources;
    bool listVisible;
  } cases[] = {
      {2, {"TV"}, true},
      {3, {"TV", "AV"}, true},
      {4, {"CAM", "AV"}, false},
      {5, {"TV", "AV"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Built before the type is set, so the sources have to come from what edit() reads and not
    // from construction.
    QdScheduleEdit fresh{{session, store, alerts}};
    session.playerType = c.type;
    fresh.edit(Block(kNow), false, 0);
    EXPECT_EQ(fresh.controls().sourceItems, c.sources);
    EXPECT_EQ(fresh.controls().channelListVisible, c.listVisible);
  }
  Open(3, Block(kNow));
  // The channel list belongs to the tuner: choosing AV hides it on a type that has one, and going
  // back to TV shows it again.
  editor.comBoxSourceChange(1);
  EXPECT_FALSE(editor.controls().channelListVisible);
  editor.comBoxSourceChange(0);
  EXPECT_TRUE(editor.controls().channelListVisible);
}

// One editor for the whole run: after a login to another box its lists are that box's.
TEST_F(ScheduleEditTest, TheListsAreTheLoggedInBoxs) {
  RecordDataBlock twoDisks = Block(kNow);
  // The count goes up together with the second entry; the plain block lists a single disk.
  twoDisks.disk_desc.disk_num = 2;
  twoDisks.disk_desc.disks[1].Id = 2;
  SetFieldText(twoDisks.disk_desc.disks[0].name, "SATA-A");
  SetFieldText(twoDisks.disk_desc.disks[1].name, "SATA-B");
  twoDisks.disk_desc.disks[1].size = 50000;
  struct Box {
    const char* name;
    int type;
    SessionPort::FrqTable frq;
    RecordDataBlock block;
    std::vector<std::string> sources, channels, disks;
  } boxes[] = {
      {"first box", 3, {{"1", "474000"}, {"12", "546000"}}, Block(kNow), {"TV", "AV"}, {"CH1", "CH12"}, {"USB-DISK1"}},
      {"second box", 4, {{"5", "506000"}}, twoDisks, {"CAM", "AV"}, {"CH5"}, {"SATA-A", "SATA-B"}},
      {"the first again", 3, {{"1", "474000"}}, Block(kNow), {"TV", "AV"}, {"CH1"}, {"USB-DISK1"}},
  };
  // The same editor is reopened for each box. Lists that were added to instead of rebuilt would
  // show CH1, CH12, CH5 on the second box, and the third checks that CH12 is gone again.
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    session.frq = b.frq;
    Open(b.type, b.block);
    const auto& c = editor.controls();
    EXPECT_EQ(editor.playerType(), b.type);
    EXPECT_EQ(c.sourceItems, b.sources);
    EXPECT_EQ(c.channelItems, b.channels);
    EXPECT_EQ(c.diskItems, b.disks);
    EXPECT_EQ(c.diskIndex, 0);
    editor.cancel();
  }
}

TEST_F(ScheduleEditTest, AnEditedTaskShowsItsValues) {
  // The day bits run from Sunday at 0x40 down to Saturday at 0x01, so day d is 0x40 >> d. Here
  // 0x20 and 0x02 are Monday and Friday, entries 1 and 5 of the daily array below.
  RecordEntry daily = Task(7, "2030:01:08:23:30", "2030:01:09:00:45", kRepeatDaily, 0x20 | 0x02);
  daily.channel = 12;
  daily.video_format = 2;
  RecordEntry weekly = Task(8, "2030:01:09:08:00", "2030:01:09:09:00", kRepeatWeekly, 0x08);
  weekly.video_source = 0;
  weekly.channel = 3;
  // An Id the block's disk list does not hold.
  weekly.disk_id = 9;
  Open(3, Block(kNow, 50000, {daily, weekly}), true, 7);
  auto c = editor.controls();
  EXPECT_EQ(c.date, Day("2030:01:08"));
  EXPECT_EQ(c.time, 23 * 60 + 30);
  // 23:30 to 00:45 runs over midnight: 30 + 45 minutes.
  EXPECT_EQ(c.durationText, "75");
  EXPECT_EQ(c.repeatIndex, 1);
  EXPECT_EQ(c.daily, (std::array<bool, 7>{false, true, false, false, false, true, false}));
  EXPECT_TRUE(c.dailyVisible);
  EXPECT_FALSE(c.dateVisible);
  EXPECT_EQ(c.sourceIndex, 0);
  EXPECT_EQ(c.channelItems[c.channelIndex], "CH12");
  EXPECT_EQ(c.qualityIndex, 1);
  EXPECT_EQ(c.diskIndex, 0);

  editor.edit(Block(kNow, 50000, {daily, weekly}), true, 8);
  c = editor.controls();
  EXPECT_EQ(c.repeatIndex, 2);
  // 0x08 is 0x40 >> 3, Wednesday.
  EXPECT_EQ(c.weeklyIndex, 3);
  EXPECT_TRUE(c.weeklyVisible);
  EXPECT_EQ(c.sourceIndex, 1);
  EXPECT_FALSE(c.channelListVisible);
  EXPECT_EQ(c.channelField, "3");
  EXPECT_EQ(c.qualityIndex, 2);
  // With the task's disk absent nothing is selected; the first disk does not take its place.
  EXPECT_EQ(c.diskIndex, -1);
}

TEST_F(ScheduleEditTest, TheRepetitionControlsKeepTheStartDate) {
  Open(3, Block(kNow));
  editor.setRepeatIndex(1);  // daily, Sunday alone: the next Sunday
  EXPECT_EQ(editor.controls().date, Day("2030:01:13"));
  EXPECT_EQ(editor.recordEntry().mark, 0x40);
  editor.dailyAction(1, true);  // Monday too: today counts
  EXPECT_EQ(editor.controls().date, Day("2030:01:07"));
  EXPECT_EQ(editor.recordEntry().mark, 0x60);
  // Both days go off again. An empty mark is allowed while editing, and the daily controls stay;
  // only done() refuses it.
  editor.dailyAction(1, false);
  editor.dailyAction(0, false);
  EXPECT_EQ(editor.recordEntry().mark, 0);
  EXPECT_TRUE(editor.controls().dailyVisible);

  editor.setRepeatIndex(2);
  EXPECT_TRUE(editor.controls().weeklyVisible);
  EXPECT_FALSE(editor.controls().dateVisible || editor.controls().dailyVisible);
  EXPECT_EQ(editor.controls().date, Day("2030:01:13"));  // Sunday
  // A weekly choice replaces the day where a daily one adds to it: Sunday's 0x40 gives way to
  // 0x08.
  editor.weeklyAction(3);                                // Wednesday
  EXPECT_EQ(editor.controls().date, Day("2030:01:09"));
  EXPECT_EQ(editor.recordEntry().mark, 0x08);
  EXPECT_EQ(editor.recordEntry().day_week, kRepeatWeekly);
  editor.weeklyAction(1);  // Monday: today
  EXPECT_EQ(editor.controls().date, Day("2030:01:07"));

  // Going back to once also clears the day bits, so no leftover weekday is sent with a one-time
  // task.
  editor.setRepeatIndex(0);
  EXPECT_TRUE(editor.controls().dateVisible);
  EXPECT_EQ(editor.recordEntry().day_week, kRepeatOnce);
  EXPECT_EQ(editor.recordEntry().mark, 0);
}

// The argument is the stepper's own value, and only its direction against the previous value
// counts. That value starts at 1, so 2 raises the text from 2 to 3. At -1 the text is held at 1,
// yet -1 is remembered, so the following 0 counts as a step up and gives 2.
TEST_F(ScheduleEditTest, TheDurationStepperMovesByOneAndNeverBelowOne) {
  Open(3, Block(kNow));
  editor.setDurationText("2");
  struct Step {
    std::int64_t stepper;
    const char* text;
  } steps[] = {{2, "3"}, {3, "4"}, {2, "3"}, {1, "2"}, {0, "1"}, {-1, "1"}, {0, "2"}};
  for (const auto& s : steps) {
    editor.doDuration(s.stepper);
    EXPECT_EQ(editor.controls().durationText, s.text) << s.stepper;
  }
}

TEST_F(ScheduleEditTest, OkSendsTheTaskTheControlsDescribe) {
  Open(3, Block(kNow));
  editor.setDate(Day("2030:01:08"));
  editor.setTime(21 * 60 + 5);
  editor.setDurationText("45");
  editor.setQualityIndex(1);
  // Index 1 is CH12, whose frequency in the session's table is the 546000 expected below.
  editor.setChannelIndex(1);
  ASSERT_TRUE(editor.done());
  EXPECT_FALSE(editor.isOpen());
  ASSERT_EQ(session.records.size(), 1u);
  const SentRecord& s = session.records[0];
  EXPECT_EQ(s.operation, 0);
  EXPECT_EQ(s.len, 86);
  EXPECT_EQ(s.taskId, 0);
  const RecordEntry& e = *s.entry;
  EXPECT_EQ(e.Id, 0);
  EXPECT_EQ(FieldText(e.start_time), "2030:01:08:21:05");
  EXPECT_EQ(FieldText(e.end_time), "2030:01:08:21:50");
  // Channel, then the date as yymmdd, then the start as hhmm.
  EXPECT_EQ(FieldText(e.record_file), "C12-300108-2105");
  EXPECT_EQ(e.video_format, 2);
  EXPECT_EQ(e.video_source, 2);
  EXPECT_EQ(e.channel, 12);
  EXPECT_EQ(e.uFrq, 546000u);
  EXPECT_EQ(e.day_week, kRepeatOnce);
  EXPECT_EQ(e.disk_id, 1);
  EXPECT_TRUE(alerts.keys.empty());

  // The AV input: the typed channel, no frequency.
  editor.edit(Block(kNow), false, 0);
  // Moved a day on, since a one-time start at the box's own clock would be refused as too soon.
  // The time stays at the 20:00 that edit() set.
  editor.setDate(Day("2030:01:08"));
  editor.comBoxSourceChange(1);
  editor.setChannelField("4");
  ASSERT_TRUE(editor.done());
  EXPECT_EQ(FieldText(session.records[1].entry->record_file), "AV-300108-2000");
  EXPECT_EQ(session.records[1].entry->video_source, 0);
  EXPECT_EQ(session.records[1].entry->channel, 4);
  EXPECT_EQ(session.records[1].entry->uFrq, 0u);
}

TEST_F(ScheduleEditTest, ARefusedTaskShowsItsAlertAndStaysOpen) {
  std::vector<RecordEntry> full;
  for (int i = 0; i < 18; ++i) {
    // Pads the day to two digits: i = 8 gives 09, i = 9 gives 10.
    const std::string day = "2031:01:" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
    full.push_back(Task(i + 1, day + ":00:00", day + ":00:10"));
  }
  Open(3, Block(kNow, 50000, full));
  EXPECT_FALSE(editor.done());  // the box's clock: too soon, but first the limit
  EXPECT_TRUE(editor.isOpen());
  EXPECT_EQ(alerts.keys, (std::vector<std::string>{"strRecAddTasksError"}));
  EXPECT_EQ(alerts.titles, (std::vector<std::string>{"Zarnex 2012"}));
  EXPECT_TRUE(session.records.empty());

  // Editing one of the 18: it is changed, keeping its Id.
  editor.edit(Block(kNow, 50000, full), true, 5);
  // Passes although the schedule is full, and the task's unchanged time does not clash with its
  // own stored entry.
  ASSERT_TRUE(editor.done());
  ASSERT_EQ(session.records.size(), 1u);
  EXPECT_EQ(session.records[0].operation, 2);
  EXPECT_EQ(session.records[0].entry->Id, 5);

  editor.edit(Block(kNow), false, 0);
  editor.setRepeatIndex(1);
  editor.dailyAction(0, false);
  EXPECT_FALSE(editor.done());
  EXPECT_EQ(alerts.keys.back(), "strRecWeekError");

  editor.edit(Block(kNow), false, 0);
  // Three minutes after the box's clock; a one-time task needs at least four.
  editor.setTime(20 * 60 + 3);
  EXPECT_FALSE(editor.done());
  EXPECT_EQ(alerts.keys.back(), "strRecTimeError");

  // A duration of no minutes (typed, or no digits at all) is told as such, however far
  // ahead the start lies.
  for (const char* typed : {"0", "", "x"}) {
    SCOPED_TRACE(typed);
    editor.edit(Block(kNow), false, 0);
    editor.setDate(Day("2033:01:08"));
    editor.setDurationText(typed);
    EXPECT_FALSE(editor.done());
    EXPECT_EQ(alerts.keys.back(), "strRecDurationError");
  }
  // Still the one record from the edit of task 5: none of the refusals after it sent anything.
  EXPECT_EQ(session.records.size(), 1u);
}

// A new task records in CIF, whatever quality the stream was last watched in.
TEST_F(ScheduleEditTest, ANewTaskIsRecordedInCif) {
  store.quality = 2;
  Open(3, Block(kNow));
  // A start a day ahead keeps the lead-time check out of the way.
  editor.setDate(Day("2030:01:08"));
  ASSERT_TRUE(editor.done());
  ASSERT_EQ(session.records.size(), 1u);
  EXPECT_EQ(session.records[0].entry->video_format, 1);
}

TEST_F(ScheduleEditTest, ADailyTaskPastTodayIsSavedOnItsNextDay) {
  Open(3, Block(kNow));
  editor.setTime(19 * 60);
  editor.setRepeatIndex(1);
  // Of the two marked days the next one still ahead is Sunday the 13th; the hour and the length of
  // 60 minutes carry over.
  editor.dailyAction(1, true);  // Sunday and Monday; Monday is today and its 19:00 is gone
  ASSERT_TRUE(editor.done());
  EXPECT_EQ(FieldText(session.records[0].entry->start_time), "2030:01:13:19:00");
  EXPECT_EQ(FieldText(session.records[0].entry->end_time), "2030:01:13:20:00");
  EXPECT_EQ(session.records[0].entry->mark, 0x60);
  EXPECT_EQ(session.records[0].entry->day_week, kRepeatDaily);
}

// Reading stops at the first character that is no digit, and text without a leading digit gives 0,
// the same as a typed 0. Very long input ends at 999999999 instead of overflowing.
TEST(NumberValue, LeadingDigitsOnly) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"", 0}, {"abc", 0}, {"12", 12}, {"12a3", 12}, {"0060", 60}, {"99999999999999", 999999999}};
  for (const auto& c : cases) EXPECT_EQ(QdScheduleEdit::NumberValue(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace viewer::test
