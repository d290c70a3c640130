/*
 * Turns the state of the schedule sheet's controls into one RecordEntry and sends it. edit()
 * copies the box's block, fills the lists and sets the controls; the control reports then change
 * m_c, and those about repetition also the entry's day_week and mark. done() takes the remaining
 * choices from m_c, has them checked and hands the entry to the session. edit() has to come first,
 * since the lists, today's date and the checks rest on its copy of the block.
 */
#include "viewer/QdScheduleEdit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "Platform/Log.h"
#include "viewer/ports/Codes.h"

namespace viewer {
namespace {

// The remainder of a negative t is negative, so a day is added and the remainder taken again: t =
// -1 gives 1439 and a day start of -1440.
BoxMinutes DayStart(BoxMinutes t) { return t - ((t % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay; }

}  // namespace

QdScheduleEdit::QdScheduleEdit(Ports ports) : m_ports(ports) {}

std::int64_t QdScheduleEdit::NumberValue(const std::string& text) {
  std::int64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') break;
    // The cap after each digit keeps v * 10 far from overflow however long the text is. "60 min"
    // gives 60, "-5" gives 0.
    v = std::min<std::int64_t>(v * 10 + (ch - '0'), 999999999);
  }
  return v;
}

void QdScheduleEdit::edit(const RecordDataBlock& TaskInfor, bool IsEdit, int TaskId) {
  BoRecordInfor = TaskInfor;
  // The lists are the logged-in box's: its player type, channel table and disks, read
  // again at every opening (another login may have brought another box).
  initData();
  if (!m_loaded) {
    m_loaded = true;
    mLastDuration = 1;
  }
  mIsEdit = IsEdit;
  if (IsEdit) {
    modifyTask(TaskId);
  } else {
    defaultTask();
  }
  m_open = true;
}

void QdScheduleEdit::cancel() { m_open = false; }

void QdScheduleEdit::initData() {
  m_playerType = m_ports.session.getPlayerType();
  m_c.repeatIndex = 0;
  // The order matters: done() and modifyTask() tell the sources apart by index alone, with "AV" at
  // 1 where it is offered.
  switch (m_playerType) {
    case 2:
      m_c.sourceItems = {"TV"};
      break;
    case 4:
      m_c.sourceItems = {"CAM", "AV"};
      break;
    default:
      m_c.sourceItems = {"TV", "AV"};
      break;
  }
  m_c.sourceIndex = 0;
  if (m_playerType == 2 || m_playerType == 3 || m_playerType == 5) m_c.channelListVisible = true;
  if (m_playerType == 4) m_c.channelListVisible = false;
  const int quality = m_ports.store.lastQuality();
  m_c.qualityIndex = quality >= 0 && quality <= 2 ? quality : 0;
  m_c.durationText = "60";

  m_frq = m_ports.session.GetFrqTable();
  m_c.channelItems.clear();
  for (int ch = 0; ch < 200; ++ch) {
    if (m_frq.count(std::to_string(ch))) m_c.channelItems.push_back("CH" + std::to_string(ch));
  }
  m_c.channelIndex = m_c.channelItems.empty() ? -1 : 0;

  m_c.diskItems.clear();
  // A list index is also the index into disks, and done() passes it on as such, so no disk may be
  // left out here.
  for (std::size_t i = 0; i < rec::DiskCount(BoRecordInfor); ++i) {
    const DiskEntry& d = BoRecordInfor.disk_desc.disks[i];
    Platform::Log("disk name: %s id = %ld size = %d", FieldText(d.name).c_str(), static_cast<long>(d.Id),
                  static_cast<int>(d.size));
    m_c.diskItems.push_back(FieldText(d.name));
  }
  m_c.diskIndex = m_c.diskItems.empty() ? -1 : 0;
}

// Reads the time that came with the block, so it does not move on while the editor is open. When
// that text cannot be read, the picker's own date serves.
BoxMinutes QdScheduleEdit::today() const {
  if (auto now = ParseBoxTime(FieldText(BoRecordInfor.time_str))) return DayStart(*now);
  return m_c.date;
}

void QdScheduleEdit::setPickers(BoxMinutes t) {
  m_c.date = DayStart(t);
  m_c.time = static_cast<int>(t - m_c.date);
}

void QdScheduleEdit::setDate(BoxMinutes t) { m_c.date = DayStart(t); }

void QdScheduleEdit::selectChannel(int channel) {
  const std::string item = "CH" + std::to_string(channel);
  auto it = std::find(m_c.channelItems.begin(), m_c.channelItems.end(), item);
  if (it != m_c.channelItems.end()) m_c.channelIndex = static_cast<int>(it - m_c.channelItems.begin());
}

void QdScheduleEdit::defaultTask() {
  if (auto now = ParseBoxTime(FieldText(BoRecordInfor.time_str))) setPickers(*now);
  m_c.repeatIndex = 0;
  m_c.sourceIndex = kNewTaskSourceIndex;
  // Replaces the stored quality that initData() has just set.
  m_c.qualityIndex = kNewTaskQualityIndex;
  m_c.durationText = "60";
  m_c.daily = {};
  m_c.daily[0] = true;
  mDailySelect = {};
  mDailySelect[0] = 1;
  m_c.weeklyIndex = 0;
  mWeeklyIndex = 0;
  RecordEntry_.day_week = kRepeatOnce;
  RecordEntry_.mark = 0;
  switch (m_playerType) {
    case 2:
    case 3:
      m_c.sourceIndex = 0;
      // RecordEntry_ outlives an opening, so a new task is offered the channel of the task edited
      // or sent before.
      selectChannel(RecordEntry_.channel);
      m_c.channelListVisible = true;
      break;
    case 4:
    case 5:
      m_c.sourceIndex = 0;
      m_c.channelField = std::to_string(RecordEntry_.channel);
      m_c.channelListVisible = false;
      break;
    default:
      break;
  }
  updateController();
}

void QdScheduleEdit::modifyTask(int taskId) {
  const RecordEntry* found = nullptr;
  for (std::size_t i = 0; i < rec::TaskCount(BoRecordInfor); ++i) {
    if (BoRecordInfor.schedules.tasks[i].Id == taskId) found = &BoRecordInfor.schedules.tasks[i];
  }
  if (!found) return;
  // A copy, so that the block keeps the task as the box has it for the checks in done().
  RecordEntry_ = *found;
  const RecordEntry& e = RecordEntry_;
  Platform::Log("----RecordEntry id = %d starttime = %s endtime = %s diskid = %d", e.Id,
                FieldText(e.start_time).c_str(), FieldText(e.end_time).c_str(), e.disk_id);
  Platform::Log("---RecordEntry record file %s format = %d source = %d", FieldText(e.record_file).c_str(),
                e.video_format, e.video_source);
  Platform::Log("---RecordEntry channel %d ufrq = %d mark = %d cover = %d dayweek=%d", e.channel,
                static_cast<int>(e.uFrq), e.mark, e.is_cover, e.day_week);

  if (auto s = ParseBoxTime(FieldText(e.start_time))) setPickers(*s);
  m_c.durationText = std::to_string(TaskDurationMinutes(e));

  if (e.day_week == kRepeatDaily) {
    m_c.repeatIndex = 1;
    for (int d = 0; d < 7; ++d) {
      m_c.daily[d] = (e.mark & DayBit(d)) != 0;
      mDailySelect[d] = m_c.daily[d] ? 1 : 0;
    }
  } else if (e.day_week == kRepeatWeekly) {
    m_c.repeatIndex = 2;
    mWeeklyIndex = 0;
    // Day 0 is the value when no single day matches, so the search begins at 1. A mark with
    // several days matches none.
    for (int d = 1; d < 7; ++d) {
      if (e.mark == DayBit(d)) mWeeklyIndex = d;
    }
    m_c.weeklyIndex = mWeeklyIndex;
  } else {
    m_c.repeatIndex = 0;
  }

  switch (m_playerType) {
    case 2:
      m_c.sourceIndex = 0;
      selectChannel(e.channel);
      m_c.channelListVisible = true;
      break;
    case 3:
    case 5:
      // Source 0 is the "AV" entry here, with the channel in the text field; any other source
      // picks from the list.
      if (e.video_source == 0) {
        m_c.sourceIndex = 1;
        m_c.channelField = std::to_string(e.channel);
        m_c.channelListVisible = false;
      } else {
        m_c.sourceIndex = 0;
        selectChannel(e.channel);
        m_c.channelListVisible = true;
      }
      break;
    case 4:
      m_c.sourceIndex = e.video_source == 3 ? 1 : 0;
      m_c.channelField = std::to_string(e.channel);
      m_c.channelListVisible = false;
      break;
    default:
      break;
  }
  m_c.qualityIndex = e.video_format == 2 ? 1 : e.video_format == 4 ? 2 : 0;
  // Stays -1 when the task's disk is not in the block; done() then hands the check no disk.
  m_c.diskIndex = -1;
  for (std::size_t i = 0; i < rec::DiskCount(BoRecordInfor); ++i) {
    if (BoRecordInfor.disk_desc.disks[i].Id == e.disk_id) {
      m_c.diskIndex = static_cast<int>(i);
      break;
    }
  }
  updateController();
}

// Brings day_week, mark and the three visible flags in line with repeatIndex, so it has to run
// after a change of the repeat or day controls. An index other than 1 and 2 counts as once.
void QdScheduleEdit::updateController() {
  switch (m_c.repeatIndex) {
    case 1: {
      RecordEntry_.day_week = kRepeatDaily;
      std::uint8_t mark = 0;
      for (int d = 0; d < 7; ++d) {
        if (m_c.daily[d]) mark |= DayBit(d);
      }
      RecordEntry_.mark = mark;
      break;
    }
    case 2:
      RecordEntry_.day_week = kRepeatWeekly;
      RecordEntry_.mark = DayBit(mWeeklyIndex);
      break;
    default:
      RecordEntry_.day_week = kRepeatOnce;
      RecordEntry_.mark = 0;
      break;
  }
  m_c.dateVisible = m_c.repeatIndex != 1 && m_c.repeatIndex != 2;
  m_c.dailyVisible = m_c.repeatIndex == 1;
  m_c.weeklyVisible = m_c.repeatIndex == 2;
}

void QdScheduleEdit::updateDaily() {
  std::uint8_t mark = 0;
  for (int d = 0; d < 7; ++d) {
    mDailySelect[d] = m_c.daily[d] ? 1 : 0;
    if (m_c.daily[d]) mark |= DayBit(d);
  }
  RecordEntry_.mark = mark;
  // The hidden date picker keeps the start: the first checked day from the box's today.
  const BoxMinutes now = today();
  const int todayIndex = BoxWeekday(now);
  // With today a Wednesday (3) and Sunday and Friday checked, u = 2 is the first hit, Friday, and
  // the date is two days on. With no day checked the date stays.
  for (int u = 0; u < 7; ++u) {
    if (m_c.daily[(todayIndex + u) % 7]) {
      m_c.date = now + u * kMinutesPerDay;
      break;
    }
  }
  Platform::Log("-------------Daily startTime = %s markValue = %d", FormatBoxTime(m_c.date + m_c.time).c_str(), mark);
}

void QdScheduleEdit::setRepeatIndex(int index) {
  m_c.repeatIndex = index;
  if (index == 1) {
    updateDaily();
  } else if (index == 2) {
    weeklyAction(mWeeklyIndex);
    return;
  }
  updateController();
}

void QdScheduleEdit::dailyAction(int day, bool checked) {
  if (day < 0 || day > 6) return;
  m_c.daily[day] = checked;
  updateDaily();
  updateController();
}

void QdScheduleEdit::weeklyAction(int day) {
  if (day < 0 || day > 6) return;
  mWeeklyIndex = day;
  m_c.weeklyIndex = day;
  RecordEntry_.mark = DayBit(day);
  const BoxMinutes now = today();
  // Adding 7 keeps the difference from going negative: from Friday (5) to Tuesday (2) it is (2 - 5
  // + 7) % 7 = 4 days. The same weekday gives 0, today.
  m_c.date = now + ((day - BoxWeekday(now) + 7) % 7) * kMinutesPerDay;
  updateController();
}

void QdScheduleEdit::comBoxSourceChange(int index) {
  m_c.sourceIndex = index;
  if (m_playerType == 3) m_c.channelListVisible = index == 0;
  if (m_playerType == 4) m_c.channelListVisible = false;
}

void QdScheduleEdit::doDuration(std::int64_t stepperValue) {
  std::int64_t d = NumberValue(m_c.durationText);
  // Only the direction of the stepper counts; the step is made on the text, so a typed 90 goes to
  // 91 or 89. A value equal to the last one steps down, and 1 is the least.
  d = stepperValue > mLastDuration ? d + 1 : std::max<std::int64_t>(1, d - 1);
  m_c.durationText = std::to_string(d);
  mLastDuration = stepperValue;
}

void QdScheduleEdit::alert(const std::string& key) {
  const std::string text = m_ports.store.getLanguageString(key).value_or(key);
  const std::string ok = m_ports.store.getLanguageString("strButtonOk").value_or("OK");
  m_ports.alerts.showAlert(kAppTitle, key, text, ok);
}

bool QdScheduleEdit::done() {
  // Works on a copy, so a refused task leaves RecordEntry_ as it was and the sheet can be
  // corrected.
  RecordEntry entry = RecordEntry_;
  entry.video_format = static_cast<std::uint8_t>(VideoFormatForQuality(m_c.qualityIndex));
  const std::int64_t duration = NumberValue(m_c.durationText);

  const bool fieldChannel = m_playerType == 4 || ((m_playerType == 3 || m_playerType == 5) && m_c.sourceIndex != 0);
  if (fieldChannel) {
    // Capped before the cast: 65536 would otherwise turn into channel 0 in 16 bits.
    entry.channel = static_cast<std::uint16_t>(std::min<std::int64_t>(NumberValue(m_c.channelField), 0xFFFF));
    entry.uFrq = 0;
  } else if (m_c.channelIndex >= 0 && static_cast<std::size_t>(m_c.channelIndex) < m_c.channelItems.size()) {
    std::string item = m_c.channelItems[m_c.channelIndex];
    if (item.size() > 2 && item.compare(0, 2, "CH") == 0) item = item.substr(2);
    const std::int64_t number = NumberValue(item);
    // A number missing from the table keeps the channel and frequency the entry already had, so
    // the two are only replaced together.
    if (auto it = m_frq.find(std::to_string(number)); it != m_frq.end()) {
      entry.channel = static_cast<std::uint16_t>(number);
      entry.uFrq = static_cast<std::uint32_t>(NumberValue(it->second));
    }
  }

  const std::string start = FormatBoxTime(m_c.date + m_c.time);
  const RecordFileName name = recordFileName(m_playerType, m_c.sourceIndex, entry.channel, start);
  if (name.fileName) SetFieldText(entry.record_file, *name.fileName);
  entry.video_source = static_cast<std::uint8_t>(name.videoSource);
  SetFieldText(entry.start_time, start);

  std::optional<std::size_t> disk;
  if (m_c.diskIndex >= 0) disk = static_cast<std::size_t>(m_c.diskIndex);
  const std::string refused = CheckRecordTask(BoRecordInfor, entry, mIsEdit, disk, duration);
  if (!refused.empty()) {
    alert(refused);
    return false;
  }
  // Operation 2 sends a changed task under its own Id, 0 a new one with Id 0.
  int operation = 2;
  if (!mIsEdit) {
    entry.Id = 0;
    operation = 0;
  }
  // Stored first, because the call gets a pointer to the member and not to the local entry, which
  // ends with this function.
  RecordEntry_ = entry;
  m_ports.session.OperationBoxRecord(operation, &RecordEntry_, static_cast<int>(rec::kRecordEntrySize), 0);
  m_open = false;
  return true;
}

}  // namespace viewer
