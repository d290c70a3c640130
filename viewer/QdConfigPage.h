#pragma once
// QdConfigPage: the configuration window's decisions. The window (ui/config) shows what
// state() and rows() hold and reports the user's actions; the page chooses the stream
// quality, the direct-connection address, whether the viewer logs in again by itself
// after a lost link, the fast zap mode and the recording schedule's table, opens the
// schedule editor, checks the address and port before anything is saved, and on OK sends
// a changed quality to the box, saves the property store and hands the reconnect and
// fast zap choices to the main window. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/QdScheduleEdit.h"
#include "viewer/QdScheduleRules.h"
#include "viewer/ports/AlertPort.h"
#include "viewer/ports/ConfigStorePort.h"
#include "viewer/ports/RecordSessionPort.h"

namespace viewer {

// The address check: at least three parts between the dots, each non-empty and of a
// numeric value (the number its leading digits spell, 0 without) of at most 255.
bool isCorrentIp(const std::string& text);
// A port text: digits only, not empty, 1 to 65535.
std::optional<int> PortValue(const std::string& text);
// The resolution code sent with a quality preset index for the box's video system.
int ResolutionCode(int index, int sourceSystem);

class QdConfigPage {
 public:
  struct Ports {
    RecordSessionPort& session;
    ConfigStorePort& store;
    AlertPort& alerts;
    // Posts the user notification 0x10008 ("UserMessageHandle"); empty: the process's
    // notification centre.
    std::function<void(int)> postUserMessage;
  };

  struct State {
    int tab = 0;  // 0 settings, 1 schedule
    int resolutionRadio = 0;
    bool directChecked = false;
    bool checkEnabled = true;
    bool addressEnabled = false;  // the address and port fields
    bool addRemoveEnabled = false;
    std::string ipText;
    std::string portText;
    bool reconnectChecked = true;                   // "log in again by itself"
    FastZapMode fastZapChoice = FastZapMode::Auto;  // the radio of the stored number
    int languagePick = 0;                           // the language list's row (QdLanguage.h)
  };

  explicit QdConfigPage(Ports ports);

  void updateState(bool isLogin, int Type);
  void updateSchedule();
  int getResolutionIndex() const { return nResolutionIndex; }
  void setResolutionIndex(int index);
  void setReolution(int tag);  // a radio clicked
  void CheckAction(bool checked);
  // The reconnect check box clicked; a fast zap radio clicked (its tag is the stored
  // number of the mode, FastZapModeOf).
  void setReconnectChecked(bool checked) { m_state.reconnectChecked = checked; }
  void setFastZapChoice(int tag) { m_state.fastZapChoice = FastZapModeOf(tag); }
  // A row of the language list chosen: 0 the system's, else 1 + the language index. It
  // is stored on OK and takes effect at the next start.
  void setLanguagePick(int pick);
  void setTab(int tab) { m_state.tab = tab; }
  void setIpText(const std::string& text) { m_state.ipText = text; }
  void setPortText(const std::string& text) { m_state.portText = text; }
  // End of editing of the address or the port field: alerts when the text is refused.
  void ipDidEndEditing();
  void portDidEndEditing();

  // The schedule tab. row: the row under the double click or selected (nullopt: none).
  void Add();
  void DoubleSelected(std::optional<int> row);
  void Remove(std::optional<int> row);

  // OK (true) or Cancel; true when the window hides.
  bool setCloseWindow(bool ok);

  const State& state() const { return m_state; }
  const std::vector<ScheduleRow>& rows() const { return tableData; }
  int numberOfRowsInTableView() const { return static_cast<int>(tableData.size()); }
  bool mIsLoginValue() const { return mIsLogin; }
  const RecordDataBlock& boxRecord() const { return BoRecordInfor; }
  // The editor, once created.
  QdScheduleEdit* scheduleEdit() { return mScheduleEdit.get(); }

  // The window opens the editor's sheet when this is called (after edit()).
  std::function<void(QdScheduleEdit&)> onEditorOpened;
  // OK stored these choices: the main window applies them (QdMainWindow::setReconnect and
  // setFastZap).
  std::function<void(bool reconnect, FastZapMode fastZap)> onViewingSettings;

 private:
  void showErrorAlertDlg(const std::string& key);
  void openEditor(bool isEdit, int taskId);

  Ports m_ports;
  State m_state;
  std::unique_ptr<QdScheduleEdit> mScheduleEdit;
  int nResolutionIndex = 0;
  std::vector<ScheduleRow> tableData;
  RecordDataBlock BoRecordInfor{};
  bool mIsLogin = false;
};

}  // namespace viewer
