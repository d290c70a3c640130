/*
 * Links the player to the desktop's session bus, reaching the player through the hooks it was
 * given. A timer drives poll, which reads a fresh PlayerState, updates the screensaver hold and
 * sends what changed as PropertiesChanged. Requests from the bus come in through the adaptors,
 * which queue the matching hook with later, except for the volume, which is applied on the spot.
 * Both directions work from m_last, the state poll read last. Until start has succeeded, no
 * signal, hold or notification goes out; shutdown then gives the hold back.
 */
#include "ui/desktop/DesktopServices.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "Platform/Log.h"
#include "ui/desktop/MprisAdaptors.h"
#include "ui/desktop/SingleInstance.h"

namespace zarnex::desktop {

namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
constexpr const char* kPowerService = "org.freedesktop.PowerManagement";
constexpr const char* kPowerPath = "/org/freedesktop/PowerManagement/Inhibit";
constexpr const char* kPowerInhibit = "org.freedesktop.PowerManagement.Inhibit";
constexpr const char* kGnomeService = "org.gnome.SessionManager";
constexpr const char* kGnomePath = "/org/gnome/SessionManager";
constexpr uint kInhibitIdle = 8;  // the portal's and the session manager's flag: the session goes idle
constexpr const char* kInhibitReason = "Playing the box's live picture";
constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kInstancePath = "/org/zarnex/Zarnex";
constexpr uint kDoNotQueue = 4;

// Calls a method without waiting; done(reply) runs on the main thread when it answers.
void CallAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> done) {
  // The watcher is a child of context, so when context is destroyed first, the watcher goes too
  // and done never runs; that lets callers capture this. Errors also arrive through done, as an
  // ErrorMessage reply, so callers check the type before they read arguments.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, done = std::move(done)](QDBusPendingCallWatcher*) {
                     QDBusMessage reply = watcher->reply();
                     // Deleted later because this code runs inside the watcher's own signal.
                     watcher->deleteLater();
                     if (done) done(reply);
                   });
}

const char* NameOf(InhibitService service) {
  switch (service) {
    case InhibitService::ScreenSaver:
      return kScreenSaverService;
    case InhibitService::Portal:
      return kPortalInhibit;
    case InhibitService::PowerManagement:
      return kPowerInhibit;
    case InhibitService::GnomeSession:
      return kGnomeService;
  }
  return "?";
}

// The fallback order as a chain: wantInhibit steps along it when a service does not answer, and
// nullopt ends the search.
std::optional<InhibitService> After(InhibitService service) {
  switch (service) {
    case InhibitService::ScreenSaver:
      return InhibitService::Portal;
    case InhibitService::Portal:
      return InhibitService::PowerManagement;
    case InhibitService::PowerManagement:
      return InhibitService::GnomeSession;
    case InhibitService::GnomeSession:
      return std::nullopt;
  }
  return std::nullopt;
}

// Builds the call that asks one service to hold the screensaver off. The argument lists differ in
// order and type, and D-Bus matches the signature strictly, so the explicit uint and QString
// conversions matter.
QDBusMessage InhibitCall(InhibitService service, const QString& appName, const QString& appId) {
  QDBusMessage call;
  switch (service) {
    case InhibitService::ScreenSaver:
      call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
      call << appName << QString(kInhibitReason);
      break;
    case InhibitService::Portal: {
      call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit, "Inhibit");
      QVariantMap options;
      options.insert("reason", QString(kInhibitReason));
      call << QString() << kInhibitIdle << options;  // no parent window
      break;
    }
    case InhibitService::PowerManagement:
      call = QDBusMessage::createMethodCall(kPowerService, kPowerPath, kPowerInhibit, "Inhibit");
      call << appName << QString(kInhibitReason);
      break;
    case InhibitService::GnomeSession:
      call = QDBusMessage::createMethodCall(kGnomeService, kGnomePath, kGnomeService, "Inhibit");
      call << appId << uint(0) << QString(kInhibitReason) << kInhibitIdle;  // no top-level window id
      break;
  }
  return call;
}

}  // namespace

