#pragma once
// A fake screensaver and a fake notification daemon for a private session bus: they
// remember what they were asked and tell each call to an optional listener.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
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

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  explicit FakeNotifications(QDBusConnection bus) : m_bus(bus) {}
  std::vector<Shown> shown;
  std::function<void(const std::string&)> tell;

  // The user clicks notification id: the daemon says so to everyone on the bus.
  void click(uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << QString("default");
    m_bus.send(signal);
  }

 public Q_SLOTS:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    shown.push_back({summary, body, actions, hints});
    const uint id = 40 + static_cast<uint>(shown.size());
    if (tell) tell("notify id=" + std::to_string(id) + " text=" + body.toStdString());
    return id;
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
