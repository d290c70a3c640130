#include "ui/movie/QdGstMovie.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Log.h"
#include "ui/movie/QdMovieView.h"
#include "viewer/QdPicturePlan.h"

// Ties a pipeline's bus to the movie. The bus may still call its sync handler from a
// streaming thread after the movie let the pipeline go, so the movie is reached only
// under the lock and only while it is set.
struct QdGstMovie::BusLink {
  std::mutex mutex;
  QdGstMovie* movie = nullptr;
  unsigned generation = 0;
};

namespace {

// A pipeline set to NULL waits for its streaming threads (an HTTP read among them);
// that happens on a thread of its own so the window never waits for it. The program's
// end waits for every pipeline let go (GStreamer must not be torn down under them).
struct Releasing {
  std::mutex mutex;
  std::condition_variable done;
  int count = 0;
};

Releasing& Released() {
  // Never destroyed: a release thread may still end while the static destructors run.
  static auto* releasing = new Releasing;
  return *releasing;
}

// Sets the pipeline to NULL (its streaming threads are joined then and it posts nothing
// more), takes its bus's handler off and lets it go. What it held was spread over the
// allocator's per-thread arenas by its streaming and decoder threads; that is handed
// back to the system, or every channel played for a while keeps a few hundred kB of it.
void TearDown(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (GstBus* bus = gst_element_get_bus(pipeline)) {
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
  gst_object_unref(pipeline);
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void Release(GstElement* pipeline) {
  Releasing& r = Released();
  {
    std::lock_guard lock(r.mutex);
    ++r.count;
  }
  auto released = [&r] {
    std::lock_guard lock(r.mutex);
    if (--r.count == 0) r.done.notify_all();
  };
  try {
    std::thread([pipeline, released] {
      TearDown(pipeline);
      released();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the window waits for this one rather than keep it.
    Platform::Log("movie: no thread to release the pipeline (%s)\n", e.what());
    TearDown(pipeline);
    released();
  }
}

}  // namespace

QdGstMovie::QdGstMovie(QdMovieView* view, QdGstMovieSettings settings, QObject* parent)
    : QObject(parent), m_pView(view), m_sSettings(std::move(settings)) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  m_statsTimer.setInterval(m_sSettings.statsIntervalMs);
  connect(&m_statsTimer, &QTimer::timeout, this, &QdGstMovie::publishStats);
}

QdGstMovie::~QdGstMovie() {
  close();
  // At the program's end the pipelines let go must be down before GStreamer is (a NULL
  // transition stuck for good on a read is not waited for beyond a few seconds).
  Releasing& r = Released();
  std::unique_lock lock(r.mutex);
  r.done.wait_for(lock, std::chrono::seconds(5), [&r] { return r.count == 0; });
}

void QdGstMovie::open(const std::string& url) {
  close();
  ++m_nGeneration;
  m_nBuffering = -1;
  m_bBuffering = false;
  m_dRate = 0;
  m_dNotifiedRate = 0;
  m_strError.clear();
  m_dLastPosition = 0;
  m_eTarget = GST_STATE_NULL;
  m_eCurrent = GST_STATE_NULL;
  setLoadState(0);

  Platform::Log("movie: open %s\n", url.c_str());
  m_pPlaybin = gst_element_factory_make("playbin", nullptr);
  if (!m_pPlaybin) {
    m_strError = "playbin is missing";
    Platform::Log("movie: GStreamer has no playbin\n");
    setLoadState(viewer::kLoadStateError);
    return;
  }
  gst_object_ref_sink(m_pPlaybin);
  GError* err = nullptr;
  GstElement* audio = gst_parse_bin_from_description(m_sSettings.audioSink.c_str(), TRUE, &err);
  if (!audio) {
    Platform::Log("movie: audio sink \"%s\": %s\n", m_sSettings.audioSink.c_str(), err ? err->message : "?");
  } else {
    m_pAudioSink = GST_ELEMENT(gst_object_ref(audio));
    g_object_set(m_pPlaybin, "audio-sink", audio, nullptr);
  }
  if (err) g_error_free(err);
  if (m_pView) {
    if (GstElement* video = m_pView->createSink()) g_object_set(m_pPlaybin, "video-sink", video, nullptr);
    m_pView->clearPicture();
    m_pView->stats().movieOpened();
  }
  // Video and audio only (no subtitles, no visualisation), the volume in software.
  constexpr guint kFlagVideo = 1 << 0, kFlagAudio = 1 << 1, kFlagSoftVolume = 1 << 4;
  g_object_set(m_pPlaybin, "uri", url.c_str(), "flags", kFlagVideo | kFlagAudio | kFlagSoftVolume, "buffer-duration",
               static_cast<gint64>(m_bShortBuffer ? m_sSettings.shortBufferDurationMs : m_sSettings.bufferDurationMs) *
                   GST_MSECOND,
               "volume", m_dVolume, nullptr);

  g_signal_connect(m_pPlaybin, "element-setup",
                   G_CALLBACK(+[](GstElement*, GstElement* element, gpointer) { SetUpDecoderThreads(element); }),
                   nullptr);
  if (m_bShortBuffer) {
    g_signal_connect(m_pPlaybin, "element-setup",
                     G_CALLBACK(+[](GstElement*, GstElement* element, gpointer) { SetUpForShortBuffer(element); }),
                     nullptr);
  }

  auto link = std::make_shared<BusLink>();
  link->movie = this;
  link->generation = m_nGeneration;
  m_pBusLink = link;
  GstBus* bus = gst_element_get_bus(m_pPlaybin);
  gst_bus_set_sync_handler(bus, &QdGstMovie::OnBusSync, new std::shared_ptr<BusLink>(link),
                           [](gpointer p) { delete static_cast<std::shared_ptr<BusLink>*>(p); });
  gst_object_unref(bus);

  m_eTarget = GST_STATE_PAUSED;
  if (gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    m_strError = "the pipeline does not start";
    Platform::Log("movie: the pipeline does not start\n");
    setLoadState(viewer::kLoadStateError);
  }
  m_statsTimer.start();
}

namespace {

bool IsVideoDecoder(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory && gst_element_factory_list_is_type(
                        factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
}

void SetMaxThreads(GstElement* decoder, int width, int height) {
  const int threads = viewer::DecoderThreads(width, height, g_get_num_processors());
  gint now = 0;
  g_object_get(decoder, "max-threads", &now, nullptr);
  if (now == threads) return;
  g_object_set(decoder, "max-threads", threads, nullptr);
  if (width > 0 && height > 0) {
    Platform::Log("movie: %s: %d decoder threads for %dx%d\n", GST_OBJECT_NAME(decoder), threads, width, height);
  } else {
    Platform::Log("movie: %s: %d decoder threads until the size is known\n", GST_OBJECT_NAME(decoder), threads);
  }
}

// Sees the stream's format on the decoder's input before the decoder does, so the count
// is in place when it opens its codec for that format.
GstPadProbeReturn OnDecoderEvent(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  gint width = 0, height = 0;
  if (caps && gst_caps_get_size(caps) > 0) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
  }
  if (GstElement* decoder = gst_pad_get_parent_element(pad)) {
    SetMaxThreads(decoder, width, height);
    gst_object_unref(decoder);
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

// A video decoder that works on several pictures at once (frame threads) holds back as
// many pictures as it has threads before the first one comes out: on a machine with many
// cores that is more than half of a new channel's first one-second segment, and the
// movie reopened on it waits for the segment after. With the short buffer it works on the
// parts of one picture at a time instead (as it does for a live source).
void QdGstMovie::SetUpForShortBuffer(GstElement* element) {
  if (!IsVideoDecoder(element)) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "thread-type")) {
    gst_util_set_object_arg(G_OBJECT(element), "thread-type", "slice");
  }
}

void QdGstMovie::SetUpDecoderThreads(GstElement* element) {
  if (!IsVideoDecoder(element)) return;
  GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
  if (!property || property->value_type != G_TYPE_INT) return;
  SetMaxThreads(element, 0, 0);
  if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnDecoderEvent, nullptr, nullptr);
    gst_object_unref(pad);
  }
}

void QdGstMovie::close() {
  m_statsTimer.stop();
  if (m_pBusLink) {
    std::lock_guard lock(m_pBusLink->mutex);
    m_pBusLink->movie = nullptr;
  }
  m_pBusLink.reset();
  if (m_pAudioSink) {
    gst_object_unref(m_pAudioSink);
    m_pAudioSink = nullptr;
  }
  if (m_pPlaybin) {
    Release(m_pPlaybin);
    m_pPlaybin = nullptr;
    ++m_nGeneration;
    m_eTarget = m_eCurrent = GST_STATE_NULL;
    // A released movie leaves no picture behind (the view paints black).
    if (m_pView) {
      m_pView->stats().setPlaying(false);
      m_pView->releaseSinks();
    }
  }
  m_nLoadState = 0;
  m_dRate = 0;
  m_dNotifiedRate = 0;
}

// The handler owns every message it drops (all of them: none waits on the bus), and one
// it hands to the main thread goes there with that reference. A message holds its source
// element, so one not let go keeps the whole pipeline alive.
GstBusSyncReply QdGstMovie::OnBusSync(GstBus*, GstMessage* message, gpointer data) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_BUFFERING:
    case GST_MESSAGE_STATE_CHANGED:
    case GST_MESSAGE_ASYNC_DONE:
      break;
    default:
      gst_message_unref(message);
      return GST_BUS_DROP;
  }
  std::shared_ptr<GstMessage> held(message, gst_message_unref);
  BusLink& link = **static_cast<std::shared_ptr<BusLink>*>(data);
  std::lock_guard lock(link.mutex);
  if (link.movie) {
    const unsigned generation = link.generation;
    QdGstMovie* movie = link.movie;
    QMetaObject::invokeMethod(
        movie, [movie, held, generation] { movie->onBusMessage(held.get(), generation); }, Qt::QueuedConnection);
  }
  return GST_BUS_DROP;
}