QString PlaybackStatusFor(const PlayerState& state) {
  if (!state.active) return "Stopped";
  return state.moving ? "Playing" : "Paused";
}

// The result is built from the state alone, so poll can compare the maps of two states to see
// whether the metadata changed. Without a session it holds just the NoTrack id that MPRIS reserves
// for this.
QVariantMap MetadataFor(const PlayerState& state) {
  QVariantMap map;
  if (!state.active) {
    map.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
    return map;
  }
  // An object path allows letters, digits and '_' only.
  QString id;
  // "C12" stays "C12", while a title such as "A 1" becomes "A_1". The cast is needed because
  // std::isalnum is undefined for negative char values.
  for (char c : state.title) id += std::isalnum(static_cast<unsigned char>(c)) ? QChar(c) : QChar('_');
  // A path may not end in '/', so an empty title gets the element "none".
  map.insert("mpris:trackid",
             QVariant::fromValue(QDBusObjectPath("/org/zarnex/Zarnex/Track/" + (id.isEmpty() ? "none" : id))));
  map.insert("xesam:title", QString::fromStdString(state.title));
  if (!state.serial.empty()) {
    // MPRIS defines the artist as a list of strings and the album as a single string, hence the
    // two types for the same serial number.
    map.insert("xesam:artist", QStringList{QString::fromStdString(state.serial)});
    map.insert("xesam:album", QString::fromStdString(state.serial));
  }
  return map;
}

// The hook runs from the event loop, not inside the bus call. The lambda captures the owner rather
// than this adaptor, and checks the hook when it runs, since a hook may be unset.
void MprisRoot::setFullscreen(bool on) {
  m_owner->later([owner = m_owner, on] {
    if (owner->m_hooks.setFullscreen) owner->m_hooks.setFullscreen(on);
  });
}
void MprisRoot::Raise() {
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.raise) owner->m_hooks.raise();
  });
}
void MprisRoot::Quit() {
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.quit) owner->m_hooks.quit();
  });
}

double MprisPlayer::volume() const { return m_owner->reportedVolume(); }
void MprisPlayer::setVolume(double volume) {
  // NaN would pass through std::clamp unchanged, because all comparisons with it are false. Finite
  // values are clamped: 1.5 becomes 1.0 and -0.2 becomes 0.0.
  if (!std::isfinite(volume)) return;
  m_owner->applyVolume(std::clamp(volume, 0.0, 1.0));
}
void MprisPlayer::Next() {
  if (!canGoNext()) return;
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.next) owner->m_hooks.next();
  });
}
void MprisPlayer::Previous() {
  // One condition serves both directions: channel down applies exactly when channel up does.
  if (!canGoNext()) return;
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.previous) owner->m_hooks.previous();
  });
}
// A session's live picture pauses and plays on where it paused; Stop logs out. Play
// without a session logs in.
void MprisPlayer::Pause() {
  if (!m_owner->m_last.active) return;
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.pause) owner->m_hooks.pause();
  });
}
// Without a session this goes through Play, so the canPlay check there holds for the toggle key as
// well.
void MprisPlayer::PlayPause() {
  if (!m_owner->m_last.active) {
    Play();
    return;
  }
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.togglePause) owner->m_hooks.togglePause();
  });
}
void MprisPlayer::Stop() {
  if (!m_owner->m_last.active) return;
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.stop) owner->m_hooks.stop();
  });
}
// Means two things: with a session it resumes the picture, without one it starts the login,
// provided the last reading said a login can start. That reading can be as old as one poll
// interval.
void MprisPlayer::Play() {
  if (m_owner->m_last.active) {
    m_owner->later([owner = m_owner] {
      if (owner->m_hooks.resume) owner->m_hooks.resume();
    });
    return;
  }
  if (!m_owner->m_last.canPlay) return;
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.play) owner->m_hooks.play();
  });
}

