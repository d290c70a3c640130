// The movie view paints the frames of its sink: filtered where the picture is enlarged,
// pixel for pixel where the view is at the picture's own size.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "ui/movie/QdMovieView.h"

namespace {

// A black and white checkerboard of single pixels: a picture with an edge at every pixel.
constexpr int kWidth = 32, kHeight = 24;

// Plays one frame of the pattern into the view's sink and waits for it to arrive.
GstElement* PlayPattern(QdMovieView& view) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = view.createSink();
  if (!pipeline || !source || !filter || !sink) return pipeline;
  gst_util_set_object_arg(G_OBJECT(source), "pattern", "checkers-1");
  g_object_set(source, "num-buffers", 1, nullptr);
  GstCaps* caps =
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, kWidth, "height",
                          G_TYPE_INT, kHeight, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline), source, filter, sink, nullptr);
  gst_element_link_many(source, filter, sink, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // A bound for a broken pipeline, not a measure of speed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (view.stats().snapshot().framesRendered < 1 && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pipeline;
}

TEST(MovieViewTest, AnEnlargedPictureIsFilteredAndOneAtItsSizeIsCopied) {
  uitest::App();
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  QdMovieView view;
  GstElement* pipeline = PlayPattern(view);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_GE(view.stats().snapshot().framesRendered, 1) << "no frame from the test pattern";
  const QImage frame = view.currentFrame();
  ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));

  struct Case {
    const char* what;
    QSize view;
    QRect picture;  // where the picture lands
    bool scaled;
  } cases[] = {
      {"2.5 times", QSize(80, 60), QRect(0, 0, 80, 60), true},
      {"2.5 times with bars", QSize(100, 60), QRect(10, 0, 80, 60), true},
      {"ten times: filtered in several bands", QSize(320, 240), QRect(0, 0, 320, 240), true},
      {"its own size", QSize(kWidth, kHeight), QRect(0, 0, kWidth, kHeight), false},
      {"a few pixels over its size", QSize(kWidth + 2, kHeight), QRect(1, 0, kWidth, kHeight), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.resize(c.view);
    const auto before = view.stats().snapshot();
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), c.view);
    const auto after = view.stats().snapshot();
    EXPECT_EQ(after.paintsScaled - before.paintsScaled, c.scaled ? 1 : 0);
    EXPECT_EQ(QSize(after.paintWidth, after.paintHeight), c.picture.size());
    // Pixels neither black nor white: what a filter makes of the edges; a nearest-pixel
    // copy makes none.
    int between = 0, total = 0, differ = 0;
    for (int y = c.picture.top(); y <= c.picture.bottom(); ++y) {
      for (int x = c.picture.left(); x <= c.picture.right(); ++x) {
        const int g = qGreen(shown.pixel(x, y));
        between += g > 40 && g < 215;
        ++total;
        if (!c.scaled) differ += shown.pixel(x, y) != frame.pixel(x - c.picture.left(), y - c.picture.top());
      }
    }
    if (c.scaled) {
      EXPECT_GT(between * 4, total) << between << " of " << total << " pixels between black and white";
      // The same as the frame filtered in one go: no seam where the view's bands join.
      QImage whole(c.picture.size(), QImage::Format_RGB32);
      {
        QPainter p(&whole);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(whole.rect(), frame);
      }
      EXPECT_EQ(shown.copy(c.picture), whole);
    } else {
      EXPECT_EQ(differ, 0);
      EXPECT_EQ(between, 0);
    }
    // Around the picture the view is black.
    if (c.picture.left() > 0) {
      EXPECT_EQ(shown.pixel(0, 0) & 0xffffff, 0u);
    }
  }

  // On a screen of scale 2 a view of half the picture's size in points shows it pixel for
  // pixel; at scale 1.5 the same view scales it.
  struct Scaled {
    qreal scale;
    bool scaled;
  } scales[] = {{2, false}, {1.5, true}};
  for (const Scaled& c : scales) {
    SCOPED_TRACE(testing::Message() << "screen scale " << c.scale);
    view.resize(kWidth / 2, kHeight / 2);
    QImage shown(qRound(kWidth / 2 * c.scale), qRound(kHeight / 2 * c.scale), QImage::Format_RGB32);
    shown.setDevicePixelRatio(c.scale);
    shown.fill(Qt::blue);
    const auto before = view.stats().snapshot();
    view.render(&shown);
    const auto after = view.stats().snapshot();
    EXPECT_EQ(after.paintsScaled - before.paintsScaled, c.scaled ? 1 : 0);
    EXPECT_EQ(QSize(after.paintWidth, after.paintHeight), shown.size());
    if (!c.scaled) {
      shown.setDevicePixelRatio(1);
      EXPECT_EQ(shown, frame);
    }
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace
