#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the main window's view.
#include <cstdint>
#include <string>

#include "viewer/ports/Geometry.h"

namespace viewer {

// The floating child windows against the right edge of the player window.
enum class Panel { ToolBar, Tv, Av, Av2, Volume };

// The opacity of a shown panel.
inline constexpr double kPanelShownOpacity = 0.8;

struct Color {
  std::uint8_t r = 255, g = 255, b = 255;
  bool operator==(const Color&) const = default;
};
inline constexpr Color kWhite{255, 255, 255};

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void setTitle(const std::string& title) = 0;

  // Status text over the video and the buffering spinner (rotating while shown).
  virtual void setStatusText(const std::string& text) = 0;
  virtual void showStatus(bool show) = 0;  // opacity 1 and spin / opacity 0

  // The login view (the login dialog) in the middle of the window: shown and enabled,
  // or hidden and disabled.
  virtual void showLoginView(bool show) = 0;
  virtual void centreLoginView() = 0;

  // Panels. setPanelOpacity: at once. fadePanel: over 0.5 s; showing from 0 to 0.8,
  // hiding from 0.8 (when not fully transparent) to 0.
  virtual void setPanelOpacity(Panel panel, double opacity) = 0;
  virtual void fadePanel(Panel panel, bool show) = 0;
  virtual double panelOpacity(Panel panel) = 0;
  virtual Size panelSize(Panel panel) = 0;
  // Places a panel: origin is its bottom-left corner in screen coordinates (y upward).
  virtual void movePanel(Panel panel, Point origin) = 0;

  // TV panel texts, AV labels (both AV pages) and the bit-rate label of one panel.
  virtual void setChannelText(const std::string& text, Color color) = 0;
  virtual void setAvText(const std::string& text) = 0;
  virtual void setBitRateText(Panel panel, const std::string& text) = 0;

  // Tool bar: the source button, the visible volume button (4 to 7, the rest hidden).
  virtual void setSourceButtonEnabled(bool enabled) = 0;
  virtual void showVolumeButton(int index) = 0;
  // The record button: whether a recording runs (its picture and accessible name).
  virtual void showRecording(bool recording) = 0;
  // How far behind the live edge a paused or rewound picture is, or a short notice, over
  // the picture; empty: nothing (live). The tool bar's pause key shows whether the picture
  // is held (paused).
  virtual void showTimeshift(const std::string& /*text*/, bool /*paused*/) {}

  // Volume window slider, 0 to 100 (with mute the slider shows 0, the value is kept).
  virtual double volumeValue() = 0;
  virtual void setVolumeValue(double value, bool mute) = 0;

  // The movie view: shown while a movie is open. paintBlack fills the window black.
  virtual void showMovieView(bool show) = 0;
  virtual void paintBlack() = 0;

  // Frames (bottom-left origin, screen coordinates).
  virtual Rect windowFrame() = 0;  // the player window, or the full-screen window when on
  virtual Rect screenFrame() = 0;  // the main screen
  virtual void animateWindowFrame(const Rect& frame) = 0;

  // Full screen: a borderless window over the player window's screen takes the movie
  // view and the panels (the view saves and restores the movie view's frame and the
  // presentation options); leaving puts them back and raises the player window.
  virtual void enterFullScreen() = 0;
  virtual void leaveFullScreen() = 0;

  virtual void requestTerminate() = 0;
};

}  // namespace viewer
