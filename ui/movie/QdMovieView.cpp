#include "ui/movie/QdMovieView.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <mutex>

#include "Platform/Log.h"
#include "viewer/QdPicturePlan.h"

namespace {

// Rows of the picture filtered in one go (see paintEvent).
constexpr int kBandRows = 64;

// Every eighth pixel of every eighth row is enough to tell one picture from another.
constexpr int kLookStep = 8;

// Values of -1 mean not measured and go on to the statistics as they are.
struct Look {
  double luma = -1, red = -1, green = -1, blue = -1;
};

// The mean colour of a BGRx frame and its luma on the 16..235 scale a decoder's Y plane
// uses (BT.601), so it compares with what ffmpeg reports for the same clip.
Look MeanLook(const std::uint8_t* data, int width, int height, int stride) {
  double r = 0, g = 0, b = 0;
  long n = 0;
  // Sampling starts at 4 and goes on with 12, 20 and so on: a 1920x1080 frame gives 240 x 135 =
  // 32400 samples. A frame of 4 pixels or fewer in either direction gives none, hence the check
  // for n == 0.
  for (int y = kLookStep / 2; y < height; y += kLookStep) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = kLookStep / 2; x < width; x += kLookStep) {
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
      b += p[0];
      g += p[1];
      r += p[2];
      ++n;
    }
  }
  if (n == 0) return {};
  Look look;
  look.red = r / n;
  look.green = g / n;
  look.blue = b / n;
  // Black gives 16; white gives 16 + 219.859 * 255 / 256, about 235.
  look.luma = 16.0 + (65.738 * look.red + 129.057 * look.green + 25.064 * look.blue) / 256.0;
  return look;
}

}  // namespace

// Shared by the view and the appsink callbacks (which may run after the view is gone).
struct QdMovieView::FrameSlot {
  // Guards the fields below except stats, which is set once in the view's constructor and has a
  // lock of its own.
  std::mutex mutex;
  QdMovieView* view = nullptr;  // cleared when the view goes
  // The slot owns one reference to this sample; whoever replaces or clears it must unref it.
  GstSample* latest = nullptr;
  std::uint64_t seq = 0;
  std::uint64_t epoch = 0;  // frames of sinks made in an earlier epoch are ignored
  bool updatePosted = false;
  std::shared_ptr<QdMovieStats> stats;

  ~FrameSlot() {
    if (latest) gst_sample_unref(latest);
  }
};

// One per sink, owned by the appsink's callbacks. It keeps the slot alive for them and holds the
// epoch in which the sink was made.
struct QdMovieView::SinkLink {
  std::shared_ptr<FrameSlot> slot;
  std::uint64_t epoch = 0;
};

QdMovieView::QdMovieView(QWidget* parent)
    : QWidget(parent), m_pSlot(std::make_shared<FrameSlot>()), m_pStats(std::make_shared<QdMovieStats>()) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  m_pSlot->view = this;
  m_pSlot->stats = m_pStats;
  // Qt does not clear the background with this attribute, so paintEvent has to cover the whole
  // area itself, black bars included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

QdMovieView::~QdMovieView() {
  // Waits for a callback that is just posting to the view; later callbacks find null and post
  // nothing.
  std::lock_guard lock(m_pSlot->mutex);
  m_pSlot->view = nullptr;
}

