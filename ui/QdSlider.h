#pragma once
// The volume slider (0 to 100). It reacts to the first press even when its window is
// not active and does its own tracking: while the mouse is down every move sets the
// value from the pointer's position and posts 0x10001; the release posts 0x10004. The
// wheel over it is left to the window (the wheel over the picture sets the volume), so the
// slider never shows a value the movie does not play.
#include <QSlider>

namespace ui {

class QdSlider : public QSlider {
  Q_OBJECT

 public:
  explicit QdSlider(QWidget* parent = nullptr);

  // The last volume set, 0 to 100.
  double getVocieValue() const { return mVocieValue; }
  // With mute the slider shows 0 and keeps the stored value; without, the value is
  // stored and shown.
  void setVocieValue(double value, bool isMute);
  bool isMouseDown() const { return mIsMouseDown; }

  // The value for a pointer at x (the slider's own coordinates) on a slider of width w:
  // the minimum left of it, the maximum from its right edge on, in between in proportion.
  static double valueForPosition(double x, double width, double minimum, double maximum);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void drag(double x);

  bool mIsMouseDown = false;
  double mVocieValue = 50;
};

}  // namespace ui
