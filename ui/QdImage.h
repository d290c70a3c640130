#pragma once
// Cutting key pictures out of sprite sheets.
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>

namespace ui {

class QdImage {
 public:
  // A new picture of dstSize points, filled white, with the rectangle from of image
  // (points, origin at the image's lower-left corner) drawn into it at full opacity. It
  // has the device pixel ratio of image, so a 2x sheet gives 2x keys.
  static QImage imageDrawInRect(const QImage& image, QSize dstSize, const QRect& from);
  // The same picture as a pixmap for a label or a rotated layer.
  static QPixmap convertToPixmap(const QImage& image);
};

}  // namespace ui
