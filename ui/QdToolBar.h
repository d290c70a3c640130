#pragma once
// The tool bar (271 x 60): full screen, source, record, pause and stop keys, and five
// stacked volume buttons of which one is visible, showing the volume level. The record
// key shows whether a recording runs, the pause key whether the picture is paused.
#include "ui/QdPanel.h"

namespace ui {

class QdToolBar : public QdPanel {
  Q_OBJECT

 public:
  explicit QdToolBar(QWidget* parent = nullptr);

  // Enables or disables the source key (index 1).
  void setSourceBtn(bool enabled);
  // Shows volume button index (4 to 7) and resets the others to their normal picture
  // and hides them. Other indexes change nothing.
  void showVolumeButton(int index);
  int mCurVocieBtnIndex() const { return mCurVoiceBtnIndex; }
  // The record key's picture and accessible name: recording or not.
  void setRecording(bool recording);
  bool recording() const { return mRecording; }
  QdButton* recordButton() const { return mButtons[kRecordButtonIndex]; }
  // The pause key's picture and accessible name: the live picture paused or playing.
  void setPaused(bool paused);
  bool paused() const { return mPaused; }
  QdButton* pauseButton() const { return mButtons[kPauseButtonIndex]; }

 protected:
  void refreshImages() override;

 private:
  int mCurVoiceBtnIndex = 5;
  bool mRecording = false;
  bool mPaused = false;
};

}  // namespace ui
