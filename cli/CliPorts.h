#pragma once
// zarnex-cli as a front end of the viewer's window controller: the ports it implements
// with printed lines (the playlist to play, alerts) and without a window.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/LanguageTable.h"
#include "viewer/NullPorts.h"
#include "viewer/ports/AlertPort.h"
#include "viewer/ports/MoviePort.h"
#include "viewer/ports/PropertyPort.h"
#include "viewer/ports/TimerPort.h"

namespace cli {

// Prints one line on standard output and flushes it.
void PrintLine(const std::string& line);

// The settings the options give, in memory for the run (nothing is written), with the
// string table beside the program when there is one, in the language of the run.
class CliProperties : public viewer::PropertyPort {
 public:
  CliProperties(int source, int channel, int freq, int quality, LanguageTable table = {}, int language = 0);
  bool loadProperty() override { return true; }
  bool loadProperty(const std::string&) override { return true; }
  bool saveProperty() override { return true; }
  bool saveProperty(const std::string&) override { return true; }
  void sortBoxId(const std::string&, const std::string&) override {}
  std::optional<std::string> getLanguageString(const std::string& key) override;
  std::vector<std::string> boxIds() override { return {"", "", "", "", ""}; }
  std::vector<std::string> boxPasswords() override { return {"", "", "", "", ""}; }
  int lastSource() override { return m_source; }
  void setLastSource(int v) override { m_source = v; }
  int lastChannel() override { return m_channel; }
  void setLastChannel(int v) override { m_channel = v; }
  int lastFrequency() override { return m_freq; }
  void setLastFrequency(int v) override { m_freq = v; }
  int lastQuality() override { return m_quality; }
  void setLastQuality(int v) override { m_quality = v; }
  int lastLanguage() override { return m_language; }
  void setLastLanguage(int) override {}
  std::string lastIp() override { return m_lastIp; }
  void setLastIp(const std::string& v) override { m_lastIp = v; }
  int lastPort() override { return m_lastPort; }
  void setLastPort(int v) override { m_lastPort = v; }
  std::string userIp() override { return {}; }
  int userPort() override { return 0; }
  int directConnect() override { return 0; }
  std::string cmsMainName() override { return m_cms[0]; }
  void setCmsMainName(const std::string& v) override { m_cms[0] = v; }
  std::string cmsSecondName() override { return m_cms[1]; }
  void setCmsSecondName(const std::string& v) override { m_cms[1] = v; }
  std::string p2pMainIp() override { return m_cms[2]; }
  void setP2pMainIp(const std::string& v) override { m_cms[2] = v; }
  std::string p2pSecondIp() override { return m_cms[3]; }
  void setP2pSecondIp(const std::string& v) override { m_cms[3] = v; }
  std::vector<std::string> extraStrings() override { return m_extra; }
  void setExtraStrings(const std::vector<std::string>& v) override { m_extra = v; }
  std::string documentDirectory() override { return {}; }

 private:
  int m_source, m_channel, m_freq, m_quality;
  LanguageTable m_table;
  int m_language = 0;
  std::string m_lastIp;
  int m_lastPort = 0;
  std::string m_cms[4];
  std::vector<std::string> m_extra;
};

// The string table beside the program, or an empty one.
LanguageTable LoadCliLanguageTable();
// The language of the run, as the window chooses it: the pick of its settings window,
// else the system's preference.
int CliLanguage();

// The movie: prints "play URL" for the player the user runs; its time runs from then.
class CliMovie : public viewer::NullMovie {
 public:
  void open(const std::string& url) override;
  int loadState() const override { return viewer::kLoadStatePlayable; }
  double currentTime() const override;

 private:
  std::optional<std::chrono::steady_clock::time_point> m_openedAt;
};

// The window: remembers when the controller shows the login view again (the viewing or
// the login is over).
class CliWindow : public viewer::NullMainWindowView {
 public:
  void showLoginView(bool show) override { m_loginViewShown = show; }
  bool loginViewShown() const { return m_loginViewShown; }

 private:
  bool m_loginViewShown = false;
};

// Alerts as "alert KEY TEXT" lines on standard error; the busy box's question is answered "no" (the CLI
// never stops the box's recordings on its own); the recording warning as a hint on
// standard error, answered by "cancel-prerecord 1|2".
class CliAlerts : public viewer::AlertPort {
 public:
  explicit CliAlerts(int warningTimeoutMs) : m_warningTimeoutMs(warningTimeoutMs) {}
  void showAlert(const std::string& title, const std::string& key, const std::string& text,
                 const std::string& button) override;
  void showQuestion(viewer::SheetId id, const std::string& title, const std::string& message,
                    const std::string& defaultButton, const std::string& alternateButton, SheetEnd end) override;
  void openRecordWarning(const viewer::RecordWarningTexts& texts) override;
  void closeRecordWarning() override;
  bool warningOpen() const { return m_warningOpen; }
  // The user answered the warning with a command.
  void warningAnswered() { m_warningOpen = false; }

 private:
  int m_warningTimeoutMs;
  bool m_warningOpen = false;
};

// Timers run by the CLI's main loop (RunDue after every wait).
class CliTimers : public viewer::TimerPort {
 public:
  std::unique_ptr<viewer::TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                             std::function<void()> fire) override;
  // Fires every timer that is due; true when one fired.
  bool RunDue();
  // When the next timer is due; none without a running timer.
  std::optional<std::chrono::steady_clock::time_point> NextDue() const;

 private:
  struct Timer;
  std::vector<std::shared_ptr<Timer>> m_timers;
};

// The configuration window: only the quality the user last asked for.
class CliConfig : public viewer::NullConfigWindow {
 public:
  explicit CliConfig(int quality) : m_quality(quality) {}
  int getResolutionIndex() override { return m_quality; }
  void setQuality(int q) { m_quality = q; }

 private:
  int m_quality;
};

}  // namespace cli