// For a received message, service() is the bus name of the caller, which handOverFrom uses to look
// up the caller's user.
void InstanceObject::Activate(const QStringList& args, const QVariantMap& platformData, const QDBusMessage& message) {
  m_owner->handOverFrom(message.service(), args, ActivationFrom(platformData));
}
void InstanceObject::Activate(const QStringList& args, const QDBusMessage& message) {
  m_owner->handOverFrom(message.service(), args, {});
}

// m_rule reads m_settings, not the parameter, which has been moved from by then. This relies on
// m_settings being declared before m_rule in the class. The timer is set up here but runs only
// from start on.
DesktopServices::DesktopServices(PlayerHooks hooks, DesktopSettings settings, QObject* parent)
    : QObject(parent),
      m_hooks(std::move(hooks)),
      m_settings(std::move(settings)),
      m_bus(QDBusConnection::sessionBus()),
      m_rule(m_settings.pauseGrace) {
  m_timer.setInterval(m_settings.poll);
  connect(&m_timer, &QTimer::timeout, this, &DesktopServices::poll);
}

// Without a successful start nothing was registered. A shutdown made earlier by the owner does no
// harm to this one: the hold is already cleared, so there is nothing to release twice.
DesktopServices::~DesktopServices() {
  if (!m_started) return;
  shutdown();
  m_bus.unregisterObject(kMprisPath);
  m_bus.unregisterObject(kInstancePath);
}

// Calling it again after a success changes nothing. After a failure m_started stays false, so a
// later call tries again.
bool DesktopServices::start() {
  if (m_started) return true;
  if (!m_bus.isConnected()) {
    Platform::Log("desktop: no session bus (%s): no media keys, screensaver hold or notifications\n",
                  qPrintable(m_bus.lastError().message()));
    return false;
  }
  // Set before the poll below, since wantInhibit does nothing while it is false.
  m_started = true;
  m_mprisObject = new QObject(this);
  // The adaptors have to be children of the object before it is registered, as ExportAdaptors
  // exposes an object's adaptor children.
  m_root = new MprisRoot(m_mprisObject, this);
  m_player = new MprisPlayer(m_mprisObject, this);
  m_instanceObject = new QObject(this);
  new InstanceObject(m_instanceObject, this);
  m_bus.registerObject(kMprisPath, m_mprisObject, QDBusConnection::ExportAdaptors);
  m_bus.registerObject(kInstancePath, m_instanceObject, QDBusConnection::ExportAdaptors);

  // Asked for after the objects are registered, so a client that sees the name appear finds the
  // player behind it.
  QDBusMessage request = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, "RequestName");
  request << m_settings.mprisName << kDoNotQueue;
  // Reply code 1 means this connection now owns the name. With the do-not-queue flag a name held
  // by another program is refused at once instead of being waited for. A refusal is logged and the
  // other services carry on.
  CallAsync(m_bus, request, this, [name = m_settings.mprisName](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
      Platform::Log("desktop: the media-player name %s was refused: %s\n", qPrintable(name),
                    qPrintable(reply.errorMessage()));
    } else if (reply.arguments().value(0).toUInt() != 1) {
      Platform::Log("desktop: the media-player name %s is taken: no media keys\n", qPrintable(name));
    }
  });

  // The empty service name accepts the signal from whichever connection sends it, so
  // onNotificationAction sorts out foreign notifications by their id. The slot is named by a
  // string, so its signature must match that of the declaration.
  if (!m_bus.connect(QString(), kNotificationsPath, kNotificationsService, "ActionInvoked", this,
                     SLOT(onNotificationAction(uint, QString)))) {
    Platform::Log("desktop: notification clicks cannot be followed: %s\n", qPrintable(m_bus.lastError().message()));
  }
  // Fills m_last right away, so bus requests do not meet a default state during the first
  // interval.
  poll();
  m_timer.start();
  return true;
}

