#include "ui/QdTvPanel.h"

#include "ui/QdArtwork.h"
#include "ui/QdImage.h"
#include "ui/QdTexts.h"

namespace ui {

QdTvPanel::QdTvPanel(QWidget* parent)
    : QdPanel(kRemotePanelSize, "TVPanelBk.png", "TVPanel", tvPanelKeys(), parent),
      mLogo(new QLabel(this)),
      mTvLabel(addLabel(QRect(65, 230, 60, 20), "C18", uiText("strAccChannel"))),
      mBitRate(addLabel(QRect(130, 230, 150, 20), "H-D1:1024kbs", uiText("strAccQualityRate"))) {
  setAccessibleName(uiText("strAccTvRemote"));
  mLogo->setGeometry(toQtRect(QRect(10, 230, 60, 50), height()));
  mLogo->setAttribute(Qt::WA_TransparentForMouseEvents);
  mLogo->setAccessibleName(uiText("strAccTvLogo"));
  mLogo->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  mLogo->lower();
  refreshImages();
}

void QdTvPanel::refreshImages() {
  QdPanel::refreshImages();
  if (!mLogo) return;
  QImage nor = QdArtwork::image("TVPanelNor.png", devicePixelRatioF());
  mLogo->setPixmap(QdImage::convertToPixmap(QdImage::imageDrawInRect(nor, QSize(55, 50), QRect(10, 230, 55, 50))));
}

void QdTvPanel::setChnText(const QString& text, const QColor& color) {
  mTvLabel->setText(text);
  mTvLabel->setStyleSheet(QString("QLabel { color: %1; background: transparent; border: none; }").arg(color.name()));
}

void QdTvPanel::setBitRateText(const QString& text) { mBitRate->setText(text); }

}  // namespace ui
