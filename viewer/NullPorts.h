/*
 * Implements the window, settings, login and movie ports without drawing anything. Calls that
 * would only show something do nothing, while the few values a caller may set and read back
 * (volume, window frame, login texts, movie rate) are kept in protected members, which a derived
 * fake can read or preset. The getters without such a member return fixed answers. The four
 * classes are independent of each other and share no state.
 */
#pragma once
// Ports that show nothing: for a front end without a window (zarnex-cli) and as bases
// for fakes. The main window answers with a fixed 528 x 384 window on a 1280 x 800 screen.
#include "viewer/ports/ConfigWindowPort.h"
#include "viewer/ports/Geometry.h"
#include "viewer/ports/LoginDialogView.h"
#include "viewer/ports/MainWindowView.h"
#include "viewer/ports/MoviePort.h"

namespace viewer {

class NullMainWindowView : public MainWindowView {
 public:
  void setTitle(const std::string&) override {}
  void setStatusText(const std::string&) override {}
  void showStatus(bool) override {}
  void showLoginView(bool) override {}
  void centreLoginView() override {}
  void setPanelOpacity(Panel, double) override {}
  void fadePanel(Panel, bool) override {}
  double panelOpacity(Panel) override { return 0; }
  // Gives fixed non-zero sizes, so code that places panels has real numbers to work with; a panel
  // without its own case gets 271 x 276.
  Size panelSize(Panel panel) override {
    switch (panel) {
      case Panel::ToolBar:
        return {271, 60};
      case Panel::Volume:
        return {120, 21};
      default:
        return {271, 276};
    }
  }
  void movePanel(Panel, Point) override {}
  void setChannelText(const std::string&, Color) override {}
  void setAvText(const std::string&) override {}
  void setBitRateText(Panel, const std::string&) override {}
  void setSourceButtonEnabled(bool) override {}
  void showVolumeButton(int) override {}
  void showRecording(bool) override {}
  double volumeValue() override { return m_volume; }
  // Muting leaves the kept volume alone: after 70 unmuted and then 0 with mute, volumeValue still
  // returns 70.
  void setVolumeValue(double value, bool mute) override {
    if (!mute) m_volume = value;
  }
  void showMovieView(bool) override {}
  void paintBlack() override {}
  Rect windowFrame() override { return m_frame; }
  Rect screenFrame() override { return {0, 0, 1280, 800}; }
  // The new frame is in force at once, with no animation to wait for, so windowFrame returns it
  // right after the call.
  void animateWindowFrame(const Rect& frame) override { m_frame = frame; }
  void enterFullScreen() override {}
  void leaveFullScreen() override {}
  void requestTerminate() override {}

 protected:
  double m_volume = 50;
  // Centred on the screen that screenFrame reports: (1280 - 528) / 2 = 376 and (800 - 384) / 2 =
  // 208.
  Rect m_frame{376, 208, 528, 384};
};

class NullConfigWindow : public ConfigWindowPort {
 public:
  void updateState(bool, int) override {}
  void updateSchedule() override {}
  int getResolutionIndex() override { return 0; }
  void bringToFront() override {}
};

class NullLoginDialogView : public LoginDialogView {
 public:
  std::string comboText() override { return m_combo; }
  void setComboList(const std::vector<std::string>& entries) override { m_entries = entries; }
  // The index is recorded as given, but the text follows only when the index lies in the list.
  // With two entries, 1 copies the second one, while -1 leaves the text as it was.
  void selectComboEntry(int index) override {
    m_selected = index;
    if (index >= 0 && static_cast<std::size_t>(index) < m_entries.size()) m_combo = m_entries[index];
  }
  std::optional<int> selectedComboEntry() override { return m_selected; }
  std::string passwordText() override { return m_password; }
  void setPasswordText(std::string_view text) override { m_password = text; }
  void setEnabled(bool) override {}

 protected:
  std::string m_combo, m_password;
  std::vector<std::string> m_entries;
  std::optional<int> m_selected;
};

// The rate is the only state: play makes it 1, and open, close and stop make it 0. Time and
// duration stay 0, so waiting for playback to advance would never end.
class NullMovie : public MoviePort {
 public:
  void open(const std::string&) override { m_rate = 0; }
  void close() override { m_rate = 0; }
  int loadState() const override { return 0; }
  void play() override { m_rate = 1; }
  void stop() override { m_rate = 0; }
  double rate() const override { return m_rate; }
  double currentTime() const override { return 0; }
  double duration() const override { return 0; }
  void setVolume(double) override {}

 protected:
  double m_rate = 0;
};

}  // namespace viewer
