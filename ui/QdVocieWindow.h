#pragma once
// The volume window (120 x 21): the volume slider on its background.
#include "ui/QdPanel.h"
#include "ui/QdSlider.h"

namespace ui {

class QdVocieWindow : public QdPanel {
  Q_OBJECT

 public:
  explicit QdVocieWindow(QWidget* parent = nullptr);

  double getVocieValue() const { return mVocieSlider->getVocieValue(); }
  void setVocieValue(double value, bool isMute) { mVocieSlider->setVocieValue(value, isMute); }
  QdSlider* slider() const { return mVocieSlider; }

 private:
  QdSlider* mVocieSlider;
};

}  // namespace ui
