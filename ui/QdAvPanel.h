#pragma once
// The AV remote panel, first page (271 x 276): IR digits and keys, the key to the second
// page, settings, the input label (input name or IR digits) and the bit-rate text.
#include "ui/QdPanel.h"

namespace ui {

class QdAvPanel : public QdPanel {
  Q_OBJECT

 public:
  explicit QdAvPanel(QWidget* parent = nullptr);

  void setAVText(const QString& text);
  void setBitRateText(const QString& text);
  QLabel* mAVLabel() const { return mAvLabel; }
  QLabel* mBitRateLabel() const { return mBitRate; }

 protected:
  QdAvPanel(QString sheetPrefix, std::span<const QdKey> keys, QWidget* parent);

 private:
  QLabel* mAvLabel;
  QLabel* mBitRate;
};

}  // namespace ui
