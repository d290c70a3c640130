// The artwork at any device pixel ratio is the whole drawing, in proportion: below 1 too
// (the icon at menu sizes), where the painter does not scale by the image's ratio.
#include <gtest/gtest.h>

#include <QImage>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>

#include "tests/ui/UiTestSupport.h"
#include "ui/QdArtwork.h"

namespace {

// The visible part (alpha of at least 32) as fractions of the picture.
QRectF VisibleFraction(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(argb.pixel(x, y)) < 32) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return QRectF(qreal(left) / argb.width(), qreal(top) / argb.height(), qreal(right + 1 - left) / argb.width(),
                qreal(bottom + 1 - top) / argb.height());
}

TEST(ArtworkScaleTest, EveryRatioDrawsTheWholePictureInProportion) {
  uitest::App();
  for (const char* name : {"zarnex.png", "buffering.png", "LoginBtn.png"}) {
    const QSize points = ui::QdArtwork::size(name);
    const QRectF reference = VisibleFraction(ui::QdArtwork::image(name, 2.0));
    ASSERT_FALSE(reference.isEmpty()) << name;
    // The icon's menu and panel sizes, half size, and the usual screen scales.
    for (qreal dpr : {16.0 / 256, 22.0 / 256, 48.0 / 256, 0.5, 1.0, 1.5}) {
      SCOPED_TRACE(testing::Message() << name << " @" << dpr);
      const QImage image = ui::QdArtwork::image(name, dpr);
      ASSERT_EQ(image.width(), static_cast<int>(std::ceil(points.width() * dpr)));
      const QRectF shown = VisibleFraction(image);
      ASSERT_FALSE(shown.isEmpty()) << "nothing visible";
      // Within a pixel and a half of where the large drawing puts each edge.
      const qreal slack = 1.5 / std::min(image.width(), image.height());
      EXPECT_NEAR(shown.left(), reference.left(), slack);
      EXPECT_NEAR(shown.top(), reference.top(), slack);
      EXPECT_NEAR(shown.right(), reference.right(), slack);
      EXPECT_NEAR(shown.bottom(), reference.bottom(), slack);
    }
  }
}

}  // namespace