GstElement* QdMovieView::createSink() {
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!bin || !convert || !sink) {
    Platform::Log("movie: videoconvert or appsink is missing\n");
    if (bin) gst_object_unref(bin);
    if (convert) gst_object_unref(convert);
    if (sink) gst_object_unref(sink);
    return nullptr;
  }
  // No QoS from this sink: after the window was held up while the stream starved, every
  // frame is late by the time it comes; with QoS the decoder then drops them all, the
  // sink never prerolls for the buffering pause and the picture stands still for good.
  // Late frames are shown at once instead and the clock catches up.
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
  g_object_set(sink, "caps", caps, "sync", TRUE, "enable-last-sample", FALSE, "max-buffers", 2u, "qos", FALSE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  // Only new_sample is set, so a frame that merely prerolls a paused pipeline does not arrive here
  // until it is rendered.
  callbacks.new_sample = [](GstAppSink* s, gpointer user) { return OnNewSample(GST_ELEMENT(s), user); };
  std::uint64_t epoch;
  {
    std::lock_guard lock(m_pSlot->mutex);
    epoch = m_pSlot->epoch;
  }
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SinkLink{m_pSlot, epoch},
                             [](gpointer user) { delete static_cast<SinkLink*>(user); });
  // The bin takes over both elements here, so from now on they go with it and need no unref of
  // their own.
  gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
  gst_element_link(convert, sink);
  GstPad* pad = gst_element_get_static_pad(convert, "sink");
  // The ghost pad makes the converter's input the bin's own "sink" pad, through which the bin is
  // linked from outside.
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  return bin;
}

void QdMovieView::clearPicture() {
  {
    std::lock_guard lock(m_pSlot->mutex);
    if (m_pSlot->latest) gst_sample_unref(m_pSlot->latest);
    m_pSlot->latest = nullptr;
  }
  update();
}

void QdMovieView::releaseSinks() {
  {
    std::lock_guard lock(m_pSlot->mutex);
    // The epoch must move before the picture is cleared: a late frame arriving between the two
    // steps would otherwise be stored again and stay on screen. A sink made in epoch 0 is refused
    // once this makes it 1.
    ++m_pSlot->epoch;
  }
  clearPicture();
}

GstFlowReturn QdMovieView::OnNewSample(GstElement* sink, gpointer data) {
  const SinkLink& link = *static_cast<SinkLink*>(data);
  FrameSlot& slot = *link.slot;
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
  // No sample comes when the sink is stopped or at its end.
  if (!sample) return GST_FLOW_FLUSHING;
  {
    std::lock_guard lock(slot.mutex);
    // This early check keeps frames of a released movie out of the statistics, too.
    if (link.epoch != slot.epoch) {
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    }
  }
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!buffer || !caps || !gst_video_info_from_caps(&info, caps)) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  Look look;
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // A buffer smaller than its rows need is not read; the look then stays at -1.
    if (map.size >= static_cast<gsize>(stride) * static_cast<gsize>(info.height)) {
      look = MeanLook(map.data, info.width, info.height, stride);
    }
    gst_buffer_unmap(buffer, &map);
  }
  double pts = -1;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    const GstSegment* segment = gst_sample_get_segment(sample);
    guint64 t = GST_BUFFER_PTS(buffer);
    if (segment && segment->format == GST_FORMAT_TIME) {
      const guint64 st = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, t);
      // A time outside the segment has no stream time; the plain time stamp is kept then.
      if (st != GST_CLOCK_TIME_NONE) t = st;
    }
    pts = static_cast<double>(t) / GST_SECOND;
  }
  slot.stats->frameRendered(pts, info.width, info.height, look.luma, look.red, look.green, look.blue);

  std::lock_guard lock(slot.mutex);
  // The frame was measured without the lock so that painting need not wait for it; releaseSinks
  // may have run meanwhile, so the epoch is checked again.
  if (link.epoch != slot.epoch) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  if (slot.latest) gst_sample_unref(slot.latest);
  // The reference from the pull passes to the slot, so there is no unref on this path.
  slot.latest = sample;
  ++slot.seq;
  // At most one call is queued at a time: three frames arriving while the main thread is busy lead
  // to one repaint, with the last of them.
  if (slot.view && !slot.updatePosted) {
    slot.updatePosted = true;
    // The view cannot go while the lock is held, and a posted call dies with it.
    QMetaObject::invokeMethod(slot.view, &QdMovieView::frameArrived, Qt::QueuedConnection);
  }
  return GST_FLOW_OK;
}

