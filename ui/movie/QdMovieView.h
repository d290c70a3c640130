#pragma once
// The movie view: a plain widget that paints the frames of the movie's video sink,
// scaled to fit with the picture's aspect kept and black bars around it (filtered when
// scaled, pixel for pixel when the view is at about the picture's size). The frames
// come from an appsink on GStreamer's streaming thread (on the clock, so a frame arrives
// when it is due); the widget keeps the newest and paints it on the main thread. Being
// an ordinary widget, anything Qt puts above it (child widgets, panel windows) shows
// over the picture.
#include <gst/gst.h>

#include <QImage>
#include <QWidget>
#include <memory>

#include "ui/movie/QdMovieStats.h"

class QdMovieView : public QWidget {
  Q_OBJECT

 public:
  explicit QdMovieView(QWidget* parent = nullptr);
  ~QdMovieView() override;

  // A new video sink for one movie (a floating bin: videoconvert into an appsink of
  // BGRx frames). The bin may outlive the view: frames then go nowhere.
  GstElement* createSink();
  // Forgets the picture (the view paints black until the next frame).
  void clearPicture();
  // Forgets the picture and ignores every frame of the sinks made so far (a movie that
  // is let go may still hand over a frame while it winds down).
  void releaseSinks();

  QdMovieStats& stats() { return *m_pStats; }

  // A copy of the newest frame at the picture's own size (its pixels times their aspect);
  // a null image when there is none.
  QImage currentFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct FrameSlot;
  struct SinkLink;
  static GstFlowReturn OnNewSample(GstElement* sink, gpointer data);
  void frameArrived();

  std::shared_ptr<FrameSlot> m_pSlot;
  std::shared_ptr<QdMovieStats> m_pStats;
  std::uint64_t m_nPaintedSeq = 0;
};
