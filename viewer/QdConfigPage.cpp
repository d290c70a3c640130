/*
 * Keeps the state of the settings page and carries out its actions against the session, the
 * property store and the alerts. updateState fills the page from the store, the edit handlers
 * change only the page's state or show an alert, and setCloseWindow(true) checks that state,
 * writes it to the store and saves it. The recording tasks take another path: updateSchedule
 * fetches them from the session into BoRecordInfor and tableData, which Add, DoubleSelected and
 * Remove then rely on, so it has to run before them.
 */
#include "viewer/QdConfigPage.h"

#include <cstdio>

#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "viewer/QdLanguage.h"
#include "viewer/ports/Codes.h"

namespace viewer {

bool isCorrentIp(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : text) {
    if (ch == '.') {
      parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  // The last part has no dot after it, so it is added here. A text ending in a dot thus gives an
  // empty last part and is refused.
  parts.push_back(part);
  if (parts.size() < 3) return false;
  for (const std::string& p : parts) {
    if (p.empty() || QdScheduleEdit::NumberValue(p) > 255) return false;
  }
  return true;
}

std::optional<int> PortValue(const std::string& text) {
  // At most nine digits, so the sum below stays under 1,000,000,000 and can't overflow an int
  // before the range check.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  if (v < 1 || v > 65535) return std::nullopt;
  return v;
}

// The same quality index has a different code for each source system: index 1 gives 2 when
// sourceSystem is 0 and 7 otherwise. An index outside 0 to 2 gives 0.
int ResolutionCode(int index, int sourceSystem) {
  const bool v = sourceSystem != 0;
  switch (index) {
    case 0:
      return v ? 9 : 4;
    case 1:
      return v ? 7 : 2;
    case 2:
      return v ? 6 : 1;
    default:
      return 0;
  }
}

QdConfigPage::QdConfigPage(Ports ports) : m_ports(std::move(ports)) {}

void QdConfigPage::showErrorAlertDlg(const std::string& key) {
  // A key without a translation is shown as itself, so the alert is never without a text.
  const std::string text = m_ports.store.getLanguageString(key).value_or(key);
  const std::string ok = m_ports.store.getLanguageString("strButtonOk").value_or("OK");
  m_ports.alerts.showAlert(kAppTitle, key, text, ok);
}

void QdConfigPage::updateState(bool isLogin, int Type) {
  m_state.addRemoveEnabled = isLogin;
  mIsLogin = isLogin;
  m_state.directChecked = m_ports.store.directConnect() != 0;
  m_state.addressEnabled = m_state.directChecked;
  // Type 6 locks both the direct-connection check box and the task buttons, even when logged in.
  // It must come after addRemoveEnabled was set from isLogin, or that would switch the buttons on
  // again.
  if (Type == 6) {
    m_state.checkEnabled = false;
    m_state.addRemoveEnabled = false;
  } else {
    m_state.checkEnabled = true;
  }
  m_state.ipText = m_ports.store.userIp();
  m_state.portText = std::to_string(m_ports.store.userPort());
  m_state.reconnectChecked = m_ports.store.reconnectByItself();
  m_state.fastZapChoice = m_ports.store.fastZapMode();
  setLanguagePick(m_ports.store.languagePick());
  // The radio shows the stored quality, and OK applies what the radio shows.
  setResolutionIndex(m_ports.store.lastQuality());
}

// Sets the shown radio and the value that OK applies together; changing one alone would let the
// page save a quality it doesn't show.
void QdConfigPage::setResolutionIndex(int index) {
  m_state.resolutionRadio = index;
  nResolutionIndex = index;
}

void QdConfigPage::setReolution(int tag) {
  m_state.resolutionRadio = tag;
  nResolutionIndex = tag;
  Platform::Log("--------setResolution = %d", nResolutionIndex);
}

// A pick that names no language falls back to the system's, so a bad stored value is not written
// back on OK.
void QdConfigPage::setLanguagePick(int pick) {
  m_state.languagePick = LanguageOfPick(pick) ? pick : kLanguagePickSystem;
}

// Changes the page only; the store keeps its old choice until the page is closed with OK.
void QdConfigPage::CheckAction(bool checked) {
  m_state.directChecked = checked;
  m_state.addressEnabled = checked;
}

void QdConfigPage::ipDidEndEditing() {
  const std::string& ip = m_state.ipText;
  // One alert for a refused address, whichever rule refused it.
  if (ip.size() < 7 || ip.size() > 15 || !isCorrentIp(ip)) showErrorAlertDlg("strDirectText4");
  Platform::Log("ip textField ip is %s\n", ip.c_str());
}

void QdConfigPage::portDidEndEditing() {
  const auto port = PortValue(m_state.portText);
  Platform::Log("-----port text field %s intValue = %d", m_state.portText.c_str(), port.value_or(0));
  if (!port) showErrorAlertDlg("strDirectText4");
}

// Rebuilds the table from scratch, with rows in the order of the tasks. Row numbers held from
// before the call may then point to other tasks.
void QdConfigPage::updateSchedule() {
  tableData.clear();
  BoRecordInfor = m_ports.session.GetBoxRecInfor();
  for (std::size_t i = 0; i < rec::TaskCount(BoRecordInfor); ++i) {
    const RecordEntry& t = BoRecordInfor.schedules.tasks[i];
    Platform::Log(
        "task %d start %s end %s disk %d file %s format %d source %d channel %d frq %u mark %d cover %d "
        "dayweek %d",
        t.Id, FieldText(t.start_time).c_str(), FieldText(t.end_time).c_str(), t.disk_id,
        FieldText(t.record_file).c_str(), t.video_format, t.video_source, t.channel, static_cast<unsigned>(t.uFrq),
        t.mark, t.is_cover, t.day_week);
    Platform::Log("box Times = %s area = %s", FieldText(BoRecordInfor.time_str).c_str(),
                  FieldText(BoRecordInfor.time_zone).c_str());
    tableData.push_back(MakeScheduleRow(t, static_cast<int>(i)));
  }
}

// The editor is created on first use and then reused, so callers must not count on a fresh object.
// It works on the record information of the last updateSchedule, and onEditorOpened runs only once
// the editor is filled.
void QdConfigPage::openEditor(bool isEdit, int taskId) {
  if (!mScheduleEdit) {
    mScheduleEdit =
        std::make_unique<QdScheduleEdit>(QdScheduleEdit::Ports{m_ports.session, m_ports.store, m_ports.alerts});
  }
  mScheduleEdit->edit(BoRecordInfor, isEdit, taskId);
  if (onEditorOpened) onEditorOpened(*mScheduleEdit);
}

void QdConfigPage::Add() {
  // Counts the disks of the last fetched record information, so a disk plugged in since then is
  // seen only after updateSchedule.
  if (rec::DiskCount(BoRecordInfor) == 0) {
    showErrorAlertDlg("strRecNoUsb");
    return;
  }
  openEditor(false, 0);
}

void QdConfigPage::DoubleSelected(std::optional<int> row) {
  Platform::Log("-------DoubleSelected row = %d", row.value_or(-1));
  // The empty case is tested first because the later tests read the value. The editor is opened by
  // the task's id, not by its row.
  if (!row || *row < 0 || *row >= numberOfRowsInTableView()) return;
  openEditor(true, static_cast<int>(QdScheduleEdit::NumberValue(tableData[*row].id)));
}

void QdConfigPage::Remove(std::optional<int> row) {
  Platform::Log("-------DoubleSelected row = %d", row.value_or(-1));
  if (!row || *row < 0 || *row >= numberOfRowsInTableView()) {
    Platform::Log("please select the id task");
    return;
  }
  const ScheduleRow& r = tableData[*row];
  Platform::Log("tableData item: {ID=%s NO.=%s Date=%s Time=%s}", r.id.c_str(), r.number.c_str(), r.date.c_str(),
                r.time.c_str());
  // Asked first; the answer deletes the task that was asked about, whatever the table
  // shows by then.
  const int taskId = static_cast<int>(QdScheduleEdit::NumberValue(r.id));
  auto text = [this](const char* key, const char* otherwise) {
    return m_ports.store.getLanguageString(key).value_or(otherwise);
  };
  std::string message = text("strRecDeleteAsk", "Delete the recording task of %s?");
  const std::string when = r.date + " " + r.time;
  // The translation is filled in by text search, not used as a printf format, so a stray percent
  // sign in it does no harm. Without a %s the date and time are added at the end, so the user
  // still sees which task is meant.
  if (const std::size_t at = message.find("%s"); at != std::string::npos) {
    message.replace(at, 2, when);
  } else {
    message += " " + when;
  }
  // The callback holds this page by pointer, so the page must still exist when the answer comes.
  // The task id is copied.
  m_ports.alerts.askToConfirm(kAppTitle, "strRecDeleteAsk", message, text("strRecDeleteBTN", "Delete"),
                              text("strButtonCancel", "Cancel"), [this, taskId](bool confirmed) {
                                Platform::Log("-------delete task %d %s\n", taskId,
                                              confirmed ? "confirmed" : "cancelled");
                                // Only sends the request: the row stays in tableData until
                                // updateSchedule runs again.
                                if (confirmed) m_ports.session.OperationBoxRecord(kRecordDelete, nullptr, 0, taskId);
                              });
}

// Returns true when the window may close and false when it has to stay open for a correction.
// Cancel returns at once and leaves the store untouched.
bool QdConfigPage::setCloseWindow(bool ok) {
  if (!ok) return true;
  const int code = ResolutionCode(nResolutionIndex, m_ports.session.GetSourceSystem());
  // Compared before setLastQuality below, since afterwards both values would be equal and the box
  // would never be told. Without a login the choice is only stored.
  if (nResolutionIndex != m_ports.store.lastQuality() && mIsLogin) {
    m_ports.session.SendSetAvAttr(nResolutionIndex, code);
  }
  m_ports.store.setLastQuality(nResolutionIndex);
  if (m_state.directChecked) {
    // Both are checked before either is taken, so a refused address or port never gets
    // into the store and so never into a saved archive.
    const auto port = PortValue(m_state.portText);
    if (!isCorrentIp(m_state.ipText) || !port) {
      showErrorAlertDlg("strDirectText4");
      return false;
    }
    m_ports.store.setUserIp(m_state.ipText);
    m_ports.store.setUserPort(*port);
    m_ports.store.setDirectConnect(1);
  } else {
    // Only the flag is cleared: the stored address and port stay and are shown again the next
    // time.
    m_ports.store.setDirectConnect(0);
  }
  m_ports.store.setReconnectByItself(m_state.reconnectChecked);
  m_ports.store.setFastZapMode(m_state.fastZapChoice);
  m_ports.store.setLanguagePick(m_state.languagePick);
  // Saved after all the setters, so one write holds every choice of the page.
  m_ports.store.saveProperty();
  if (onViewingSettings) onViewingSettings(m_state.reconnectChecked, m_state.fastZapChoice);
  // The closing message goes out by one way only, the given callback or else the notification
  // center, so listeners don't get it twice.
  if (m_ports.postUserMessage) {
    m_ports.postUserMessage(usermsg::kConfigClosed);
  } else {
    Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, usermsg::kConfigClosed);
  }
  return true;
}

}  // namespace viewer
