// zarnex: the desktop viewer. It starts the interface in the language of the user's
// preference, shows the player window with the login view, and from then on the window
// controller reacts to the user and to the session manager.
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Net/CQD_Net_Manager.h"
#include "Net/NetCodes.h"
#include "Platform/Files.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secret.h"
#include "settings/KDProperty.h"
#include "ui/QdAlertSheets.h"
#include "ui/QdArtwork.h"
#include "ui/QdMenus.h"
#include "ui/QdOverlays.h"
#include "ui/QdTimers.h"
#include "ui/QdVideoWindow.h"
#include "ui/config/QdConfigWindow.h"
#include "ui/desktop/DesktopAttach.h"
#include "ui/desktop/SessionBusProbe.h"
#include "ui/desktop/SingleInstance.h"
#include "ui/movie/QdGstMovie.h"
#include "ui/movie/QdMovieView.h"
#include "viewer/LoginDialog.h"
#include "viewer/LoginRecord.h"
#include "viewer/ManagerSession.h"
#include "viewer/PropertyStore.h"
#include "viewer/QdConfigPorts.h"
#include "viewer/QdMainWindow.h"
#include "viewer/QdRecorder.h"
#include "viewer/StreamDirectory.h"
#include "viewer/ViewerRules.h"

namespace {

// SIGINT or SIGTERM: log out and end, as closing the window does.
std::atomic<bool> g_stopRequested{false};
void OnStopSignal(int) { g_stopRequested = true; }

constexpr const char* kUsage = R"(usage: zarnex [options]

The Zarnex desktop viewer: log in to a TV tuner box, watch its live stream and steer it.

options:
  --sn SN                 put the box serial number SN (10 to 15 visible characters)
                          into the login view
  --password-stdin        read the password from the first line of standard input and
                          put it into the login view (a password never goes on the
                          command line)
  --direct HOST:PORT      reach the box at HOST:PORT (a dotted IPv4 address and its RTSP
                          port) instead of seeking it; stored as the box's direct address, like the settings do
  --login                 log in at once, as the login button does
  --settings-dir DIR      keep every settings archive, the language choice and the
                          segment files under DIR, and passwords in memory for this run
                          only (the desktop's keyring is not used)
  --http-port N           first port of the loopback HTTP server (default 8080; 0: any free)
  --remind-timeout-ms N   how long the recording warning waits for an answer (default 30000)
  --reconnect on|off      store whether the window logs in again by itself when the
                          link to the box is lost while playing (stored; default on)
  --reconnect-pause-ms N  the pause before each of the attempts to log in again
                          (default 1000, 2000, 4000, 8000, 15000)
  --av-timeout-ms N       AV silence after which the link counts as lost (default 30000)
  --fast-zap auto|on|off  store the fast zap mode: a short buffer, so the picture starts
                          and changes channel sooner (auto: for a box on the local network
                          or reached directly; the default)
  --timeshift-minutes N   how much a pause of the live picture keeps behind the live edge
                          (1..600; default 30): beyond it the oldest minutes go
  --videos-dir DIR        where recordings go (default: the desktop's videos directory)
  --pictures-dir DIR      where snapshots go (default: the desktop's pictures directory)
  --stats-file F          write the movie's frame figures to F every 250 ms
  --stats-interval-ms N   ... every N ms instead (10..10000)
  --audio-sink DESC       GStreamer audio sink (default autoaudiosink; "fakesink sync=true"
                          plays without sound)
  --bus-timeout-ms N      how long the session bus may take to answer at start before the
                          desktop services are left out for the run (default 2000)
  -v, --verbose           print the diagnostic lines
  -h, --help              show this text
)";

struct Options {
  std::string sn;
  bool passwordStdin = false;
  std::optional<viewer::DirectAddress> direct;
  bool login = false;
  std::string settingsDir;
  std::optional<int> httpPort;
  std::optional<int> remindTimeoutMs;
  std::optional<bool> reconnect;
  std::string videosDir;
  std::string picturesDir;
  std::optional<viewer::FastZapMode> fastZap;
  std::optional<int> avTimeoutMs;
  std::optional<int> reconnectPauseMs;
  std::optional<int> timeshiftMinutes;
  std::string statsFile;
  int statsIntervalMs = 250;
  std::string audioSink;
  int busTimeoutMs = 2000;
  bool verbose = false;
};

std::optional<int> parseInt(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Returns nothing and prints why when the command line is not understood.
std::optional<Options> parseOptions(int argc, char** argv, bool& help) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zarnex: %s needs a value\n", name);
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      help = true;
      return o;
    } else if (arg == "--sn") {
      auto v = value("--sn");
      if (!v) return std::nullopt;
      if (!viewer::SerialNumberAcceptable(*v)) {
        std::fprintf(stderr, "zarnex: --sn wants a box serial number (%zu to %zu visible characters)\n",
                     viewer::LoginDialog::kMinSerialLength, viewer::LoginDialog::kMaxSerialLength);
        return std::nullopt;
      }
      o.sn = *v;
    } else if (arg == "--password-stdin") {
      o.passwordStdin = true;
    } else if (arg == "--direct") {
      auto v = value("--direct");
      if (!v) return std::nullopt;
      o.direct = viewer::ParseDirectAddress(*v);
      if (!o.direct) {
        std::fprintf(stderr, "zarnex: --direct wants HOST:PORT with a dotted IPv4 host and a port 1..65535\n");
        return std::nullopt;
      }
    } else if (arg == "--login") {
      o.login = true;
    } else if (arg == "--settings-dir") {
      auto v = value("--settings-dir");
      if (!v) return std::nullopt;
      o.settingsDir = *v;
    } else if (arg == "--http-port") {
      auto v = value("--http-port");
      if (!v) return std::nullopt;
      o.httpPort = parseInt(*v, 0, 65535);
      if (!o.httpPort) {
        std::fprintf(stderr, "zarnex: --http-port wants a port number, not %s\n", v->c_str());
        return std::nullopt;
      }
    } else if (arg == "--remind-timeout-ms") {
      auto v = value("--remind-timeout-ms");
      if (!v) return std::nullopt;
      o.remindTimeoutMs = parseInt(*v, 1, 24 * 3600 * 1000);
      if (!o.remindTimeoutMs) {
        std::fprintf(stderr, "zarnex: --remind-timeout-ms wants milliseconds, not %s\n", v->c_str());
        return std::nullopt;
      }
    } else if (arg == "--reconnect") {
      auto v = value("--reconnect");
      if (!v) return std::nullopt;
      if (*v != "on" && *v != "off") {
        std::fprintf(stderr, "zarnex: --reconnect wants on or off, not %s\n", v->c_str());
        return std::nullopt;
      }
      o.reconnect = *v == "on";
    } else if (arg == "--reconnect-pause-ms") {
      auto v = value("--reconnect-pause-ms");
      if (!v) return std::nullopt;
      o.reconnectPauseMs = parseInt(*v, 1, 600 * 1000);
      if (!o.reconnectPauseMs) {
        std::fprintf(stderr, "zarnex: --reconnect-pause-ms wants milliseconds, not %s\n", v->c_str());
        return std::nullopt;
      }
    } else if (arg == "--timeshift-minutes") {
      auto v = value("--timeshift-minutes");
      if (!v) return std::nullopt;
      o.timeshiftMinutes = parseInt(*v, 1, 600);
      if (!o.timeshiftMinutes) {
        std::fprintf(stderr, "zarnex: --timeshift-minutes wants 1 to 600 minutes, not %s\n", v->c_str());
        return std::nullopt;
      }
    } else if (arg == "--av-timeout-ms") {
      auto v = value("--av-timeout-ms");
      if (!v) return std::nullopt;
      o.avTimeoutMs = parseInt(*v, 10, 3600 * 1000);
      if (!o.avTimeoutMs) {
        std::fprintf(stderr, "zarnex: --av-timeout-ms wants milliseconds 10..3600000, not %s\n", v->c_str());
        return std::nullopt;
      }
    } else if (arg == "--fast-zap") {
      auto v = value("--fast-zap");
      if (!v) return std::nullopt;
      if (*v == "auto") {
        o.fastZap = viewer::FastZapMode::Auto;
      } else if (*v == "on") {
        o.fastZap = viewer::FastZapMode::On;
      } else if (*v == "off") {
        o.fastZap = viewer::FastZapMode::Off;
      } else {
        std::fprintf(stderr, "zarnex: --fast-zap wants auto, on or off, not %s\n", v->c_str());
        return std::nullopt;
      }
    } else if (arg == "--videos-dir" || arg == "--pictures-dir") {
      const bool videos = arg == "--videos-dir";
      auto v = value(videos ? "--videos-dir" : "--pictures-dir");
      if (!v) return std::nullopt;
      (videos ? o.videosDir : o.picturesDir) = *v;
    } else if (arg == "--stats-file") {
      auto v = value("--stats-file");
      if (!v) return std::nullopt;
      o.statsFile = *v;
    } else if (arg == "--stats-interval-ms") {
      auto v = value("--stats-interval-ms");
      if (!v) return std::nullopt;
      auto ms = parseInt(*v, 10, 10000);
      if (!ms) {
        std::fprintf(stderr, "zarnex: --stats-interval-ms wants milliseconds 10..10000, not %s\n", v->c_str());
        return std::nullopt;
      }
      o.statsIntervalMs = *ms;
    } else if (arg == "--audio-sink") {
      auto v = value("--audio-sink");
      if (!v) return std::nullopt;
      o.audioSink = *v;
    } else if (arg == "--bus-timeout-ms") {
      auto v = value("--bus-timeout-ms");
      if (!v) return std::nullopt;
      auto ms = parseInt(*v, 1, 60000);
      if (!ms) {
        std::fprintf(stderr, "zarnex: --bus-timeout-ms wants milliseconds 1..60000, not %s\n", v->c_str());
        return std::nullopt;
      }
      o.busTimeoutMs = *ms;
    } else if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else {
      // (Qt's own options, -platform and the like, were taken out by QApplication.)
      std::fprintf(stderr, "zarnex: unknown argument %s (zarnex --help lists them)\n", argv[i]);
      return std::nullopt;
    }
  }
  return o;
}

// The first entry of the user's preferred-language list: LANGUAGE (a colon-separated
// list), else the locale of messages.
std::string preferredLanguage() {
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    std::string first(list);
    return first.substr(0, first.find(':'));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return v;
  }
  QStringList ui = QLocale::system().uiLanguages();
  return ui.isEmpty() ? std::string() : ui.first().toStdString();
}

