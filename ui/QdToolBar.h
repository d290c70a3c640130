#pragma once
// The tool bar (271 x 60): full screen, source and stop keys, and five stacked volume
// buttons of which one is visible, showing the volume level.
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

 protected:
  void refreshImages() override;

 private:
  int mCurVoiceBtnIndex = 5;
};

}  // namespace ui
