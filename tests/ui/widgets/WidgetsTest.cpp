// The widgets on their own: keys post their codes on the press, the slider's drag
// arithmetic, the tool bar's volume buttons, the panels' keys and fades, the artwork at
// 1x and 2x, the digits-only formatter, the recording warning and question sheets, and
// the login view's password field.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <tuple>

#include "tests/ui/UiTestSupport.h"
#include "ui/QdAlertPanel.h"
#include "ui/QdAlertSheets.h"
#include "ui/QdArtwork.h"
#include "ui/QdAv2Panel.h"
#include "ui/QdAvPanel.h"
#include "ui/QdButton.h"
#include "ui/QdImage.h"
#include "ui/QdLoginView.h"
#include "ui/QdSlider.h"
#include "ui/QdTextFieldFormatter.h"
#include "ui/QdToolBar.h"
#include "ui/QdTvPanel.h"

namespace {

using uitest::Posted;

// Each test builds its own widgets. Qt needs an application object before the first widget is
// constructed, so SetUp asks for it ahead of every test body.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::App(); }
};

// Makes a 10 x 10 picture of one colour. The button tests tell the states apart by the address of
// the shown picture, so the colours only serve to give each state its own image.
QImage filled(QColor c) {
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  img.fill(c);
  return img;
}

TEST_F(WidgetsTest, ButtonPostsOnPressAndRestoresOnReleaseEvenOutside) {
  ui::QdButton b(0x3005);
  b.setStateImage(filled(Qt::red), filled(Qt::green), filled(Qt::blue));
  b.resize(60, 50);
  b.show();
  // The recorder adds up over the whole test: one code after the press, still one after the
  // release, two after click(), and still two after the press on the disabled button.
  Posted posted;
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 25));
  EXPECT_EQ(posted.buttons, std::vector<int>{0x3005});
  // shownImage() returns a reference to one of the button's own pictures, so comparing addresses
  // tells which state is on show, not merely that two pictures look alike.
  EXPECT_EQ(&b.shownImage(), &b.downImage());
  // The point (-40, 90) lies outside the 60 x 50 button. The normal picture has to come back all
  // the same, or a key dragged off would stay drawn as pressed.
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(-40, 90));
  EXPECT_EQ(&b.shownImage(), &b.norImage());
  EXPECT_EQ(posted.buttons, std::vector<int>{0x3005}) << "the release posts nothing";

  // Keyboard or accessibility activation posts the code once.
  b.click();
  EXPECT_EQ(posted.buttons, (std::vector<int>{0x3005, 0x3005}));

  b.setEnabled(false);
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 25));
  EXPECT_EQ(posted.buttons.size(), 2u) << "a disabled button ignores presses";
}

TEST_F(WidgetsTest, OnlyTheVolumeButtonReportsThePointerEnteringAndLeaving) {
  // Posting and drawing are separate: 0x2004 posts 0x2005 on entering and 0x2006 on leaving even
  // when disabled, but shows its hover picture only when enabled. The enabled 0x2001 changes its
  // picture and posts nothing.
  struct Case {
    int tag;
    bool enabled;
    std::vector<int> posted;
    bool hoverShown;
  };
  const Case cases[] = {
      {0x2004, true, {0x2005, 0x2006}, true},
      {0x2004, false, {0x2005, 0x2006}, false},
      {0x2001, true, {}, true},
      {0x3001, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag << " enabled " << c.enabled);
    ui::QdButton b(c.tag);
    b.setStateImage(filled(Qt::red), filled(Qt::green), filled(Qt::blue));
    b.setEnabled(c.enabled);
    Posted posted;
    // The events are built by hand and sent straight to the button, so the result doesn't depend
    // on where the real pointer is. sendEvent returns after delivery, so the checks need no wait.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_EQ(&b.shownImage() == &b.hoverImage(), c.hoverShown);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_EQ(&b.shownImage(), &b.norImage());
    EXPECT_EQ(posted.buttons, c.posted);
  }
}

