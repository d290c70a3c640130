/*
 * Builds the volume panel around one child slider, placed with the panel's height, to which the
 * value calls pass straight.
 */
#include "ui/QdVocieWindow.h"

#include "ui/QdTexts.h"

namespace ui {

QdVocieWindow::QdVocieWindow(QWidget* parent)
    : QdPanel(kVolumeWindowSize, "Vol_bk.png", QString(), {}, parent), mVocieSlider(new QdSlider(this)) {
  setAccessibleName(uiText("strAccVolumeWindow"));
  mVocieSlider->setGeometry(toQtRect(QRect(10, 2, 100, 20), height()));
  mVocieSlider->setAttribute(Qt::WA_MacSmallSize);
}

}  // namespace ui
