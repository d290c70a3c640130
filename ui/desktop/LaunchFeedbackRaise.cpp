// RaiseForActivation: the window raised on the display it is on (LaunchFeedback.h).
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "Platform/Log.h"
#include "ui/desktop/LaunchFeedback.h"

#ifdef ZARNEX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace zarnex::desktop {

namespace {

#ifdef ZARNEX_HAVE_XCB
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// Sends the "remove" message of the startup ID round the root window, and asks the
// window manager to activate window with the time of the user's action.
void EndStartupOnX11(xcb_connection_t* c, QWindow* window, const std::string& startupId) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return;
  const xcb_window_t root = screen->root;
  const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
  bool first = true;
  for (const auto& piece : StartupMessagePieces(StartupRemoveMessage(startupId))) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    event.type = first ? begin : more;
    std::memcpy(event.data.data8, piece.data(), piece.size());
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    first = false;
  }
  if (const std::optional<std::uint32_t> time = StartupIdTime(startupId); time && window != nullptr) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = Atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;  // asked by an application
    event.data.data32[1] = *time;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(c);
}
#endif

}  // namespace

void RaiseForActivation(QWindow* window, const Activation& activation) {
  const QString platform = QGuiApplication::platformName();
  // The toolkit activates a window with this token when it finds it in the environment.
  if (platform.startsWith("wayland") && !activation.activationToken.empty()) {
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation.activationToken));
  }
  if (window != nullptr) {
    window->raise();
    window->requestActivate();
  }
  if (activation.startupId.empty()) return;
#ifdef ZARNEX_HAVE_XCB
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 != nullptr) {
    if (xcb_connection_t* c = x11->connection()) {
      EndStartupOnX11(c, window, activation.startupId);
      Platform::Log("desktop: the launch feedback of %s ended\n", activation.startupId.c_str());
    }
  }
#endif
}

}  // namespace zarnex::desktop