// The snapshot: the movie view's newest frame as a PNG file.
class MovieSnapshots : public viewer::SnapshotPort {
 public:
  explicit MovieSnapshots(QdMovieView* view) : m_view(view) {}
  bool snapshot(const std::string& file, std::string& error) override {
    const QImage frame = m_view->currentFrame();
    if (frame.isNull()) {
      error = "no picture yet";
      return false;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !frame.save(&buffer, "PNG")) {
      error = "cannot make a PNG of the picture";
      return false;
    }
    // A new file only: an existing picture is never replaced.
    const int fd = viewer::OpenNewFile(file, error);
    if (fd < 0) return false;
    const bool written = viewer::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(png.constData()),
                                          static_cast<std::size_t>(png.size()));
    if (::close(fd) != 0 || !written) {
      error = "cannot write " + file;
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      return false;
    }
    return true;
  }

 private:
  QdMovieView* m_view;
};

// The first line of fd (without its "\n" or "\r\n") into out, read a byte at a time so
// that nothing of it stays in a buffer of its own; its length (0 for none, and for a
// line longer than out, which is wiped then).
std::size_t ReadPasswordLine(int fd, Platform::SecretBuffer& out) {
  auto* bytes = static_cast<char*>(out.Data());
  std::size_t n = 0;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    if (n + 1 >= out.Size()) {
      out.Wipe();
      Platform::WipeSecret(c);
      return 0;
    }
    bytes[n++] = c;
    Platform::WipeSecret(c);
  }
  if (n > 0 && bytes[n - 1] == '\r') bytes[--n] = '\0';
  return n;
}

