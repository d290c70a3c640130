#pragma once
// The desktop services hooked to the player window: what the media-player interface
// shows and does, the screensaver rule and the notifications, read from and sent to the
// window controller the same way the window's own buttons do. The application keeps
// the returned object for the life of the window.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/NotificationCenter.h"
#include "ui/desktop/DesktopServices.h"

namespace ui {
class QdVideoWindow;
}
namespace viewer {
class QdMainWindow;
class PropertyPort;
}  // namespace viewer

namespace zarnex::desktop {

struct AttachOptions {
  // The interface text of a string key ("strLinkInterrupted", ...).
  std::function<QString(const char* key)> text;
  // A second start handed over a direct address (HOST:PORT, well-formed) for the serial
  // number it names (or the one in the login view): store it as the settings do.
  std::function<void(const std::string& sn, const std::string& direct)> storeDirect;
  DesktopSettings settings;
};

class Attachment {
 public:
  Attachment(std::unique_ptr<DesktopServices> services, Platform::NotificationCenter::Token token)
      : m_services(std::move(services)), m_token(token) {}
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  DesktopServices& services() { return *m_services; }

 private:
  std::unique_ptr<DesktopServices> m_services;
  Platform::NotificationCenter::Token m_token;
};

// Starts the services for the window (see DesktopServices::start). The attachment
// lets the screensaver in when it goes (keep it until the event loop has ended).
std::unique_ptr<Attachment> attach(viewer::QdMainWindow& controller, ui::QdVideoWindow& window,
                                   viewer::PropertyPort& properties, AttachOptions options);

}  // namespace zarnex::desktop
