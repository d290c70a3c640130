// QdMainWindow: the channel list and favourites, and the key help, over the picture.
#include <string>

#include "Platform/Log.h"
#include "viewer/QdMainWindow.h"
#include "viewer/ports/Codes.h"

namespace viewer {

// Keeps the channel list, the favourites and the key help working from the keyboard. overlayKey
// gets each key before the window's own table and returns true when the key is used up; false lets
// it go on. Open overlays come first, then the keys that open them or change favourites. The
// overlay port is held as a plain pointer, and while it is null overlayKey takes no keys.
void QdMainWindow::setOverlays(OverlayPort* overlays) { m_overlays = overlays; }

// The saved channel stands in while the session reports none, that is 0 or less.
int QdMainWindow::playingChannel() {
  const int tuned = m_ports.session.GetTunnerChn().channel;
  return tuned > 0 ? tuned : m_ports.properties.lastChannel();
}

// Rebuilds the rows from the current table and favourites, so it also serves to refresh an open
// list. It uses m_overlays unchecked; overlayKey has tested it before calling.
void QdMainWindow::openChannelList() {
  mChannelList.setRows(
      ChannelRows(m_ports.session.GetFrqTable(), m_ports.properties.favouriteChannels(), playingChannel()));
  mChannelListOpen = true;
  std::string line;
  for (const ChannelRow& r : mChannelList.rows()) {
    line += " " + std::to_string(r.channel) + (r.favourite ? "*" : "") + (r.playing ? "<" : "");
  }
  Platform::Log("channel list:%s\n", line.c_str());
  m_overlays->showChannelList(mChannelList.rows(), mChannelList.selected(), mChannelList.typed(),
                              Text("strChannelList"));
}

void QdMainWindow::closeOverlays() {
  // The flags guard the pointer too: with nothing open it is not touched.
  if (mChannelListOpen) m_overlays->hideChannelList();
  if (mKeyHelpOpen) m_overlays->hideKeyHelp();
  mChannelListOpen = false;
  mKeyHelpOpen = false;
}

bool QdMainWindow::overlayKey(int k) {
  if (!m_overlays) return false;
  const bool help = k == key::kF1 || k == '?';
  if (mKeyHelpOpen) {
    closeOverlays();
    return help || k == key::kEscape;  // another key goes on to do what it does
  }
  if (mChannelListOpen) {
    if (k == key::kUpArrow || k == key::kDownArrow) {
      mChannelList.move(k == key::kUpArrow ? -1 : 1);
    } else if (k >= '0' && k <= '9') {
      // Digits pick a row while the list is open and do not reach the TV panel's channel entry.
      mChannelList.typeDigit(k - '0');
    } else if (k == key::kReturn || k == key::kEnter) {
      // The choice is read before the list closes. With no choice, the key just closes it.
      const std::optional<int> chosen = mChannelList.chosen();
      closeOverlays();
      if (chosen && playing()) askChannel(mChannelSteps.channel(*chosen));
      return true;
    } else if (k == 'F' || k == 'f') {
      // The selected channel in or out of the favourites, the list redrawn around it.
      if (const std::optional<int> chosen = mChannelList.chosen()) {
        std::vector<int> favourites = m_ports.properties.favouriteChannels();
        ToggleFavourite(favourites, *chosen);
        m_ports.properties.setFavouriteChannels(favourites);
        saveBoxProperties();
        openChannelList();
        // The rows were just rebuilt, so the toggled channel is selected again before the redraw
        // below.
        mChannelList.selectChannel(*chosen);
      } else {
        return true;
      }
    } else {
      closeOverlays();
      // Escape and L only close the list; another key, such as M, closes it and still does its own
      // work.
      return k == key::kEscape || k == 'L' || k == 'l';
    }
    m_overlays->showChannelList(mChannelList.rows(), mChannelList.selected(), mChannelList.typed(),
                                Text("strChannelList"));
    return true;
  }
  if (help) {
    static constexpr const char* kHelpLines[] = {
        "strKeyHelp01", "strKeyHelp02", "strKeyHelp03", "strKeyHelp04", "strKeyHelp05", "strKeyHelp06",
        "strKeyHelp07", "strKeyHelp08", "strKeyHelp09", "strKeyHelp10", "strKeyHelp11", "strKeyHelp12",
        "strKeyHelp13", "strKeyHelp14", "strKeyHelp15", "strKeyHelp16", "strKeyHelp17",
    };
    std::string text;
    for (const char* line : kHelpLines) text += (text.empty() ? "" : "\n") + Text(line);
    mKeyHelpOpen = true;
    m_overlays->showKeyHelp(Text("strKeyHelpTitle"), text);
    return true;
  }
  // The keys below act on the tuned channel, so they count only in the TV state.
  if (mUiState != kStateTv) return false;
  switch (k) {
    case 'L':
    case 'l':
      openChannelList();
      return true;
    case 'F':
    case 'f': {
      std::vector<int> favourites = m_ports.properties.favouriteChannels();
      // With the list closed there is no selected row, so the playing channel is toggled.
      ToggleFavourite(favourites, playingChannel());
      m_ports.properties.setFavouriteChannels(favourites);
      saveBoxProperties();
      Platform::Log("favourites: %zu channels\n", favourites.size());
      return true;
    }
    case 'N':
    case 'n':
      // Without a next favourite nothing is asked, yet the key is used up.
      if (const std::optional<int> next = NextFavourite(m_ports.properties.favouriteChannels(), playingChannel())) {
        askChannel(mChannelSteps.channel(*next));
      }
      return true;
    default:
      return false;
  }
}

}  // namespace viewer
