/*
 * Turns left-button presses and moves into a volume and posts a message for each step. The press
 * and the moves up to the release run through drag(), which does nothing unless mIsMouseDown is
 * set. The exact volume stays in mVocieValue while the slider shows whole numbers.
 */
#include "ui/QdSlider.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdPanelKeys.h"
#include "ui/QdTexts.h"

namespace ui {
namespace {
void postUser(int code) { Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, code); }
}  // namespace

QdSlider::QdSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 100);
  setValue(50);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(uiText("strAccVolume"));
}

void QdSlider::setVocieValue(double value, bool isMute) {
  if (isMute) {
    setValue(minimum());
    return;
  }
  mVocieValue = value;
  setValue(static_cast<int>(std::lround(value)));
}

double QdSlider::valueForPosition(double x, double width, double minimum, double maximum) {
  // On a slider 120 wide from 0 to 100, x = 50 gives 50 * 100 / 120 = 41.67; the width test also
  // prevents a division by zero.
  if (x < 0 || width <= 0) return minimum;
  if (x >= width) return maximum;
  return minimum + x * (maximum - minimum) / width;
}

void QdSlider::drag(double x) {
  if (!mIsMouseDown) return;
  double v = valueForPosition(x, width(), minimum(), maximum());
  setValue(static_cast<int>(std::lround(v)));
  // Stored before the post, so an observer asking for the volume gets the new one: 41.67 where the
  // slider shows 42.
  mVocieValue = v;
  postUser(kMsgVolumeChanged);
}

void QdSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  mIsMouseDown = true;
  QPointF pos = e->position();
  if (rect().contains(pos.toPoint())) drag(pos.x());
}

void QdSlider::mouseMoveEvent(QMouseEvent* e) { drag(e->position().x()); }

void QdSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  mIsMouseDown = false;
  postUser(kMsgSliderReleased);
}

void QdSlider::wheelEvent(QWheelEvent* e) { e->ignore(); }

}  // namespace ui