// What the windows hand to the controller.
class WindowDelegate : public ui::QdWindowDelegate {
 public:
  WindowDelegate(viewer::QdMainWindow& controller, viewer::LoginDialogView& loginView)
      : m_controller(controller), m_loginView(loginView) {}
  bool onKeyDown(int key) override { return m_controller.onKeyDown(key); }
  void windowDidResize() override { m_controller.windowDidResize(); }
  bool windowShouldClose() override { return m_controller.windowShouldClose(); }
  void loginSelectionChanged() override {
    if (std::optional<int> index = m_loginView.selectedComboEntry()) {
      m_controller.loginDialog().comBoxSelectionChange(*index);
    }
  }
  void configAction() override { m_controller.openConfig(); }

 private:
  viewer::QdMainWindow& m_controller;
  viewer::LoginDialogView& m_loginView;
};

}  // namespace

int main(int argc, char** argv) {
  // Help needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // The session bus is asked first, with a deadline: one that accepts and never answers
  // would hold every later user of it (Qt's own connection, the keyring) for good.
  int busTimeoutMs = 2000;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-v" || arg == "--verbose") verbose = true;
    if (arg == "--bus-timeout-ms" && i + 1 < argc) busTimeoutMs = parseInt(argv[i + 1], 1, 60000).value_or(2000);
  }
  Platform::SetLogQuiet(!verbose);
  zarnex::desktop::GuardSessionBus(std::chrono::milliseconds(busTimeoutMs));

  QApplication app(argc, argv);
  app.setApplicationName("Zarnex");
  app.setApplicationDisplayName("Zarnex");
  app.setWindowIcon(ui::QdArtwork::applicationIcon());

  bool help = false;
  std::optional<Options> parsed = parseOptions(argc, argv, help);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!parsed) return 2;
  const Options& options = *parsed;
  Platform::SetLogQuiet(!options.verbose);

  // One window per settings directory: a second start hands its serial number and
  // address to the running one, which raises its window, and ends.
  const QString instanceName = zarnex::desktop::InstanceNameFor(options.settingsDir);
  if (zarnex::desktop::ClaimInstance(instanceName, app.arguments()) == zarnex::desktop::InstanceRole::Second) {
    Platform::Log("zarnex runs already: its window is raised\n");
    return 0;
  }

  // The password goes from standard input a byte at a time into secret pages (no stream
  // buffer keeps a copy), and from there into the password field.
  Platform::SecretBuffer password(4096);
  std::size_t passwordLength = 0;
  if (options.passwordStdin) passwordLength = ReadPasswordLine(STDIN_FILENO, password);

  // The core posts its reports to the main thread; the Qt loop runs them.
  Platform::MainQueue& queue = Platform::MainQueue::Instance();
  queue.SetWakeHook([] {
    QMetaObject::invokeMethod(
        qApp, [] { Platform::MainQueue::Instance().Pump(); }, Qt::QueuedConnection);
  });

  if (!options.settingsDir.empty()) {
    Platform::SetDocumentsDirOverride(options.settingsDir);
    KDProperty::Options store;
    store.credentials = std::make_shared<MemoryCredentialStore>();
    KDProperty::SetSharedOptions(std::move(store));
  }
  CQD_Net_Manager::Settings managerSettings;
  if (options.httpPort) managerSettings.httpPort = static_cast<std::uint16_t>(*options.httpPort);
  if (options.avTimeoutMs) viewer::SetAvSilenceLimit(managerSettings.avlive, *options.avTimeoutMs);
  CQD_Net_Manager::shareNetManager().SetSettings(managerSettings);

  // Launch: the store, the language of the user's preference, the store again so that
  // the language and its table are in force.
  KDProperty& property = KDProperty::shareProperty();
  viewer::PropertyStore properties(property);
  properties.loadProperty();
  int language = viewer::LanguageIndexFor(preferredLanguage());
  Platform::Log("----------------apple language index %d\n", language);
  properties.setLastLanguage(language);
  properties.saveProperty();
  properties.loadProperty();

  // The direct address is one of the box's connection settings: stored with the box
  // (and in the main archive for a box not remembered yet), as the settings page does.
  auto storeDirect = [&property, &properties](const std::string& sn, const std::string& host, int port) {
    if (!sn.empty()) properties.saveProperty(sn);
    property.setMDirectConnect(1);
    property.setMUserIp(host);
    property.setMUserPort(port);
    if (!sn.empty()) properties.saveProperty(sn);
    properties.saveProperty();
  };
  if (options.direct) storeDirect(options.sn, options.direct->host, options.direct->port);

  auto text = [&properties](const char* key) {
    std::optional<std::string> t = properties.getLanguageString(key);
    return t ? QString::fromStdString(*t) : QString();
  };

  ui::QdVideoWindow window;
  auto* movieView = new QdMovieView();
  window.setMovieView(movieView);
  QdGstMovieSettings movieSettings;
  if (!options.audioSink.empty()) movieSettings.audioSink = options.audioSink;
  QdGstMovie movie(movieView, movieSettings);
  ui::QdAlertSheets alerts([&window] { return window.alertHost(); });
  ui::QdTimers timers;
  // The settings window; its table's column layout is kept beside the archives.
  viewer::ManagerRecordSession recordSession;
  viewer::ConfigStore configStore(property);
  const QString tableLayout = property.mDirectory().empty()
                                  ? QString()
                                  : QString::fromStdString((property.mDirectory() / "downloadTableView").string());
  ui::QdConfigWindow config(recordSession, configStore, tableLayout);
  viewer::ManagerSession session;
  viewer::ViewerSettings viewerSettings;
  if (options.remindTimeoutMs) viewerSettings.recordWarning = std::chrono::milliseconds(*options.remindTimeoutMs);
  viewerSettings.videosDir = !options.videosDir.empty()
                                 ? options.videosDir
                                 : QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString();
  viewerSettings.picturesDir = !options.picturesDir.empty()
                                   ? options.picturesDir
                                   : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
  if (options.reconnect) {
    properties.setReconnectByItself(*options.reconnect);
    properties.saveProperty();
  }
  viewerSettings.reconnect.enabled = properties.reconnectByItself();
  if (options.fastZap) {
    properties.setFastZapMode(*options.fastZap);
    properties.saveProperty();
  }
  viewerSettings.fastZap = properties.fastZapMode();
  viewerSettings.timeshift.enabled = true;
  if (options.timeshiftMinutes) viewerSettings.timeshift.keepSeconds = 60.0 * *options.timeshiftMinutes;
  if (options.reconnectPauseMs) {
    for (auto& pause : viewerSettings.reconnect.pauses) pause = std::chrono::milliseconds(*options.reconnectPauseMs);
  }

  viewer::QdMainWindow controller({session, properties, movie, window, *window.loginDialog(), alerts, timers, config},
                                  viewerSettings);
  // The settings window's reconnect and fast zap choices take effect when it stores them.
  config.page().onViewingSettings = [&controller](bool reconnect, viewer::FastZapMode mode) {
    controller.setReconnect(reconnect);
    controller.setFastZap(mode);
  };
  viewer::SegmentRecorder recorder;
  MovieSnapshots snapshots(movieView);
  controller.setCapture(&recorder, &snapshots);
  ui::QdOverlays overlays(window.content());
  controller.setOverlays(&overlays);
  WindowDelegate delegate(controller, *window.loginDialog());
  window.setDelegate(&delegate);

  ui::QdMenuActions menuActions;
  menuActions.config = [&controller] { controller.openConfig(); };
  // The about box, also the help item's: the product's name and version, no prose.
  auto aboutBox = [&window](const QString& title) {
    QMessageBox::about(&window, title, QString("Zarnex\n%1").arg(viewer::kAppTitle));
  };
  menuActions.about = [aboutBox, text] { aboutBox(text("strAboutTitle")); };
  menuActions.help = [aboutBox, text] { aboutBox(text("strMenu10")); };
  // The window menu's items do what their keys do.
  menuActions.record = [&controller] { controller.onKeyDown('r'); };
  menuActions.snapshot = [&controller] { controller.onKeyDown('p'); };
  menuActions.channels = [&controller] { controller.onKeyDown('l'); };
  menuActions.keys = [&controller] { controller.onKeyDown(viewer::key::kF1); };
  ui::buildMenus(&window, text, menuActions);
  window.resizeContent(ui::QdVideoWindow::kStartSize);

  controller.windowDidLoad();

  // The desktop: media keys and controls, the screensaver held while the picture plays,
  // notifications, and the hand-over from a second start.
  zarnex::desktop::AttachOptions desktopOptions;
  desktopOptions.text = text;
  // A second start's address and serial number pass the same checks as this start's.
  desktopOptions.storeDirect = [storeDirect](const std::string& sn, const std::string& direct) {
    const std::optional<viewer::DirectAddress> address = viewer::ParseDirectAddress(direct);
    if (!address) {
      Platform::Log("zarnex: a second start's direct address is not a dotted IPv4 HOST:PORT; ignored\n");
      return;
    }
    storeDirect(viewer::SerialNumberAcceptable(sn) ? sn : std::string(), address->host, address->port);
  };
  desktopOptions.settings.instanceName = instanceName;
  if (!options.settingsDir.empty()) {
    desktopOptions.settings.mprisName = QString("%1.instance%2").arg(zarnex::desktop::kMprisBusName).arg(getpid());
  }
  // Set up once the window is on screen: nothing of the desktop delays it.
  std::unique_ptr<zarnex::desktop::Attachment> desktop;
  if (!options.sn.empty()) window.loginDialog()->mSnComboBox()->setEditText(QString::fromStdString(options.sn));
  if (options.passwordStdin) {
    window.loginDialog()->setPasswordText(std::string_view(static_cast<const char*>(password.Data()), passwordLength));
  }
  password.Wipe();

  if (!options.statsFile.empty()) {
    movieView->stats().startMainThreadWatch();
    movieView->stats().startWritingTo(options.statsFile, std::chrono::milliseconds(options.statsIntervalMs));
  }

  // Settings that cannot be saved are told once (the store keeps what this run set in
  // force regardless); the first check comes right after the window is up.
  auto tellSaveFailure = [&property, &alerts, text] {
    const std::optional<std::string> why = property.takeSaveFailedNotice();
    if (!why) return;
    Platform::Log("zarnex: settings cannot be saved: %s\n", why->c_str());
    QString message = text("strSettingsNotSaved");
    if (message.isEmpty()) message = "settings cannot be saved: %s";
    message.replace("%s", QString::fromStdString(*why));
    alerts.showAlert(viewer::kAppTitle, "strSettingsNotSaved", message.toStdString(),
                     text("strButtonOk").toStdString());
  };

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  QTimer stopPoll;
  QObject::connect(&stopPoll, &QTimer::timeout, [&controller, tellSaveFailure] {
    tellSaveFailure();
    if (!g_stopRequested.exchange(false)) return;
    if (controller.windowShouldClose()) QCoreApplication::quit();
  });
  stopPoll.start(100);

  window.show();
  QTimer::singleShot(0, [&desktop, &controller, &window, &properties, &desktopOptions] {
    desktop = zarnex::desktop::attach(controller, window, properties, std::move(desktopOptions));
  });
  if (options.login) {
    QTimer::singleShot(0, [] {
      Platform::NotificationCenter::Instance().Post(kButtonClicked, kButtonMessageKey, viewer::button::kLogin);
    });
  }
  queue.Pump();
  int status = app.exec();
  // A window closed some other way than through the controller still logs out.
  CQD_Net_Manager::shareNetManager().NetLogOut();
  queue.Pump();
  viewer::RemoveStreamDirectory();
  return status;
}
