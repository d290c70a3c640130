/*
 * Cuts one key's picture out of a sheet, taking sizes in points and converting them to pixels with
 * the sheet's own ratio.
 */
#include "ui/QdImage.h"

#include <QPainter>
#include <cmath>

namespace ui {

QImage QdImage::imageDrawInRect(const QImage& image, QSize dstSize, const QRect& from) {
  qreal dpr = image.isNull() ? 1.0 : image.devicePixelRatio();
  // Rounding up keeps the last partial pixel: 45 points at ratio 1.5 are 67.5, so 68 pixels.
  QSize pixels(static_cast<int>(std::ceil(dstSize.width() * dpr)), static_cast<int>(std::ceil(dstSize.height() * dpr)));
  QImage out(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::white);
  if (image.isNull()) return out;
  QSizeF sheet = image.deviceIndependentSize();
  // The sheet's rows count from its lower edge; the painter's from the top.
  QRectF source(from.x(), sheet.height() - from.y() - from.height(), from.width(), from.height());
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The source is given in pixels, the target in points. In a sheet 276 points high, a key at y
  // 167 and 51 high starts 58 points from the top, which is pixel 116 at 2x.
  QRectF sourcePixels(source.x() * dpr, source.y() * dpr, source.width() * dpr, source.height() * dpr);
  p.drawImage(QRectF(QPointF(0, 0), QSizeF(dstSize)), image, sourcePixels);
  return out;
}

QPixmap QdImage::convertToPixmap(const QImage& image) { return QPixmap::fromImage(image); }

}  // namespace ui
