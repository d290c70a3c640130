#pragma once
// The movie over GStreamer's playbin: opens the local live playlist, reports its load
// state and rate, plays and stops it, and hands its pictures to a QdMovieView. Every
// call and callback is on the Qt main thread: bus messages are taken from the
// streaming threads by a sync handler and handed over as queued calls, and no call
// waits for the pipeline. The movie pauses itself while playbin buffers (BUFFERING
// below 100 %) and plays on once it is full, on top of what play and stop ask.
#include <gst/gst.h>

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/ports/MoviePort.h"

class QdMovieView;

struct QdGstMovieSettings {
  // Audio sink as a gst-launch description ("autoaudiosink", "fakesink sync=true").
  std::string audioSink = "autoaudiosink";
  // How much media playbin's queue holds before it reports buffering done; the short
  // buffer of fast zap (setShortBuffer).
  int bufferDurationMs = 1000;
  int shortBufferDurationMs = 500;
  // How often the movie's figures go to the view's statistics.
  int statsIntervalMs = 200;
};

class QdGstMovie : public QObject, public viewer::MoviePort {
  Q_OBJECT

 public:
  explicit QdGstMovie(QdMovieView* view, QdGstMovieSettings settings = {}, QObject* parent = nullptr);
  ~QdGstMovie() override;

  void open(const std::string& url) override;
  void close() override;
  int loadState() const override { return m_nLoadState; }
  void play() override;
  void stop() override;
  double rate() const override { return m_dRate; }
  // Seconds of stream time shown so far: the pipeline's position, 0 at the first frame.
  // It counts the segments played only: the two a live playlist skips after its first
  // entry (10000, then 10003), a stop and a wait for data add nothing. So the segmenter's
  // written seconds run about 8 s ahead of it on a player that keeps up (4 s skipped, the
  // segment being written, the segment on its way and the 1 s buffer).
  double currentTime() const override;
  // Seconds; negative while the stream has no known length (a live playlist).
  double duration() const override;
  void setVolume(double volume) override;
  void setShortBuffer(bool on) override { m_bShortBuffer = on; }
  // A flushing, accurate seek to seconds of the movie's time (a playlist that keeps what
  // it lists: the segments a pause keeps); the picture goes on from the frame there.
  bool seek(double seconds) override;
  // What playbin can seek to now, seconds.
  bool seekableRange(double& start, double& end) const override;
  // The frames the view's sink rendered (the view keeps the count across movies).
  std::int64_t framesShown() const override;
  // What the short buffer changes in an element playbin sets up: a video decoder with
  // frame threads decodes with slice threads.
  static void SetUpForShortBuffer(GstElement* element);
  // What every movie changes in an element playbin sets up: a video decoder gets as many
  // threads as its picture's size needs (a few until the size is known, then the rule's
  // count each time the stream's size is set), not one per core.
  static void SetUpDecoderThreads(GstElement* element);

  // What the last error said (empty when none).
  const std::string& errorText() const { return m_strError; }

 public:
  struct BusLink;

 private:
  static GstBusSyncReply OnBusSync(GstBus* bus, GstMessage* message, gpointer data);
  void onBusMessage(GstMessage* message, unsigned generation);
  void setLoadState(int state);
  void applyRate();
  void notifyRateIfSettled();
  void publishStats();
  double audioEnd() const;

  QdMovieView* m_pView;
  QdGstMovieSettings m_sSettings;
  GstElement* m_pPlaybin = nullptr;
  GstElement* m_pAudioSink = nullptr;  // our reference to the audio sink handed to playbin
  unsigned m_nGeneration = 0;
  int m_nLoadState = 0;
  double m_dRate = 0;
  double m_dNotifiedRate = 0;
  double m_dVolume = 1.0;
  bool m_bShortBuffer = false;
  int m_nBuffering = -1;  // last BUFFERING percentage of this movie, -1 before any
  bool m_bBuffering = false;
  GstState m_eTarget = GST_STATE_NULL;
  GstState m_eCurrent = GST_STATE_NULL;
  std::string m_strError;
  mutable double m_dLastPosition = 0;
  std::shared_ptr<BusLink> m_pBusLink;
  QTimer m_statsTimer;
};
