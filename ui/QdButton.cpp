#include "ui/QdButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdPanelKeys.h"

namespace ui {

QdButton::QdButton(int tag, QWidget* parent) : QAbstractButton(parent), mTag(tag) {
  // Tab reaches every key (a click does not take the focus from the picture); a key with
  // the focus takes Space and Return, every other key goes on to the window.
  setFocusPolicy(Qt::TabFocus);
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
  if (hasFocus()) {
    // The focus frame: light on dark, so that it shows on every key face.
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 200), 4));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
    p.setPen(QPen(focusFrameColour(), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
  }
}

bool QdButton::isPressKey(const QKeyEvent& e) {
  return e.key() == Qt::Key_Space || e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter || e.key() == Qt::Key_Select;
}

void QdButton::keyPressEvent(QKeyEvent* e) {
  if (!isPressKey(*e) || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    e->ignore();  // digits, arrows and letters are the window's
    return;
  }
  // As the mouse: the press posts, once (a held key does not repeat it).
  if (!e->isAutoRepeat() && isEnabled()) {
    showImage(mDownImage);
    post(mTag);
  }
}

void QdButton::keyReleaseEvent(QKeyEvent* e) {
  if (!isPressKey(*e)) {
    e->ignore();
    return;
  }
  if (!e->isAutoRepeat()) showImage(mNorImage);
}

void QdButton::focusInEvent(QFocusEvent* e) {
  update();
  QAbstractButton::focusInEvent(e);
}

void QdButton::focusOutEvent(QFocusEvent* e) {
  update();
  QAbstractButton::focusOutEvent(e);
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
