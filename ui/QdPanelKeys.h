#pragma once
// Where every key sits on the tool bar and the remote panels, what it posts and how it is
// drawn. Rectangles are in points with the origin at the panel's lower-left corner and y
// growing upwards, as the panels are laid out; toQtRect turns one into widget
// coordinates (origin top-left).
#include <QRect>
#include <QString>
#include <span>

namespace ui {

// What is drawn on a key face.
enum class Glyph {
  Text,        // the label text itself
  FullScreen,  // four corner arrows
  Source,      // an input plug
  Stop,        // a stop square in a ring
  Volume,      // a speaker (the level comes from the sheet row)
  Return,      // a curved arrow back
  Up,          // channel up
  Down,        // channel down
  Settings,    // a gear
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Ok,
  PageNext,  // to the second page
  PageBack,  // back to the first page
  Record,    // a red recording dot
  Pause,     // two bars (a play triangle while paused)
};

struct QdKey {
  int tag;           // the code the key posts as "ButtonMessage"
  QRect rect;        // lower-left origin, points
  Glyph glyph;       // what its face shows
  const char* text;  // label drawn with the glyph (may be empty)
  const char* name;  // string key of its accessible name ("%d": the label)
};

// Panel sizes in points.
inline constexpr QSize kToolBarSize{271, 60};
inline constexpr QSize kRemotePanelSize{271, 276};
inline constexpr QSize kVolumeWindowSize{120, 21};
inline constexpr QSize kLoginViewSize{528, 380};

// Tool bar: full screen, source, record, stop; the five stacked volume buttons share one
// rectangle.
inline constexpr int kToolBarFullScreen = 0x2001;
inline constexpr int kToolBarSource = 0x2002;
inline constexpr int kToolBarStop = 0x2003;
inline constexpr int kToolBarVolume = 0x2004;
inline constexpr int kVolumeEntered = 0x2005;
inline constexpr int kVolumeLeft = 0x2006;
inline constexpr int kToolBarRecord = 0x2007;
inline constexpr int kLoginButton = 0x1001;
inline constexpr QRect kVolumeButtonRect{136, 0, 66, 60};
inline constexpr int kVolumeButtonCount = 5;  // indexes 3 to 7 of the tool bar's buttons
// The record button, index 8 of the tool bar's buttons, between source and volume. Its
// pictures come from "RecBtn.png": columns normal, pressed, hover; the lower row while
// not recording, the upper one while recording.
inline constexpr QRect kRecordButtonRect{90, 0, 46, 60};
inline constexpr int kRecordButtonIndex = 8;
// The pause key, index 9, between volume and stop: pauses the live picture and plays it
// on. Its pictures come from "PauseBtn.png" as the record key's from its sheet: the lower
// row (two bars) while the picture plays, the upper one (a play triangle) while paused.
inline constexpr int kToolBarPausePlay = 0x2008;
inline constexpr QRect kPauseButtonRect{202, 0, 34, 60};
inline constexpr int kPauseButtonIndex = 9;

// The interface messages posted as "UserMessage".
inline constexpr int kMsgVolumeChanged = 0x10001;
inline constexpr int kMsgPointerInPanelColumn = 0x10002;
inline constexpr int kMsgPointerElsewhere = 0x10003;
inline constexpr int kMsgSliderReleased = 0x10004;
inline constexpr int kMsgRecordingCancelled = 0x10005;
inline constexpr int kMsgRecordingGoesAhead = 0x10006;
inline constexpr int kMsgSnSelectionChanged = 0x10007;

std::span<const QdKey> toolBarKeys();   // indexes 0 to 2 (full screen, source, stop)
const QdKey& toolBarRecordKey();        // index 8
const QdKey& toolBarPauseKey();         // index 9
std::span<const QdKey> tvPanelKeys();   // 15 keys, tags 0x3001 + index
std::span<const QdKey> av1PanelKeys();  // 16 keys, tags 0x4001 + index
std::span<const QdKey> av2PanelKeys();  // 18 keys, tags 0x401E + index

// A rectangle with lower-left origin inside a box of the given height, as a Qt
// rectangle (top-left origin).
inline QRect toQtRect(const QRect& lowerLeft, int boxHeight) {
  return QRect(lowerLeft.x(), boxHeight - lowerLeft.y() - lowerLeft.height(), lowerLeft.width(), lowerLeft.height());
}

}  // namespace ui
