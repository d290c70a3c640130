#pragma once
// The TV remote panel (271 x 276): digits, hundred, return, channel up and down and the
// settings key, the channel text and the quality and bit-rate text.
#include "ui/QdPanel.h"

namespace ui {

class QdTvPanel : public QdPanel {
  Q_OBJECT

 public:
  explicit QdTvPanel(QWidget* parent = nullptr);

  void setChnText(const QString& text, const QColor& color);
  void setBitRateText(const QString& text);
  QLabel* mTVLabel() const { return mTvLabel; }
  QLabel* mBitRateLabel() const { return mBitRate; }

 protected:
  void refreshImages() override;

 private:
  QLabel* mLogo;
  QLabel* mTvLabel;
  QLabel* mBitRate;
};

}  // namespace ui
