#include "ui/desktop/DesktopAttach.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "Net/NetCodes.h"
#include "ui/QdLoginView.h"
#include "ui/QdVideoWindow.h"
#include "ui/desktop/LaunchFeedback.h"
#include "viewer/NetCodeRules.h"
#include "viewer/QdMainWindow.h"
#include "viewer/ports/Codes.h"
#include "viewer/ports/PropertyPort.h"

namespace zarnex::desktop {

namespace {
constexpr const char* kLinkLostTag = "link-lost";
}  // namespace

Attachment::~Attachment() {
  // The observer goes first: it holds a raw pointer to the services, which are destroyed right
  // after this body.
  Platform::NotificationCenter::Instance().RemoveObserver(m_token);
  m_services->shutdown();
}

std::unique_ptr<Attachment> attach(viewer::QdMainWindow& controller, ui::QdVideoWindow& window,
                                   viewer::PropertyPort& properties, AttachOptions options) {
  using Platform::NotificationCenter;
  auto post = [](const char* name, const char* key, int value) {
    NotificationCenter::Instance().Post(name, key, value);
  };
  QGuiApplication::setDesktopFileName(kDesktopId);

  struct LinkNotice {
    bool lost = false;          // the link broke and has not been logged in again
    bool shown = false;         // its notification is out
    bool reconnecting = false;  // ... and says the window logs in again
  };
  auto linkNotice = std::make_shared<LinkNotice>();
  PlayerHooks hooks;
  hooks.state = [&controller, &window, &properties] {
    PlayerState s;
    const int ui = controller.getUiState();
    s.active = ui != viewer::kStateIdle;
    // A picture that stands (no new frame for a while) is a paused one to the desktop.
    s.moving = s.active && controller.pictureMoving();
    ui::QdLoginView* login = window.loginDialog();
    s.canPlay = !s.active && login->isEnabled() && !login->comboText().empty() && login->hasPassword();
    s.canGoNext = ui == viewer::kStateTv;
    s.volume = std::clamp(window.volumeValue() / 100.0, 0.0, 1.0);
    s.fullscreen = controller.isFullscreen();
    if (s.active) {
      s.serial = std::string(controller.sLogInPMValue().SN,
                             strnlen(controller.sLogInPMValue().SN, sizeof controller.sLogInPMValue().SN));
      s.title = ui == viewer::kStateTv ? "C" + std::to_string(properties.lastChannel()) : "AV";
    }
    return s;
  };
  hooks.raise = [&window] {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
  };
  hooks.raiseFor = [&window](const Activation& activation) {
    if (window.isMinimized()) window.showNormal();
    window.show();
    RaiseForActivation(window.windowHandle(), activation);
  };
  hooks.quit = [&window] { window.close(); };
  hooks.play = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kLogin); };
  hooks.stop = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kStop); };
  hooks.pause = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kPause); };
  hooks.resume = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kPlay); };
  hooks.togglePause = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kPausePlay); };
  hooks.next = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kTvUp); };
  hooks.previous = [post] { post(kButtonClicked, kButtonMessageKey, viewer::button::kTvDown); };
  hooks.setVolume = [&window, post](double v) {
    window.setVolumeValue(v * 100.0, false);
    post(kUserMessageHandle, kUserMessageKey, viewer::usermsg::kVolumeChanged);
  };
  hooks.setFullscreen = [&controller](bool on) { controller.setFullscreen(on); };
  hooks.windowActive = [&window] { return window.isActiveWindow(); };
  hooks.handOver = [&controller, &window, store = options.storeDirect](const std::optional<std::string>& sn,
                                                                       const std::optional<std::string>& direct) {
    // A running session is not interrupted: what is handed over fills the login view.
    if (controller.getUiState() != viewer::kStateIdle) return;
    ui::QdLoginView* login = window.loginDialog();
    if (sn) login->mSnComboBox()->setEditText(QString::fromStdString(*sn));
    if (direct && store) store(sn ? *sn : login->comboText(), *direct);
  };

  DesktopSettings settings = options.settings;
  if (options.text) settings.showAction = options.text("strNotifyShow");
  auto services = std::make_unique<DesktopServices>(std::move(hooks), std::move(settings));
  DesktopServices* raw = services.get();
  auto text = options.text;
  // The lost-link notification says what happened and what the window does about it.
  auto notifyLinkLost = [raw, text](bool reconnecting) {
    if (!text) return;
    raw->notify(text("strLinkInterrupted"), text(reconnecting ? "strReconnecting" : "strLinkLostLogInAgain"),
                kLinkLostTag);
  };
  // When logging in again by itself gives up, the notification is brought up to date.
  raw->setStateWatch([linkNotice, notifyLinkLost, &controller] {
    if (!linkNotice->shown || !linkNotice->reconnecting || controller.reconnecting()) return;
    linkNotice->reconnecting = false;
    notifyLinkLost(false);
  });
  NotificationCenter::Token token = NotificationCenter::Instance().AddObserver(
      kNetMessageHandle, [raw, text, &controller, linkNotice, notifyLinkLost](const std::string&, int code) {
        auto say = [&](const char* key) {
          raw->notify(text ? text("strAppName") : QString("Zarnex"), text ? text(key) : QString());
        };
        const viewer::NetCodeRule* rule = viewer::NetCodeRuleFor(code);
        if (rule == nullptr) return;
        switch (rule->kind) {
          case viewer::CodeKind::kRecordWarning:
            say("strBoxRecWarn");
            break;
          case viewer::CodeKind::kLoginOk:
            linkNotice->lost = false;
            break;
          case viewer::CodeKind::kStreamReady:
            // The picture is back (after logging in again by itself or by the user): the
            // lost link is old news.
            linkNotice->shown = false;
            raw->withdraw(kLinkLostTag);
            break;
          case viewer::CodeKind::kLinkLost:
            // A broken link reports itself on each of its connections: one notification.
            // (The state is shared: the notification centre may call a copy of the observer.)
            // The window has taken the code already: it says whether it logs in again.
            if (!linkNotice->lost) {
              linkNotice->lost = true;
              linkNotice->shown = true;
              linkNotice->reconnecting = controller.reconnecting();
              notifyLinkLost(linkNotice->reconnecting);
            }
            break;
          default:
            break;
        }
      });
  // The window's focus is read as it changes, not only at the next poll.
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, raw, [raw] { raw->refresh(); });
  services->start();
  return std::make_unique<Attachment>(std::move(services), token);
}

}  // namespace zarnex::desktop
