/*
 * Builds a panel's keys from a table of QdKey entries, cuts their faces from three sheets and ties
 * the panel's visibility to its opacity. mButtons and mKeys grow together in addKey(), so one
 * index names the same key in both, and refreshImages() relies on that. The graphics effect holds
 * the opacity itself: setOpacity() sets it at once, fade() lets an animation drive it, and both
 * use applyOpacity() to show or hide the widget.
 */
#include "ui/QdPanel.h"

#include <QPainter>

#include "ui/QdArtwork.h"
#include "ui/QdImage.h"
#include "ui/QdTexts.h"

namespace ui {

QdPanel::QdPanel(QSize size, QString background, QString sheetPrefix, std::span<const QdKey> keys, QWidget* parent)
    : QWidget(parent),
      mBackground(std::move(background)),
      mSheetPrefix(std::move(sheetPrefix)),
      mEffect(new QGraphicsOpacityEffect(this)) {
  // The size comes first: addKey() flips each rectangle against height().
  setFixedSize(size);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  mEffect->setOpacity(1.0);
  setGraphicsEffect(mEffect);
  for (const QdKey& key : keys) addKey(key);
  // Called from the constructor, this runs QdPanel's own version, not a subclass's override.
  refreshImages();
}

QdButton* QdPanel::addKey(const QdKey& key) {
  auto* b = new QdButton(key.tag, this);
  b->setGeometry(toQtRect(key.rect, height()));
  QString name = uiText(key.name);
  name.replace(QStringLiteral("%d"), QString::fromUtf8(key.text));
  b->setAccessibleName(name);
  b->setToolTip(name);
  mButtons.push_back(b);
  mKeys.push_back(key);
  return b;
}

QdButton* QdPanel::button(int tag) const {
  for (QdButton* b : mButtons) {
    if (b->tag() == tag) return b;
  }
  return nullptr;
}

QLabel* QdPanel::addLabel(const QRect& lowerLeft, const QString& text, const QString& name) {
  auto* label = new QLabel(text, this);
  label->setGeometry(toQtRect(lowerLeft, height()));
  QFont font = label->font();
  font.setPixelSize(16);
  label->setFont(font);
  label->setStyleSheet("QLabel { color: white; background: transparent; border: none; }");
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setAccessibleName(name);
  label->raise();
  return label;
}

void QdPanel::refreshImages() {
  qreal dpr = devicePixelRatioF();
  mImageDpr = dpr;
  if (mSheetPrefix.isEmpty()) return;
  QImage nor = QdArtwork::image(mSheetPrefix + "Nor.png", dpr);
  QImage hit = QdArtwork::image(mSheetPrefix + "Hit.png", dpr);
  QImage hover = QdArtwork::image(mSheetPrefix + "Hover.png", dpr);
  for (std::size_t i = 0; i < mButtons.size() && i < mKeys.size(); ++i) {
    const QRect& r = mKeys[i].rect;
    mButtons[i]->setStateImage(QdImage::imageDrawInRect(nor, r.size(), r), QdImage::imageDrawInRect(hit, r.size(), r),
                               QdImage::imageDrawInRect(hover, r.size(), r));
  }
}

void QdPanel::showEvent(QShowEvent* e) {
  // The device pixel ratio may have changed since the pictures were cut.
  if (devicePixelRatioF() != mImageDpr) refreshImages();
  QWidget::showEvent(e);
}

void QdPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(rect(), QdArtwork::image(mBackground, devicePixelRatioF()));
}

void QdPanel::applyOpacity(double opacity) {
  mEffect->setOpacity(opacity);
  // A fully transparent panel is out of the way of the pointer, as a transparent window is.
  // Asked of the panel itself, not of its window: one hidden before the window is first
  // shown must stay hidden then (isVisible() is false for every child of a hidden window).
  bool visible = opacity > 0.0;
  if (visible == isHidden()) setVisible(visible);
  if (visible) raise();
}

void QdPanel::setOpacity(double opacity) {
  // A fade left running would overwrite the new value at its next step.
  if (mFade) mFade->stop();
  applyOpacity(opacity);
}

bool QdPanel::isFading() const { return mFade && mFade->state() == QAbstractAnimation::Running; }

void QdPanel::fade(bool show) {
  if (mFade) mFade->stop();
  // Hiding starts from 0.8 whatever the current opacity, so a panel caught at 0.3 jumps to 0.8
  // first.
  double from = show ? 0.0 : (opacity() > 0.0 ? kShownOpacity : 0.0);
  double to = show ? kShownOpacity : 0.0;
  // Showing starts at 0.001, since applyOpacity(0.0) would hide the widget; the animation then
  // sets the effect directly and leaves the widget shown.
  applyOpacity(from > 0.0 ? from : (show ? 0.001 : 0.0));
  if (!show && from == 0.0) return;
  auto* anim = new QPropertyAnimation(mEffect, "opacity", this);
  anim->setDuration(kFadeMs);
  anim->setStartValue(from);
  anim->setEndValue(to);
  // Reached when a fade runs to its end; stop() midway does not emit finished, so a cancelled hide
  // cannot hide the panel later.
  connect(anim, &QPropertyAnimation::finished, this, [this, to] { applyOpacity(to); });
  mFade = anim;
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ui
