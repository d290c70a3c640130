// The player window: panels land where the controller's layout puts them after a resize
// and in full screen, the pointer zone along the right edge, and key presses reaching
// the controller (a fake delegate) unless a text field takes them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/QdVideoWindow.h"
#include "viewer/ViewerRules.h"

namespace {

using uitest::Posted;
using viewer::Panel;

class FakeController : public ui::QdWindowDelegate {
 public:
  bool onKeyDown(int key) override {
    keys.push_back(key);
    // As the key table: Tab is left to the window, which moves the focus.
    return key != 'x' && key != 0x09 && key != 0x19;
  }
  void pictureDoubleClicked() override { ++doubleClicks; }
  void windowDidResize() override { ++resizes; }
  bool windowShouldClose() override { return allowClose; }
  void loginSelectionChanged() override { ++picks; }
  void configAction() override {}

  std::vector<int> keys;
  int resizes = 0;
  int picks = 0;
  int doubleClicks = 0;
  bool allowClose = false;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    window = std::make_unique<ui::QdVideoWindow>();
    window->setDelegate(&controller);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    controller.allowClose = true;
    window.reset();
  }

  // What the controller does on a resize or a full-screen change.
  void layout() {
    viewer::Rect frame = window->windowFrame();
    for (Panel p : {Panel::ToolBar, Panel::Tv, Panel::Av, Panel::Av2, Panel::Volume}) {
      window->movePanel(p, viewer::PanelOrigin(p, frame, window->panelSize(p)));
    }
  }

  FakeController controller;
  std::unique_ptr<ui::QdVideoWindow> window;
};

TEST_F(WindowTest, PanelsSitAgainstTheRightEdgeAfterAResizeAndInFullScreen) {
  // Expected top-left corners in the content's coordinates (y downward) for a content of
  // W x H: source panels at W - 273, H/2 - 91; tool bar at W - 273, H/2 - 170; volume
  // window at W - 165, H/2 - 131.
  auto expect = [](QWidget* host, ui::QdPanel* panel, QPoint topLeft) {
    EXPECT_EQ(panel->parentWidget(), host);
    EXPECT_EQ(panel->pos(), topLeft) << panel->accessibleName().toStdString();
  };
  for (QSize size : {QSize(528, 384), QSize(800, 600), QSize(1001, 701)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    window->resizeContent(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->content()->size() == size; }, 5000));
    layout();
    int w = size.width(), h = size.height();
    // The controller's frame is the content's, in screen coordinates.
    EXPECT_EQ(window->windowFrame().size(), (viewer::Size{double(w), double(h)}));
    for (ui::QdPanel* p : {static_cast<ui::QdPanel*>(window->tvPanel()), static_cast<ui::QdPanel*>(window->avPanel()),
                           static_cast<ui::QdPanel*>(window->av2Panel())}) {
      expect(window->content(), p, QPoint(w - 273, h - (h / 2 - 185) - 276));
    }
    expect(window->content(), window->toolBar(), QPoint(w - 273, h - (h / 2 + 110) - 60));
    expect(window->content(), window->volumeWindow(), QPoint(w - 165, h - (h / 2 + 110) - 21));
  }
  EXPECT_GT(controller.resizes, 0);

  window->setPanelOpacity(Panel::Tv, 0.8);
  window->showMovieView(true);
  window->enterFullScreen();
  ui::QdFullScreenWindow* fs = window->fullScreenWindow();
  ASSERT_NE(fs, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fs));
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->movieView()->parentWidget() == fs && window->movieView()->size() == fs->size(); }, 5000));
  layout();
  int w = fs->width(), h = fs->height();
  EXPECT_EQ(window->windowFrame().size(), (viewer::Size{double(w), double(h)}));
  expect(fs, window->tvPanel(), QPoint(w - 273, h - (h / 2 - 185) - 276));
  expect(fs, window->toolBar(), QPoint(w - 273, h - (h / 2 + 110) - 60));
  EXPECT_TRUE(window->tvPanel()->isVisible()) << "a shown panel stays shown over the full-screen picture";
  EXPECT_DOUBLE_EQ(window->panelOpacity(Panel::Tv), 0.8);

  window->leaveFullScreen();
  EXPECT_EQ(window->fullScreenWindow(), nullptr);
  EXPECT_TRUE(window->isVisible());
  layout();
  QSize s = window->content()->size();
  expect(window->content(), window->tvPanel(), QPoint(s.width() - 273, s.height() - (s.height() / 2 - 185) - 276));
  EXPECT_EQ(window->movieView()->parentWidget(), window->content());
  EXPECT_TRUE(window->movieView()->isVisible());
}

TEST_F(WindowTest, PointerOverTheRightColumnIsReportedFromEveryPointerEvent) {
  window->resizeContent(QSize(800, 600));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->content()->width() == 800; }, 5000));
  struct Case {
    int d;  // distance from the right edge
    int expected;
  };
  const Case cases[] = {{1, 0x10002}, {150, 0x10002}, {277, 0x10002}, {278, 0x10003}, {700, 0x10003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d);
    Posted posted;
    QTest::mouseMove(window.get(), QPoint(window->width() - c.d, 300));
    ASSERT_FALSE(posted.user.empty());
    EXPECT_EQ(posted.user.back(), c.expected);
  }
  // Half a point from the edge is d = 0 once truncated: outside the column.
  {
    Posted posted;
    ui::postPointerZone(800, 799.5, ui::QdVideoWindow::kPanelColumn);
    EXPECT_EQ(posted.user, std::vector<int>{0x10003});
  }
  // Over a panel too (a child widget): the window sees the event first.
  window->setPanelOpacity(Panel::Tv, 0.8);
  window->movePanel(Panel::Tv, viewer::PanelOrigin(Panel::Tv, window->windowFrame(), window->panelSize(Panel::Tv)));
  Posted posted;
  QPoint overPanel = window->tvPanel()->mapTo(window.get(), QPoint(100, 100));
  QTest::mouseMove(window.get(), overPanel);
  ASSERT_FALSE(posted.user.empty());
  EXPECT_EQ(posted.user.back(), 0x10002);
}

