#include "ui/QdVideoWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>

#include "Net/NetCodes.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdArtwork.h"
#include "ui/QdTexts.h"
#include "viewer/ports/Codes.h"

namespace ui {
namespace {

// The fixed size is used when Qt reports no screen, so the conversions below still have a height
// to flip against.
QRect primaryGeometry() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s != nullptr ? s->geometry() : QRect(0, 0, 1024, 768);
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

void makeBlack(QWidget* w) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::black);
  w->setPalette(pal);
}

// Hands the application's events to a function before they are delivered.
class EventHook : public QObject {
 public:
  EventHook(QObject* parent, std::function<bool(QObject*, QEvent*)> hook) : QObject(parent), m_hook(std::move(hook)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return m_hook(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> m_hook;
};

// Status text and spinner sit at fixed places of the content, measured from its
// lower-left corner.
const QRect kStatusRect(170, 140, 230, 30);
const QRect kSpinnerRect(200, 150, 200, 200);

}  // namespace

// On a 1920 x 1080 primary screen at 0, 0, a widget at 100, 200 of size 300 x 400 gives y = 1080 -
// (200 + 400) = 480. The flip is against the primary screen even for a widget on another one, so
// coordinates may be negative.
viewer::Rect QdVideoWindow::toScreenRect(const QRect& global) {
  QRect primary = primaryGeometry();
  double bottom = primary.y() + primary.height();
  return {static_cast<double>(global.x() - primary.x()), bottom - (global.y() + global.height()),
          static_cast<double>(global.width()), static_cast<double>(global.height())};
}

// The inverse of toScreenRect, rounding each number to the nearest pixel. Both must use the same
// primary geometry, or a frame read and set again would shift.
QRect QdVideoWindow::toGlobalRect(const viewer::Rect& screen) {
  QRect primary = primaryGeometry();
  double bottom = primary.y() + primary.height();
  return QRect(rounded(screen.x + primary.x()), rounded(bottom - screen.y - screen.h), rounded(screen.w),
               rounded(screen.h));
}

QdVideoWindow::QdVideoWindow(QWidget* parent)
    : QMainWindow(parent),
      mContent(new QWidget(this)),
      mMovieView(new QWidget(mContent)),
      mLoginDialog(new QdLoginView(mContent)),
      mLogInText(new QLabel(mContent)),
      mTimeshiftText(new QLabel(mContent)),
      mLogInInforView(new QdSpinnerView(mContent)),
      mToolBar(new QdToolBar(mContent)),
      mTvPanel(new QdTvPanel(mContent)),
      mAvPanel(new QdAvPanel(mContent)),
      mAv2Panel(new QdAv2Panel(mContent)),
      mVolumeWindow(new QdVocieWindow(mContent)),
      mPointerZone(new QdPointerZoneFilter(this, kPanelColumn)) {
  setWindowTitle(viewer::kAppTitle);
  setWindowIcon(QdArtwork::applicationIcon());
  setAccessibleName(uiText("strAccPlayerWindow"));
  setCentralWidget(mContent);
  makeBlack(mContent);
  mContent->setAccessibleName(uiText("strAccPlayer"));
  mContent->setFocusPolicy(Qt::StrongFocus);
  mContent->setCursor(Qt::ArrowCursor);
  mContent->installEventFilter(this);

  makeBlack(mMovieView);
  mMovieView->setAccessibleName(uiText("strAccPicture"));
  mMovieView->hide();

  mLogInText->setAccessibleName(uiText("strAccStatus"));
  mLogInText->setStyleSheet("QLabel { color: white; background: transparent; border: none; }");
  QFont font = mLogInText->font();
  font.setPixelSize(16);
  mLogInText->setFont(font);
  mLogInText->setTextInteractionFlags(Qt::NoTextInteraction);
  mLogInText->setAttribute(Qt::WA_TransparentForMouseEvents);
  mLogInText->hide();
  mLogInInforView->resize(kSpinnerRect.size());
  mLogInInforView->hide();

  mTimeshiftText->setAccessibleName(uiText("strAccTimeBehind"));
  mTimeshiftText->setStyleSheet("QLabel { color: white; background: rgba(0, 0, 0, 150); border: none; padding: 4px; }");
  mTimeshiftText->setFont(font);
  mTimeshiftText->setTextInteractionFlags(Qt::NoTextInteraction);
  mTimeshiftText->setAttribute(Qt::WA_TransparentForMouseEvents);
  mTimeshiftText->move(10, 10);
  mTimeshiftText->hide();

  resize(kStartSize);
  mLoginDialog->onSelectionChanged = [this] {
    if (mDelegate != nullptr) mDelegate->loginSelectionChanged();
  };
  for (QdPanel* p : {static_cast<QdPanel*>(mToolBar), static_cast<QdPanel*>(mTvPanel), static_cast<QdPanel*>(mAvPanel),
                     static_cast<QdPanel*>(mAv2Panel), static_cast<QdPanel*>(mVolumeWindow)}) {
    p->raise();
  }
  // Tab and Shift+Tab go to the controller before the focus moves (it shows the hidden
  // panels first); the keyboard focus in a panel counts as the pointer over its column.
  mTabHook = new EventHook(this, [this](QObject* watched, QEvent* event) { return tabPressed(watched, event); });
  qApp->installEventFilter(mTabHook);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { focusMoved(old, now); });
}

