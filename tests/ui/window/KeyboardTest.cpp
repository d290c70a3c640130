// The player window from the keyboard alone: the login fields have the focus from the
// start and Return logs in; Tab reaches every panel key, which shows a focus frame and is
// pressed by Space or Return while the other keys go on to the controller; the focus in a
// panel counts as the pointer over their column; a double click on the picture; and what
// the login view looks like (its backdrop without a black band, the key help readable
// over it). Pictures of the last two go to <build>/artefacts/ui.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/QdOverlays.h"
#include "ui/QdVideoWindow.h"
#include "viewer/ViewerRules.h"

namespace {

using uitest::Posted;
using viewer::Panel;

constexpr Panel kAllPanels[] = {Panel::ToolBar, Panel::Tv, Panel::Av, Panel::Av2, Panel::Volume};

// Keys as the key table answers them: Tab, Shift+Tab and (while idle) Return go on.
class FakeController : public ui::QdWindowDelegate {
 public:
  bool onKeyDown(int key) override {
    keys.push_back(key);
    if (key == 0x09 || key == 0x19) {
      if (onTab) onTab();
      return false;
    }
    return !(idle && (key == 0x0D || key == 0x03));
  }
  void windowDidResize() override {}
  bool windowShouldClose() override { return true; }
  void loginSelectionChanged() override {}
  void configAction() override {}
  void pictureDoubleClicked() override { ++doubleClicks; }

  std::vector<int> keys;
  std::function<void()> onTab;
  bool idle = true;
  int doubleClicks = 0;
};

QString ArtefactDir() {
  const QString dir = QString(ZARNEX_BINARY_DIR) + "/artefacts/ui";
  QDir().mkpath(dir);
  return dir;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    window = std::make_unique<ui::QdVideoWindow>();
    window->setDelegate(&controller);
    window->menuBar()->addMenu("Zarnex");
    // As the controller starts: the panels hidden, the login view up.
    for (Panel p : kAllPanels) window->setPanelOpacity(p, 0);
    window->showLoginView(true);
  }
  void Show() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Playing: the login view gone, the tool bar and the TV panel shown where they belong.
  void Playing() {
    controller.idle = false;
    window->showLoginView(false);
    window->showMovieView(true);
    for (Panel p : {Panel::ToolBar, Panel::Tv}) {
      window->setPanelOpacity(p, 0.8);
      window->movePanel(p, viewer::PanelOrigin(p, window->windowFrame(), window->panelSize(p)));
    }
  }
  QWidget* Focus() const { return QApplication::focusWidget(); }

  FakeController controller;
  std::unique_ptr<ui::QdVideoWindow> window;
};

TEST_F(KeyboardTest, TheLoginFieldsHaveTheFocusFromTheStartAndReturnLogsIn) {
  ui::QdLoginView* login = window->loginDialog();
  // An empty serial number takes the focus; with one given, the empty password does.
  ASSERT_NO_FATAL_FAILURE(Show());
  EXPECT_TRUE(login->mSnComboBox()->isAncestorOf(Focus()) || Focus() == login->mSnComboBox());
  window->showLoginView(false);
  login->mSnComboBox()->setEditText("qzG0012345");
  window->showLoginView(true);
  EXPECT_EQ(Focus(), login->mPSWTextField());

  struct Case {
    const char* sn;
    const char* password;
    QWidget* field;
    Qt::Key key;
    std::vector<int> posted;
    QWidget* focusAfter;
  } cases[] = {
      {"qzG0012345", "secret", login->mPSWTextField(), Qt::Key_Return, {0x1001}, login->mPSWTextField()},
      {"qzG0012345", "secret", login->mPSWTextField(), Qt::Key_Enter, {0x1001}, login->mPSWTextField()},
      // Return in the serial number: on to an empty password, else the login.
      {"qzG0012345", "", login->mSnComboBox(), Qt::Key_Return, {}, login->mPSWTextField()},
      {"qzG0012345", "secret", login->mSnComboBox(), Qt::Key_Return, {0x1001}, login->mSnComboBox()},
      // The login key itself.
      {"qzG0012345", "secret", login->loginButton(), Qt::Key_Space, {0x1001}, login->loginButton()},
      {"qzG0012345", "secret", login->loginButton(), Qt::Key_Return, {0x1001}, login->loginButton()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field->metaObject()->className() << " key " << c.key);
    login->mSnComboBox()->setEditText(c.sn);
    login->setPasswordText(c.password);
    c.field->setFocus(Qt::TabFocusReason);
    Posted posted;
    QTest::keyClick(Focus(), c.key);
    EXPECT_EQ(posted.buttons, c.posted);
    QWidget* f = Focus();
    EXPECT_TRUE(f == c.focusAfter || c.focusAfter->isAncestorOf(f)) << (f ? f->metaObject()->className() : "none");
  }
}

