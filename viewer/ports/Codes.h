#pragma once
// The codes the viewer and its front ends exchange through Platform::NotificationCenter:
// the button tags, the interface messages, the keys
// handed to the controller and the pointer zone of the panel column.

namespace viewer {

// The notification names and keys the viewer posts and observes are those of
// Net/NetCodes.h (kNetMessageHandle, kButtonClicked, kUserMessageHandle and their keys).

// The title of the player window and of every alert.
inline constexpr const char* kAppTitle = "Zarnex 2012";

// ---------------------------------------------------------------------------------------
// Button codes ("ButtonClicked" / "ButtonMessage"): every button posts its tag on press.
namespace button {
inline constexpr int kLogin = 0x1001;  // the login dialog's login button

// Tool bar.
inline constexpr int kFullScreen = 0x2001;
inline constexpr int kSource = 0x2002;
inline constexpr int kStop = 0x2003;
inline constexpr int kVolume = 0x2004;       // the five stacked volume buttons
inline constexpr int kVolumeEnter = 0x2005;  // pointer entered a volume button
inline constexpr int kVolumeLeave = 0x2006;  // pointer left a volume button
inline constexpr int kRecord = 0x2007;       // recording on or off (as the R key)
// Pausing the live picture: the tool bar's pause key (and the media key) pauses or plays;
// pause, play (MPRIS), back to live, a step back and forward.
inline constexpr int kPausePlay = 0x2008;
inline constexpr int kPause = 0x2009;
inline constexpr int kPlay = 0x200A;
inline constexpr int kLive = 0x200B;
inline constexpr int kStepBack = 0x200C;
inline constexpr int kStepForward = 0x200D;
inline constexpr int kToolBarFirst = 0x2001;
inline constexpr int kToolBarLast = 0x2FFF;

// TV panel: tag 0x3001 + index.
inline constexpr int kTvDigit0 = 0x3001;  // digits 0..9 are 0x3001..0x300A
inline constexpr int kTvDigit9 = 0x300A;
inline constexpr int kTvHundred = 0x300B;
inline constexpr int kTvReturn = 0x300C;
inline constexpr int kTvUp = 0x300D;
inline constexpr int kTvDown = 0x300E;
inline constexpr int kTvSettings = 0x300F;
inline constexpr int kTvFirst = 0x3001;
inline constexpr int kTvLast = 0x3FFF;

// AV panel, page 1: tag 0x4001 + index.
inline constexpr int kAvDigit0 = 0x4001;  // digits 0..9 are 0x4001..0x400A
inline constexpr int kAvDigit9 = 0x400A;
inline constexpr int kAvKey0B = 0x400B;  // where the TV panel has the hundred key
inline constexpr int kAvKey0C = 0x400C;  // ... the return key
inline constexpr int kAvKey0D = 0x400D;  // ... channel up
inline constexpr int kAvKey0E = 0x400E;  // ... channel down
inline constexpr int kAvPage2 = 0x400F;
inline constexpr int kAvSettings = 0x4010;
// AV panel, page 2: tag 0x401E + index, 18 keys; 0x402F goes back to page 1.
inline constexpr int kAv2First = 0x401E;
inline constexpr int kAv2Last = 0x402F;
inline constexpr int kAvPage1 = 0x402F;
}  // namespace button

// Interface messages ("UserMessageHandle" / "UserMessage").
namespace usermsg {
inline constexpr int kVolumeChanged = 0x10001;     // slider moved (value: volume window)
inline constexpr int kPointerInColumn = 0x10002;   // pointer over the panel column
inline constexpr int kPointerElsewhere = 0x10003;  // pointer elsewhere
inline constexpr int kVolumeReleased = 0x10004;    // slider released
inline constexpr int kRecordCancel = 0x10005;      // warning panel: cancel the recording
inline constexpr int kRecordGoAhead = 0x10006;     // warning panel: let the recording run
inline constexpr int kSnSelectionChanged = 0x10007;
inline constexpr int kConfigClosed = 0x10008;
}  // namespace usermsg

// Keys handed to QdMainWindow::onKeyDown: the first character of the key event, with
// the arrow keys as these private-use codes (a Qt front end maps Qt::Key_Up etc.).
namespace key {
inline constexpr int kEnter = 0x03;
inline constexpr int kReturn = 0x0D;
inline constexpr int kEscape = 0x1B;
inline constexpr int kSpace = 0x20;
inline constexpr int kUpArrow = 0xF700;
inline constexpr int kDownArrow = 0xF701;
inline constexpr int kLeftArrow = 0xF702;
inline constexpr int kRightArrow = 0xF703;
inline constexpr int kF1 = 0xF704;   // the help key
inline constexpr int kF11 = 0xF70E;  // full screen, as W
// Tab and Shift+Tab: the window moves the keyboard focus on when the key table lets it.
inline constexpr int kTab = 0x09;
inline constexpr int kBacktab = 0x19;
// The keyboard's media keys.
inline constexpr int kMediaPlayPause = 0xF710;
inline constexpr int kMediaPlay = 0xF711;
inline constexpr int kMediaPause = 0xF712;
}  // namespace key

// The pointer zone: the player window and the full-screen window post, for every event
// they receive, 0x10002 when the pointer is over the column of the panels along their
// right edge and 0x10003 otherwise. d = window width - pointer x, truncated to whole
// points, lies in 1 to 277 (player window) or 1 to 274 (full-screen window); on the
// edge itself (d = 0) the pointer is outside.
inline constexpr int kPlayerWindowColumn = 277;
inline constexpr int kFullScreenWindowColumn = 274;
inline int PointerZoneMessage(double windowWidth, double pointerX, int column) {
  const double d = windowWidth - pointerX;
  if (!(d >= 1.0) || d >= static_cast<double>(column) + 1.0) return usermsg::kPointerElsewhere;
  return usermsg::kPointerInColumn;
}

}  // namespace viewer
