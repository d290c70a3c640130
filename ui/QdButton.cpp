#include "ui/QdButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdPanelKeys.h"

namespace ui {

QdButton::QdButton(int tag, QWidget* parent) : QAbstractButton(parent), mTag(tag) {
  // Keys typed in the window go to the window (digits, space, arrows), never to a button.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  // Reached only through the keyboard or an accessibility action: the mouse posts on the
  // press and never completes a click.
  connect(this, &QAbstractButton::clicked, this, [this] { post(mTag); });
}

void QdButton::setStateImage(const QImage& normal, const QImage& down, const QImage& hover) {
  mNorImage = normal;
  mDownImage = down;
  mHoverImage = hover;
  showImage(mNorImage);
}

void QdButton::setNorImage() { showImage(mNorImage); }

QSize QdButton::sizeHint() const {
  return mNorImage.isNull() ? QSize(32, 32) : mNorImage.deviceIndependentSize().toSize();
}

void QdButton::post(int code) {
  Platform::NotificationCenter::Instance().Post(kButtonClicked, kButtonMessageKey, code);
}

void QdButton::showImage(const QImage& image) {
  mShown = &image;
  update();
}

bool QdButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Enter:
      if (isEnabled()) showImage(mHoverImage);
      if (mTag == kToolBarVolume) post(kVolumeEntered);
      break;
    case QEvent::Leave:
      if (isEnabled()) showImage(mNorImage);
      if (mTag == kToolBarVolume) post(kVolumeLeft);
      break;
    default:
      break;
  }
  return QAbstractButton::event(e);
}

void QdButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!mShown->isNull()) p.drawImage(rect(), *mShown);
  if (!isEnabled()) p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void QdButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  // The action happens on the press; the toolkit's click tracking is not run.
  if (!isEnabled()) return;
  showImage(mDownImage);
  post(mTag);
}

void QdButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  showImage(mNorImage);
}

void QdButton::mouseMoveEvent(QMouseEvent* e) { e->ignore(); }

}  // namespace ui