TEST_F(WindowTest, KeysReachTheControllerUnlessATextFieldTakesThem) {
  // Idle: the panels hidden (as the controller has them), the serial number box has the
  // focus and keeps typed digits.
  for (Panel p : {Panel::ToolBar, Panel::Tv, Panel::Av, Panel::Av2, Panel::Volume}) window->setPanelOpacity(p, 0);
  window->showLoginView(true);
  QComboBox* sn = window->loginDialog()->mSnComboBox();
  sn->setFocus();
  QTest::keyClicks(sn, "qz7");
  EXPECT_EQ(sn->currentText(), "qz7");
  EXPECT_TRUE(controller.keys.empty());
  // Tab goes round the serial number, the password and the login key, both ways; the
  // controller sees each Tab first.
  QLineEdit* password = window->loginDialog()->mPSWTextField();
  QWidget* login = window->loginDialog()->loginButton();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), password);
  QTest::keyClick(password, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), login);
  QTest::keyClick(login, Qt::Key_Tab);
  EXPECT_TRUE(QApplication::focusWidget() == sn || QApplication::focusWidget() == sn->lineEdit());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), login);
  QTest::keyClick(login, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), password);
  EXPECT_EQ(controller.keys, (std::vector<int>{0x09, 0x09, 0x09, 0x19, 0x19}));
  controller.keys.clear();

  // Playing: the login view is gone and every key goes to the controller.
  window->showLoginView(false);
  QWidget* focus = QApplication::focusWidget();
  QWidget* target = focus != nullptr ? focus : window.get();
  struct Case {
    Qt::Key key;
    int code;
  };
  const Case cases[] = {{Qt::Key_Escape, 0x1B},  {Qt::Key_W, 'w'},     {Qt::Key_5, '5'},       {Qt::Key_Left, 0xF702},
                        {Qt::Key_Right, 0xF703}, {Qt::Key_Up, 0xF700}, {Qt::Key_Down, 0xF701}, {Qt::Key_Return, 0x0D},
                        {Qt::Key_Enter, 0x03},   {Qt::Key_Space, ' '}};
  for (const Case& c : cases) QTest::keyClick(target, c.key);
  std::vector<int> expected;
  for (const Case& c : cases) expected.push_back(c.code);
  EXPECT_EQ(controller.keys, expected);

  // In full screen the full-screen window passes them on.
  controller.keys.clear();
  window->enterFullScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->fullScreenWindow()));
  QTest::keyClick(window->fullScreenWindow(), Qt::Key_Escape);
  QTest::keyClick(window->fullScreenWindow(), Qt::Key_3);
  EXPECT_EQ(controller.keys, (std::vector<int>{0x1B, '3'}));
  window->leaveFullScreen();
}

TEST_F(WindowTest, PanelsShowOverThePictureAtTheirOpacityAndEveryControlIsNamed) {
  // A picture of one colour under the TV panel: where the panel is, the two are blended.
  auto* picture = new QWidget();
  picture->setAutoFillBackground(true);
  QPalette pal = picture->palette();
  pal.setColor(QPalette::Window, QColor(255, 0, 0));
  picture->setPalette(pal);
  window->setMovieView(picture);
  window->showMovieView(true);
  window->showLoginView(false);
  for (Panel p : {Panel::ToolBar, Panel::Av, Panel::Av2, Panel::Volume}) window->setPanelOpacity(p, 0);
  window->setPanelOpacity(Panel::Tv, 0.8);
  window->movePanel(Panel::Tv, viewer::PanelOrigin(Panel::Tv, window->windowFrame(), window->panelSize(Panel::Tv)));
  QImage shot = window->content()->grab().toImage();
  QPoint inPanel = window->tvPanel()->geometry().topLeft() + QPoint(135, 20);  // the display strip
  QPoint outside(5, 5);
  EXPECT_EQ(shot.pixelColor(outside), QColor(255, 0, 0));
  QColor blended = shot.pixelColor(inPanel);
  EXPECT_GT(blended.red(), 30) << "the picture shows through";
  EXPECT_LT(blended.red(), 100) << "the panel covers it at 0.8";
  window->setPanelOpacity(Panel::Tv, 0);
  EXPECT_EQ(window->content()->grab().toImage().pixelColor(inPanel), QColor(255, 0, 0));

  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (qobject_cast<QScrollBar*>(w)) continue;  // part of the serial number list's popup
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
        qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<ui::QdPanel*>(w)) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
  }
}

TEST_F(WindowTest, CloseAsksTheControllerFirst) {
  controller.allowClose = false;
  window->close();
  EXPECT_TRUE(window->isVisible());
  controller.allowClose = true;
  window->close();
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
