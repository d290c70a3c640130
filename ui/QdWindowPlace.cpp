/*
 * Turns a window's frame into a plain rectangle to keep, and later fits a kept rectangle to the
 * screens attached now. Reading yields nothing when there is no usable frame, and restoring then
 * leaves the window alone.
 */
#include "ui/QdWindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <vector>

#include "viewer/QdWindowMemory.h"

namespace ui {

namespace {

// Room kept above a frame for a window manager's title bar.
constexpr double kTitleRoom = 30;
// The least a restored frame is given.
constexpr viewer::Size kLeastSize{320, 240};

viewer::Rect RectOf(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

}  // namespace

std::optional<viewer::Rect> KeptFrame(const QWidget& window) {
  if (window.isMinimized()) return std::nullopt;
  const QRect r = window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return RectOf(r);
}

void RestoreFrame(QWidget& window, const std::optional<viewer::Rect>& frame) {
  if (!frame) return;
  std::vector<viewer::Rect> screens;
  // The primary screen goes first in the list, and the loop below skips it so that it is not
  // entered twice.
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(RectOf(primary->availableGeometry()));
  for (QScreen* s : QGuiApplication::screens()) {
    if (s != QGuiApplication::primaryScreen()) screens.push_back(RectOf(s->availableGeometry()));
  }
  const std::optional<viewer::Rect> placed = viewer::BringOnScreen(*frame, screens, kLeastSize, kTitleRoom);
  if (!placed) return;
  // The casts cut fractions off toward zero: 10.9 becomes 10.
  window.setGeometry(QRect(int(placed->x), int(placed->y), int(placed->w), int(placed->h)));
}

}  // namespace ui