TEST_F(WidgetsTest, SliderValueFollowsThePointerAndIsPinnedAtTheEnds) {
  struct Case {
    double x, width, expected;
  };
  // The value is the pointer's share of the width, scaled to the range and pinned to it: x 30 of
  // width 120 gives 30 / 120 * 100 = 25, and x 150 of 100 is held at 100. Fractions survive
  // (99.5), and a width of 0 gives the minimum instead of a division by zero.
  const Case cases[] = {{-0.5, 100, 0},  {0, 100, 0},     {25, 100, 25}, {99.5, 100, 99.5},
                        {100, 100, 100}, {150, 100, 100}, {30, 120, 25}, {10, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
    EXPECT_DOUBLE_EQ(ui::QdSlider::valueForPosition(c.x, c.width, 0, 100), c.expected);
  }

  ui::QdSlider slider;
  // A width of 100 makes one pixel one unit, so the pointer's x can be read directly as the
  // expected value.
  slider.setGeometry(0, 0, 100, 20);
  slider.show();
  Posted posted;
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_DOUBLE_EQ(slider.getVocieValue(), 30);
  EXPECT_EQ(slider.value(), 30);
  // Once the drag has begun the pointer may leave the slider at either side: -20 is pinned to 0
  // and 250 to 100, and each move still posts.
  QTest::mouseMove(&slider, QPoint(-20, 10));
  EXPECT_DOUBLE_EQ(slider.getVocieValue(), 0);
  QTest::mouseMove(&slider, QPoint(250, 10));
  EXPECT_DOUBLE_EQ(slider.getVocieValue(), 100);
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(250, 10));
  // One 0x10001 for the press and one for each of the two moves, then a single 0x10004 for the
  // release. The order matters: the end of the drag comes last.
  EXPECT_EQ(posted.user, (std::vector<int>{0x10001, 0x10001, 0x10001, 0x10004}));
  EXPECT_FALSE(slider.isMouseDown());

  // A press outside the slider's bounds leaves the volume.
  posted.clear();
  // Pinning x 140 would also give 100, the volume already set, so it is the empty list below that
  // shows the press was ignored.
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(140, 10));
  EXPECT_DOUBLE_EQ(slider.getVocieValue(), 100);
  EXPECT_TRUE(posted.user.empty());
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(140, 10));

  // Mute shows 0 and keeps the volume.
  slider.setVocieValue(40, false);
  // The 70 that comes with mute is not stored: the position shown drops to 0 while the volume
  // stays at the 40 set before.
  slider.setVocieValue(70, true);
  EXPECT_EQ(slider.value(), 0);
  EXPECT_DOUBLE_EQ(slider.getVocieValue(), 40);
}

