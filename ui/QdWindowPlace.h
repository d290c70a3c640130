#pragma once
// The player window's frame as the window memory keeps it: read from a window, and put
// back on the screens there are now (viewer::BringOnScreen decides where).
#include <optional>

#include "viewer/ports/Geometry.h"

class QWidget;

namespace ui {

// The frame of a top-level window in global coordinates (top-left origin): its normal
// frame when it is maximised, nothing while it is minimised or has no size.
std::optional<viewer::Rect> KeptFrame(const QWidget& window);
// Puts a kept frame back on screen; nothing kept (or no screen): the window stays as it is.
void RestoreFrame(QWidget& window, const std::optional<viewer::Rect>& frame);

}  // namespace ui
