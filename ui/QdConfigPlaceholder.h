#pragma once
// The configuration window while its pages are not built: an empty window that comes to
// the front when the settings are opened and posts 0x10008 when it is closed. Its
// resolution index is the stored last quality, so nothing it answers changes a setting.
#include <QWidget>
#include <functional>

#include "viewer/ports/ConfigWindowPort.h"

namespace ui {

class QdConfigPlaceholder : public QWidget, public viewer::ConfigWindowPort {
  Q_OBJECT

 public:
  QdConfigPlaceholder(QString title, std::function<int()> resolutionIndex, QWidget* parent = nullptr);

  void updateState(bool playing, int playerType) override;
  void updateSchedule() override;
  int getResolutionIndex() override;
  void bringToFront() override;

  bool playing() const { return mPlaying; }
  int playerType() const { return mPlayerType; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  std::function<int()> mResolutionIndex;
  bool mPlaying = false;
  int mPlayerType = 0;
};

}  // namespace ui
