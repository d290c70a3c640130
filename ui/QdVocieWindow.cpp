/*
 * Builds the volume panel from one small slider, placed by toQtRect() with the panel's own height.
 */
#include "ui/QdVocieWindow.h"

namespace ui {

QdVocieWindow::QdVocieWindow(QWidget* parent)
    : QdPanel(kVolumeWindowSize, "Vol_bk.png", QString(), {}, parent), mVocieSlider(new QdSlider(this)) {
  setAccessibleName("Volume window");
  mVocieSlider->setGeometry(toQtRect(QRect(10, 2, 100, 20), height()));
  mVocieSlider->setAttribute(Qt::WA_MacSmallSize);
}

}  // namespace ui
