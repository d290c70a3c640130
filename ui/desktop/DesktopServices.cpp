#include "ui/desktop/DesktopServices.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <algorithm>
#include <cctype>

#include "Platform/Log.h"
#include "ui/desktop/MprisAdaptors.h"
#include "ui/desktop/SingleInstance.h"

namespace zarnex::desktop {

namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kInstancePath = "/org/zarnex/Zarnex";
constexpr uint kDoNotQueue = 4;

// Calls a method without waiting; done(reply) runs on the main thread when it answers.
void CallAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> done) {
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, done = std::move(done)](QDBusPendingCallWatcher*) {
                     QDBusMessage reply = watcher->reply();
                     watcher->deleteLater();
                     if (done) done(reply);
                   });
}

}  // namespace

QString PlaybackStatusFor(const PlayerState& state) {
  if (!state.active) return "Stopped";
  return state.moving ? "Playing" : "Paused";
}

QVariantMap MetadataFor(const PlayerState& state) {
  QVariantMap map;
  if (!state.active) {
    map.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
    return map;
  }
  // An object path allows letters, digits and '_' only.
  QString id;
  for (char c : state.title) id += std::isalnum(static_cast<unsigned char>(c)) ? QChar(c) : QChar('_');
  map.insert("mpris:trackid",
             QVariant::fromValue(QDBusObjectPath("/org/zarnex/Zarnex/Track/" + (id.isEmpty() ? "none" : id))));
  map.insert("xesam:title", QString::fromStdString(state.title));
  if (!state.serial.empty()) {
    map.insert("xesam:artist", QStringList{QString::fromStdString(state.serial)});
    map.insert("xesam:album", QString::fromStdString(state.serial));
  }
  return map;
}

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

void MprisPlayer::setVolume(double volume) {
  volume = std::clamp(volume, 0.0, 1.0);
  m_owner->later([owner = m_owner, volume] {
    if (owner->m_hooks.setVolume) owner->m_hooks.setVolume(volume);
  });
}
void MprisPlayer::Next() {
  if (!canGoNext()) return;
  m_owner->later([owner = m_owner] {
    if (owner->m_hooks.next) owner->m_hooks.next();
  });
}
void MprisPlayer::Previous() {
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

void InstanceObject::Activate(const QStringList& args, const QDBusMessage& message) {
  m_owner->handOverFrom(message.service(), args);
}

DesktopServices::DesktopServices(PlayerHooks hooks, DesktopSettings settings, QObject* parent)
    : QObject(parent),
      m_hooks(std::move(hooks)),
      m_settings(std::move(settings)),
      m_bus(QDBusConnection::sessionBus()),
      m_rule(m_settings.pauseGrace) {
  m_timer.setInterval(m_settings.poll);
  connect(&m_timer, &QTimer::timeout, this, &DesktopServices::poll);
}

DesktopServices::~DesktopServices() {
  if (!m_started) return;
  shutdown();
  m_bus.unregisterObject(kMprisPath);
  m_bus.unregisterObject(kInstancePath);
}

bool DesktopServices::start() {
  if (m_started) return true;
  if (!m_bus.isConnected()) {
    Platform::Log("desktop: no session bus (%s): no media keys, screensaver hold or notifications\n",
                  qPrintable(m_bus.lastError().message()));
    return false;
  }
  m_started = true;
  m_mprisObject = new QObject(this);
  m_root = new MprisRoot(m_mprisObject, this);
  m_player = new MprisPlayer(m_mprisObject, this);
  m_instanceObject = new QObject(this);
  new InstanceObject(m_instanceObject, this);
  m_bus.registerObject(kMprisPath, m_mprisObject, QDBusConnection::ExportAdaptors);
  m_bus.registerObject(kInstancePath, m_instanceObject, QDBusConnection::ExportAdaptors);

  QDBusMessage request = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, "RequestName");
  request << m_settings.mprisName << kDoNotQueue;
  CallAsync(m_bus, request, this, [name = m_settings.mprisName](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
      Platform::Log("desktop: the media-player name %s was refused: %s\n", qPrintable(name),
                    qPrintable(reply.errorMessage()));
    } else if (reply.arguments().value(0).toUInt() != 1) {
      Platform::Log("desktop: the media-player name %s is taken: no media keys\n", qPrintable(name));
    }
  });

  if (!m_bus.connect(QString(), kNotificationsPath, kNotificationsService, "ActionInvoked", this,
                     SLOT(onNotificationAction(uint, QString)))) {
    Platform::Log("desktop: notification clicks cannot be followed: %s\n", qPrintable(m_bus.lastError().message()));
  }
  poll();
  m_timer.start();
  return true;
}