QdVideoWindow::~QdVideoWindow() {
  qApp->removeEventFilter(mTabHook);
  // The full-screen window holds our widgets while it is up; take them back first.
  if (mFullScreen) reparentOverlays(mContent);
}

void QdVideoWindow::setMovieView(QWidget* view) {
  if (view == nullptr || view == mMovieView) return;
  QRect g = mMovieView->geometry();
  bool shown = mMovieViewShown;
  delete mMovieView;
  mMovieView = view;
  mMovieView->setParent(mFullScreen ? static_cast<QWidget*>(mFullScreen.get()) : mContent);
  mMovieView->setAccessibleName(uiText("strAccPicture"));
  mMovieView->setGeometry(mFullScreen ? mFullScreen->rect() : g);
  mMovieView->setVisible(shown);
  mMovieView->lower();
}

// size is meant for the content alone. With a menu bar 22 high, 528 x 380 makes the window 528 x
// 402.
void QdVideoWindow::resizeContent(QSize size) {
  int menu = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
  resize(size.width(), size.height() + menu);
}

QWidget* QdVideoWindow::host() const {
  return mFullScreen ? static_cast<QWidget*>(mFullScreen.get()) : static_cast<QWidget*>(mContent);
}

QWidget* QdVideoWindow::alertHost() { return mFullScreen ? static_cast<QWidget*>(mFullScreen.get()) : this; }

QdPanel* QdVideoWindow::panel(viewer::Panel panel) const {
  switch (panel) {
    case viewer::Panel::ToolBar:
      return mToolBar;
    case viewer::Panel::Tv:
      return mTvPanel;
    case viewer::Panel::Av:
      return mAvPanel;
    case viewer::Panel::Av2:
      return mAv2Panel;
    case viewer::Panel::Volume:
      return mVolumeWindow;
  }
  // Reached only by a value outside the cases above. Callers use the result without a null check,
  // so a panel is returned in any case.
  return mToolBar;
}

// Keeps the status at a constant distance from the lower edge: at a content height of 380 its top
// is 380 - 140 - 30 = 210. In full screen the picture belongs to the other window and is left
// alone.
void QdVideoWindow::placeStatus() {
  int h = mContent->height();
  mLogInText->setGeometry(toQtRect(kStatusRect, h));
  mLogInInforView->setGeometry(toQtRect(kSpinnerRect, h));
  if (!mFullScreen) mMovieView->setGeometry(mContent->rect());
}

bool QdVideoWindow::ownsWidget(const QWidget* w) const {
  if (w == nullptr) return false;
  const QWidget* top = w->window();
  return top == this || (mFullScreen && top == mFullScreen.get());
}

bool QdVideoWindow::inPanels(const QWidget* w) const {
  if (w == nullptr) return false;
  for (viewer::Panel p :
       {viewer::Panel::ToolBar, viewer::Panel::Tv, viewer::Panel::Av, viewer::Panel::Av2, viewer::Panel::Volume}) {
    if (panel(p)->isAncestorOf(w)) return true;
  }
  return false;
}

