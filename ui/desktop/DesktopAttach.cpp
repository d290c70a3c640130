#include "ui/desktop/DesktopAttach.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "Net/NetCodes.h"
#include "ui/QdLoginView.h"
#include "ui/QdVideoWindow.h"
#include "viewer/NetCodeRules.h"
#include "viewer/QdMainWindow.h"
#include "viewer/ports/Codes.h"
#include "viewer/ports/PropertyPort.h"

namespace zarnex::desktop {

Attachment::~Attachment() {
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

  auto services = std::make_unique<DesktopServices>(std::move(hooks), options.settings);
  DesktopServices* raw = services.get();
  auto text = options.text;
  NotificationCenter::Token token = NotificationCenter::Instance().AddObserver(
      kNetMessageHandle, [raw, text, linkNotified = std::make_shared<bool>(false)](const std::string&, int code) {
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
            *linkNotified = false;
            break;
          case viewer::CodeKind::kLinkLost:
            // A broken link reports itself on each of its connections: one notification.
            // (The flag is shared: the notification centre may call a copy of the observer.)
            if (!*linkNotified) say("strLinkInterrupted");
            *linkNotified = true;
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