void QdGstMovie::onBusMessage(GstMessage* message, unsigned generation) {
  if (generation != m_nGeneration || !m_pPlaybin) return;
  const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(m_pPlaybin);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
      GError* err = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &err, &debug);
      m_strError = err ? err->message : "error";
      Platform::Log("movie: error from %s: %s (%s)\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), m_strError.c_str(),
                    debug ? debug : "");
      if (err) g_error_free(err);
      g_free(debug);
      if (m_pView) m_pView->stats().movieError();
      setLoadState(viewer::kLoadStateError);
      return;
    }
    case GST_MESSAGE_WARNING: {
      GError* err = nullptr;
      gst_message_parse_warning(message, &err, nullptr);
      Platform::Log("movie: warning from %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), err ? err->message : "");
      if (err) g_error_free(err);
      return;
    }
    case GST_MESSAGE_EOS:
      Platform::Log("movie: end of stream\n");
      return;
    case GST_MESSAGE_BUFFERING: {
      gint percent = 0;
      gst_message_parse_buffering(message, &percent);
      m_nBuffering = percent;
      const bool was = m_bBuffering;
      m_bBuffering = percent < 100;
      if (was != m_bBuffering) Platform::Log("movie: buffering %s (%d %%)\n", m_bBuffering ? "" : "done", percent);
      if (!m_bBuffering && m_nLoadState == viewer::kLoadStateLoaded) setLoadState(viewer::kLoadStatePlayable);
      applyRate();
      return;
    }
    case GST_MESSAGE_ASYNC_DONE:
      if (!fromPipeline) return;
      if (m_nLoadState == 0) setLoadState(viewer::kLoadStateLoaded);
      if (m_nLoadState == viewer::kLoadStateLoaded && !m_bBuffering) setLoadState(viewer::kLoadStatePlayable);
      applyRate();
      return;
    case GST_MESSAGE_STATE_CHANGED: {
      if (!fromPipeline) return;
      GstState oldState, newState, pending;
      gst_message_parse_state_changed(message, &oldState, &newState, &pending);
      m_eCurrent = newState;
      if (m_pView) m_pView->stats().setPlaying(newState == GST_STATE_PLAYING);
      notifyRateIfSettled();
      return;
    }
    default:
      return;
  }
}

