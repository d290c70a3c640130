/*
 * Shows the channel list and the key help as two hidden-by-default children of the content widget.
 * Each show call fills its widget, lays both out again, then shows and raises it; a filter on the
 * content repeats the layout when that is resized. Nothing is remembered between calls except what
 * the widgets hold, so the caller passes the full list each time.
 */
#include "ui/QdOverlays.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "Platform/Log.h"
#include "ui/QdTexts.h"

namespace ui {

namespace {

constexpr const char* kOverlayStyle =
    "background: rgba(0, 0, 0, 190); color: white; border: 1px solid rgba(255, 255, 255, 80); border-radius: 6px;";
// The key help is opaque: it may lie over the login view's fields, whose white would show
// through a translucent one and drown the text.
constexpr const char* kHelpStyle =
    "background: rgb(12, 16, 22); color: white; border: 1px solid rgba(255, 255, 255, 110); border-radius: 6px;";

}  // namespace

// The list box has to exist before the title and the list, which take it as parent; members are
// initialised in the order the class declares them.
QdOverlays::QdOverlays(QWidget* content)
    : QObject(content),
      mContent(content),
      mListBox(new QWidget(content)),
      mListTitle(new QLabel(mListBox)),
      mList(new QListWidget(mListBox)),
      mHelp(new QLabel(content)) {
  mListBox->setAccessibleName(uiText("strAccChannelList"));
  // The box rule also matches the label and the list inside, so the second rule takes the border
  // and background off them again.
  mListBox->setStyleSheet(QString("QWidget { %1 } QLabel, QListWidget { border: none; background: transparent; }"
                                  "QListWidget::item:selected { background: rgba(80, 140, 255, 160); }")
                              .arg(kOverlayStyle));
  auto* layout = new QVBoxLayout(mListBox);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->addWidget(mListTitle);
  layout->addWidget(mList);
  mListTitle->setAccessibleName(uiText("strAccChannelListTitle"));
  mList->setAccessibleName(uiText("strAccChannels"));
  mList->setFocusPolicy(Qt::NoFocus);
  mList->setSelectionMode(QAbstractItemView::SingleSelection);
  // Clicks pass through the list to what lies below it.
  mList->setAttribute(Qt::WA_TransparentForMouseEvents);
  mListBox->hide();

  mHelp->setAccessibleName(uiText("strAccKeyHelp"));
  mHelp->setStyleSheet(QString("QLabel { %1 padding: 10px; }").arg(kHelpStyle));
  mHelp->setTextFormat(Qt::PlainText);
  mHelp->setAttribute(Qt::WA_TransparentForMouseEvents);
  mHelp->hide();
  content->installEventFilter(this);
}

// The list takes half the width, held between 160 and 260, and the height less 32 but at least
// 120: an area of 640 x 480 gives 260 x 448, one of 300 x 100 gives 160 x 120. The help is sized
// to its text before it is centred, as the position depends on that size.
void QdOverlays::place() {
  const QRect area = mContent->rect();
  const int w = std::min(260, std::max(160, area.width() / 2));
  mListBox->setGeometry(16, 16, w, std::max(120, area.height() - 32));
  mHelp->adjustSize();
  mHelp->move((area.width() - mHelp->width()) / 2, std::max(8, (area.height() - mHelp->height()) / 2));
}

// The resize is only observed and still reaches the content.
bool QdOverlays::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mContent && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

void QdOverlays::showChannelList(const std::vector<viewer::ChannelRow>& rows, int selected, const std::string& typed,
                                 const std::string& title) {
  mListTitle->setText(QString::fromStdString(title) +
                      (typed.empty() ? QString() : "  " + QString::fromStdString(typed)));
  mList->clear();
  for (const auto& r : rows) {
    // Channel numbers are padded to three places, so 7 takes as much room as 123.
    QString text = QString("%1 %2").arg(r.favourite ? QString::fromUtf8("★") : QString("  ")).arg(r.channel, 3);
    text += "   " + QString::fromStdString(r.frequency);
    if (r.playing) text += QString::fromUtf8("  ◀");
    mList->addItem(text);
  }
  // An index outside the rows, such as -1 or any index for an empty list, selects nothing.
  if (selected >= 0 && selected < mList->count()) {
    mList->setCurrentRow(selected);
    mList->scrollToItem(mList->item(selected));
  }
  place();
  mListBox->show();
  mListBox->raise();
}

void QdOverlays::hideChannelList() { mListBox->hide(); }

void QdOverlays::showKeyHelp(const std::string& title, const std::string& text) {
  Platform::Log("key help: %s\n", title.c_str());
  mHelp->setText(QString::fromStdString(title) + "\n\n" + QString::fromStdString(text));
  // Placed after the text is set, so the help is measured with its new content.
  place();
  mHelp->show();
  mHelp->raise();
}

void QdOverlays::hideKeyHelp() { mHelp->hide(); }

}  // namespace ui