// Runs action on a later turn of the event loop, after the current bus call has returned. Qt drops
// the queued call if this object is destroyed first, so actions may use the owner they captured.
void DesktopServices::later(std::function<void()> action) {
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// Runs on the timer, on refresh and after a volume change. The steps above the comparison run at
// every reading; those below it only when the state differs from the last one.
void DesktopServices::poll() {
  PlayerState now = m_hooks.state ? m_hooks.state() : PlayerState{};
  const bool active = m_hooks.windowActive && m_hooks.windowActive();
  if (active != m_windowWasActive) Platform::Log("desktop: the window is %s\n", active ? "active" : "not active");
  m_windowWasActive = active;
  // Must stay ahead of the early return below: the rule is also given the time, so its answer can
  // change while the state stays the same, as when a pause outlasts the grace period.
  wantInhibit(m_rule.wanted(now.active, now.moving, InhibitRule::Clock::now()));
  if (m_stateWatch) m_stateWatch();
  if (m_haveLast && now == m_last) return;
  const PlayerState before = m_last;
  const bool first = !m_haveLast;
  // Replaced before the changes are collected, because reportedVolume works from m_last; with the
  // old state still there the signal would carry the old volume.
  m_last = now;
  m_haveLast = true;
  if (first) return;  // nobody has read anything yet

  QVariantMap player;
  if (PlaybackStatusFor(before) != PlaybackStatusFor(now)) player.insert("PlaybackStatus", PlaybackStatusFor(now));
  if (MetadataFor(before) != MetadataFor(now)) player.insert("Metadata", MetadataFor(now));
  if (before.volume != now.volume) player.insert("Volume", reportedVolume());
  if (m_player != nullptr) {
    // These four go along with every change of state, changed or not. Reading them as properties
    // of the adaptor gives the signal the same values a client gets by asking.
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"}) {
      player.insert(name, m_player->property(name));
    }
  }
  emitChanged("org.mpris.MediaPlayer2.Player", player);
  QVariantMap root;
  if (before.fullscreen != now.fullscreen) root.insert("Fullscreen", now.fullscreen);
  // CanSetFullscreen is announced with the session's start and end, as full screen is offered
  // while a session plays.
  if (before.active != now.active) root.insert("CanSetFullscreen", now.active);
  if (!root.isEmpty()) emitChanged("org.mpris.MediaPlayer2", root);
}

