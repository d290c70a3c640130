#pragma once
// The application's services on the desktop's session bus:
//  - the media-player interface (MPRIS 2, "org.mpris.MediaPlayer2.zarnex"), so media keys
//    and the desktop's media controls play, stop, change channel, set the volume and
//    show what plays;
//  - the screensaver held off while the picture plays: through the desktop's screensaver
//    (org.freedesktop.ScreenSaver), or where it has none through the desktop portal's
//    Inhibit, the power manager's Inhibit or the GNOME session manager, in that order;
//  - desktop notifications, shown while the window is not the active one, a click on
//    which raises the window; one that has become untrue can be withdrawn;
//  - the object a second start of the program hands its serial number and address to
//    (the bus name itself is claimed beforehand by ClaimInstance, SingleInstance.h).
// Every bus call the running program makes is asynchronous: the main thread never
// waits for the bus (apart from the last screensaver release at shutdown). A service that is missing (no session bus,
// no screensaver, no notification daemon) is skipped with one log line. Main thread only.
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/desktop/InhibitRule.h"
#include "ui/desktop/SingleInstance.h"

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
  // 0.0 to 1.0. Unlike the other actions it runs while the bus call is answered, so the
  // media-player interface reads back the volume just set.
  std::function<void(double)> setVolume;
  std::function<void(bool)> setFullscreen;
  std::function<bool()> windowActive;
  // A second start of the program handed over its command line (already checked:
  // only --sn and --direct with well-formed values).
  std::function<void(const std::optional<std::string>& sn, const std::optional<std::string>& direct)> handOver;
  // Raises the window for a second start, with what its launcher handed it (its launch
  // feedback to end, the token that lets the window take the focus). Unset: raise.
  std::function<void(const Activation&)> raiseFor;
};

// The services that can hold the screensaver off, in the order they are tried.
enum class InhibitService {
  ScreenSaver,      // org.freedesktop.ScreenSaver: Inhibit / UnInhibit with a cookie
  Portal,           // org.freedesktop.portal.Inhibit: a request handle, closed to release
  PowerManagement,  // org.freedesktop.PowerManagement.Inhibit: Inhibit / UnInhibit
  GnomeSession,     // org.gnome.SessionManager: Inhibit (idle) / Uninhibit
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
  // With a tag, the notification replaces the one shown before under the same tag, and
  // withdraw(tag) takes it off the screen.
  void notify(const QString& summary, const QString& body, const QString& tag = {});
  // Takes the notification of tag off the screen (also one whose Notify call is still
  // on its way); nothing when none is shown.
  void withdraw(const QString& tag);
  // Called at every reading of the player's state, after it (the attachment's own watch).
  void setStateWatch(std::function<void()> watch) { m_stateWatch = std::move(watch); }
  // Reads the player's state now instead of at the next poll.
  void refresh() { poll(); }

  // For the tests.
  bool screensaverHeld() const { return m_hold.has_value(); }
  std::optional<InhibitService> screensaverHeldBy() const {
    return m_hold ? std::optional(m_hold->service) : std::nullopt;
  }
  const PlayerState& lastState() const { return m_last; }

 private:
  friend class MprisRoot;
  friend class MprisPlayer;
  friend class InstanceObject;

  void poll();
  void later(std::function<void()> action);
  void emitChanged(const QString& interface, const QVariantMap& changed);
  void wantInhibit(bool want);
  void releaseHold(bool wait);
  void handOverFrom(const QString& sender, const QStringList& args, const Activation& activation);
  // MPRIS Volume: applied at once; read back as set while the player still shows it.
  void applyVolume(double volume);
  double reportedVolume() const;

 private Q_SLOTS:
  void onNotificationAction(uint id, const QString& action);

 private:
  PlayerHooks m_hooks;
  std::function<void()> m_stateWatch;
  DesktopSettings m_settings;
  QDBusConnection m_bus;
  QTimer m_timer;
  bool m_started = false;
  PlayerState m_last;
  bool m_haveLast = false;
  bool m_windowWasActive = false;
  InhibitRule m_rule;

  // Screensaver: the hold (its service and cookie or request handle), a call on its way,
  // the service tried next, and whether none is there.
  struct Hold {
    InhibitService service;
    uint cookie = 0;
    QString handle;
  };
  std::optional<Hold> m_hold;
  bool m_inhibitPending = false;
  bool m_wantInhibit = false;
  InhibitService m_inhibitService = InhibitService::ScreenSaver;
  bool m_screensaverMissing = false;

  bool m_notificationsMissing = false;
  QSet<uint> m_notificationIds;
  // Tagged notifications: the id shown (0 while its Notify call is on its way) and
  // whether it was withdrawn before its id came.
  struct Tagged {
    uint id = 0;
    bool withdrawn = false;
  };
  std::map<QString, Tagged> m_tagged;

  // The volume last set through the bus and the player's reading right after it.
  struct VolumeSet {
    double value = 0;
    double reading = 0;
  };
  std::optional<VolumeSet> m_volumeSet;

  QObject* m_mprisObject = nullptr;
  QObject* m_instanceObject = nullptr;
  MprisRoot* m_root = nullptr;
  MprisPlayer* m_player = nullptr;
};

}  // namespace zarnex::desktop