TEST_F(KeyboardTest, TabReachesEveryPanelKeyWhichSpaceOrReturnPresses) {
  ASSERT_NO_FATAL_FAILURE(Show());
  Playing();
  EXPECT_EQ(Focus(), window->content());
  // The tool bar from left to right, then the TV panel's keys, then the picture again.
  std::vector<QWidget*> expected;
  std::vector<ui::QdButton*> bar;
  for (ui::QdButton* b : window->toolBar()->mBtnArray()) {
    if (b->isVisible()) bar.push_back(b);
  }
  std::stable_sort(bar.begin(), bar.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  expected.assign(bar.begin(), bar.end());
  for (ui::QdButton* b : window->tvPanel()->mBtnArray()) expected.push_back(b);
  expected.push_back(window->content());
  std::vector<QWidget*> reached;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QTest::keyClick(Focus(), Qt::Key_Tab);
    reached.push_back(Focus());
  }
  EXPECT_EQ(reached, expected);
  EXPECT_GE(std::count(controller.keys.begin(), controller.keys.end(), 0x09), static_cast<long>(expected.size()))
      << "the controller sees every Tab";

  // Each key with the focus: Space and Return post its code once; the arrows, digits and
  // letters go on to the controller.
  for (ui::QdButton* b : window->tvPanel()->mBtnArray()) {
    SCOPED_TRACE(b->accessibleName().toStdString());
    b->setFocus(Qt::TabFocusReason);
    Posted posted;
    controller.keys.clear();
    QTest::keyClick(b, Qt::Key_Space);
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(b, Qt::Key_Left);
    QTest::keyClick(b, Qt::Key_Up);
    QTest::keyClick(b, Qt::Key_7);
    EXPECT_EQ(posted.buttons, (std::vector<int>{b->tag(), b->tag()}));
    EXPECT_EQ(controller.keys, (std::vector<int>{0xF702, 0xF700, '7'}));
    EXPECT_EQ(Focus(), b) << "the arrows do not move the focus";
    EXPECT_EQ(&b->shownImage(), &b->norImage()) << "the release restores the picture";
  }
  // A held Space presses once.
  ui::QdButton* stop = window->toolBar()->button(0x2003);
  stop->setFocus(Qt::TabFocusReason);
  Posted posted;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  for (QKeyEvent* e : {&press, &repeat, &repeat, &release}) QApplication::sendEvent(stop, e);
  EXPECT_EQ(posted.buttons, std::vector<int>{0x2003});
}

TEST_F(KeyboardTest, TheKeysOfTheHelpAndOfFullScreenReachTheControllerInBothWindows) {
  ASSERT_NO_FATAL_FAILURE(Show());
  Playing();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int code;
  } cases[] = {
      {Qt::Key_F1, Qt::NoModifier, 0xF704},
      {Qt::Key_F11, Qt::NoModifier, 0xF70E},
      {Qt::Key_M, Qt::NoModifier, 'm'},
      // A modifier alone (the Shift of "?") has no character: 0, which closes nothing.
      {Qt::Key_Shift, Qt::ShiftModifier, 0},
      {Qt::Key_Question, Qt::ShiftModifier, '?'},
  };
  for (QWidget* target : {static_cast<QWidget*>(window->content()), static_cast<QWidget*>(nullptr)}) {
    if (target == nullptr) {
      window->enterFullScreen();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window->fullScreenWindow()));
      target = window->fullScreenWindow();
    }
    SCOPED_TRACE(target->accessibleName().toStdString());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code);
      controller.keys.clear();
      QTest::keyClick(target, c.key, c.modifiers);
      // The test's own Shift presses come first as keys without a character.
      ASSERT_FALSE(controller.keys.empty());
      EXPECT_EQ(controller.keys.back(), c.code);
      for (std::size_t i = 0; i + 1 < controller.keys.size(); ++i) EXPECT_EQ(controller.keys[i], 0);
    }
  }
  // Tab in full screen reaches the panels there.
  controller.keys.clear();
  window->fullScreenWindow()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(window->fullScreenWindow(), Qt::Key_Tab);
  ASSERT_FALSE(controller.keys.empty());
  EXPECT_EQ(controller.keys.front(), 0x09);
  EXPECT_TRUE(window->toolBar()->isAncestorOf(QApplication::focusWidget()));
  window->leaveFullScreen();
}