// QtDBus does not send PropertiesChanged for adaptor properties by itself, so it is built here.
// The last argument lists properties whose value would have to be fetched again; it is empty
// because the new values are sent along.
void DesktopServices::emitChanged(const QString& interface, const QVariantMap& changed) {
  if (!m_started || changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
  signal << interface << changed << QStringList();
  m_bus.send(signal);
}

// Brings the hold in line with want, with at most one Inhibit call on its way. While one is
// pending only the wish is stored, and the reply runs this method again with the latest wish. If
// ScreenSaver fails and Portal answers, m_inhibitService stays at Portal, so the next hold starts
// there. Once the last service has failed, m_screensaverMissing stays set and no more calls are
// made.
void DesktopServices::wantInhibit(bool want) {
  m_wantInhibit = want;
  if (!m_started || m_inhibitPending) return;
  if (want && !m_hold && !m_screensaverMissing) {
    m_inhibitPending = true;
    const InhibitService service = m_inhibitService;
    CallAsync(m_bus, InhibitCall(service, m_settings.appName, kDesktopId), this,
              [this, service](const QDBusMessage& reply) {
                // Cleared first, otherwise the calls to wantInhibit further down would return
                // without doing anything.
                m_inhibitPending = false;
                // A portal reply counts only if it carries a request handle, as without that path
                // the hold could not be closed again.
                const bool answered =
                    reply.type() != QDBusMessage::ErrorMessage &&
                    (service != InhibitService::Portal || reply.arguments().value(0).canConvert<QDBusObjectPath>());
                if (!answered) {
                  const std::optional<InhibitService> next = After(service);
                  if (next) {
                    Platform::Log("desktop: %s does not answer (%s): trying %s\n", NameOf(service),
                                  qPrintable(reply.errorMessage()), NameOf(*next));
                    m_inhibitService = *next;
                  } else {
                    m_screensaverMissing = true;
                    Platform::Log("desktop: no screensaver service (%s): the screensaver is not held off\n",
                                  qPrintable(reply.errorMessage()));
                  }
                  // Tries the next service if the hold is still wanted. If playing has stopped
                  // meanwhile, the search rests and goes on from that service next time.
                  wantInhibit(m_wantInhibit);
                  return;
                }
                Hold hold{service, 0, {}};
                if (service == InhibitService::Portal) {
                  hold.handle = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
                } else {
                  hold.cookie = reply.arguments().value(0).toUInt();
                }
                if (!m_hold) Platform::Log("desktop: the screensaver is held off through %s\n", NameOf(service));
                m_hold = hold;
                wantInhibit(m_wantInhibit);  // stopped while the call was on its way: let it go now
              });
  } else if (!want && m_hold) {
    releaseHold(false);
  }
}

// Ends the hold at the service that granted it: the portal by closing the request handle, the
// others by handing back their cookie.
void DesktopServices::releaseHold(bool wait) {
  if (!m_hold) return;
  const Hold hold = *m_hold;
  // Cleared before the call goes out, so one hold is released once and a new one can be requested
  // without waiting for an answer.
  m_hold.reset();
  QDBusMessage call;
  switch (hold.service) {
    case InhibitService::ScreenSaver:
      call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit");
      call << hold.cookie;
      break;
    case InhibitService::Portal:
      call = QDBusMessage::createMethodCall(kPortalService, hold.handle, kPortalRequest, "Close");
      break;
    case InhibitService::PowerManagement:
      call = QDBusMessage::createMethodCall(kPowerService, kPowerPath, kPowerInhibit, "UnInhibit");
      call << hold.cookie;
      break;
    case InhibitService::GnomeSession:
      // This service spells the method with a small i, unlike the UnInhibit of the two above.
      call = QDBusMessage::createMethodCall(kGnomeService, kGnomePath, kGnomeService, "Uninhibit");
      call << hold.cookie;
      break;
  }
  if (wait) {
    // The event loop ends next: wait briefly for the answer so the message leaves.
    m_bus.call(call, QDBus::Block, 500);
  } else {
    m_bus.send(call);
  }
}

// The timer stops first so that its polls cannot ask for the hold again. With the wish cleared, an
// Inhibit reply that is still delivered afterwards leads to an immediate release.
void DesktopServices::shutdown() {
  m_timer.stop();
  m_wantInhibit = false;
  if (!m_started) return;
  releaseHold(true);
}

// Say 0.337 is set and the player then reads 0.33. The pair (0.337, 0.33) is kept, poll stores
// 0.33 in m_last, and reportedVolume answers 0.337, so a client gets back the value it sent.
void DesktopServices::applyVolume(double volume) {
  if (m_hooks.setVolume) m_hooks.setVolume(volume);
  // The player may keep the volume in its own steps: what it reads now stands for the
  // value set until it changes by other means.
  const double reading = m_hooks.state ? m_hooks.state().volume : volume;
  m_volumeSet = VolumeSet{volume, reading};
  poll();
}

double DesktopServices::reportedVolume() const {
  // Exact comparison of doubles is intended: an untouched volume is expected to give the identical
  // reading each time. Any other reading means the volume was changed elsewhere, and then that
  // reading is reported.
  if (m_volumeSet && m_volumeSet->reading == m_last.volume) return m_volumeSet->value;
  return m_last.volume;
}

// Dropped, not kept for later, when the window was active at the last poll. The id of the
// notification arrives with the reply, so a tagged one is entered in m_tagged first and completed
// there.
void DesktopServices::notify(const QString& summary, const QString& body, const QString& tag) {
  if (!m_started || m_notificationsMissing) return;
  if (m_windowWasActive) {
    Platform::Log("desktop: the window is active, so no notification: %s\n", qPrintable(summary));
    return;
  }
  Platform::Log("desktop: notification: %s\n", qPrintable(summary));
  uint replaces = 0;
  if (!tag.isEmpty()) {
    auto it = m_tagged.find(tag);
    // An id of 0 asks for a new notification. If the tag's last one has id 7, 7 is sent and the
    // server replaces that one in place.
    if (it != m_tagged.end() && !it->second.withdrawn) replaces = it->second.id;
    m_tagged[tag] = Tagged{replaces, false};
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService, "Notify");
  QVariantMap hints;
  hints.insert("desktop-entry", QString(kDesktopId));
  // Actions are pairs of key and label; "default" is the key for a click on the notification
  // itself. The timeout of -1 leaves the display time to the server.
  call << m_settings.appName << replaces << QString(kDesktopId) << summary << body
       << QStringList{"default", m_settings.showAction} << hints << int(-1);
  CallAsync(m_bus, call, this, [this, tag](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
      // The first error turns notifications off for the rest of this object's life, which keeps
      // the log to one line.
      m_notificationsMissing = true;
      Platform::Log("desktop: no notification service (%s): no desktop notifications\n",
                    qPrintable(reply.errorMessage()));
      return;
    }
    const uint id = reply.arguments().value(0).toUInt();
    m_notificationIds.insert(id);
    if (tag.isEmpty()) return;
    auto it = m_tagged.find(tag);
    // The entry can be gone: a replacement already carries the old id, so a withdraw made before
    // this reply closes it and erases the entry at once.
    if (it == m_tagged.end()) return;
    it->second.id = id;
    // withdraw erases the entry, so the iterator must not be used after this.
    if (it->second.withdrawn) withdraw(tag);  // withdrawn while the call was on its way
  });
}

