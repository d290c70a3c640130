#pragma once
// A fake screensaver and a fake notification daemon for a private session bus, and the
// fakes of the other services that can hold the screensaver off (the desktop portal, the
// power manager, the GNOME session manager): they remember what they were asked and
// tell each call to an optional listener.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  int inhibits = 0;
  std::vector<uint> released;
  uint next = 7;
  std::function<void(const std::string&)> tell;

 public Q_SLOTS:
  uint Inhibit(const QString& app, const QString&) {
    ++inhibits;
    if (tell) tell("inhibit app=" + app.toStdString() + " cookie=" + std::to_string(next));
    return next++;
  }
  void UnInhibit(uint cookie) {
    released.push_back(cookie);
    if (tell) tell("uninhibit cookie=" + std::to_string(cookie));
  }
};

// The power manager's inhibit interface: the same calls as the screensaver's.
class FakePowerManagement : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")

 public:
  int inhibits = 0;
  std::vector<uint> released;
  uint next = 70;

 public Q_SLOTS:
  uint Inhibit(const QString&, const QString&) {
    ++inhibits;
    return next++;
  }
  void UnInhibit(uint cookie) { released.push_back(cookie); }
};

// The GNOME session manager: Inhibit(app id, top-level window, reason, flags).
class FakeGnomeSession : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")

 public:
  int inhibits = 0;
  std::vector<uint> flags;
  std::vector<uint> released;
  uint next = 700;

 public Q_SLOTS:
  uint Inhibit(const QString&, uint, const QString&, uint flag) {
    ++inhibits;
    flags.push_back(flag);
    return next++;
  }
  void Uninhibit(uint cookie) { released.push_back(cookie); }
};

// A request of the desktop portal: closing it ends what it asked for.
class FakePortalRequest : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

 public:
  int closes = 0;

 public Q_SLOTS:
  void Close() { ++closes; }
};

// The desktop portal's Inhibit: each call answers the handle of a request of its own.
class FakePortalInhibit : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

 public:
  explicit FakePortalInhibit(QDBusConnection bus) : m_bus(bus) {}
  ~FakePortalInhibit() override {
    for (const auto& [path, request] : requests) m_bus.unregisterObject(path);
  }
  std::vector<uint> flags;
  std::vector<std::pair<QString, std::unique_ptr<FakePortalRequest>>> requests;
  int closes() const {
    int n = 0;
    for (const auto& r : requests) n += r.second->closes;
    return n;
  }

 public Q_SLOTS:
  QDBusObjectPath Inhibit(const QString&, uint flag, const QVariantMap&) {
    flags.push_back(flag);
    const QString path = QString("/org/freedesktop/portal/desktop/request/test/t%1").arg(requests.size() + 1);
    auto request = std::make_unique<FakePortalRequest>();
    m_bus.registerObject(path, request.get(), QDBusConnection::ExportAllSlots);
    requests.emplace_back(path, std::move(request));
    return QDBusObjectPath(path);
  }

 private:
  QDBusConnection m_bus;
};

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString summary, body;
    QStringList actions;
    QVariantMap hints;
    uint replaces = 0;
  };
  explicit FakeNotifications(QDBusConnection bus) : m_bus(bus) {}
  std::vector<Shown> shown;
  std::vector<uint> closed;
  std::function<void(const std::string&)> tell;

  // The user clicks notification id: the daemon says so to everyone on the bus.
  void click(uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << QString("default");
    m_bus.send(signal);
  }

 public Q_SLOTS:
  uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    shown.push_back({summary, body, actions, hints, replaces});
    const uint id = replaces != 0 ? replaces : 40 + static_cast<uint>(shown.size());
    if (tell) {
      tell("notify id=" + std::to_string(id) + " summary=" + summary.toStdString() + " text=" + body.toStdString());
    }
    return id;
  }
  void CloseNotification(uint id) {
    closed.push_back(id);
    if (tell) tell("close id=" + std::to_string(id));
  }
  QStringList GetCapabilities() { return {"actions", "body"}; }

 private:
  QDBusConnection m_bus;
};

// Listens to the property changes a player announces (the way desktop widgets follow it).
class PropertiesListener : public QObject {
  Q_OBJECT

 public:
  struct Change {
    QString interface;
    QVariantMap changed;
  };
  std::vector<Change> changes;

  bool listen(QDBusConnection bus, const QString& path) {
    return bus.connect(QString(), path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                       SLOT(onChanged(QString, QVariantMap, QStringList)));
  }

 public Q_SLOTS:
  void onChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    changes.push_back({interface, changed});
  }
};
