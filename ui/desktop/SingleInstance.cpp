/*
 * Decides whether this start is the one that runs or hands over to one already running.
 * ClaimInstance asks the bus for a name that InstanceNameFor derives from the settings directory;
 * if another process owns it, the command line and the launch data go there in an Activate call.
 * ParseHandOver and ActivationFrom turn such data back into values and drop what is not well
 * formed, so a bad value reads like an absent one.
 */
#include "ui/desktop/SingleInstance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <cctype>

#include "Platform/Log.h"
#include "Platform/Numbers.h"

namespace zarnex::desktop {

namespace {

bool SerialWellFormed(const std::string& sn) {
  // The cast matters: isalnum is undefined for the negative values a plain char can hold.
  if (sn.empty() || sn.size() > 32) return false;
  for (char c : sn) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool DirectWellFormed(const std::string& direct) {
  // Splitting at the last colon lets a bracketed IPv6 host keep its own. Only the form is checked,
  // with a host of 1 to 253 characters; nothing is looked up.
  const auto colon = direct.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon > 253) return false;
  for (char c : direct.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
      return false;
    }
  }
  return Platform::ParseInt(std::string_view(direct).substr(colon + 1), 1, 65535).has_value();
}

// A startup ID or activation token: visible ASCII, bounded.
bool TokenWellFormed(const QString& token) {
  if (token.isEmpty() || token.size() > 256) return false;
  for (QChar c : token) {
    // Shuts out spaces, line breaks and NULs; a NUL would end the startup message early.
    if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
  }
  return true;
}

// Both starts must agree on these keys, and they may be different builds: a renamed key would
// simply read as absent.
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

}  // namespace

Activation ActivationFromEnvironment() {
  QVariantMap data;
  data.insert(kStartupIdKey, qEnvironmentVariable("DESKTOP_STARTUP_ID"));
  data.insert(kActivationTokenKey, qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
  // An unset variable gives an empty string, which the check there drops.
  return ActivationFrom(data);
}

QVariantMap PlatformDataFor(const Activation& activation) {
  QVariantMap data;
  if (!activation.startupId.empty()) data.insert(kStartupIdKey, QString::fromStdString(activation.startupId));
  if (!activation.activationToken.empty()) {
    data.insert(kActivationTokenKey, QString::fromStdString(activation.activationToken));
  }
  return data;
}

Activation ActivationFrom(const QVariantMap& platformData) {
  Activation out;
  const QString startupId = platformData.value(kStartupIdKey).toString();
  const QString token = platformData.value(kActivationTokenKey).toString();
  // Each value stands alone: a malformed startup ID does not cost the token.
  if (TokenWellFormed(startupId)) out.startupId = startupId.toStdString();
  if (TokenWellFormed(token)) out.activationToken = token.toStdString();
  return out;
}

QString InstanceNameFor(const std::string& settingsDir) {
  QString base = "org.zarnex.Zarnex";
  if (settingsDir.empty()) return base;
  // Made absolute so that "cfg" started from /data and "/data/cfg" give the same name. Symbolic
  // links are not resolved, so a path through a link counts as another directory.
  const QString absolute = QFileInfo(QString::fromStdString(settingsDir)).absoluteFilePath();
  const QByteArray digest = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  // The "d" is needed because a part of a bus name may not begin with a digit, as the digest can.
  return base + ".d" + QString::fromLatin1(digest);
}

HandOver ParseHandOver(const QStringList& args) {
  HandOver out;
  for (int i = 0; i + 1 < args.size(); ++i) {
    const std::string value = args[i + 1].toStdString();
    if (args[i] == "--sn") {
      if (SerialWellFormed(value)) out.sn = value;
      // The value is skipped even when refused: in "--sn --direct x" the "--direct" is taken as
      // the serial number, fails the check, and x is never read as an address. Of repeated options
      // the last well-formed one wins.
      ++i;
    } else if (args[i] == "--direct") {
      if (DirectWellFormed(value)) out.direct = value;
      ++i;
    }
  }
  return out;
}

InstanceRole ClaimInstance(const QString& name, const QStringList& args, const Activation& activation, int timeoutMs) {
  return ClaimInstance(QDBusConnection::sessionBus(), name, args, activation, timeoutMs);
}

InstanceRole ClaimInstance(const QDBusConnection& bus, const QString& name, const QStringList& args,
                           const Activation& activation, int timeoutMs) {
  // Up to three blocking calls follow, each with its own timeoutMs, so the whole wait can exceed
  // one timeout.
  if (!bus.isConnected()) {
    Platform::Log("desktop: no session bus: a second start will not find this one\n");
    return InstanceRole::Alone;
  }
  QDBusMessage request = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "RequestName");
  // A queued start would be given the name once the owner quits, though it had already handed
  // over.
  request << name << uint(4);  // do not queue
  QDBusMessage reply = bus.call(request, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    Platform::Log("desktop: the bus name %s could not be had (%s)\n", qPrintable(name),
                  qPrintable(reply.errorMessage()));
    return InstanceRole::Alone;
  }
  const uint result = reply.arguments().value(0).toUInt();
  if (result == 1 || result == 4) return InstanceRole::First;  // primary owner, or already ours
  QDBusMessage activate = QDBusMessage::createMethodCall(name, "/org/zarnex/Zarnex", "org.zarnex.Zarnex", "Activate");
  activate << args << PlatformDataFor(activation);
  QDBusMessage answer = bus.call(activate, QDBus::Block, timeoutMs);
  // Only this error is worth a second call, as it shows that nothing was carried out. After a
  // timeout the first call may still have arrived, and repeating it could activate twice.
  if (answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == "org.freedesktop.DBus.Error.UnknownMethod") {
    // A running start of an older build takes the command line alone.
    QDBusMessage older = QDBusMessage::createMethodCall(name, "/org/zarnex/Zarnex", "org.zarnex.Zarnex", "Activate");
    older << args;
    answer = bus.call(older, QDBus::Block, timeoutMs);
  }
  // The name still belongs to the other process, so the role stays Second even when the hand-over
  // fails.
  if (answer.type() == QDBusMessage::ErrorMessage) {
    Platform::Log("desktop: the running start did not answer (%s)\n", qPrintable(answer.errorMessage()));
  }
  return InstanceRole::Second;
}

}  // namespace zarnex::desktop
