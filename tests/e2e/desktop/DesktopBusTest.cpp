// The desktop services on a private session bus (tests/e2e/desktop/private-bus): the
// media-player interface as playerctl sees and drives it, the screensaver hold against a
// fake screensaver (or the other services that hold it off where there is none),
// notifications against a fake notification daemon, the single instance, and missing
// services.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDesktopServices.h"
#include "Platform/Log.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/desktop/MprisAdaptors.h"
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
  std::vector<Activation> activations;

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
    // The window keeps the volume in steps of a hundredth.
    h.setVolume = [this](double v) {
      volumes.push_back(v);
      state.volume = std::round(v * 100) / 100;
    };
    h.setFullscreen = [](bool) {};
    h.windowActive = [this] { return active; };
    h.handOver = [this](const auto& sn, const auto& direct) { handOvers.emplace_back(sn, direct); };
    h.raiseFor = [this](const Activation& a) {
      ++raises;
      activations.push_back(a);
    };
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

// A call from another peer, answered while the loop serves the bus.
QDBusMessage CallFromPeer(const QDBusMessage& call) {
  QDBusPendingCall pending = FakesBus().asyncCall(call);
  PumpUntil([&] { return pending.isFinished(); });
  return pending.reply();
}
QDBusMessage SetVolume(double v) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.zarnex", "/org/mpris/MediaPlayer2",
                                                     "org.freedesktop.DBus.Properties", "Set");
  call << QString("org.mpris.MediaPlayer2.Player") << QString("Volume") << QVariant::fromValue(QDBusVariant(v));
  return CallFromPeer(call);
}
QVariant GetVolume() {
  QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.zarnex", "/org/mpris/MediaPlayer2",
                                                     "org.freedesktop.DBus.Properties", "Get");
  call << QString("org.mpris.MediaPlayer2.Player") << QString("Volume");
  const QDBusMessage reply = CallFromPeer(call);
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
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

