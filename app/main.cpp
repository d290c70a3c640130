// zarnex: the desktop viewer. It starts the interface in the language the user picked,
// else in the system's, shows the player window with the login view, and from then on
// the window controller reacts to the user and to the session manager.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "app/AppOptions.h"
#include "settings/KDProperty.h"
#include "ui/QdAlertSheets.h"
#include "ui/QdArtwork.h"
#include "ui/QdControllerDelegate.h"
#include "ui/QdMenus.h"
#include "ui/QdMovieSnapshots.h"
#include "ui/QdOverlays.h"
#include "ui/QdPictureNotes.h"
#include "ui/QdTexts.h"
#include "ui/QdTimers.h"
#include "ui/QdVideoWindow.h"
#include "ui/QdWindowPlace.h"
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
#include "viewer/QdKeyringNotice.h"
#include "viewer/QdLanguage.h"
#include "viewer/QdMainWindow.h"
#include "viewer/QdRecorder.h"
#include "viewer/QdWindowMemory.h"
#include "viewer/StreamDirectory.h"
#include "viewer/ViewerRules.h"
#include "viewer/ports/Codes.h"

namespace {

// SIGINT or SIGTERM: log out and end, as closing the window does.
std::atomic<bool> g_stopRequested{false};
// Only sets the flag, because a signal handler may not call into Qt or the controller. The
// stopPoll timer in main picks the flag up on the main thread.
void OnStopSignal(int) { g_stopRequested = true; }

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

}  // namespace

