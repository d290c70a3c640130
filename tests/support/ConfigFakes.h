/*
 * Stands in for the box session, the settings store and the alert sheets, so that code working on
 * recordings and settings can run without a box or a file. The getters answer from public fields
 * that a test sets beforehand, and the calls that send, save or ask are kept in vectors for
 * checking afterwards. Nothing here acts by itself: a recording command leaves the block as it
 * was, and a confirmation waits until the test calls its callback. Task and Block build the data
 * such a test starts from, and a Block is assigned to the session's block field.
 */
#pragma once
// Fakes for the configuration window and the schedule editor, and a builder of the box's
// recording block.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/QdScheduleRules.h"
#include "viewer/ports/AlertPort.h"
#include "viewer/ports/ConfigStorePort.h"
#include "viewer/ports/RecordSessionPort.h"
#include "viewer/ports/SessionPort.h"

namespace viewer::test {

// One OperationBoxRecord call; entry is empty when the caller passed a null pointer, which keeps
// that case apart from an entry full of zeros.
struct SentRecord {
  int operation = 0;
  std::optional<RecordEntry> entry;
  int len = 0;
  int taskId = 0;
};

class FakeRecordSession : public RecordSessionPort {
 public:
  int getPlayerType() override { return playerType; }
  int GetSourceSystem() override { return sourceSystem; }
  // Hands out a copy, so a change the test makes to block shows only at the next call.
  RecordDataBlock GetBoxRecInfor() override { return block; }
  SessionPort::FrqTable GetFrqTable() override { return frq; }
  int SendSetAvAttr(int index, int quality) override {
    avAttr.push_back({index, quality});
    return 1;
  }
  void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) override {
    SentRecord s{operation, std::nullopt, len, taskId};
    // Copies what the pointer refers to, so the record can still be checked after the caller has
    // reused or dropped its own entry.
    if (data) s.entry = *data;
    records.push_back(s);
  }

  int playerType = 3;
  int sourceSystem = 1;
  RecordDataBlock block{};
  SessionPort::FrqTable frq{{"1", "474000"}, {"12", "546000"}, {"205", "900000"}};
  std::vector<std::pair<int, int>> avAttr;
  std::vector<SentRecord> records;
};

// The setters change the current values only; what counts as stored is the list in saved.
class FakeStore : public ConfigStorePort {
 public:
  int lastQuality() override { return quality; }
  void setLastQuality(int v) override { quality = v; }
  int directConnect() override { return direct; }
  void setDirectConnect(int v) override { direct = v; }
  std::string userIp() override { return ip; }
  void setUserIp(const std::string& v) override { ip = v; }
  int userPort() override { return port; }
  void setUserPort(int v) override { port = v; }
  bool reconnectByItself() override { return reconnect; }
  void setReconnectByItself(bool on) override { reconnect = on; }
  FastZapMode fastZapMode() override { return fastZap; }
  void setFastZapMode(FastZapMode mode) override { fastZap = mode; }
  int languagePick() override { return pick; }
  void setLanguagePick(int v) override { pick = v; }
  bool saveProperty() override {
    // Takes a snapshot of the current values, so two saves with quality 1 and then 2 leave two
    // entries, and a setter called after the last save shows in none.
    saved.push_back({quality, direct, ip, port, reconnect, fastZap, pick});
    return true;
  }
  // Finds a text for every key, so the path for a missing text is not reached with this fake.
  std::optional<std::string> getLanguageString(const std::string& key) override { return "text of " + key; }

  struct Saved {
    int quality, direct;
    std::string ip;
    int port;
    bool reconnect = true;
    FastZapMode fastZap = FastZapMode::Auto;
    int pick = 0;
  };
  int quality = 0, direct = 0, port = 8000;
  int pick = 0;  // the interface language picked
  bool reconnect = true;
  FastZapMode fastZap = FastZapMode::Auto;
  std::string ip = "127.0.0.1";
  std::vector<Saved> saved;
};

class FakeAlertSheets : public AlertPort {
 public:
  void showAlert(const std::string& title, const std::string& key, const std::string&, const std::string&) override {
    titles.push_back(title);
    keys.push_back(key);
  }
  void showQuestion(SheetId, const std::string&, const std::string&, const std::string&, const std::string&,
                    SheetEnd) override {}
  // A confirmation: its key is kept with the others, its answer waits in confirmEnd.
  void askToConfirm(const std::string& title, const std::string& key, const std::string& message,
                    const std::string& confirm, const std::string& cancel, std::function<void(bool)> end) override {
    titles.push_back(title);
    keys.push_back(key);
    confirmTexts = {message, confirm, cancel};
    // Only the latest callback is kept: a second question replaces the first, whose callback is
    // then never called.
    confirmEnd = std::move(end);
  }
  void openRecordWarning(const RecordWarningTexts&) override {}
  void closeRecordWarning() override {}
  std::vector<std::string> titles, keys;
  std::vector<std::string> confirmTexts;  // message, confirm and cancel of the last one
  std::function<void(bool)> confirmEnd;
};

// A task "yyyy:MM:dd:HH:mm" start and end with a repetition and mark.
inline RecordEntry Task(int id, const std::string& start, const std::string& end, int dayWeek = kRepeatOnce,
                        int mark = 0) {
  RecordEntry t;
  // The cast keeps the low eight bits, so ids from 0 to 255 come through unchanged while 256 would
  // become 0.
  t.Id = static_cast<std::uint8_t>(id);
  SetFieldText(t.start_time, start);
  SetFieldText(t.end_time, end);
  t.day_week = static_cast<std::uint8_t>(dayWeek);
  t.mark = static_cast<std::uint8_t>(mark);
  // Matches the Id of the one disk that Block sets up, so a task and a block made with these
  // helpers belong together.
  t.disk_id = 1;
  t.video_format = 4;
  t.video_source = 2;
  t.channel = 1;
  return t;
}

// A block with the box's clock at now, one disk of the given free size, and tasks.
inline RecordDataBlock Block(const std::string& now, std::uint32_t diskSize = 50000,
                             const std::vector<RecordEntry>& tasks = {}) {
  RecordDataBlock b{};
  SetFieldText(b.time_str, now);
  SetFieldText(b.time_zone, "UTC+08:00");
  b.disk_desc.disk_num = 1;
  b.disk_desc.disks[0].Id = 1;
  SetFieldText(b.disk_desc.disks[0].name, "USB-DISK1");
  b.disk_desc.disks[0].size = diskSize;
  // Two tasks give task_num 2 and fill tasks[0] and tasks[1]; the other slots stay zero from the
  // initialisation of b.
  b.schedules.task_num = static_cast<std::uint8_t>(tasks.size());
  for (std::size_t i = 0; i < tasks.size() && i < rec::kMaxTasks; ++i) b.schedules.tasks[i] = tasks[i];
  return b;
}

}  // namespace viewer::test
