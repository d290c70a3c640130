#pragma once
// One running window per user: the first start of the program owns the bus name
// "org.zarnex.Zarnex" on the session bus; a later start hands its command line to it
// (which raises its window) and ends. With the command line goes what the launcher gave
// the later start to end its launch feedback and let the raised window take the focus:
// the X11 startup notification ID (DESKTOP_STARTUP_ID) and the Wayland activation token
// (XDG_ACTIVATION_TOKEN).
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <string>

namespace zarnex::desktop {

enum class InstanceRole {
  First,   // this start owns the name: go on
  Second,  // another start runs and has been handed the command line: end now
  Alone,   // no session bus (or no answer): go on without the single-instance rule
};

// What the launcher handed this start for its launch feedback and focus; empty when it
// gave nothing.
struct Activation {
  std::string startupId;        // DESKTOP_STARTUP_ID (X11)
  std::string activationToken;  // XDG_ACTIVATION_TOKEN (Wayland)
  bool operator==(const Activation&) const = default;
};
// The two variables of this process's environment. Read before the toolkit starts: it
// takes them out of the environment for its own first window.
Activation ActivationFromEnvironment();
// The hand-over's platform data ("desktop-startup-id", "activation-token") and back. A
// value is taken only when well-formed: 1 to 256 visible ASCII characters.
QVariantMap PlatformDataFor(const Activation& activation);
Activation ActivationFrom(const QVariantMap& platformData);

// Asks for the name, and when another start owns it hands it args (and activation). At
// program start, before any window: waits for the bus at most timeoutMs per call.
InstanceRole ClaimInstance(const QString& name, const QStringList& args, const Activation& activation = {},
                           int timeoutMs = 2000);
// The same on a given connection (the tests' second start).
InstanceRole ClaimInstance(const QDBusConnection& bus, const QString& name, const QStringList& args,
                           const Activation& activation, int timeoutMs);

// The bus name of one settings directory: "org.zarnex.Zarnex" for the user's own
// settings (no directory given), "org.zarnex.Zarnex.d<hash>" for a private directory, so
// a run with its own settings (a demo, a test) neither finds nor blocks the user's window.
QString InstanceNameFor(const std::string& settingsDir);

// What a second start may hand over: the serial number and the direct address, each
// only when well-formed (a serial number of letters and digits, at most 32; HOST:PORT
// with a host of letters, digits, '.', '-', ':' or '[' ']' and a port of 1 to 65535).
// Every other argument is ignored.
struct HandOver {
  std::optional<std::string> sn;
  std::optional<std::string> direct;
};
HandOver ParseHandOver(const QStringList& args);

}  // namespace zarnex::desktop
