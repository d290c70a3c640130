// What floats over the picture whatever the panels do: the recording mark in the
// bottom-left corner and the one-line note near the bottom, both above the panels and
// following the picture into full screen and back, out of the pointer's and the
// keyboard's way; the wheel over the picture handed on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/QdPictureNotes.h"
#include "ui/QdVideoWindow.h"

namespace {

// Each test gets a real, shown window with the notes built on it, since visibility, stacking and
// geometry can only be checked on widgets that are on screen.
class PictureNotesTest : public ::testing::Test {
 protected:
  // A failed wait here skips the test body, but TearDown still runs; the window is already
  // assigned by then, so TearDown may use it.
  void SetUp() override {
    uitest::App();
    window = std::make_unique<ui::QdVideoWindow>();
    notes = std::make_unique<ui::QdPictureNotes>(*window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // A test may end in full screen, as the record mark's does, so that is left first. The notes
  // were built on the window and go before it.
  void TearDown() override {
    if (window->fullScreenWindow() != nullptr) window->leaveFullScreen();
    notes.reset();
    window.reset();
  }
  // The label lies inside its parent, against its bottom-left corner.
  static void InBottomLeftCorner(const QLabel* l) {
    // A child's geometry is in its parent's coordinates, so it compares directly with the parent's
    // rect, whichever window is the parent at the moment.
    const QRect r = l->geometry();
    const QRect area = l->parentWidget()->rect();
    EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " in " << area.width() << "x" << area.height();
    EXPECT_LE(r.left(), 12);
    // Both bottoms are the last row inside their rectangle, so the difference is the gap: in a
    // parent 640 high (bottom 639), a label ending at row 631 leaves 8.
    EXPECT_LE(area.bottom() - r.bottom(), 12);
  }
  // w is drawn above every panel (later among its siblings).
  void AbovePanels(const QWidget* w) {
    // Qt keeps sibling widgets in stacking order in children(), and raise() moves one to the end,
    // so a higher index means drawn on top.
    const QObjectList& order = w->parentWidget()->children();
    for (viewer::Panel p : {viewer::Panel::ToolBar, viewer::Panel::Tv, viewer::Panel::Volume}) {
      EXPECT_GT(order.indexOf(const_cast<QWidget*>(w)), order.indexOf(window->panel(p)));
    }
  }

  std::unique_ptr<ui::QdVideoWindow> window;
  std::unique_ptr<ui::QdPictureNotes> notes;
};

TEST_F(PictureNotesTest, TheRecordMarkStaysInItsCornerWithThePanelsHiddenShownAndInFullScreen) {
  for (viewer::Panel p :
       {viewer::Panel::ToolBar, viewer::Panel::Tv, viewer::Panel::Av, viewer::Panel::Av2, viewer::Panel::Volume}) {
    window->setPanelOpacity(p, 0);
  }
  // The same label is followed through the whole test: changing windows must move it, not replace
  // it.
  QLabel* mark = notes->recordMark();
  EXPECT_TRUE(mark->isHidden());
  notes->showRecordMark(true, "REC", "Recording to a file");
  // isVisible() also needs shown ancestors, while isHidden() tells only of the label's own state.
  EXPECT_TRUE(mark->isVisible());
  EXPECT_TRUE(mark->text().endsWith("REC"));
  EXPECT_EQ(mark->accessibleName(), "Recording to a file");
  EXPECT_EQ(mark->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(mark->parentWidget(), window->content());
  InBottomLeftCorner(mark);

  window->resizeContent(QSize(900, 640));
  // Lets pending resize and layout events arrive before the position is read.
  QCoreApplication::processEvents();
  InBottomLeftCorner(mark);

  window->enterFullScreen();
  ASSERT_NE(window->fullScreenWindow(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(mark->parentWidget(), window->fullScreenWindow());
  // Qt hides a widget when its parent changes, so this holds only if the mark is shown again after
  // the move.
  EXPECT_TRUE(mark->isVisible());
  InBottomLeftCorner(mark);
  window->leaveFullScreen();
  QCoreApplication::processEvents();
  EXPECT_EQ(mark->parentWidget(), window->content());
  EXPECT_TRUE(mark->isVisible());
  InBottomLeftCorner(mark);

  // Panels that show (and so raise themselves) stay under it.
  window->setPanelOpacity(viewer::Panel::ToolBar, 0.8);
  window->setPanelOpacity(viewer::Panel::Tv, 0.8);
  window->setPanelOpacity(viewer::Panel::Volume, 0.8);
  AbovePanels(mark);

  notes->showRecordMark(false, "REC", "Recording to a file");
  EXPECT_TRUE(mark->isHidden());
  // Hidden it stays hidden across full screen.
  window->enterFullScreen();
  QCoreApplication::processEvents();
  // The move to the other window must show again only a mark that was on. The test ends here,
  // still in full screen.
  EXPECT_TRUE(mark->isHidden());
}

TEST_F(PictureNotesTest, TheNoteSitsLowInTheMiddleAndWrapsInASmallPicture) {
  QLabel* note = notes->note();
  const struct {
    // The content size and text together decide the wrapping: the first two texts fit on one line,
    // the last is too long for a picture 330 wide.
    QSize content;
    const char* text;
    bool oneLine;
  } cases[] = {
      {{900, 640}, "Snapshot saved: qzG0012345 C1 2030-01-07 20-00-00.png", true},
      {{528, 384}, "The panels appear at the window's right edge; F1 shows the keys.", true},
      {{330, 260}, "Move the pointer to the right edge of the picture for the panels; F1 shows the keys.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.width());
    window->resizeContent(c.content);
    QCoreApplication::processEvents();
    notes->showNote(c.text);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), c.text);
    EXPECT_EQ(note->accessibleName(), c.text);
    const QRect r = note->geometry();
    const QRect area = note->parentWidget()->rect();
    EXPECT_TRUE(area.contains(r));
    // Whole-pixel centres round down, so one pixel of difference is allowed: a picture 900 wide
    // spans 0 to 899 and has its centre at 449.
    EXPECT_LE(std::abs(r.center().x() - area.center().x()), 1);
    // The whole note is in the lower half: in a picture 260 high its top lies below 130.
    EXPECT_GT(r.top(), area.height() / 2);
    EXPECT_EQ(note->wordWrap(), !c.oneLine) << "note " << r.width() << " wide";
    EXPECT_TRUE(note->testAttribute(Qt::WA_TransparentForMouseEvents));
    window->setPanelOpacity(viewer::Panel::Tv, 0.8);
    AbovePanels(note);
  }
  notes->hideNote();
  EXPECT_TRUE(note->isHidden());
}

TEST_F(PictureNotesTest, TheWheelOverThePictureIsHandedOn) {
  std::vector<int> turns;
  notes->onWheel = [&turns](int delta) { turns.push_back(delta); };
  window->showMovieView(true);
  QWidget* picture = window->movieView();
  // One notch up, two notches down and one sideways; a notch is 120 in Qt's angle units.
  for (const QPoint angle : {QPoint(0, 120), QPoint(0, -240), QPoint(120, 0)}) {
    QWheelEvent e(QPointF(50, 50), picture->mapToGlobal(QPointF(50, 50)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the handler has run by the time it returns and the event can
    // live on the stack.
    QApplication::sendEvent(picture, &e);
  }
  // The vertical turns arrive in order with sign and size kept; the sideways one has a vertical
  // part of 0 and is not reported.
  EXPECT_EQ(turns, (std::vector<int>{120, -240}));

  // The volume slider leaves the wheel to the window: it shows what the movie plays.
  ui::QdSlider* slider = window->volumeWindow()->slider();
  window->setVolumeValue(40, false);
  QWheelEvent e(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &e);
  // Qt offers an ignored wheel event to the parents in turn, so this also fails if a widget above
  // the slider accepts it.
  EXPECT_FALSE(e.isAccepted());
  // A plain Qt slider would step on this notch; both the slider and the window's own value must
  // still be 40.
  EXPECT_EQ(slider->value(), 40);
  EXPECT_EQ(window->volumeValue(), 40);
}

}  // namespace
