#pragma once
// One running window per user: the first start of the program owns the bus name
// "org.zarnex.Zarnex" on the session bus; a later start hands its command line to it
// (which raises its window) and ends.
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace zarnex::desktop {

enum class InstanceRole {
  First,   // this start owns the name: go on
  Second,  // another start runs and has been handed the command line: end now
  Alone,   // no session bus (or no answer): go on without the single-instance rule
};

// Asks for the name, and when another start owns it hands it args. At program start,
// before any window: waits for the bus at most timeoutMs per call.
InstanceRole ClaimInstance(const QString& name, const QStringList& args, int timeoutMs = 2000);
// The same on a given connection (the tests' second start).
InstanceRole ClaimInstance(const QDBusConnection& bus, const QString& name, const QStringList& args, int timeoutMs);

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