void QdGstMovie::setLoadState(int state) {
  if (state == m_nLoadState) return;
  m_nLoadState = state;
  Platform::Log("movie: load state %d\n", state);
  const unsigned generation = m_nGeneration;
  QMetaObject::invokeMethod(
      this,
      [this, state, generation] {
        if (generation == m_nGeneration && onLoadStateChanged) onLoadStateChanged(state);
      },
      Qt::QueuedConnection);
}

void QdGstMovie::play() {
  m_dRate = 1;
  applyRate();
  notifyRateIfSettled();
}

void QdGstMovie::stop() {
  m_dRate = 0;
  applyRate();
  notifyRateIfSettled();
}

void QdGstMovie::applyRate() {
  if (!m_pPlaybin || m_nLoadState < viewer::kLoadStateLoaded) return;
  const GstState want =
      m_nLoadState >= viewer::kLoadStatePlayable && m_dRate > 0 && !m_bBuffering ? GST_STATE_PLAYING : GST_STATE_PAUSED;
  if (want == m_eTarget) return;
  m_eTarget = want;
  if (gst_element_set_state(m_pPlaybin, want) == GST_STATE_CHANGE_FAILURE) {
    m_strError = "the pipeline refused a state change";
    Platform::Log("movie: the pipeline refused %s\n", gst_element_state_get_name(want));
    setLoadState(viewer::kLoadStateError);
  }
}

