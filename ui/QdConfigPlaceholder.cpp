/*
 * Keeps the last player state it was handed, gets its resolution index from a callback and turns
 * the closing of the window into a user message on the notification center.
 */
#include "ui/QdConfigPlaceholder.h"

#include <QCloseEvent>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"

namespace ui {

QdConfigPlaceholder::QdConfigPlaceholder(QString title, std::function<int()> resolutionIndex, QWidget* parent)
    : QWidget(parent, Qt::Window), mResolutionIndex(std::move(resolutionIndex)) {
  setWindowTitle(title);
  setAccessibleName(title);
  resize(480, 320);
}

void QdConfigPlaceholder::updateState(bool playing, int playerType) {
  mPlaying = playing;
  mPlayerType = playerType;
}

void QdConfigPlaceholder::updateSchedule() {}

// An empty callback answers index 0; calling it unguarded would throw std::bad_function_call.
int QdConfigPlaceholder::getResolutionIndex() { return mResolutionIndex ? mResolutionIndex() : 0; }

void QdConfigPlaceholder::bringToFront() {
  show();
  raise();
  activateWindow();
}

void QdConfigPlaceholder::closeEvent(QCloseEvent* e) {
  e->accept();
  Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, viewer::usermsg::kConfigClosed);
}

}  // namespace ui
