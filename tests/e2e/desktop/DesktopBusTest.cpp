// The desktop services on a private session bus (tests/e2e/desktop/private-bus): the
// media-player interface as playerctl sees and drives it, the screensaver hold against a
// fake screensaver, notifications against a fake notification daemon, the single
// instance, and missing services.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDesktopServices.h"
#include "Platform/Log.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/desktop/SessionBusProbe.h"
#include "ui/desktop/SingleInstance.h"

namespace {

using namespace zarnex::desktop;
using namespace std::chrono_literals;

// Runs the event loop until done() or a generous deadline.
bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A tool run while the loop keeps serving the bus; its standard output, trimmed.
std::string RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!PumpUntil([&] { return p.state() == QProcess::NotRunning; })) {
    p.kill();
    p.waitForFinished();
    return "<timeout>";
  }
  return p.readAllStandardOutput().trimmed().toStdString();
}
std::string Playerctl(const QStringList& args) { return RunTool("playerctl", QStringList{"-p", "zarnex"} + args); }

// What the player does, and what it shows.
struct FakePlayer {
  PlayerState state;
  bool active = false;
  int raises = 0, quits = 0, plays = 0, stops = 0, nexts = 0, previouses = 0, pauses = 0, resumes = 0, toggles = 0;
  std::vector<double> volumes;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> handOvers;

  PlayerHooks hooks() {
    PlayerHooks h;
    h.state = [this] { return state; };
    h.raise = [this] { ++raises; };
    h.quit = [this] { ++quits; };
    h.play = [this] { ++plays; };
    h.stop = [this] { ++stops; };
    h.pause = [this] { ++pauses; };
    h.resume = [this] { ++resumes; };
    h.togglePause = [this] { ++toggles; };
    h.next = [this] { ++nexts; };
    h.previous = [this] { ++previouses; };
    h.setVolume = [this](double v) { volumes.push_back(v); };
    h.setFullscreen = [](bool) {};
    h.windowActive = [this] { return active; };
    h.handOver = [this](const auto& sn, const auto& direct) { handOvers.emplace_back(sn, direct); };
    return h;
  }
};

PlayerState Playing(const std::string& title = "C12") {
  PlayerState s;
  s.active = true;
  s.moving = true;
  s.canGoNext = title != "AV";
  s.volume = 0.5;
  s.serial = "qzG0012345";
  s.title = title;
  return s;
}

DesktopSettings Fast() {
  DesktopSettings s;
  s.poll = 20ms;
  s.pauseGrace = 300ms;
  return s;
}

// A connection of its own for the fake services: another peer on the bus.
QDBusConnection FakesBus() {
  static QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fakes");
  return bus;
}

}  // namespace

class DesktopBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("ZARNEX_PRIVATE_BUS") != "1") GTEST_SKIP() << "runs on a private bus only (private-bus)";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }
  // Puts a fake service on the bus under its well-known name.
  template <class Fake>
  void Serve(Fake& fake, const char* name, const char* path) {
    ASSERT_TRUE(FakesBus().registerObject(path, &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(FakesBus().registerService(name));
    registered.emplace_back(name, path);
  }
  void TearDown() override {
    for (auto& [name, path] : registered) {
      FakesBus().unregisterObject(path);
      FakesBus().unregisterService(name);
    }
  }
  std::vector<std::pair<QString, QString>> registered;
  FakePlayer player;
};

TEST_F(DesktopBus, PlayerctlSeesWhatPlaysAndDrivesThePlayer) {
  if (QStandardPaths::findExecutable("playerctl").isEmpty()) GTEST_SKIP() << "playerctl is not installed";
  player.state = Playing("C12");
  DesktopServices services(player.hooks(), Fast());
  ASSERT_TRUE(services.start());
  ASSERT_TRUE(PumpUntil([] { return RunTool("playerctl", {"-l"}).find("zarnex") != std::string::npos; }));

  EXPECT_EQ(Playerctl({"status"}), "Playing");
  EXPECT_EQ(Playerctl({"metadata", "title"}), "C12");
  EXPECT_EQ(Playerctl({"metadata", "artist"}), "qzG0012345");
  EXPECT_EQ(Playerctl({"volume"}), "0.500000");

  Playerctl({"next"});
  Playerctl({"next"});
  Playerctl({"previous"});
  Playerctl({"volume", "0.3"});
  ASSERT_TRUE(PumpUntil([&] { return player.nexts == 2 && player.previouses == 1 && !player.volumes.empty(); }));
  EXPECT_DOUBLE_EQ(player.volumes.back(), 0.3);

  // The channel changes: what plays follows, and the change is announced.
  PropertiesListener listener;
  ASSERT_TRUE(listener.listen(FakesBus(), "/org/mpris/MediaPlayer2"));
  player.state.title = "C13";
  ASSERT_TRUE(PumpUntil([&] { return Playerctl({"metadata", "title"}) == "C13"; }));
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& c : listener.changes) {
      const QVariant metadata = c.changed.value("Metadata");
      if (c.interface == "org.mpris.MediaPlayer2.Player" && metadata.isValid()) {
        return qdbus_cast<QVariantMap>(metadata).value("xesam:title").toString() == "C13";
      }
    }
    return false;
  }));

  // A live picture pauses and plays on where it paused; stop logs out; play logs in again.
  Playerctl({"pause"});
  ASSERT_TRUE(PumpUntil([&] { return player.pauses == 1; }));
  Playerctl({"play-pause"});
  ASSERT_TRUE(PumpUntil([&] { return player.toggles == 1; }));
  Playerctl({"play"});
  ASSERT_TRUE(PumpUntil([&] { return player.resumes == 1; }));
  EXPECT_EQ(player.stops, 0);
  EXPECT_EQ(player.plays, 0);
  Playerctl({"stop"});
  ASSERT_TRUE(PumpUntil([&] { return player.stops == 1; }));
  player.state = PlayerState{};
  player.state.canPlay = true;
  ASSERT_TRUE(PumpUntil([&] { return Playerctl({"status"}) == "Stopped"; }));
  Playerctl({"next"});  // nothing to tune while stopped
  Playerctl({"pause"});
  Playerctl({"play"});
  ASSERT_TRUE(PumpUntil([&] { return player.plays == 1; }));
  EXPECT_EQ(player.nexts, 2);
  EXPECT_EQ(player.stops, 1);
  EXPECT_EQ(player.pauses, 1);

  // On an AV input there are no channels to step through.
  player.state = Playing("AV");
  ASSERT_TRUE(PumpUntil([&] { return Playerctl({"metadata", "title"}) == "AV"; }));
  Playerctl({"next"});
  RunTool("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.zarnex", "/org/mpris/MediaPlayer2",
                        "org.mpris.MediaPlayer2.Raise"});
  ASSERT_TRUE(PumpUntil([&] { return player.raises == 1; }));
  EXPECT_EQ(player.nexts, 2);
}