void QdMovieView::frameArrived() {
  {
    std::lock_guard lock(m_pSlot->mutex);
    // Cleared before the repaint is asked for, so a frame that comes after this point posts a new
    // call.
    m_pSlot->updatePosted = false;
  }
  update();
}

// The picture is drawn in device pixels (the painter's scale for the screen taken off),
// so a picture shown at its own size is a plain copy on any screen scale and a scaled one
// is filtered once, bilinearly, straight into the window's buffer.
void QdMovieView::paintEvent(QPaintEvent* event) {
  GstSample* sample = nullptr;
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(m_pSlot->mutex);
    if (m_pSlot->latest) sample = gst_sample_ref(m_pSlot->latest);
    seq = m_pSlot->seq;
  }
  QPainter painter(this);
  GstVideoInfo info;
  GstMapInfo map;
  GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
  if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
      !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    painter.fillRect(event->rect(), Qt::black);
    if (sample) gst_sample_unref(sample);
    return;
  }
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  if (map.size >= static_cast<gsize>(stride) * static_cast<gsize>(info.height)) {
    const QImage image(map.data, info.width, info.height, stride, QImage::Format_RGB32);
    // The painter's scale to the pixels it paints: the screen's, or that of the image
    // the view is rendered into.
    const qreal scale = painter.deviceTransform().m11();
    const qreal dpr = scale > 0 ? scale : 1;
    const QSize device(qRound(width() * dpr), qRound(height() * dpr));
    const viewer::PicturePlacement place =
        viewer::PlacePicture(device.width(), device.height(), info.width, info.height, info.par_n, info.par_d);
    const QRect target(place.target.x, place.target.y, place.target.width, place.target.height);
    painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    const QRegion around = QRegion(0, 0, device.width(), device.height()).subtracted(target);
    for (const QRect& r : around) painter.fillRect(r, Qt::black);
    if (place.scaled) {
      // In bands: Qt spreads a filtered fill of many rows over its thread pool, which for
      // a picture this size costs close to twice the processor time of one thread doing
      // it; a band of kBandRows stays on this thread. The bands sample the whole frame,
      // so they join without a seam.
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      for (int y = target.top(); y <= target.bottom(); y += kBandRows) {
        painter.save();
        painter.setClipRect(QRect(target.left(), y, target.width(), kBandRows), Qt::IntersectClip);
        painter.drawImage(target, image);
        painter.restore();
      }
    } else {
      painter.drawImage(target.topLeft(), image);
    }
    m_pStats->picturePainted(target.width(), target.height(), place.scaled);
    if (seq != m_nPaintedSeq) {
      m_nPaintedSeq = seq;
      m_pStats->framePainted();
    }
  } else {
    painter.fillRect(event->rect(), Qt::black);
  }
  gst_buffer_unmap(buffer, &map);
  gst_sample_unref(sample);
}

QImage QdMovieView::currentFrame() const {
  GstSample* sample = nullptr;
  {
    std::lock_guard lock(m_pSlot->mutex);
    if (m_pSlot->latest) sample = gst_sample_ref(m_pSlot->latest);
  }
  if (!sample) return {};
  QImage copy;
  GstVideoInfo info;
  GstMapInfo map;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
      gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    if (map.size >= static_cast<gsize>(stride) * static_cast<gsize>(info.height)) {
      // The deep copy is needed because the image outlives the mapping, which ends below.
      copy = QImage(map.data, info.width, info.height, stride, QImage::Format_RGB32).copy();
      // The pixels are stretched only when they are not square, to the same width paintEvent
      // shows.
      if (info.par_n > 0 && info.par_d > 0 && info.par_n != info.par_d) {
        const int shown = static_cast<int>(static_cast<long long>(info.width) * info.par_n / info.par_d);
        copy = copy.scaled(shown, info.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      }
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return copy;
}
