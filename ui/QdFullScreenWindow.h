#pragma once
// The borderless black window that covers one screen in full screen. It takes the movie
// view and the panels, reports the pointer zone (the 274-point column along its right
// edge) and passes every key press to the window controller.
#include <QWidget>

#include "viewer/ports/Codes.h"

namespace ui {

class QdWindowDelegate;
class QdPointerZoneFilter;

class QdFullScreenWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelColumn = viewer::kFullScreenWindowColumn;

  explicit QdFullScreenWindow(QdWindowDelegate* delegate);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QdWindowDelegate* mDelegate;
  QdPointerZoneFilter* mPointerZone;
};

// The key code the window controller expects for a key event (its first character, or
// one of the arrow, Escape, Return and Enter codes); 0 for a key that has none.
int controllerKeyCode(const QKeyEvent& e);

// Posts the pointer-zone message for a pointer at x in a window of the given width.
void postPointerZone(double windowWidth, double pointerX, int column);

// Posts the pointer zone for every pointer event of a top-level window, seen on its
// platform window before any widget gets it (so moves over any of its widgets count).
class QdPointerZoneFilter : public QObject {
  Q_OBJECT

 public:
  QdPointerZoneFilter(QWidget* window, int column);
  // Starts watching once the window has its platform window (call from showEvent).
  void attach();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* mWindow;
  int mColumn;
  QObject* mAttachedTo = nullptr;
};

}  // namespace ui
