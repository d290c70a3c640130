#pragma once
// QdScheduleEdit: the schedule editor's decisions. The sheet (ui/config) shows what
// controls() holds and reports every change of a control to the matching call; the
// editor fills a RecordEntry from them, checks it (task limit, disk space, weekday choice,
// start time against the box's clock, overlap) and sends it through the session manager.
// The date and time pickers hold the box's wall clock. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/QdScheduleRules.h"
#include "viewer/ports/AlertPort.h"
#include "viewer/ports/ConfigStorePort.h"
#include "viewer/ports/RecordSessionPort.h"
#include "viewer/ports/SessionRequestPort.h"

namespace viewer {

class QdScheduleEdit {
 public:
  struct Ports {
    RecordSessionPort& session;
    ConfigStorePort& store;
    AlertPort& alerts;
  };

  // What the sheet's controls show. Indexes of lists are -1 when nothing is selected.
  struct Controls {
    std::vector<std::string> repeatKeys{"strRecOnce", "strRecDaily", "strRecWeekly"};
    int repeatIndex = 0;
    BoxMinutes date = 0;  // the date picker: the day's first minute
    int time = 0;         // the time picker: minutes of the day
    std::string durationText = "60";
    std::vector<std::string> sourceItems;
    int sourceIndex = 0;
    std::vector<std::string> channelItems;  // "CH" + channel number
    int channelIndex = -1;
    std::string channelField;
    bool channelListVisible = true;  // else the channel field (one of the two at a time)
    std::vector<std::string> qualityItems{"CIF", "H-D1", "D1"};
    int qualityIndex = 0;
    std::vector<std::string> diskItems;
    int diskIndex = -1;
    std::array<bool, 7> daily{};  // Sunday first
    int weeklyIndex = 0;
    // Which of the date picker, the daily boxes and the weekly buttons shows.
    bool dateVisible = true;
    bool dailyVisible = false;
    bool weeklyVisible = false;
  };

  explicit QdScheduleEdit(Ports ports);

  // Opens the editor on a copy of the box's block: a new task, or the task with TaskId.
  // The lists (sources, channels, disks) are filled at every opening from the session's
  // box and this block.
  void edit(const RecordDataBlock& TaskInfor, bool IsEdit, int TaskId);
  // OK: checks and sends; true when sent (the sheet closes), false with an alert shown.
  bool done();
  // Cancel: the sheet closes.
  void cancel();
  bool isOpen() const { return m_open; }

  // Control reports.
  void setRepeatIndex(int index);
  void dailyAction(int day, bool checked);
  void weeklyAction(int day);
  void comBoxSourceChange(int index);
  void doDuration(std::int64_t stepperValue);
  void setDate(BoxMinutes t);  // any minute of the day
  void setTime(int minuteOfDay) { m_c.time = minuteOfDay; }
  void setDurationText(const std::string& text) { m_c.durationText = text; }
  void setChannelIndex(int index) { m_c.channelIndex = index; }
  void setChannelField(const std::string& text) { m_c.channelField = text; }
  void setQualityIndex(int index) { m_c.qualityIndex = index; }
  void setDiskIndex(int index) { m_c.diskIndex = index; }

  const Controls& controls() const { return m_c; }
  const RecordEntry& recordEntry() const { return RecordEntry_; }
  bool mIsEditValue() const { return mIsEdit; }
  int playerType() const { return m_playerType; }
  std::int64_t mLastDurationValue() const { return mLastDuration; }

  // The whole number the start of a digits-only text spells (0 without digits), at most
  // 999999999.
  static std::int64_t NumberValue(const std::string& text);

 private:
  void initData();
  void defaultTask();
  void modifyTask(int taskId);
  void updateController();
  void updateDaily();
  void selectChannel(int channel);
  void setPickers(BoxMinutes t);
  BoxMinutes today() const;  // the box's date (the day's first minute)
  void alert(const std::string& key);

  Ports m_ports;
  Controls m_c;
  bool m_loaded = false;
  bool m_open = false;
  int m_playerType = 0;
  SessionRequestPort::FrqTable m_frq;

  bool mIsEdit = false;
  std::int64_t mLastDuration = 1;
  RecordDataBlock BoRecordInfor{};
  RecordEntry RecordEntry_{};
  std::array<int, 7> mDailySelect{};
  int mWeeklyIndex = 0;
};

}  // namespace viewer