TEST_F(DesktopBus, ScreensaverHeldOnceWhilePlayingAndLetGoOnStopOrLongPause) {
  FakeScreenSaver saver;
  Serve(saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
  DesktopServices services(player.hooks(), Fast());
  ASSERT_TRUE(services.start());

  // Idle: nothing asked.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(saver.inhibits, 0);

  player.state = Playing();
  ASSERT_TRUE(PumpUntil([&] { return services.screensaverHeld(); }));
  PumpUntil([] { return false; }, 200);  // many polls while it plays
  EXPECT_EQ(saver.inhibits, 1);

  // A short buffering pause keeps it; a stop lets it go with its cookie.
  player.state.moving = false;
  PumpUntil([] { return false; }, 100);
  player.state.moving = true;
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(saver.released.empty());
  player.state = PlayerState{};
  ASSERT_TRUE(PumpUntil([&] { return !saver.released.empty(); }));
  EXPECT_EQ(saver.released, std::vector<uint>{7});
  EXPECT_EQ(saver.inhibits, 1);

  // Playing again, then a pause longer than the grace: let go while the session stays.
  player.state = Playing();
  ASSERT_TRUE(PumpUntil([&] { return saver.inhibits == 2 && services.screensaverHeld(); }));
  player.state.moving = false;
  ASSERT_TRUE(PumpUntil([&] { return saver.released.size() == 2; }));
  EXPECT_EQ(saver.released.back(), 8u);

  // Playing again and the window closes: let go before the loop ends.
  player.state.moving = true;
  ASSERT_TRUE(PumpUntil([&] { return saver.inhibits == 3 && services.screensaverHeld(); }));
  services.shutdown();
  ASSERT_TRUE(PumpUntil([&] { return saver.released.size() == 3; }));
  EXPECT_EQ(saver.released.back(), 9u);
  EXPECT_FALSE(services.screensaverHeld());
}

TEST_F(DesktopBus, NotificationsWhileTheWindowIsInactiveRaiseItWhenClicked) {
  FakeNotifications daemon(FakesBus());
  Serve(daemon, "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
  DesktopServices services(player.hooks(), Fast());
  ASSERT_TRUE(services.start());

  player.active = true;
  services.refresh();
  services.notify("Zarnex", "shown only in the window");
  // What happened raises a panel of the window: the window as it was decides.
  player.active = false;
  services.refresh();
  player.active = true;
  services.notify("Zarnex", "The link to the box was interrupted");
  ASSERT_TRUE(PumpUntil([&] { return !daemon.shown.empty(); }));
  PumpUntil([] { return false; }, 100);
  ASSERT_EQ(daemon.shown.size(), 1u);
  EXPECT_EQ(daemon.shown[0].body, "The link to the box was interrupted");
  EXPECT_TRUE(daemon.shown[0].actions.contains("default"));
  EXPECT_EQ(daemon.shown[0].hints.value("desktop-entry").toString(), "org.zarnex.Zarnex");

  daemon.click(99);  // someone else's
  daemon.click(41);
  ASSERT_TRUE(PumpUntil([&] { return player.raises == 1; }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(player.raises, 1);
}

// The start-up probe speaks to the real bus daemon: it authenticates and is greeted.
TEST_F(DesktopBus, TheStartUpProbeIsAnsweredByTheBusDaemon) {
  std::string detail;
  EXPECT_EQ(ProbeBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString(), 5s, detail), BusAnswer::Answers)
      << detail;
  EXPECT_EQ(detail, "answers");
}

TEST_F(DesktopBus, MissingServicesAreSkippedWithOneLineEach) {
  std::mutex m;
  std::vector<std::string> lines;
  Platform::SetLogSink([&](Platform::LogStream, std::string_view text) {
    std::lock_guard lock(m);
    lines.emplace_back(text);
  });
  {
    DesktopServices services(player.hooks(), Fast());
    ASSERT_TRUE(services.start());
    player.state = Playing();
    for (int i = 0; i < 3; ++i) {
      services.notify("Zarnex", "nobody listens");
      PumpUntil([] { return false; }, 150);
      player.state.moving = !player.state.moving;
    }
    player.state = Playing();
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(services.screensaverHeld());
  }
  Platform::SetLogSink({});
  auto count = [&](const char* what) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(what) != std::string::npos; });
  };
  EXPECT_EQ(count("no screensaver service"), 1);
  EXPECT_EQ(count("no notification service"), 1);
}

TEST_F(DesktopBus, ASecondStartHandsOverAndEnds) {
  ASSERT_EQ(ClaimInstance("org.zarnex.Zarnex", {}), InstanceRole::First);
  DesktopServices services(player.hooks(), Fast());
  ASSERT_TRUE(services.start());

  // The second start is another peer, and waits for its answer on a thread of its own.
  QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-start");
  auto role = std::async(std::launch::async, [second] {
    return ClaimInstance(second, "org.zarnex.Zarnex",
                         {"zarnex", "--sn", "qzG0012345", "--direct", "127.0.0.1:8554", "--settings-dir", "/x"}, 10000);
  });
  ASSERT_TRUE(PumpUntil([&] { return role.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(role.get(), InstanceRole::Second);
  ASSERT_TRUE(PumpUntil([&] { return player.raises == 1; }));
  ASSERT_EQ(player.handOvers.size(), 1u);
  EXPECT_EQ(player.handOvers[0].first, "qzG0012345");
  EXPECT_EQ(player.handOvers[0].second, "127.0.0.1:8554");
  QDBusConnection::disconnectFromBus("second-start");
  QDBusConnection::sessionBus().unregisterService("org.zarnex.Zarnex");
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