void DesktopServices::withdraw(const QString& tag) {
  auto it = m_tagged.find(tag);
  if (it == m_tagged.end()) return;
  // The entry stays in the map, marked, so that the reply to Notify finds the mark and finishes
  // the withdrawal once the id is known.
  if (it->second.id == 0) {
    it->second.withdrawn = true;  // the id is still to come
    return;
  }
  // Copied because the erase below invalidates the iterator.
  const uint id = it->second.id;
  m_tagged.erase(it);
  // A click that was already on its way is then no longer taken as ours and does not raise the
  // window.
  m_notificationIds.remove(id);
  Platform::Log("desktop: notification %u withdrawn\n", id);
  QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService,
                                                     "CloseNotification");
  call << id;
  m_bus.send(call);
}

void DesktopServices::onNotificationAction(uint id, const QString& action) {
  // Removing doubles as the test for ownership, and it means one notification raises the window
  // once.
  if (!m_notificationIds.remove(id)) return;  // another program's notification
  Platform::Log("desktop: notification %u clicked (%s): raising the window\n", id, qPrintable(action));
  if (m_hooks.raise) m_hooks.raise();
}

// The user is asked of the bus itself, not of the caller, and the arguments are parsed only after
// that answer. They are captured by value because the reply comes after this method has returned.
void DesktopServices::handOverFrom(const QString& sender, const QStringList& args, const Activation& activation) {
  // Only a program of the same user may steer the window.
  QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, "GetConnectionUnixUser");
  call << sender;
  CallAsync(m_bus, call, this, [this, args, sender, activation](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().value(0).toUInt() != ::getuid()) {
      Platform::Log("desktop: a start from %s of another user was ignored\n", qPrintable(sender));
      return;
    }
    HandOver handOver = ParseHandOver(args);
    Platform::Log("desktop: a second start: raising the window\n");
    // A start without a serial number or an address skips this and just raises the window. Values
    // are handed over before the window comes up.
    if (m_hooks.handOver && (handOver.sn || handOver.direct)) m_hooks.handOver(handOver.sn, handOver.direct);
    if (m_hooks.raiseFor) {
      m_hooks.raiseFor(activation);
    } else if (m_hooks.raise) {
      m_hooks.raise();
    }
  });
}

}  // namespace zarnex::desktop
