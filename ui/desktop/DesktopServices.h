#pragma once
// The application's services on the desktop's session bus:
//  - the media-player interface (MPRIS 2, "org.mpris.MediaPlayer2.zarnex"), so media keys
//    and the desktop's media controls play, stop, change channel, set the volume and
//    show what plays;
//  - the screensaver held off while the picture plays;
//  - desktop notifications, shown while the window is not the active one, a click on
//    which raises the window;
//  - the object a second start of the program hands its serial number and address to
//    (the bus name itself is claimed beforehand by ClaimInstance, SingleInstance.h).
// Every bus call the running program makes is asynchronous: the main thread never
// waits for the bus. A service that is missing (no session bus, no screensaver, no
// notification daemon) is skipped with one log line. Main thread only.
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/desktop/InhibitRule.h"

namespace zarnex::desktop {

inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.zarnex";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kDesktopId = "org.zarnex.Zarnex";

// What the player shows at a moment, read by the services on every poll.
struct PlayerState {
  bool active = false;      // a session plays (the tuner or an AV input)
  bool moving = false;      // the picture moves (not held by buffering)
  bool canPlay = false;     // a login can start
  bool canGoNext = false;   // channel up and down apply (the tuner is the source)
  double volume = 0;        // 0.0 to 1.0
  bool fullscreen = false;  // the full-screen window is up
  std::string serial;       // the box's serial number
  std::string title;        // "C12" on the tuner, "AV" on an input
  bool operator==(const PlayerState&) const = default;
};

// How the services reach the player. Actions run on the main thread after the bus call
// that asked for them has been answered.
struct PlayerHooks {
  std::function<PlayerState()> state;
  std::function<void()> raise;
  std::function<void()> quit;
  std::function<void()> play;  // the login path
  std::function<void()> stop;  // the tool bar's stop path (a logout)
  // Pausing the live picture while a session plays: pause, play on, one key for both.
  std::function<void()> pause;
  std::function<void()> resume;
  std::function<void()> togglePause;
  std::function<void()> next;
  std::function<void()> previous;
  std::function<void(double)> setVolume;  // 0.0 to 1.0
  std::function<void(bool)> setFullscreen;
  std::function<bool()> windowActive;
  // A second start of the program handed over its command line (already checked:
  // only --sn and --direct with well-formed values).
  std::function<void(const std::optional<std::string>& sn, const std::optional<std::string>& direct)> handOver;
};

struct DesktopSettings {
  std::chrono::milliseconds poll{250};         // how often the player's state is read
  std::chrono::milliseconds pauseGrace{5000};  // a buffering pause this long lets the screensaver in
  QString mprisName = kMprisBusName;
  QString instanceName = kDesktopId;  // the single-instance bus name (SingleInstance.h)
  QString appName = "Zarnex";
  QString showAction;  // the label of a notification's action that raises the window
};

class MprisRoot;
class MprisPlayer;
class InstanceObject;

class DesktopServices : public QObject {
  Q_OBJECT

 public:
  DesktopServices(PlayerHooks hooks, DesktopSettings settings = {}, QObject* parent = nullptr);
  ~DesktopServices() override;

  // Registers the objects and asks for the media-player name (asynchronously) and
  // starts reading the player's state. False (after one log line) without a session bus.
  bool start();
  // The window is closing: the screensaver is let in, with a short bounded wait for the
  // message to go out, since the event loop is about to end.
  void shutdown();
  // A notification, shown only when the window was not the active one at the last
  // reading of the player's state (what happened may itself have brought a panel of
  // the window up, and that panel may have taken the focus).
  void notify(const QString& summary, const QString& body);
  // Reads the player's state now instead of at the next poll.
  void refresh() { poll(); }

  // For the tests.
  bool screensaverHeld() const { return m_cookie.has_value(); }
  const PlayerState& lastState() const { return m_last; }

 private:
  friend class MprisRoot;
  friend class MprisPlayer;
  friend class InstanceObject;

  void poll();
  void later(std::function<void()> action);
  void emitChanged(const QString& interface, const QVariantMap& changed);
  void wantInhibit(bool want);
  void handOverFrom(const QString& sender, const QStringList& args);

 private Q_SLOTS:
  void onNotificationAction(uint id, const QString& action);

 private:
  PlayerHooks m_hooks;
  DesktopSettings m_settings;
  QDBusConnection m_bus;
  QTimer m_timer;
  bool m_started = false;
  PlayerState m_last;
  bool m_haveLast = false;
  bool m_windowWasActive = false;
  InhibitRule m_rule;

  // Screensaver: the cookie while held, a call on its way, and whether the service is there.
  std::optional<uint> m_cookie;
  bool m_inhibitPending = false;
  bool m_wantInhibit = false;
  bool m_screensaverMissing = false;

  bool m_notificationsMissing = false;
  QSet<uint> m_notificationIds;

  QObject* m_mprisObject = nullptr;
  QObject* m_instanceObject = nullptr;
  MprisRoot* m_root = nullptr;
  MprisPlayer* m_player = nullptr;
};

}  // namespace zarnex::desktop
