/*
 * Paints a picture turned by mAngle, which a looping animation steps from 0 to 360, with a repaint
 * requested at every change.
 */
#include "ui/QdSpinnerView.h"

#include <QPainter>

#include "ui/QdArtwork.h"
#include "ui/QdTexts.h"

namespace ui {

QdSpinnerView::QdSpinnerView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(uiText("strAccBuffering"));
  mRotation.setStartValue(0.0);
  mRotation.setEndValue(360.0);
  mRotation.setDuration(kTurnMs);
  mRotation.setLoopCount(kTurns);
  mRotation.setEasingCurve(QEasingCurve::Linear);
  connect(&mRotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    mAngle = v.toDouble();
    update();
  });
}

void QdSpinnerView::startSpinning() {
  // start() does nothing on a running animation, so the stop makes each call begin again with the
  // full 200 turns, 400 s in all.
  mRotation.stop();
  mRotation.start();
}

void QdSpinnerView::stopSpinning() { mRotation.stop(); }

bool QdSpinnerView::isSpinning() const { return mRotation.state() == QAbstractAnimation::Running; }

void QdSpinnerView::paintEvent(QPaintEvent*) {
  QImage img = QdArtwork::image("buffering.png", devicePixelRatioF());
  // In points, not pixels: 80 pixels at ratio 2 count as 40, so in a view 200 high the picture's
  // top lies at 200 - 50 - 40 = 110.
  QSizeF size = img.deviceIndependentSize();
  // The picture at its own size, its lower-left corner at 50, 50 of the view.
  QRectF place(50, height() - 50 - size.height(), size.width(), size.height());
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Moving the origin to the picture's centre and back makes it turn in place, not around the
  // view's top-left corner.
  p.translate(place.center());
  p.rotate(mAngle);
  p.translate(-place.center());
  p.drawImage(place, img);
}

}  // namespace ui