TEST_F(KeyboardTest, AKeyWithTheFocusShowsAFrame) {
  ASSERT_NO_FATAL_FAILURE(Show());
  Playing();
  ui::QdButton* key = window->tvPanel()->button(0x3006);
  const QImage without = key->grab().toImage();
  key->setFocus(Qt::TabFocusReason);
  const QImage with = key->grab().toImage();
  EXPECT_NE(with, without);
  // The frame runs round the key, two points in, in its colour.
  const QColor frame = ui::QdButton::focusFrameColour();
  const qreal dpr = with.devicePixelRatio();
  for (QPoint p : {QPoint(2, key->height() / 2), QPoint(key->width() / 2, 2),
                   QPoint(key->width() - 3, key->height() / 2), QPoint(key->width() / 2, key->height() - 3)}) {
    SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
    const QColor c = with.pixelColor(p * dpr);
    EXPECT_NEAR(c.red(), frame.red(), 40);
    EXPECT_NEAR(c.green(), frame.green(), 40);
    EXPECT_NEAR(c.blue(), frame.blue(), 60);
  }
  key->grab().save(ArtefactDir() + "/panel-key-focus.png");
  key->clearFocus();
  EXPECT_EQ(key->grab().toImage(), without);
}

TEST_F(KeyboardTest, TheFocusInAPanelCountsAsThePointerOverTheirColumn) {
  ASSERT_NO_FATAL_FAILURE(Show());
  Playing();
  Posted posted;
  window->toolBar()->button(0x2001)->setFocus(Qt::TabFocusReason);
  window->tvPanel()->button(0x3001)->setFocus(Qt::TabFocusReason);
  window->content()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(posted.user, (std::vector<int>{0x10002, 0x10002, 0x10003}));
  // Tab shows the hidden panels first (the controller does), then the focus moves in.
  for (Panel p : kAllPanels) window->setPanelOpacity(p, 0);
  controller.onTab = [this] { window->setPanelOpacity(Panel::ToolBar, 0.8); };
  posted.clear();
  QTest::keyClick(Focus(), Qt::Key_Tab);
  EXPECT_TRUE(window->toolBar()->isAncestorOf(Focus()));
  EXPECT_EQ(posted.user, std::vector<int>{0x10002});
}

TEST_F(KeyboardTest, ADoubleClickOnThePictureButNotOnAPanel) {
  ASSERT_NO_FATAL_FAILURE(Show());
  Playing();
  QTest::mouseDClick(window->movieView(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(controller.doubleClicks, 1);
  QTest::mouseDClick(window->tvPanel(), Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(controller.doubleClicks, 1);
  // In full screen the picture is the full-screen window's.
  window->enterFullScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->fullScreenWindow()));
  QTest::mouseDClick(window->movieView(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(controller.doubleClicks, 2);
  window->leaveFullScreen();
  // Not while the login view is up.
  window->showLoginView(true);
  QTest::mouseDClick(window->content(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(controller.doubleClicks, 2);
}

TEST_F(KeyboardTest, TheLoginViewHasNoBlackBandAndTheKeyHelpIsReadableOverIt) {
  window->resizeContent(ui::QdVideoWindow::kStartSize);
  ASSERT_NO_FATAL_FAILURE(Show());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->content()->size() == ui::QdVideoWindow::kStartSize; }, 5000));
  const QImage idle = window->grab().toImage();
  idle.save(ArtefactDir() + "/login-view.png");
  // Below the menu bar no row of the content is black.
  const QImage content = window->content()->grab().toImage();
  int blackRows = 0;
  for (int y = 0; y < content.height(); ++y) {
    bool black = true;
    for (int x = 0; x < content.width() && black; x += 7) black = content.pixelColor(x, y) == QColor(Qt::black);
    if (black) ++blackRows;
  }
  EXPECT_EQ(blackRows, 0);

  // The key help over the login view: the white of the fields does not show through.
  ui::QdOverlays overlays(window->content());
  std::string lines;
  for (int i = 0; i < 17; ++i) lines += (i ? "\n" : "") + std::string("X — a line of the key help");
  overlays.showKeyHelp("Keys", lines);
  QLabel* help = overlays.keyHelp();
  const QImage shot = window->content()->grab().toImage();
  window->grab().save(ArtefactDir() + "/key-help-over-login-view.png");
  EXPECT_TRUE(window->content()->rect().contains(help->geometry())) << "the whole help fits the window";
  QLineEdit* password = window->loginDialog()->mPSWTextField();
  const QRect field(password->mapTo(window->content(), QPoint(0, 0)), password->size());
  const QRect under = field.intersected(help->geometry().adjusted(4, 4, -4, -4));
  ASSERT_FALSE(under.isEmpty()) << "the help covers the password field";
  int bright = 0;
  for (int y = under.top(); y <= under.bottom(); ++y) {
    for (int x = under.left(); x <= under.right(); ++x) {
      if (qGray(shot.pixel(x, y)) > 200 && !help->text().isEmpty()) ++bright;
    }
  }
  // Only the strokes of the text are light; the ground under them is dark.
  EXPECT_LT(bright, under.width() * under.height() / 4);
}

}  // namespace
