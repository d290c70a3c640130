#pragma once
// Ending a launcher's feedback for a start that handed over to the running window, and
// letting that window take the focus the launch asked for.
//  - X11: the launcher shows its feedback (a busy pointer, a task-bar entry) until a
//    "remove" message for the startup ID goes round on the root window; the ID's
//    "_TIME<n>" part is the time of the user's action, which the window manager weighs
//    against focus stealing.
//  - Wayland: the compositor lets a window be activated with the token it handed out;
//    the toolkit takes it from XDG_ACTIVATION_TOKEN when the window is activated.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/desktop/SingleInstance.h"

class QWindow;

namespace zarnex::desktop {

// "remove: ID=<id>", the ID quoted where it holds a quote or a backslash.
std::string StartupRemoveMessage(const std::string& startupId);
// A startup message as its X11 client messages carry it: 20 bytes each, the message
// ended by a NUL and the last piece filled with NULs.
std::vector<std::array<char, 20>> StartupMessagePieces(const std::string& message);
// The time of the user's action in a startup ID ("..._TIME12345"); nullopt without one.
std::optional<std::uint32_t> StartupIdTime(const std::string& startupId);

// Raises and activates window for a start that handed over (see above); on a display
// that is neither X11 nor Wayland it is only raised.
void RaiseForActivation(QWindow* window, const Activation& activation);

}  // namespace zarnex::desktop
