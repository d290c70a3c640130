#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the channel list and the key help over the picture.
#include <string>
#include <vector>

#include "viewer/QdChannelList.h"

namespace viewer {

class OverlayPort {
 public:
  virtual ~OverlayPort() = default;
  // The rows with the selected one (-1: none) and the number typed so far.
  virtual void showChannelList(const std::vector<ChannelRow>& rows, int selected, const std::string& typed,
                               const std::string& title) = 0;
  virtual void hideChannelList() = 0;
  virtual void showKeyHelp(const std::string& title, const std::string& text) = 0;
  virtual void hideKeyHelp() = 0;
};

}  // namespace viewer
