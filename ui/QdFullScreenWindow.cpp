/*
 * Carries keyboard and pointer input from the full-screen window to the controller side. Key
 * presses are translated into controller codes and offered to the delegate first, while pointer
 * events become zone messages on the notification center. The pointer filter can only start once
 * the platform window exists, so it is attached from the show event.
 */
#include "ui/QdFullScreenWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdTexts.h"
#include "ui/QdWindowDelegate.h"
#include "viewer/ports/Codes.h"

namespace ui {

// The named keys are matched before the text because Return, Escape and Tab also carry control
// characters, which the fallback would return instead. The fallback is the first UTF-16 unit, so
// it depends on Shift: "m" gives 109 and "M" gives 77.
int controllerKeyCode(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Escape:
      return viewer::key::kEscape;
    case Qt::Key_Return:
      return viewer::key::kReturn;
    case Qt::Key_Enter:
      return viewer::key::kEnter;
    case Qt::Key_Up:
      return viewer::key::kUpArrow;
    case Qt::Key_Down:
      return viewer::key::kDownArrow;
    case Qt::Key_Left:
      return viewer::key::kLeftArrow;
    case Qt::Key_Right:
      return viewer::key::kRightArrow;
    case Qt::Key_MediaTogglePlayPause:
      return viewer::key::kMediaPlayPause;
    case Qt::Key_MediaPlay:
      return viewer::key::kMediaPlay;
    case Qt::Key_MediaPause:
      return viewer::key::kMediaPause;
    case Qt::Key_F1:
      return viewer::key::kF1;
    case Qt::Key_F11:
      return viewer::key::kF11;
    case Qt::Key_Tab:
      return viewer::key::kTab;
    case Qt::Key_Backtab:
      return viewer::key::kBacktab;
    default:
      break;
  }
  QString text = e.text();
  if (text.isEmpty()) return 0;
  return text.at(0).unicode();
}

void postPointerZone(double windowWidth, double pointerX, int column) {
  int code = viewer::PointerZoneMessage(windowWidth, pointerX, column);
  Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, code);
}

QdPointerZoneFilter::QdPointerZoneFilter(QWidget* window, int column)
    : QObject(window), mWindow(window), mColumn(column) {}

// Later shows find mAttachedTo set and return at once; without a platform window nothing is
// recorded, so a later call can still attach.
void QdPointerZoneFilter::attach() {
  if (mAttachedTo != nullptr || mWindow->windowHandle() == nullptr) return;
  mAttachedTo = mWindow->windowHandle();
  mAttachedTo->installEventFilter(this);
}

// Only watches: false lets each event go on to its normal receiver. The cast holds because the
// five listed types are all single-point events.
bool QdPointerZoneFilter::eventFilter(QObject*, QEvent* event) {
  QPointF position;
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::Enter:
      position = static_cast<QSinglePointEvent*>(event)->position();
      break;
    default:
      return false;
  }
  postPointerZone(mWindow->width(), position.x(), mColumn);
  mWindow->setCursor(Qt::ArrowCursor);
  return false;
}

QdFullScreenWindow::QdFullScreenWindow(QdWindowDelegate* delegate) : QWidget(nullptr), mDelegate(delegate) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Closing only hides the window, so it can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(uiText("strKeyFullScreen"));
  setWindowTitle(viewer::kAppTitle);
  mPointerZone = new QdPointerZoneFilter(this, kPanelColumn);
}

void QdFullScreenWindow::showEvent(QShowEvent* e) {
  mPointerZone->attach();
  QWidget::showEvent(e);
}

// A key the delegate does not take, or any key without a delegate, gets QWidget's default
// handling.
void QdFullScreenWindow::keyPressEvent(QKeyEvent* e) {
  if (mDelegate != nullptr && mDelegate->onKeyDown(controllerKeyCode(*e))) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace ui
