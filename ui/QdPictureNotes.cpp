/*
 * Keeps two labels, a recording mark and a note, over the video window's overlay host and turns
 * wheel events there into onWheel calls. The constructor makes the labels, attaches them with
 * follow() and installs this object as event filter on the host, the movie view and the panels.
 * From then on a new host leads to follow(), a new text or a resize to place(), and a raised panel
 * to raising the labels again.
 */
#include "ui/QdPictureNotes.h"

#include <QEvent>
#include <QLabel>
#include <QWheelEvent>
#include <algorithm>

#include "ui/QdVideoWindow.h"

namespace ui {

namespace {

constexpr int kMargin = 10;

// The label has no parent yet; follow() gives it one, and with it an owner. The explicit hide()
// keeps it hidden when its host is shown.
QLabel* MakeLabel(const QString& style) {
  auto* label = new QLabel();
  label->setStyleSheet(style);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setFocusPolicy(Qt::NoFocus);
  label->hide();
  return label;
}

}  // namespace

QdPictureNotes::QdPictureNotes(QdVideoWindow& window, QObject* parent)
    : QObject(parent),
      mMark(MakeLabel("QLabel { color: white; background: rgba(200, 0, 0, 210); border: none; border-radius: 3px;"
                      " padding: 2px 6px; font-weight: bold; }")),
      mNote(MakeLabel("QLabel { color: white; background: rgba(0, 0, 0, 170); border: none; border-radius: 4px;"
                      " padding: 5px 10px; }")) {
  mMark->setObjectName("recordMark");
  mNote->setObjectName("pictureNote");
  follow(window.overlayHost());
  // The wheel over the picture: the movie view takes it first (a wheel event the toolkit
  // made itself goes to that widget alone), the host whatever its other children leave.
  mPicture = window.movieView();
  if (mPicture) mPicture->installEventFilter(this);
  // A panel raises itself whenever it shows or fades: these stay above it.
  for (viewer::Panel p :
       {viewer::Panel::ToolBar, viewer::Panel::Tv, viewer::Panel::Av, viewer::Panel::Av2, viewer::Panel::Volume}) {
    if (QWidget* panel = window.panel(p)) {
      panel->installEventFilter(this);
      mPanels.push_back(panel);
    }
  }
  connect(&window, &QdVideoWindow::overlayHostChanged, this, [this](QWidget* host) { follow(host); });
}

void QdPictureNotes::follow(QWidget* host) {
  if (host == mHost) return;
  if (mHost) mHost->removeEventFilter(this);
  mHost = host;
  for (QLabel* label : {mMark, mNote}) {
    // Read before setParent(), which hides a widget. isHidden() tells whether the label itself was
    // hidden, even while the host's window is not on screen.
    const bool shown = !label->isHidden();
    label->setParent(host);
    label->setVisible(shown);
    label->raise();
  }
  if (host != nullptr) host->installEventFilter(this);
  place();
}

void QdPictureNotes::place() {
  if (!mHost) return;
  const QSize area = mHost->size();
  mMark->adjustSize();
  mMark->move(kMargin, area.height() - mMark->height() - kMargin);
  // The note may be wider than a small picture: it wraps within it then.
  mNote->setMinimumWidth(0);
  // Lifts the fixed width an earlier wrap left, so a shorter note or a larger picture gets one
  // line again.
  mNote->setMaximumWidth(QWIDGETSIZE_MAX);
  mNote->setWordWrap(false);
  mNote->adjustSize();
  if (mNote->width() > area.width() - 2 * kMargin) {
    mNote->setWordWrap(true);
    mNote->setFixedWidth(std::max(area.width() - 2 * kMargin, 1));
    mNote->adjustSize();
  }
  // In a 640 by 360 host, a note of 200 by 30 goes to x (640 - 200) / 2 = 220 and y 360 - 30 - 40
  // = 290.
  mNote->move((area.width() - mNote->width()) / 2, area.height() - mNote->height() - 4 * kMargin);
  mMark->raise();
  mNote->raise();
}

void QdPictureNotes::showRecordMark(bool shown, const std::string& text, const std::string& name) {
  mMark->setText(QString::fromStdString(text));
  mMark->setAccessibleName(QString::fromStdString(name));
  mMark->setVisible(shown);
  place();
}

void QdPictureNotes::showNote(const std::string& text) {
  mNote->setText(QString::fromStdString(text));
  mNote->setAccessibleName(QString::fromStdString(text));
  mNote->show();
  place();
}

void QdPictureNotes::hideNote() { mNote->hide(); }

bool QdPictureNotes::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mHost && event->type() == QEvent::Resize) place();
  if (event->type() == QEvent::ZOrderChange && mPanels.contains(watched)) {
    // The labels are not in mPanels, so raising them does not lead back into this branch.
    if (!mMark->isHidden()) mMark->raise();
    if (!mNote->isHidden()) mNote->raise();
  }
  if ((watched == mHost || watched == mPicture) && event->type() == QEvent::Wheel && onWheel) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // A purely sideways turn has no vertical delta and goes on to the watched widget; a delta
    // given to onWheel ends here.
    if (delta != 0) {
      onWheel(delta);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ui