// Without the desktop's screensaver, the other services that hold it off are tried in
// order, and the hold is let go through the one that took it.
TEST_F(DesktopBus, TheScreensaverIsHeldOffThroughTheFirstServiceThere) {
  enum Has { kSaver = 1, kPortal = 2, kPower = 4, kGnome = 8 };
  struct Case {
    int present;
    std::optional<InhibitService> used;
  };
  const Case cases[] = {
      {kSaver | kPortal | kPower | kGnome, InhibitService::ScreenSaver},
      {kPortal | kPower | kGnome, InhibitService::Portal},
      {kPower | kGnome, InhibitService::PowerManagement},
      {kGnome, InhibitService::GnomeSession},
      {kPortal | kGnome, InhibitService::Portal},
      {0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    FakeScreenSaver saver;
    FakePortalInhibit portal(FakesBus());
    FakePowerManagement power;
    FakeGnomeSession gnome;
    if (c.present & kSaver) Serve(saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    if (c.present & kPortal) Serve(portal, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop");
    if (c.present & kPower) Serve(power, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit");
    if (c.present & kGnome) Serve(gnome, "org.gnome.SessionManager", "/org/gnome/SessionManager");

    player.state = PlayerState{};
    DesktopServices services(player.hooks(), Fast());
    ASSERT_TRUE(services.start());
    player.state = Playing();
    if (c.used) {
      ASSERT_TRUE(PumpUntil([&] { return services.screensaverHeld(); }));
      EXPECT_EQ(services.screensaverHeldBy(), c.used);
    } else {
      PumpUntil([] { return false; }, 300);
      EXPECT_FALSE(services.screensaverHeld());
    }
    const int asked = saver.inhibits + static_cast<int>(portal.flags.size()) + power.inhibits + gnome.inhibits;
    EXPECT_EQ(asked, c.used ? 1 : 0);
    // The portal and the session manager are asked to keep the session from going idle.
    for (uint flag : portal.flags) EXPECT_EQ(flag, 8u);
    for (uint flag : gnome.flags) EXPECT_EQ(flag, 8u);

    player.state = PlayerState{};  // the session ends: the matching release
    if (c.used) {
      ASSERT_TRUE(PumpUntil([&] {
        return saver.released.size() + portal.closes() + power.released.size() + gnome.released.size() == 1;
      }));
    }
    EXPECT_EQ(saver.released, (c.used == InhibitService::ScreenSaver ? std::vector<uint>{7} : std::vector<uint>{}));
    EXPECT_EQ(portal.closes(), c.used == InhibitService::Portal ? 1 : 0);
    EXPECT_EQ(power.released,
              (c.used == InhibitService::PowerManagement ? std::vector<uint>{70} : std::vector<uint>{}));
    EXPECT_EQ(gnome.released, (c.used == InhibitService::GnomeSession ? std::vector<uint>{700} : std::vector<uint>{}));
    TearDown();
    registered.clear();
  }
}

// A volume set through the media-player interface reads back as set at once, also where
// the window keeps it in coarser steps; a change in the window shows after it.
TEST_F(DesktopBus, AVolumeSetReadsBackAsSet) {
  player.state = Playing();
  DesktopSettings settings = Fast();
  settings.poll = std::chrono::hours(1);  // no reading of the player between the calls
  DesktopServices services(player.hooks(), settings);
  ASSERT_TRUE(services.start());
  ASSERT_TRUE(PumpUntil([] { return GetVolume().isValid(); }));
  ASSERT_DOUBLE_EQ(GetVolume().toDouble(), 0.5);

  struct Case {
    double set, read, applied;
  };
  const Case cases[] = {
      {0.3, 0.3, 0.3}, {0.333, 0.333, 0.333}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {1.7, 1.0, 1.0}, {-0.2, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(SetVolume(c.set).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(GetVolume().toDouble(), c.read);
    ASSERT_FALSE(player.volumes.empty());
    EXPECT_EQ(player.volumes.back(), c.applied);
  }
  // Not a number: nothing changes.
  const std::size_t applied = player.volumes.size();
  SetVolume(std::nan(""));
  EXPECT_EQ(player.volumes.size(), applied);
  EXPECT_EQ(GetVolume().toDouble(), 0.0);

  // The user moves the window's slider: the window's value is what the bus reads.
  player.state.volume = 0.8;
  services.refresh();
  EXPECT_DOUBLE_EQ(GetVolume().toDouble(), 0.8);
}

// A notification given a tag replaces the last one of its tag and can be withdrawn,
// also while its Notify call is still on its way.
TEST_F(DesktopBus, ATaggedNotificationIsReplacedAndWithdrawn) {
  FakeNotifications daemon(FakesBus());
  Serve(daemon, "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
  DesktopServices services(player.hooks(), Fast());
  ASSERT_TRUE(services.start());

  services.notify("The connection to the box was lost.", "Reconnecting…", "link-lost");
  ASSERT_TRUE(PumpUntil([&] { return daemon.shown.size() == 1; }));
  PumpUntil([] { return false; }, 100);  // its id comes back
  services.notify("The connection to the box was lost.", "Log in again", "link-lost");
  ASSERT_TRUE(PumpUntil([&] { return daemon.shown.size() == 2; }));
  EXPECT_EQ(daemon.shown[1].replaces, 41u);
  PumpUntil([] { return false; }, 100);
  services.withdraw("link-lost");
  ASSERT_TRUE(PumpUntil([&] { return daemon.closed.size() == 1; }));
  EXPECT_EQ(daemon.closed[0], 41u);
  services.withdraw("link-lost");  // nothing left to withdraw
  services.withdraw("never-shown");

  // Withdrawn at once, before the daemon has answered with its id.
  services.notify("Zarnex", "short-lived", "other");
  services.withdraw("other");
  ASSERT_TRUE(PumpUntil([&] { return daemon.closed.size() == 2; }));
  EXPECT_EQ(daemon.closed[1], 43u);
  // An untagged notification is not touched.
  services.notify("Zarnex", "stays");
  ASSERT_TRUE(PumpUntil([&] { return daemon.shown.size() == 4; }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(daemon.closed.size(), 2u);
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
  // Each start brings what its launcher gave it; a malformed one is dropped.
  struct Case {
    Activation given, handed;
  };
  const Case cases[] = {
      {{"launcher-42-host_TIME1234", "wl-token.abc"}, {"launcher-42-host_TIME1234", "wl-token.abc"}},
      {{"", "wl-token.def"}, {"", "wl-token.def"}},
      {{"id with spaces", std::string(300, 'x')}, {"", ""}},
      {{}, {}},
  };
  int starts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.startupId);
    auto role = std::async(std::launch::async, [second, given = c.given] {
      return ClaimInstance(second, "org.zarnex.Zarnex",
                           {"zarnex", "--sn", "qzG0012345", "--direct", "127.0.0.1:8554", "--settings-dir", "/x"},
                           given, 10000);
    });
    ++starts;
    ASSERT_TRUE(PumpUntil([&] { return role.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(role.get(), InstanceRole::Second);
    ASSERT_TRUE(PumpUntil([&] { return player.raises == starts; }));
    ASSERT_EQ(player.activations.size(), static_cast<std::size_t>(starts));
    EXPECT_EQ(player.activations.back(), c.handed);
  }
  ASSERT_EQ(player.handOvers.size(), 4u);
  EXPECT_EQ(player.handOvers[0].first, "qzG0012345");
  EXPECT_EQ(player.handOvers[0].second, "127.0.0.1:8554");

  // A start of an older build hands over its command line alone.
  QDBusMessage older =
      QDBusMessage::createMethodCall("org.zarnex.Zarnex", "/org/zarnex/Zarnex", "org.zarnex.Zarnex", "Activate");
  older << QStringList{"zarnex"};
  EXPECT_EQ(CallFromPeer(older).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(PumpUntil([&] { return player.raises == starts + 1; }));
  EXPECT_EQ(player.activations.back(), Activation{});
  QDBusConnection::disconnectFromBus("second-start");
  QDBusConnection::sessionBus().unregisterService("org.zarnex.Zarnex");
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
