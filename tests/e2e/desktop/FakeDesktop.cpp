// zarnex-fake-desktop: the fake screensaver and notification daemon on the session bus
// (a private one: see private-bus) for the tests of the whole program. Prints "READY",
// then one line per call ("inhibit ...", "uninhibit ...", "notify id=N text=..."); takes
// "click N" lines on standard input.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>

#include "FakeDesktopServices.h"

int main(int argc, char** argv) {
  if (qgetenv("ZARNEX_PRIVATE_BUS") != "1") {
    std::fputs("zarnex-fake-desktop: runs on a private bus only (private-bus)\n", stderr);
    return 2;
  }
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  auto tell = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  FakeScreenSaver saver;
  saver.tell = tell;
  FakeNotifications daemon(bus);
  daemon.tell = tell;
  if (!bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots) ||
      !bus.registerObject("/org/freedesktop/Notifications", &daemon, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.freedesktop.ScreenSaver") || !bus.registerService("org.freedesktop.Notifications")) {
    std::fprintf(stderr, "zarnex-fake-desktop: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      QCoreApplication::quit();
      return;
    }
    if (line.rfind("click ", 0) == 0) daemon.click(static_cast<uint>(std::stoul(line.substr(6))));
  });
  tell("READY");
  return app.exec();
}