void DesktopServices::later(std::function<void()> action) {
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void DesktopServices::poll() {
  PlayerState now = m_hooks.state ? m_hooks.state() : PlayerState{};
  const bool active = m_hooks.windowActive && m_hooks.windowActive();
  if (active != m_windowWasActive) Platform::Log("desktop: the window is %s\n", active ? "active" : "not active");
  m_windowWasActive = active;
  wantInhibit(m_rule.wanted(now.active, now.moving, InhibitRule::Clock::now()));
  if (m_haveLast && now == m_last) return;
  const PlayerState before = m_last;
  const bool first = !m_haveLast;
  m_last = now;
  m_haveLast = true;
  if (first) return;  // nobody has read anything yet

  QVariantMap player;
  if (PlaybackStatusFor(before) != PlaybackStatusFor(now)) player.insert("PlaybackStatus", PlaybackStatusFor(now));
  if (MetadataFor(before) != MetadataFor(now)) player.insert("Metadata", MetadataFor(now));
  if (before.volume != now.volume) player.insert("Volume", now.volume);
  if (m_player != nullptr) {
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"}) {
      player.insert(name, m_player->property(name));
    }
  }
  emitChanged("org.mpris.MediaPlayer2.Player", player);
  QVariantMap root;
  if (before.fullscreen != now.fullscreen) root.insert("Fullscreen", now.fullscreen);
  if (before.active != now.active) root.insert("CanSetFullscreen", now.active);
  if (!root.isEmpty()) emitChanged("org.mpris.MediaPlayer2", root);
}

void DesktopServices::emitChanged(const QString& interface, const QVariantMap& changed) {
  if (!m_started || changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
  signal << interface << changed << QStringList();
  m_bus.send(signal);
}

void DesktopServices::wantInhibit(bool want) {
  m_wantInhibit = want;
  if (!m_started || m_screensaverMissing || m_inhibitPending) return;
  if (want && !m_cookie) {
    m_inhibitPending = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
    call << m_settings.appName << QString("Playing the box's live picture");
    CallAsync(m_bus, call, this, [this](const QDBusMessage& reply) {
      m_inhibitPending = false;
      if (reply.type() == QDBusMessage::ErrorMessage) {
        m_screensaverMissing = true;
        Platform::Log("desktop: no screensaver service (%s): the screensaver is not held off\n",
                      qPrintable(reply.errorMessage()));
        return;
      }
      m_cookie = reply.arguments().value(0).toUInt();
      wantInhibit(m_wantInhibit);  // stopped while the call was on its way: let it go now
    });
  } else if (!want && m_cookie) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit");
    call << *m_cookie;
    m_cookie.reset();
    m_bus.send(call);
  }
}

void DesktopServices::shutdown() {
  m_timer.stop();
  m_wantInhibit = false;
  if (!m_started || !m_cookie) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit");
  call << *m_cookie;
  m_cookie.reset();
  // The event loop ends next: wait briefly for the answer so the message leaves.
  m_bus.call(call, QDBus::Block, 500);
}

void DesktopServices::notify(const QString& summary, const QString& body) {
  if (!m_started || m_notificationsMissing) return;
  if (m_windowWasActive) {
    Platform::Log("desktop: the window is active, so no notification: %s\n", qPrintable(body));
    return;
  }
  Platform::Log("desktop: notification: %s\n", qPrintable(body));
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService, "Notify");
  QVariantMap hints;
  hints.insert("desktop-entry", QString(kDesktopId));
  call << m_settings.appName << uint(0) << QString(kDesktopId) << summary << body
       << QStringList{"default", m_settings.showAction} << hints << int(-1);
  CallAsync(m_bus, call, this, [this](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
      m_notificationsMissing = true;
      Platform::Log("desktop: no notification service (%s): no desktop notifications\n",
                    qPrintable(reply.errorMessage()));
      return;
    }
    m_notificationIds.insert(reply.arguments().value(0).toUInt());
  });
}

void DesktopServices::onNotificationAction(uint id, const QString& action) {
  if (!m_notificationIds.remove(id)) return;  // another program's notification
  Platform::Log("desktop: notification %u clicked (%s): raising the window\n", id, qPrintable(action));
  if (m_hooks.raise) m_hooks.raise();
}

void DesktopServices::handOverFrom(const QString& sender, const QStringList& args) {
  // Only a program of the same user may steer the window.
  QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, "GetConnectionUnixUser");
  call << sender;
  CallAsync(m_bus, call, this, [this, args, sender](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().value(0).toUInt() != ::getuid()) {
      Platform::Log("desktop: a start from %s of another user was ignored\n", qPrintable(sender));
      return;
    }
    HandOver handOver = ParseHandOver(args);
    Platform::Log("desktop: a second start: raising the window\n");
    if (m_hooks.handOver && (handOver.sn || handOver.direct)) m_hooks.handOver(handOver.sn, handOver.direct);
    if (m_hooks.raise) m_hooks.raise();
  });
}

}  // namespace zarnex::desktop