int main(int argc, char** argv) {
  // The whole command line is read before anything is opened: help, the version and a
  // line not understood need no display.
  const app::AppOptionsResult parsed = app::ParseAppCommandLine(argc, argv);
  if (parsed.kind == app::AppOptionsResult::Kind::Help) {
    std::fputs(app::kUsage, stdout);
    return 0;
  }
  if (parsed.kind == app::AppOptionsResult::Kind::Version) {
    std::printf("zarnex %s\n", ZARNEX_VERSION);
    return 0;
  }
  if (parsed.kind == app::AppOptionsResult::Kind::Bad) {
    std::fprintf(stderr, "zarnex: %s\n\n%s", parsed.error.c_str(), app::kUsage);
    return 2;
  }
  const app::AppOptions& options = parsed.options;
  // The session bus is asked first, with a deadline: one that accepts and never answers
  // would hold every later user of it (Qt's own connection, the keyring) for good.
  Platform::SetLogQuiet(!options.verbose);
  zarnex::desktop::GuardSessionBus(std::chrono::milliseconds(options.busTimeoutMs));
  // What the launcher gave this start for its launch feedback, before the toolkit takes
  // it out of the environment: a second start hands it to the running window.
  const zarnex::desktop::Activation activation = zarnex::desktop::ActivationFromEnvironment();

  QApplication app(argc, argv);
  app.setApplicationName("Zarnex");
  app.setApplicationDisplayName("Zarnex");
  app.setWindowIcon(ui::QdArtwork::applicationIcon());

  // One window per settings directory: a second start hands its serial number and
  // address to the running one, which raises its window, and ends.
  const QString instanceName = zarnex::desktop::InstanceNameFor(options.settingsDir);
  if (zarnex::desktop::ClaimInstance(instanceName, app.arguments(), activation) ==
      zarnex::desktop::InstanceRole::Second) {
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
  CQD_Net_Manager& manager = CQD_Net_Manager::shareNetManager();
  manager.SetSettings(managerSettings);

  // Launch: the store, the language of the run (the user's pick, else the system's
  // preference), the store again so that the language and its table are in force.
  KDProperty& property = KDProperty::shareProperty();
  viewer::PropertyStore properties(property);
  properties.loadProperty();
  const int language = viewer::LaunchLanguage(
      properties.languagePick(), viewer::ReadLanguageEnvironment([](const char* name) { return std::getenv(name); }));
  Platform::Log("----------------apple language index %d\n", language);
  ui::installToolkitTexts(language);
  properties.setLastLanguage(language);
  properties.saveProperty();
  properties.loadProperty();

  if (options.direct) properties.storeDirectAddress(options.sn, options.direct->host, options.direct->port);

  auto text = [&properties](const char* key) {
    std::optional<std::string> t = properties.getLanguageString(key);
    return t ? QString::fromStdString(*t) : QString();
  };
  // The widgets made without the store at hand find their texts in the same table.
  ui::setTextSource([&properties](const std::string& key) { return properties.getLanguageString(key); });

  ui::QdVideoWindow window;
  auto* movieView = new QdMovieView();
  window.setMovieView(movieView);
  QdGstMovieSettings movieSettings;
  if (!options.audioSink.empty()) movieSettings.audioSink = options.audioSink;
  QdGstMovie movie(movieView, movieSettings);
  ui::QdAlertSheets alerts([&window] { return window.alertHost(); });
  ui::QdTimers timers;
  // The settings window; its table's column layout is kept beside the archives.
  viewer::ManagerRecordSession recordSession(manager);
  viewer::ConfigStore configStore(property);
  const QString tableLayout = property.mDirectory().empty()
                                  ? QString()
                                  : QString::fromStdString((property.mDirectory() / "downloadTableView").string());
  ui::QdConfigWindow config(recordSession, configStore, tableLayout, &window);
  viewer::ManagerSession session(manager);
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
  ui::QdMovieSnapshots snapshots([movieView] { return movieView->currentFrame(); });
  controller.setCapture(&recorder, &snapshots);
  ui::QdOverlays overlays(window.content());
  controller.setOverlays(&overlays);
  ui::QdControllerDelegate delegate(controller, *window.loginDialog());
  window.setDelegate(&delegate);

  ui::QdMenuActions menuActions;
  menuActions.config = [&controller] { controller.openConfig(); };
  // The menus' items do what their keys do.
  menuActions.fullScreen = [&controller] { controller.onKeyDown(viewer::key::kF11); };
  menuActions.mute = [&controller] { controller.onKeyDown('m'); };
  menuActions.muted = [&controller] { return controller.muted(); };
  menuActions.record = [&controller] { controller.onKeyDown('r'); };
  menuActions.snapshot = [&controller] { controller.onKeyDown('p'); };
  menuActions.channels = [&controller] { controller.onKeyDown('l'); };
  menuActions.keys = [&controller] { controller.onKeyDown(viewer::key::kF1); };
  ui::buildMenus(&window, text, menuActions);
  window.resizeContent(ui::QdVideoWindow::kStartSize);

  // The window's frame, the volume and the first run's hint, kept beside the settings.
  const viewer::WindowMemoryFile windowMemoryFile(property.mDirectory());
  viewer::WindowMemory windowMemory = windowMemoryFile.load();
  ui::RestoreFrame(window, windowMemory.frame);
  auto keepWindow = [&windowMemory, &windowMemoryFile, &window, &controller] {
    if (std::optional<viewer::Rect> frame = ui::KeptFrame(window)) windowMemory.frame = frame;
    windowMemory.volume = static_cast<int>(std::lround(controller.volumeLevel()));
    windowMemoryFile.save(windowMemory);
  };
  ui::QdPictureNotes pictureNotes(window);
  pictureNotes.onWheel = [&controller](int delta) { controller.wheelTurned(delta); };
  controller.setPictureNotes(&pictureNotes);
  controller.setFirstRunHint(!windowMemory.hintShown, [&windowMemory, keepWindow] {
    windowMemory.hintShown = true;
    keepWindow();
  });

  controller.windowDidLoad();
  if (windowMemory.volume) controller.setVolumeLevel(*windowMemory.volume);

  // The desktop: media keys and controls, the screensaver held while the picture plays,
  // notifications, and the hand-over from a second start.
  zarnex::desktop::AttachOptions desktopOptions;
  desktopOptions.text = text;
  // A second start's address and serial number pass the same checks as this start's.
  desktopOptions.storeDirect = [&properties](const std::string& sn, const std::string& direct) {
    const std::optional<viewer::DirectAddress> address = viewer::ParseDirectAddress(direct);
    if (!address) {
      Platform::Log("zarnex: a second start's direct address is not a dotted IPv4 HOST:PORT; ignored\n");
      return;
    }
    properties.storeDirectAddress(viewer::SerialNumberAcceptable(sn) ? sn : std::string(), address->host,
                                  address->port);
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

  // Passwords meant for the keyring that it cannot keep are told once, the same way.
  viewer::KeyringNotice keyringNotice(options.settingsDir.empty());
  auto tellKeyringNotice = [&property, &alerts, &keyringNotice, text] {
    const std::optional<std::string> key = keyringNotice.due(property.takePasswordsNotPersistentNotice());
    if (!key) return;
    Platform::Log("zarnex: no keyring keeps the box passwords: they are kept for this run only\n");
    alerts.showAlert(viewer::kAppTitle, *key, text(key->c_str()).toStdString(), text("strButtonOk").toStdString());
  };

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  QTimer stopPoll;
  QObject::connect(&stopPoll, &QTimer::timeout, [&controller, tellSaveFailure, tellKeyringNotice] {
    tellSaveFailure();
    tellKeyringNotice();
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
  keepWindow();
  // A window closed some other way than through the controller still logs out.
  manager.NetLogOut();
  queue.Pump();
  viewer::RemoveStreamDirectory();
  return status;
}