void QdVideoWindow::focusMoved(QWidget* old, QWidget* now) {
  if (!ownsWidget(now)) return;  // another window, or none: nothing to tell
  if (inPanels(now)) {
    postZone(viewer::usermsg::kPointerInColumn);
  } else if (inPanels(old)) {
    postZone(viewer::usermsg::kPointerElsewhere);
  }
}

void QdVideoWindow::postZone(int code) {
  Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, code);
}

bool QdVideoWindow::onPicture(QWidget* host, QPoint pos) const {
  QWidget* c = host->childAt(pos);
  return c == nullptr || c == mMovieView || mMovieView->isAncestorOf(c);
}

bool QdVideoWindow::tabPressed(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  if (k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab) return false;
  if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  auto* w = static_cast<QWidget*>(watched);
  QWidget* focus = QApplication::focusWidget();
  // Seen where it is delivered first (the focus widget), not again on its way up.
  if ((focus != nullptr && w != focus) || !ownsWidget(w)) return false;
  return mDelegate != nullptr && mDelegate->onKeyDown(controllerKeyCode(*k));
}

bool QdVideoWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && (watched == mContent || watched == mFullScreen.get())) {
    auto* host = static_cast<QWidget*>(watched);
    const auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::LeftButton && !mLoginDialog->isVisible() && onPicture(host, m->position().toPoint())) {
      if (mDelegate != nullptr) mDelegate->pictureDoubleClicked();
      return true;
    }
  }
  if (event->type() == QEvent::Resize) {
    if (watched == mContent) {
      placeStatus();
      if (mDelegate != nullptr && !mFullScreen) mDelegate->windowDidResize();
    } else if (mFullScreen && watched == mFullScreen.get()) {
      mMovieView->setGeometry(mFullScreen->rect());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void QdVideoWindow::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void QdVideoWindow::setStatusText(const std::string& text) { mLogInText->setText(QString::fromStdString(text)); }

void QdVideoWindow::showStatus(bool show) {
  if (show == mLogInText->isHidden()) {
    if (show) {
      Platform::Log("window: status shown: %s\n", mLogInText->text().toUtf8().constData());
    } else {
      Platform::Log("window: status hidden\n");
    }
  }
  mLogInText->setVisible(show);
  mLogInInforView->setVisible(show);
  if (show) {
    mLogInText->raise();
    mLogInInforView->raise();
    mLogInInforView->startSpinning();
  } else {
    mLogInInforView->stopSpinning();
  }
}

void QdVideoWindow::showLoginView(bool show) {
  // While the login view is up the area around it carries its backdrop, and Tab goes
  // round its fields and key only; then the picture is a stop of the focus again.
  QPalette pal = mContent->palette();
  pal.setColor(QPalette::Window, show ? QdArtwork::loginBackdrop() : QColor(Qt::black));
  mContent->setPalette(pal);
  mContent->setFocusPolicy(show ? Qt::ClickFocus : Qt::StrongFocus);
  if (!show && (focusWidget() == nullptr || mLoginDialog->isAncestorOf(focusWidget()))) {
    // Keys typed from now on are the window's (digits tune, arrows change the volume);
    // the focus moves before the fields go, so that it does not wander into a panel.
    mContent->setFocus();
  }
  mLoginDialog->QWidget::setEnabled(show);
  mLoginDialog->setVisible(show);
  if (show) {
    mLoginDialog->raise();
    mLogInText->raise();
    mLogInInforView->raise();
    // Typing starts in the first field that is still empty.
    if (!mLoginDialog->isAncestorOf(focusWidget())) mLoginDialog->focusFirstField();
  }
}

void QdVideoWindow::centreLoginView() {
  QSize s = mLoginDialog->size();
  mLoginDialog->move((mContent->width() - s.width()) / 2, (mContent->height() - s.height()) / 2);
}

void QdVideoWindow::setPanelOpacity(viewer::Panel p, double opacity) { panel(p)->setOpacity(opacity); }

void QdVideoWindow::fadePanel(viewer::Panel p, bool show) { panel(p)->fade(show); }

double QdVideoWindow::panelOpacity(viewer::Panel p) { return panel(p)->opacity(); }

viewer::Size QdVideoWindow::panelSize(viewer::Panel p) {
  QSize s = panel(p)->size();
  return {static_cast<double>(s.width()), static_cast<double>(s.height())};
}

// origin is the panel's lower-left corner on the screen, so its height is needed to find the
// top-left corner Qt moves by. With a primary screen 1080 high, a panel 60 high at y = 100 has its
// top at 1080 - 100 - 60 = 920, which is then mapped into the current host.
void QdVideoWindow::movePanel(viewer::Panel p, viewer::Point origin) {
  QdPanel* w = panel(p);
  QRect global = toGlobalRect({origin.x, origin.y, static_cast<double>(w->width()), static_cast<double>(w->height())});
  w->move(host()->mapFromGlobal(global.topLeft()));
}

void QdVideoWindow::setChannelText(const std::string& text, viewer::Color color) {
  mTvPanel->setChnText(QString::fromStdString(text), QColor(color.r, color.g, color.b));
}

void QdVideoWindow::setAvText(const std::string& text) {
  mAvPanel->setAVText(QString::fromStdString(text));
  mAv2Panel->setAVText(QString::fromStdString(text));
}

void QdVideoWindow::setBitRateText(viewer::Panel p, const std::string& text) {
  QString t = QString::fromStdString(text);
  switch (p) {
    case viewer::Panel::Tv:
      mTvPanel->setBitRateText(t);
      break;
    case viewer::Panel::Av:
      mAvPanel->setBitRateText(t);
      break;
    case viewer::Panel::Av2:
      mAv2Panel->setBitRateText(t);
      break;
    // The tool bar and the volume window have no bit-rate label, so the text is dropped for them.
    default:
      break;
  }
}

void QdVideoWindow::setSourceButtonEnabled(bool enabled) { mToolBar->setSourceBtn(enabled); }

void QdVideoWindow::showVolumeButton(int index) { mToolBar->showVolumeButton(index); }

void QdVideoWindow::showRecording(bool recording) { mToolBar->setRecording(recording); }

void QdVideoWindow::showTimeshift(const std::string& text, bool paused) {
  mToolBar->setPaused(paused);
  mTimeshiftText->setText(QString::fromStdString(text));
  mTimeshiftText->adjustSize();
  mTimeshiftText->setVisible(!text.empty());
  if (!text.empty()) mTimeshiftText->raise();
}

double QdVideoWindow::volumeValue() { return mVolumeWindow->getVocieValue(); }

void QdVideoWindow::setVolumeValue(double value, bool mute) { mVolumeWindow->setVocieValue(value, mute); }

void QdVideoWindow::showMovieView(bool show) {
  // Remembered apart from the widget, because reparenting hides it and setMovieView replaces it;
  // both apply this flag again.
  mMovieViewShown = show;
  mMovieView->setVisible(show);
  mMovieView->lower();
}

void QdVideoWindow::paintBlack() {
  mContent->update();
  if (mFullScreen) mFullScreen->update();
}

// Reports the area of the content or of the full-screen window, without the menu bar or the
// window's frame. animateWindowFrame takes its frame in the same sense.
viewer::Rect QdVideoWindow::windowFrame() {
  QWidget* h = host();
  return toScreenRect(QRect(h->mapToGlobal(QPoint(0, 0)), h->size()));
}

viewer::Rect QdVideoWindow::screenFrame() {
  // windowHandle is null until the native window has been created; the primary screen is used
  // until then.
  QScreen* s = windowHandle() != nullptr ? windowHandle()->screen() : QGuiApplication::primaryScreen();
  return toScreenRect(s != nullptr ? s->geometry() : primaryGeometry());
}

void QdVideoWindow::animateWindowFrame(const viewer::Rect& frame) {
  QRect target = toGlobalRect(frame);
  // The frame is the content's; the window adds the menu bar above it.
  QRect window = geometry();
  // The differences between window and content are added to the target. If the content starts 22
  // below the window's top and is 22 shorter, a target at 100, 200 of size 600 x 400 becomes a
  // window at 100, 178 of size 600 x 422.
  QRect content(mContent->mapToGlobal(QPoint(0, 0)), mContent->size());
  QRect end(target.x() - (content.x() - window.x()), target.y() - (content.y() - window.y()),
            target.width() + (window.width() - content.width()),
            target.height() + (window.height() - content.height()));
  auto* anim = new QPropertyAnimation(this, "geometry", this);
  anim->setDuration(200);
  anim->setStartValue(window);
  anim->setEndValue(end);
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void QdVideoWindow::reparentOverlays(QWidget* to) {
  QRect movie = mMovieView->geometry();
  mMovieView->setParent(to);
  mMovieView->setGeometry(movie);
  mMovieView->setVisible(mMovieViewShown);
  mMovieView->lower();
  {
    const bool shown = !mTimeshiftText->isHidden();
    mTimeshiftText->setParent(to);
    mTimeshiftText->move(10, 10);
    mTimeshiftText->setVisible(shown);
  }
  for (viewer::Panel p :
       {viewer::Panel::ToolBar, viewer::Panel::Tv, viewer::Panel::Av, viewer::Panel::Av2, viewer::Panel::Volume}) {
    QdPanel* w = panel(p);
    double opacity = w->opacity();
    QPoint pos = w->pos();
    w->setParent(to);
    w->move(pos);
    w->setOpacity(opacity);
  }
  emit overlayHostChanged(to);
}

void QdVideoWindow::enterFullScreen() {
  if (mFullScreen) return;
  QScreen* screen = windowHandle() != nullptr ? windowHandle()->screen() : QGuiApplication::primaryScreen();
  QRect area = screen != nullptr ? screen->geometry() : primaryGeometry();
  mFullScreen = std::make_unique<QdFullScreenWindow>(mDelegate);
  mFullScreen->setWindowIcon(windowIcon());
  mFullScreen->setGeometry(area);
  // Lets eventFilter fit the picture again when the full-screen window changes size.
  mFullScreen->installEventFilter(this);
  // Has to be read before the picture is stretched over the screen, as leaveFullScreen restores
  // it.
  mSavedMovieViewRect = mMovieView->geometry();
  reparentOverlays(mFullScreen.get());
  mMovieView->setGeometry(QRect(QPoint(0, 0), area.size()));
  hide();
  mFullScreen->showFullScreen();
  mFullScreen->raise();
  mFullScreen->activateWindow();
  mFullScreen->setFocus();
}

void QdVideoWindow::leaveFullScreen() {
  if (!mFullScreen) return;
  // Must come before the full-screen window is deleted, since Qt deletes a widget's children with
  // it.
  reparentOverlays(mContent);
  mMovieView->setGeometry(mSavedMovieViewRect);
  // The request may come from a key press inside the full-screen window: let that event
  // finish before the window goes.
  QdFullScreenWindow* fs = mFullScreen.release();
  // release has already emptied mFullScreen, so host, placeStatus and eventFilter take the
  // windowed path from here, also for a resize that show may cause.
  fs->removeEventFilter(this);
  fs->hide();
  fs->deleteLater();
  show();
  raise();
  activateWindow();
  mContent->setFocus();
  // Fits the picture to the content's present size, which can differ from the saved rectangle. It
  // works only once mFullScreen is empty.
  placeStatus();
}

// The zero timer quits from the event loop, after the handler that made the request has returned.
void QdVideoWindow::requestTerminate() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }

void QdVideoWindow::keyPressEvent(QKeyEvent* e) {
  if (mDelegate != nullptr && mDelegate->onKeyDown(controllerKeyCode(*e))) {
    e->accept();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void QdVideoWindow::closeEvent(QCloseEvent* e) {
  // The delegate can refuse the close; without one the window closes.
  if (mDelegate != nullptr && !mDelegate->windowShouldClose()) {
    e->ignore();
    return;
  }
  e->accept();
}

void QdVideoWindow::showEvent(QShowEvent* e) {
  // Runs for each show event, so again when leaveFullScreen brings the window back.
  mPointerZone->attach();
  QMainWindow::showEvent(e);
}

}  // namespace ui
