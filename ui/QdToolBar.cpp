#include "ui/QdToolBar.h"

#include <algorithm>
#include <vector>

#include "ui/QdArtwork.h"
#include "ui/QdImage.h"
#include "ui/QdTexts.h"

namespace ui {
namespace {
// The level each volume button stands for, by its index on the tool bar.
const char* const kVolumeNames[kVolumeButtonCount] = {"strAccVolume", "strAccVolumeHigh", "strAccVolumeMedium",
                                                      "strAccVolumeLow", "strAccVolumeOff"};
}  // namespace

QdToolBar::QdToolBar(QWidget* parent) : QdPanel(kToolBarSize, "toolBk.png", "tool", toolBarKeys(), parent) {
  setAccessibleName(uiText("strAccToolBar"));
  for (int k = 0; k < kVolumeButtonCount; ++k) {
    QdKey key{kToolBarVolume, kVolumeButtonRect, Glyph::Volume, "", kVolumeNames[k]};
    QdButton* b = addKey(key);
    b->hide();
  }
  addKey(toolBarRecordKey())->setAccessibleDescription(uiText("strStateNotRecording"));
  addKey(toolBarPauseKey())->setAccessibleDescription(uiText("strStatePlaying"));
  refreshImages();
  mButtons[mCurVoiceBtnIndex]->show();
  // Tab goes through the keys from left to right (the hidden volume buttons are passed by).
  std::vector<QdButton*> order = mButtons;
  std::stable_sort(order.begin(), order.end(), [](QdButton* a, QdButton* b) { return a->x() < b->x(); });
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void QdToolBar::refreshImages() {
  QdPanel::refreshImages();
  QImage sheet = QdArtwork::image("VoiceBtn.png", devicePixelRatioF());
  const QSize cell(66, 60);
  for (int k = 0; k < kVolumeButtonCount; ++k) {
    std::size_t index = 3 + static_cast<std::size_t>(k);
    if (index >= mButtons.size()) break;
    // Row k of the sheet, counted from its lower edge; columns normal, pressed, hover.
    mButtons[index]->setStateImage(QdImage::imageDrawInRect(sheet, cell, QRect(0, 60 * k, 66, 60)),
                                   QdImage::imageDrawInRect(sheet, cell, QRect(66, 60 * k, 66, 60)),
                                   QdImage::imageDrawInRect(sheet, cell, QRect(132, 60 * k, 66, 60)));
  }
  if (mButtons.size() > kRecordButtonIndex) {
    // Row 0 of the record sheet (its lower edge) while not recording, row 1 while recording.
    QImage rec = QdArtwork::image("RecBtn.png", devicePixelRatioF());
    const int w = kRecordButtonRect.width();
    const QSize size(w, 60);
    const int y = mRecording ? 60 : 0;
    mButtons[kRecordButtonIndex]->setStateImage(QdImage::imageDrawInRect(rec, size, QRect(0, y, w, 60)),
                                                QdImage::imageDrawInRect(rec, size, QRect(w, y, w, 60)),
                                                QdImage::imageDrawInRect(rec, size, QRect(2 * w, y, w, 60)));
  }
  if (mButtons.size() > kPauseButtonIndex) {
    QImage pause = QdArtwork::image("PauseBtn.png", devicePixelRatioF());
    const int w = kPauseButtonRect.width();
    const QSize size(w, 60);
    const int y = mPaused ? 60 : 0;
    mButtons[kPauseButtonIndex]->setStateImage(QdImage::imageDrawInRect(pause, size, QRect(0, y, w, 60)),
                                               QdImage::imageDrawInRect(pause, size, QRect(w, y, w, 60)),
                                               QdImage::imageDrawInRect(pause, size, QRect(2 * w, y, w, 60)));
  }
}

void QdToolBar::setPaused(bool paused) {
  if (paused == mPaused) return;
  mPaused = paused;
  QdButton* b = pauseButton();
  b->setAccessibleName(uiText(paused ? "strKeyPlay" : "strKeyPause"));
  b->setAccessibleDescription(uiText(paused ? "strStatePaused" : "strStatePlaying"));
  b->setToolTip(b->accessibleName());
  refreshImages();
}

void QdToolBar::setRecording(bool recording) {
  if (recording == mRecording) return;
  mRecording = recording;
  QdButton* b = recordButton();
  b->setAccessibleName(uiText(recording ? "strKeyStopRecording" : "strKeyRecord"));
  b->setAccessibleDescription(uiText(recording ? "strStateRecording" : "strStateNotRecording"));
  b->setToolTip(b->accessibleName());
  refreshImages();
}

void QdToolBar::setSourceBtn(bool enabled) { mButtons[1]->setEnabled(enabled); }

void QdToolBar::showVolumeButton(int index) {
  // Index 3 is refused here, yet the loop below hides it with the rest.
  if (index < 4 || index > 7) return;
  mCurVoiceBtnIndex = index;
  for (int i = 3; i <= 7; ++i) {
    if (i == index) continue;
    // Without this a button hidden while hovered or pressed could come back with that picture.
    mButtons[i]->setNorImage();
    mButtons[i]->hide();
  }
  mButtons[index]->show();
}

}  // namespace ui
