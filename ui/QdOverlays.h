#pragma once
// The channel list and the key help over the picture: plain child widgets of the player
// window's content, drawn translucent over the movie. They take no keyboard focus: the
// window's keys go to the controller, which moves the selection and redraws them.
#include <QObject>

#include "viewer/ports/OverlayPort.h"

class QLabel;
class QListWidget;
class QWidget;

namespace ui {

class QdOverlays : public QObject, public viewer::OverlayPort {
  Q_OBJECT

 public:
  explicit QdOverlays(QWidget* content);

  void showChannelList(const std::vector<viewer::ChannelRow>& rows, int selected, const std::string& typed,
                       const std::string& title) override;
  void hideChannelList() override;
  void showKeyHelp(const std::string& title, const std::string& text) override;
  void hideKeyHelp() override;

  QListWidget* channelList() const { return mList; }
  QLabel* keyHelp() const { return mHelp; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QWidget* mContent;
  QWidget* mListBox;
  QLabel* mListTitle;
  QListWidget* mList;
  QLabel* mHelp;
};

}  // namespace ui