// The rate notification tells what the picture does: 1 once the pipeline plays, 0 once
// it no longer does.
void QdGstMovie::notifyRateIfSettled() {
  if (m_dRate == m_dNotifiedRate) return;
  const bool playing = m_eCurrent == GST_STATE_PLAYING;
  if ((m_dRate > 0) != playing) return;
  m_dNotifiedRate = m_dRate;
  const double rate = m_dRate;
  const unsigned generation = m_nGeneration;
  QMetaObject::invokeMethod(
      this,
      [this, rate, generation] {
        if (generation == m_nGeneration && onRateChanged) onRateChanged(rate);
      },
      Qt::QueuedConnection);
}

double QdGstMovie::currentTime() const {
  if (!m_pPlaybin) return 0;
  gint64 pos = 0;
  if (gst_element_query_position(m_pPlaybin, GST_FORMAT_TIME, &pos) && pos >= 0) {
    m_dLastPosition = static_cast<double>(pos) / GST_SECOND;
  }
  return m_dLastPosition;
}

bool QdGstMovie::seek(double seconds) {
  if (!m_pPlaybin || m_nLoadState < viewer::kLoadStateLoaded) return false;
  if (!(seconds >= 0)) seconds = 0;  // NaN too
  const auto to = static_cast<gint64>(seconds * GST_SECOND);
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  const bool done = gst_element_seek_simple(m_pPlaybin, GST_FORMAT_TIME, flags, to) != FALSE;
  Platform::Log("movie: seek to %.3f s%s\n", seconds, done ? "" : " refused");
  if (done) m_dLastPosition = seconds;
  return done;
}

bool QdGstMovie::seekableRange(double& start, double& end) const {
  if (!m_pPlaybin) return false;
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  bool known = false;
  if (gst_element_query(m_pPlaybin, query)) {
    gboolean seekable = FALSE;
    gint64 from = -1, to = -1;
    gst_query_parse_seeking(query, nullptr, &seekable, &from, &to);
    if (seekable && from >= 0 && to > from) {
      start = static_cast<double>(from) / GST_SECOND;
      end = static_cast<double>(to) / GST_SECOND;
      known = true;
    }
  }
  gst_query_unref(query);
  return known;
}

double QdGstMovie::duration() const {
  if (!m_pPlaybin) return -1;
  gint64 d = 0;
  if (gst_element_query_duration(m_pPlaybin, GST_FORMAT_TIME, &d) && d > 0) return static_cast<double>(d) / GST_SECOND;
  return -1;
}

void QdGstMovie::setVolume(double volume) {
  if (!(volume >= 0)) volume = 0;  // NaN too
  if (volume > 1) volume = 1;
  m_dVolume = volume;
  if (m_pPlaybin) g_object_set(m_pPlaybin, "volume", volume, nullptr);
}

// Read from the audio sink the movie made itself, so the main thread never waits for
// playbin's own lock (held while it sets up a stream).
double QdGstMovie::audioEnd() const {
  if (!m_pPlaybin || !m_pAudioSink) return -1;
  GstElement* audio = GST_ELEMENT(gst_object_ref(m_pAudioSink));
  double end = -1;
  GstElement* sink = nullptr;
  if (GST_IS_BIN(audio)) {
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(audio));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) sink = GST_ELEMENT(g_value_dup_object(&item));
    g_value_unset(&item);
    gst_iterator_free(it);
  } else {
    sink = GST_ELEMENT(gst_object_ref(audio));
  }
  if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "last-sample")) {
    GstSample* sample = nullptr;
    g_object_get(sink, "last-sample", &sample, nullptr);
    if (sample) {
      GstBuffer* b = gst_sample_get_buffer(sample);
      const GstSegment* segment = gst_sample_get_segment(sample);
      if (b && GST_BUFFER_PTS_IS_VALID(b)) {
        guint64 t = GST_BUFFER_PTS(b) + (GST_BUFFER_DURATION_IS_VALID(b) ? GST_BUFFER_DURATION(b) : 0);
        if (segment && segment->format == GST_FORMAT_TIME) {
          const guint64 st = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, t);
          if (st != GST_CLOCK_TIME_NONE) t = st;
        }
        end = static_cast<double>(t) / GST_SECOND;
      }
      gst_sample_unref(sample);
    }
  }
  if (sink) gst_object_unref(sink);
  gst_object_unref(audio);
  return end;
}

void QdGstMovie::publishStats() {
  if (!m_pView) return;
  m_pView->stats().setMovieState(m_nLoadState, m_dRate, m_nBuffering, currentTime(), audioEnd());
}

std::int64_t QdGstMovie::framesShown() const { return m_pView ? m_pView->stats().snapshot().framesRendered : -1; }
