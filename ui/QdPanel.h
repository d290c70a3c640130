#pragma once
// A floating panel over the picture: a fixed-size widget with a background picture and
// keys cut from its normal, pressed and hover sheets. Its visibility is its opacity: at
// opacity 0 it is hidden and lets the pointer through; fade() animates the opacity.
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <span>
#include <vector>

#include "ui/QdButton.h"
#include "ui/QdPanelKeys.h"

namespace ui {

class QdPanel : public QWidget {
  Q_OBJECT

 public:
  // The fade of a panel shown or hidden with animation.
  static constexpr int kFadeMs = 500;
  static constexpr double kShownOpacity = 0.8;

  double opacity() const { return mEffect->opacity(); }
  // Sets the opacity at once (stopping a fade).
  void setOpacity(double opacity);
  // Showing: from 0 to 0.8; hiding: from 0.8 (unless fully transparent already) to 0,
  // both over 0.5 s.
  void fade(bool show);
  bool isFading() const;

  // The panel's keys in the order of their table (index i uses entry i of the sheets).
  const std::vector<QdButton*>& mBtnArray() const { return mButtons; }
  QdButton* button(int tag) const;

 protected:
  QdPanel(QSize size, QString background, QString sheetPrefix, std::span<const QdKey> keys, QWidget* parent);
  // A white label of the panel's display strip (16-point, no border, not editable).
  QLabel* addLabel(const QRect& lowerLeft, const QString& text, const QString& name);
  // Adds a key; its pictures are cut by the next refreshImages().
  QdButton* addKey(const QdKey& key);
  // Cuts the key pictures again at the current device pixel ratio.
  virtual void refreshImages();
  qreal mImageDpr = 0;

  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

  QString mBackground;
  QString mSheetPrefix;
  std::vector<QdButton*> mButtons;
  std::vector<QdKey> mKeys;

 private:
  void applyOpacity(double opacity);

  QGraphicsOpacityEffect* mEffect;
  QPointer<QPropertyAnimation> mFade;
};

}  // namespace ui
