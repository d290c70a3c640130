#pragma once
// What the player window keeps between runs and the small rules around it: its frame and
// the volume, kept in "window.json" beside the settings archives (so every box shares
// them), whether the one-line hint of the first run was shown, where a kept frame goes
// when the screens changed, the volume the mouse wheel sets, when the recording mark
// shows, and the texts of the short notes over the picture. No toolkit.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ports/Geometry.h"

namespace viewer {

// The file's name in the data directory.
inline constexpr const char* kWindowMemoryFile = "window.json";

struct WindowMemory {
  // The window's content frame, in the toolkit's global coordinates (top-left origin, y
  // downward), as it was when the window closed.
  std::optional<Rect> frame;
  std::optional<int> volume;  // 0 to 100
  bool hintShown = false;     // the first run's hint was on screen once
  bool operator==(const WindowMemory&) const = default;
};

// The file's text, and back. A text that is not such a file, or a field of the wrong
// kind or out of range, gives the defaults for what it cannot use (never an error).
std::string EncodeWindowMemory(const WindowMemory& memory);
WindowMemory DecodeWindowMemory(std::string_view text);

// The file in a directory: read (the defaults when it is missing or damaged) and written
// atomically, readable by the owner only. An empty directory reads the defaults and
// writes nothing.
class WindowMemoryFile {
 public:
  explicit WindowMemoryFile(std::filesystem::path directory);
  WindowMemory load() const;
  bool save(const WindowMemory& memory) const;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Where a kept frame goes on the screens there are now (their available areas, top-left
// origin, the primary first). titleRoom is kept free above the frame for the window's
// title bar. A frame that one screen holds whole (title bar included) stays; any other
// is moved, and shrunk when it is bigger, onto the screen it overlaps most (the primary
// when it overlaps none), as near to where it was as fits. Sizes below minimum are
// raised to it (as far as the screen allows). Nothing: no usable frame or no screen.
std::optional<Rect> BringOnScreen(const Rect& frame, const std::vector<Rect>& screens, Size minimum, double titleRoom);

// The mouse wheel over the picture: kWheelVolumeStep per notch (kWheelNotch units of the
// toolkit's angle delta, positive away from the user: louder), within 0 to 100. Touch
// pads send parts of a notch; they add up, and a turn the other way starts afresh.
inline constexpr int kWheelNotch = 120;
inline constexpr double kWheelVolumeStep = 5;
class WheelVolume {
 public:
  // The volume after a wheel event of delta units at volume now.
  double turn(double now, int delta);

 private:
  int m_pending = 0;
};

// The recording mark over the picture: while a recording of the live stream runs and
// the picture is shown (a playing interface state), whether the panels show or not.
bool RecordMarkShown(bool recording, int uiState);

// How long the short notes over the picture stay.
struct PictureNoteTimes {
  std::chrono::milliseconds snapshot{4000};  // the snapshot's file name
  std::chrono::milliseconds hint{10000};     // the first run's hint
};

// The snapshot note: text (with "%s" where the name goes; after it when it has none) with
// the file's own name, not its directory.
std::string SnapshotNoteText(const std::string& text, const std::string& path);

}  // namespace viewer
