#pragma once
// The player window "Zarnex 2012": the movie view, the status text and buffering spinner,
// the login view, and the tool bar, TV, AV (two pages) and volume panels floating over
// the picture against the right edge. It is the window controller's view of the main
// window: it does what the controller asks, reports the pointer zone (the 277-point
// column along its right edge) for every pointer event, and passes key presses, resizes
// and the close request to its delegate.
//
// Geometry the controller uses has its origin at the main screen's lower-left corner
// with y upward; the window turns it into Qt's top-left form. The window frame it
// reports is its content area (below the menu bar).
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "ui/QdAv2Panel.h"
#include "ui/QdAvPanel.h"
#include "ui/QdFullScreenWindow.h"
#include "ui/QdLoginView.h"
#include "ui/QdSpinnerView.h"
#include "ui/QdToolBar.h"
#include "ui/QdTvPanel.h"
#include "ui/QdVocieWindow.h"
#include "ui/QdWindowDelegate.h"
#include "viewer/ports/Geometry.h"
#include "viewer/ports/MainWindowView.h"

namespace ui {

class QdVideoWindow : public QMainWindow, public viewer::MainWindowView {
  Q_OBJECT

 public:
  static constexpr int kPanelColumn = viewer::kPlayerWindowColumn;
  static constexpr QSize kStartSize{528, 384};

  explicit QdVideoWindow(QWidget* parent = nullptr);
  ~QdVideoWindow() override;

  void setDelegate(QdWindowDelegate* delegate) { mDelegate = delegate; }
  // Sizes the window so that its content (below the menu bar) has this size.
  void resizeContent(QSize size);
  // The movie's view (taken over; it fills the content area, under everything else).
  void setMovieView(QWidget* view);

  QWidget* content() const { return mContent; }
  QdLoginView* loginDialog() const { return mLoginDialog; }
  QdToolBar* toolBar() const { return mToolBar; }
  QdTvPanel* tvPanel() const { return mTvPanel; }
  QdAvPanel* avPanel() const { return mAvPanel; }
  QdAv2Panel* av2Panel() const { return mAv2Panel; }
  QdVocieWindow* volumeWindow() const { return mVolumeWindow; }
  QLabel* statusLabel() const { return mLogInText; }
  QdSpinnerView* spinner() const { return mLogInInforView; }
  QWidget* movieView() const { return mMovieView; }
  QdFullScreenWindow* fullScreenWindow() const { return mFullScreen.get(); }
  QdPanel* panel(viewer::Panel panel) const;
  // The window alerts go on: the full-screen window while it is up, else this one.
  QWidget* alertHost();
  // The widget the picture and what floats over it live in now (the content, or the
  // full-screen window while it is up); overlayHostChanged tells when that changes.
  QWidget* overlayHost() const { return host(); }

  // viewer::MainWindowView
  void setTitle(const std::string& title) override;
  void setStatusText(const std::string& text) override;
  void showStatus(bool show) override;
  void showLoginView(bool show) override;
  void centreLoginView() override;
  void setPanelOpacity(viewer::Panel panel, double opacity) override;
  void fadePanel(viewer::Panel panel, bool show) override;
  double panelOpacity(viewer::Panel panel) override;
  viewer::Size panelSize(viewer::Panel panel) override;
  void movePanel(viewer::Panel panel, viewer::Point origin) override;
  void setChannelText(const std::string& text, viewer::Color color) override;
  void setAvText(const std::string& text) override;
  void setBitRateText(viewer::Panel panel, const std::string& text) override;
  void setSourceButtonEnabled(bool enabled) override;
  void showVolumeButton(int index) override;
  void showRecording(bool recording) override;
  void showTimeshift(const std::string& text, bool paused) override;
  QLabel* timeshiftLabel() const { return mTimeshiftText; }
  double volumeValue() override;
  void setVolumeValue(double value, bool mute) override;
  void showMovieView(bool show) override;
  void paintBlack() override;
  viewer::Rect windowFrame() override;
  viewer::Rect screenFrame() override;
  void animateWindowFrame(const viewer::Rect& frame) override;
  void enterFullScreen() override;
  void leaveFullScreen() override;
  void requestTerminate() override;

  // Converts between Qt's global top-left coordinates and the controller's lower-left
  // screen coordinates (origin at the primary screen's lower-left corner).
  static viewer::Rect toScreenRect(const QRect& global);
  static QRect toGlobalRect(const viewer::Rect& screen);

 signals:
  void overlayHostChanged(QWidget* host);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The widget the panels and the movie view live in now.
  QWidget* host() const;
  // w lies in this window or in the full-screen window.
  bool ownsWidget(const QWidget* w) const;
  bool inPanels(const QWidget* w) const;
  // The keyboard focus moved: into a panel it is reported as the pointer over their
  // column, out of them (to the picture) as the pointer elsewhere.
  void focusMoved(QWidget* old, QWidget* now);
  static void postZone(int code);
  // pos (in host) is over the picture, not over a panel or an overlay.
  bool onPicture(QWidget* host, QPoint pos) const;
  // Every event of the application passes here first: a Tab press in this window or the
  // full-screen one goes to the controller; true when it took it.
  bool tabPressed(QObject* watched, QEvent* event);
  void placeStatus();
  void reparentOverlays(QWidget* to);

  QdWindowDelegate* mDelegate = nullptr;
  QWidget* mContent;
  QWidget* mMovieView;
  QdLoginView* mLoginDialog;
  QLabel* mLogInText;
  QLabel* mTimeshiftText;  // how far behind live a paused or rewound picture is
  QdSpinnerView* mLogInInforView;
  QdToolBar* mToolBar;
  QdTvPanel* mTvPanel;
  QdAvPanel* mAvPanel;
  QdAv2Panel* mAv2Panel;
  QdVocieWindow* mVolumeWindow;
  QdPointerZoneFilter* mPointerZone;
  QObject* mTabHook = nullptr;
  std::unique_ptr<QdFullScreenWindow> mFullScreen;
  QRect mSavedMovieViewRect;
  bool mMovieViewShown = false;
};

}  // namespace ui
