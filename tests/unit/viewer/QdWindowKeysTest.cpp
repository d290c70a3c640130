// The window's key table for keyboard-only use: Return and Enter are the login view's while
// idle, Tab shows the hidden panels before the window moves the focus into them, F11 and
// a double click on the picture are full screen as W is, M mutes and keeps the volume,
// keys without a character do nothing, and the pause keys still work beside them.
#include <gtest/gtest.h>

#include "tests/support/FakePorts.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;

class WindowKeys : public ControllerTest {
 protected:
  // Idle (0), or playing the tuner (1) or the AV input (2) with the panels hidden again
  // after the pointer left them.
  void InState(int state) {
    TearDown();
    SetUp();
    if (state == 0) return;
    session.user.video_source = state == 1 ? 2 : 0;
    LoggedIn(3);
    ASSERT_EQ(controller->getUiState(), state);
    controller->handleUserNotify(usermsg::kPointerElsewhere);
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_EQ(controller->mToolBarStateValue(), 0);
    log.clear();
  }
};

TEST_F(WindowKeys, TheTablePerState) {
  struct Case {
    int state;
    int key;
    bool handled;
    Lines window;  // what the window was asked to do (fades and full screen)
    bool fullscreen;
  } cases[] = {
      // Return and Enter: the login view's while idle, swallowed while playing.
      {0, key::kReturn, false, {}, false},
      {0, key::kEnter, false, {}, false},
      {1, key::kReturn, true, {}, false},
      {2, key::kEnter, true, {}, false},
      {0, key::kSpace, true, {}, false},
      // Tab: the window moves the focus; while playing the panels are shown first.
      {0, key::kTab, false, {}, false},
      {0, key::kBacktab, false, {}, false},
      {1, key::kTab, false, {"window.fade tv 1", "window.fade toolbar 1"}, false},
      {2, key::kBacktab, false, {"window.fade av 1", "window.fade toolbar 1"}, false},
      // F11 as W: full screen only while playing.
      {0, key::kF11, true, {}, false},
      {1, key::kF11, true, {"window.enterFullScreen"}, true},
      {2, 'w', true, {"window.enterFullScreen"}, true},
      // Keys without a character (Shift, Ctrl, Alt alone).
      {0, 0, false, {}, false},
      {1, 0, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " key " << c.key);
    ASSERT_NO_FATAL_FAILURE(InState(c.state));
    EXPECT_EQ(controller->onKeyDown(c.key), c.handled);
    Lines asked = log.with("window.fade ");
    for (const std::string& l : log.with("window.enterFullScreen")) asked.push_back(l);
    EXPECT_EQ(asked, c.window);
    EXPECT_EQ(controller->isFullscreen(), c.fullscreen);
    EXPECT_TRUE(SessionCalls().empty());
  }
}

TEST_F(WindowKeys, PanelsShownByTabStayWhileTheFocusIsInThemAndHideWhenItLeaves) {
  ASSERT_NO_FATAL_FAILURE(InState(1));
  EXPECT_FALSE(controller->onKeyDown(key::kTab));
  EXPECT_EQ(controller->mToolBarStateValue(), 1);
  EXPECT_FALSE(controller->mIsClosePanelValue());
  for (int i = 0; i < 8; ++i) Tick();
  EXPECT_EQ(controller->mToolBarStateValue(), 1) << "the focus in a panel keeps them shown";
  // The focus back on the picture: reported as the pointer leaving the column.
  controller->handleUserNotify(usermsg::kPointerElsewhere);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(controller->mToolBarStateValue(), 0);
}

TEST_F(WindowKeys, MuteKeepsTheVolumeAndAnyVolumeChangeEndsIt) {
  struct Step {
    int key;  // 0: the slider moved to 30
    Lines lines;
    bool muted;
  } steps[] = {
      {'m', {"window.volume 50", "window.volumeButton 7", "movie.setVolume 0"}, true},
      {'M', {"window.volume 50", "window.volumeButton 5", "movie.setVolume 50"}, false},
      {'m', {"window.volume 50", "window.volumeButton 7", "movie.setVolume 0"}, true},
      // An arrow while muted: the volume kept, changed and heard again.
      {key::kRightArrow, {"window.volume 60", "window.volumeButton 5", "movie.setVolume 60"}, false},
      {'m', {"window.volume 60", "window.volumeButton 7", "movie.setVolume 0"}, true},
      {0, {"window.volumeButton 6", "movie.setVolume 30"}, false},
  };
  for (int state : {0, 1}) {
    ASSERT_NO_FATAL_FAILURE(InState(state));
    window.setVolume(50);
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::Message() << "state " << state << " key " << s.key);
      log.clear();
      if (s.key == 0) {
        window.setVolume(30);
        controller->handleUserNotify(usermsg::kVolumeChanged);
      } else {
        EXPECT_TRUE(controller->onKeyDown(s.key));
      }
      EXPECT_EQ(log.lines, s.lines);
      EXPECT_EQ(controller->muted(), s.muted);
    }
  }
}

TEST_F(WindowKeys, ADoubleClickOnThePictureIsFullScreenWhilePlaying) {
  controller->pictureDoubleClicked();
  EXPECT_FALSE(controller->isFullscreen());
  ASSERT_NO_FATAL_FAILURE(InState(1));
  controller->pictureDoubleClicked();
  EXPECT_TRUE(controller->isFullscreen());
  controller->pictureDoubleClicked();
  EXPECT_FALSE(controller->isFullscreen());
}

TEST_F(WindowKeys, ThePauseKeysStillWorkBesideTheNewOnes) {
  ASSERT_NO_FATAL_FAILURE(InState(1));
  for (int k : {'K', ',', '.', 'G', 'k', 'g'}) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(controller->onKeyDown(k));
  }
  EXPECT_FALSE(controller->muted());
}

}  // namespace
}  // namespace viewer::test