TEST_F(WidgetsTest, ToolBarShowsOneVolumeButtonAndGatesTheSourceKey) {
  ui::QdToolBar bar;
  bar.show();
  // Collects which of the keys at indices 3 to 7 are visible. isVisible() is true only when the
  // parents are visible too, so the bar has to be shown before this is called.
  auto visibleVolume = [&] {
    std::vector<int> shown;
    for (int i = 3; i <= 7; ++i) {
      if (bar.mBtnArray()[i]->isVisible()) shown.push_back(i);
    }
    return shown;
  };
  // The size is asserted before anything is indexed, because the checks below reach as far as
  // index 7.
  ASSERT_EQ(bar.mBtnArray().size(), 10u);
  EXPECT_EQ(visibleVolume(), std::vector<int>{5});
  bar.showVolumeButton(7);
  EXPECT_EQ(visibleVolume(), std::vector<int>{7});
  bar.showVolumeButton(3);  // never selected
  EXPECT_EQ(visibleVolume(), std::vector<int>{7});

  Posted posted;
  // The key at index 1 carries 0x2002. While the source is switched off its press must leave the
  // list empty; once switched on, the same press posts.
  bar.setSourceBtn(false);
  QTest::mousePress(bar.mBtnArray()[1], Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(posted.buttons.empty());
  bar.setSourceBtn(true);
  QTest::mousePress(bar.mBtnArray()[1], Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mousePress(bar.mBtnArray()[7], Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(posted.buttons, (std::vector<int>{0x2002, 0x2004}));
}

// The record key posts its code from its place between source and volume and shows
// whether a recording runs: its picture and its accessible name change with the state.
TEST_F(WidgetsTest, ToolBarRecordKeyPostsItsCodeAndShowsTheRecordingState) {
  ui::QdToolBar bar;
  bar.show();
  ui::QdButton* rec = bar.recordButton();
  ASSERT_EQ(rec, bar.mBtnArray()[ui::kRecordButtonIndex]);
  // childAt() gives the widget that a click at this point would reach, so no other key may cover
  // the middle of the record key.
  EXPECT_EQ(bar.childAt(rec->geometry().center()), rec);
  // QRect::right() is the last column inside the rectangle, left + width - 1, so an x greater than
  // it means that the two keys share no column.
  EXPECT_GT(rec->x(), bar.mBtnArray()[1]->geometry().right());
  EXPECT_LE(rec->geometry().right(), bar.mBtnArray()[7]->x());
  Posted posted;
  QTest::mousePress(rec, Qt::LeftButton, {}, rec->rect().center());
  QTest::mouseRelease(rec, Qt::LeftButton, {}, rec->rect().center());
  EXPECT_EQ(posted.buttons, std::vector<int>{0x2007});

  struct State {
    bool recording;
    const char* name;
    const char* description;
  };
  // A copy taken before any change of state. QImage shares its pixels until one side is changed,
  // so the copy keeps the idle picture while the key gets another.
  const QImage idle = rec->norImage();
  // Recording comes first so that the second pass checks the way back: the idle picture and both
  // texts must return, not just be there at the start.
  for (const State& s : {State{true, "Stop recording", "Recording"}, State{false, "Record", "Not recording"}}) {
    SCOPED_TRACE(s.name);
    bar.setRecording(s.recording);
    EXPECT_EQ(bar.recording(), s.recording);
    EXPECT_EQ(rec->accessibleName(), s.name);
    EXPECT_EQ(rec->accessibleDescription(), s.description);
    // One comparison covers both states: the picture must differ from the idle one while recording
    // and equal it again afterwards.
    EXPECT_EQ(rec->norImage() == idle, !s.recording);
    EXPECT_NE(rec->norImage(), rec->downImage());
    EXPECT_NE(rec->norImage(), rec->hoverImage());
  }
}

// The pause key posts its code from its place between volume and stop and shows whether
// the picture is paused: its picture and its accessible name change with the state.
TEST_F(WidgetsTest, ToolBarPauseKeyPostsItsCodeAndShowsThePausedState) {
  ui::QdToolBar bar;
  bar.show();
  ui::QdButton* key = bar.pauseButton();
  ASSERT_EQ(key, bar.mBtnArray()[ui::kPauseButtonIndex]);
  EXPECT_EQ(bar.childAt(key->geometry().center()), key);
  // A fresh bar shows the volume key at index 5, not 7. A hidden widget keeps its geometry, so
  // index 7 can still mark the place of the volume keys.
  EXPECT_GE(key->x(), bar.mBtnArray()[7]->geometry().right());
  EXPECT_LE(key->geometry().right(), bar.mBtnArray()[2]->x());
  Posted posted;
  QTest::mousePress(key, Qt::LeftButton, {}, key->rect().center());
  QTest::mouseRelease(key, Qt::LeftButton, {}, key->rect().center());
  EXPECT_EQ(posted.buttons, std::vector<int>{0x2008});
  // Taken before the first setPaused(), as the reference that the normal picture must leave when
  // paused and match again when playing.
  const QImage playing = key->norImage();
  for (const auto& [paused, name, description] :
       {std::tuple{true, "Play", "Paused"}, std::tuple{false, "Pause", "Playing"}}) {
    SCOPED_TRACE(name);
    bar.setPaused(paused);
    EXPECT_EQ(bar.paused(), paused);
    EXPECT_EQ(key->accessibleName(), name);
    EXPECT_EQ(key->accessibleDescription(), description);
    EXPECT_EQ(key->norImage() == playing, !paused);
    EXPECT_NE(key->norImage(), key->downImage());
  }
}

TEST_F(WidgetsTest, EveryPanelKeyPostsItsTagFromItsRectangle) {
  struct Case {
    const char* name;
    std::unique_ptr<ui::QdPanel> panel;
    int firstTag;
    std::size_t count;
  };
  // Tags run on from firstTag in key order: the last of the 18 av2 keys is 0x401E + 17 = 0x402F.
  // The tool bar has ten keys but only its first three follow this pattern, so count is 3 there
  // and the size check is "at least".
  Case cases[] = {
      {"tool bar", std::make_unique<ui::QdToolBar>(), 0x2001, 3},
      {"tv", std::make_unique<ui::QdTvPanel>(), 0x3001, 15},
      {"av", std::make_unique<ui::QdAvPanel>(), 0x4001, 16},
      {"av2", std::make_unique<ui::QdAv2Panel>(), 0x401E, 18},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.panel->show();
    ASSERT_GE(c.panel->mBtnArray().size(), c.count);
    Posted posted;
    std::vector<int> expected;
    for (std::size_t i = 0; i < c.count; ++i) {
      ui::QdButton* b = c.panel->mBtnArray()[i];
      EXPECT_FALSE(b->accessibleName().isEmpty());
      EXPECT_FALSE(b->norImage().isNull());
      // Click through the panel at the key's centre: the key that gets it must be this one.
      QPoint centre = b->geometry().center();
      // childAt() passes over hidden children, which is why the panel is shown first. The press
      // below goes straight to the key and would succeed even if another key lay on top, so the
      // hit is checked separately.
      QWidget* hit = c.panel->childAt(centre);
      EXPECT_EQ(hit, b) << "key " << i;
      QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
      expected.push_back(c.firstTag + static_cast<int>(i));
    }
    EXPECT_EQ(posted.buttons, expected);
  }
  // The TV panel's digits, as the keypad shows them: 1 top left, 0 bottom middle.
  ui::QdTvPanel tv;
  // y grows downwards: 0x3002 is above 0x3008 and 0x3001 below it, while 0x3001 shares its left
  // edge with 0x3003.
  EXPECT_LT(tv.button(0x3002)->y(), tv.button(0x3008)->y());
  EXPECT_GT(tv.button(0x3001)->y(), tv.button(0x3008)->y());
  EXPECT_EQ(tv.button(0x3001)->x(), tv.button(0x3003)->x());
  EXPECT_EQ(tv.mTVLabel()->text(), "C18");
}

TEST_F(WidgetsTest, PanelsFadeToTheShownOpacityAndHideAtZero) {
  ui::QdTvPanel panel;
  panel.show();
  panel.setOpacity(0);
  EXPECT_FALSE(panel.isVisible()) << "a transparent panel lets the pointer through";
  // Fading in has to make the panel visible at once, before the first step of the fade, or there
  // would be nothing to see. The check that follows therefore doesn't wait.
  panel.fade(true);
  EXPECT_TRUE(panel.isVisible());
  // The fade needs a running event loop, which qWaitFor provides. It returns as soon as the fade
  // is over, so the 5000 ms is only an upper bound.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isFading(); }, 5000));
  EXPECT_DOUBLE_EQ(panel.opacity(), 0.8);
  panel.fade(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isFading(); }, 5000));
  EXPECT_DOUBLE_EQ(panel.opacity(), 0.0);
  EXPECT_FALSE(panel.isVisible());
  // Hiding a hidden panel changes nothing.
  panel.fade(false);
  // Checked without waiting: fading out a panel that is already hidden must not even start a fade.
  EXPECT_FALSE(panel.isFading());
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(WidgetsTest, ArtworkIsDrawnAtEveryRatioAndTheKeyStatesDiffer) {
  ASSERT_FALSE(ui::QdArtwork::names().isEmpty());
  for (const QString& name : ui::QdArtwork::names()) {
    for (qreal dpr : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << name.toStdString() << " @" << dpr);
      QImage img = ui::QdArtwork::image(name, dpr);
      ASSERT_FALSE(img.isNull());
      // The ratio multiplies the pixels, not the size in points: artwork of 100 x 50 points has
      // 200 x 100 pixels at 2x, and dividing by the ratio gives 100 x 50 again.
      EXPECT_EQ(img.size(), ui::QdArtwork::size(name) * dpr);
      EXPECT_EQ(img.deviceIndependentSize().toSize(), ui::QdArtwork::size(name));
    }
  }
  EXPECT_TRUE(ui::QdArtwork::image("nothing.png").isNull());

  // Each key's three cut-outs are three different pictures, at 1x and 2x.
  for (qreal dpr : {1.0, 2.0}) {
    for (const char* prefix : {"TVPanel", "Av1Panel", "Av2Panel", "tool"}) {
      QImage nor = ui::QdArtwork::image(QString(prefix) + "Nor.png", dpr);
      QImage hit = ui::QdArtwork::image(QString(prefix) + "Hit.png", dpr);
      QImage hover = ui::QdArtwork::image(QString(prefix) + "Hover.png", dpr);
      // Picks the key table that belongs to the artwork, with the tool bar's as the last resort. A
      // new prefix in the list above needs its own branch here, or its pictures would be cut by
      // the tool bar's rectangles.
      std::span<const ui::QdKey> keys = QString(prefix) == "TVPanel"    ? ui::tvPanelKeys()
                                        : QString(prefix) == "Av1Panel" ? ui::av1PanelKeys()
                                        : QString(prefix) == "Av2Panel" ? ui::av2PanelKeys()
                                                                        : ui::toolBarKeys();
      for (const ui::QdKey& key : keys) {
        SCOPED_TRACE(testing::Message() << prefix << " " << std::hex << key.tag << " @" << dpr);
        // Cuts the key's rectangle, given in points, out of the whole panel picture. The cut-out
        // keeps the ratio of its source, so at 2x it has twice the pixels each way.
        QImage n = ui::QdImage::imageDrawInRect(nor, key.rect.size(), key.rect);
        QImage h = ui::QdImage::imageDrawInRect(hit, key.rect.size(), key.rect);
        QImage o = ui::QdImage::imageDrawInRect(hover, key.rect.size(), key.rect);
        EXPECT_EQ(n.size(), key.rect.size() * dpr);
        EXPECT_NE(n, h);
        EXPECT_NE(n, o);
        EXPECT_NE(h, o);
      }
    }
  }
}

TEST_F(WidgetsTest, DigitsOnlyFormatterRefusesTypedLetters) {
  struct Case {
    const char* original;
    const char* proposed;
    int cursor;
    bool valid;
  };
  // The cursor is where it stands after the edit. "12" to "19872" with the cursor at 4 means that
  // "987" was put between the two digits. Deletions pass, down to the empty text, while a letter,
  // a space or a letter typed among letters is refused.
  const Case cases[] = {
      {"", "5", 1, true},       {"12", "123", 3, true},  {"12", "12a", 3, false}, {"", "1a", 2, false},
      {"123", "13", 1, true},   {"123", "", 0, true},    {"12", "1x2", 2, false}, {"ab", "aab", 1, false},
      {"12", "19872", 4, true}, {"12", "1 2", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.original << " -> " << c.proposed);
    EXPECT_EQ(ui::QdTextFieldFormatter::isPartialStringValid(QString::fromUtf8(c.original),
                                                             QString::fromUtf8(c.proposed), c.cursor),
              c.valid);
  }
  QLineEdit field;
  ui::QdTextFieldFormatter formatter;
  field.setValidator(&formatter);
  field.show();
  // Keys go in one at a time and a refused one leaves the text as it was: 8, then "a" dropped, 80,
  // "-" dropped, 805.
  QTest::keyClicks(&field, "8a0-5");
  EXPECT_EQ(field.text(), "805");
  QTest::keyClick(&field, Qt::Key_Backspace);
  EXPECT_EQ(field.text(), "80");
}

// The password field is read straight into the caller's buffer as UTF-8, and emptied
// with its text wiped where it lay.
TEST_F(WidgetsTest, PasswordFieldIsReadWithoutCopiesAndWipedWhenCleared) {
  ui::QdLoginView login;
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8, and the last needs two QChars. With
  // "-Secret" that makes 17 bytes from 12 QChars, so a length counted in QChars would be wrong.
  login.mPSWTextField()->insert(QString::fromUtf8("p\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e"));
  QTest::keyClicks(login.mPSWTextField(), "-Secret");
  const std::string utf8 = "p\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e-Secret";
  char out[64] = {};
  ASSERT_EQ(login.passwordInto(out, sizeof out), utf8.size());
  EXPECT_EQ(std::string(out, utf8.size()), utf8);
  // The first two characters fill 3 of the 5 bytes and the next needs 3 more, so the call fails.
  // The bytes already written become 0, and the two never reached keep their 1.
  char small[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(login.passwordInto(small, sizeof small), std::nullopt);
  EXPECT_EQ(std::string(small, 5), std::string("\0\0\0\1\1", 5));  // what was written is wiped
  EXPECT_TRUE(login.hasPassword());

  const QString held = login.mPSWTextField()->text();  // shares the field's buffer
  login.clearPassword();
  EXPECT_FALSE(login.hasPassword());
  // An ordinary change to a shared QString would detach and leave this copy with the password.
  // Zeros in the copy, at its old length, show that the characters were overwritten in the buffer
  // itself.
  EXPECT_EQ(held, QString(held.size(), QChar(0)));

  login.setPasswordText("again");
  EXPECT_EQ(login.passwordText(), "again");
}

TEST_F(WidgetsTest, RecordingWarningPostsItsAnswerOnceAndClosesQuietly) {
  QWidget host;
  host.show();
  ui::QdAlertSheets sheets([&host] { return &host; });
  const viewer::RecordWarningTexts texts{"Zarnex", "A recording starts", "Keep watching", "Let it start",
                                         "Starts in 30 s"};
  ui::QdAlertPanel* panel = ui::QdAlertPanel::openAlertPanel();
  // Every call returns the same panel, so the pointer fetched here stays good for watching the
  // warnings that the sheets open below.
  EXPECT_EQ(panel, ui::QdAlertPanel::openAlertPanel());

  // Each way out posts one answer; Escape and the close box never cancel the recording.
  struct Case {
    const char* what;
    std::function<void(QDialog*)> leave;
    int posted;
  };
  // Builds a way out that presses the named button. The name is captured by value because the
  // inner function runs after this one has returned.
  auto click = [](const char* name) {
    return [name](QDialog* dialog) {
      auto* button = dialog->findChild<QPushButton*>(name);
      ASSERT_NE(button, nullptr);
      EXPECT_FALSE(button->accessibleName().isEmpty());
      button->click();
    };
  };
  const Case cases[] = {
      {"let it start", click("letRecordingStart"), 0x10006},
      {"keep watching", click("keepWatching"), 0x10005},
      {"Escape", [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }, 0x10006},
      {"the close box", [](QDialog* dialog) { dialog->close(); }, 0x10006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Posted posted;
    sheets.openRecordWarning(texts);
    ASSERT_TRUE(panel->mIsShow());
    QDialog* dialog = panel->mPanelMessage();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Return takes the choice that cancels nothing.
    auto* letStart = dialog->findChild<QPushButton*>("letRecordingStart");
    ASSERT_NE(letStart, nullptr);
    EXPECT_TRUE(letStart->isDefault());
    auto* countdown = dialog->findChild<QLabel*>("countdown");
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->text(), "Starts in 30 s");
    // The label found before the update must show the new text, so the countdown changes in the
    // open dialog and does not replace it.
    sheets.updateRecordWarning("Starts in 29 s");
    EXPECT_EQ(countdown->text(), "Starts in 29 s");
    c.leave(dialog);
    // Exactly one code for each way out: a button also closes the dialog, and that closing must
    // not add the 0x10006 of the close box. Both this and the flag below hold as soon as the call
    // returns.
    EXPECT_EQ(posted.user, std::vector<int>{c.posted});
    EXPECT_FALSE(panel->mIsShow());
  }

  // Closed by the timer, then closed again: nothing is posted and nothing breaks.
  Posted posted;
  sheets.openRecordWarning(texts);
  // Unlike close() on the dialog, which counts as an answer and posts 0x10006, this call takes the
  // warning away without posting.
  sheets.closeRecordWarning();
  EXPECT_FALSE(panel->mIsShow());
  sheets.closeRecordWarning();
  sheets.updateRecordWarning("Starts in 1 s");
  EXPECT_TRUE(posted.user.empty());
}

TEST_F(WidgetsTest, QuestionSheetHandsItsAnswerToTheEndHandlerOnce) {
  QWidget host;
  host.show();
  ui::QdAlertSheets sheets([&host] { return &host; });
  struct Case {
    const char* press;  // object name of the button, or "" for Escape
    viewer::SheetAnswer expected;
  };
  for (const Case& c : {Case{"default", viewer::SheetAnswer::Default},
                        Case{"alternate", viewer::SheetAnswer::Alternate}, Case{"", viewer::SheetAnswer::Alternate}}) {
    SCOPED_TRACE(c.press);
    // The handler holds a reference to this list, which lives for one pass only, so the pass waits
    // for the sheet to be gone before it ends.
    std::vector<std::pair<viewer::SheetId, viewer::SheetAnswer>> ends;
    sheets.showQuestion(viewer::SheetId::kSheetChangeSource, "Zarnex 2012", "Stop the recording?", "Stop", "Exit",
                        [&](viewer::SheetId id, viewer::SheetAnswer a) { ends.emplace_back(id, a); });
    ASSERT_EQ(sheets.openSheets().size(), 1);
    QMessageBox* box = sheets.openSheets().front();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    if (*c.press != '\0') {
      box->findChild<QPushButton*>(c.press)->click();
    } else {
      QTest::keyClick(box, Qt::Key_Escape);
    }
    // The list of open sheets may empty only once the event loop has run, so it is waited for.
    // After that the handler must have been called exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheets.openSheets().isEmpty(); }, 5000));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, viewer::SheetId::kSheetChangeSource);
    EXPECT_EQ(ends[0].second, c.expected);
  }
  // An alert has one button and no handler. Its second argument becomes the object name of the
  // box, by which an open alert can be recognised whatever its text says.
  sheets.showAlert("Zarnex 2012", "strNoSignal", "No signal", "OK");
  ASSERT_EQ(sheets.openSheets().size(), 1);
  EXPECT_EQ(sheets.openSheets().front()->objectName(), "strNoSignal");
  EXPECT_EQ(sheets.openSheets().front()->buttons().size(), 1);
}

}  // namespace
