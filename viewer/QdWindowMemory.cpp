/*
 * Turns the window's frame, volume and hint flag into JSON text and back, and fits a kept frame to
 * the present screens. Loading reads the file and decodes it, saving encodes and writes it, and an
 * empty path stops both before any file access. Decoding judges the fields separately, so a bad
 * volume does not cost the frame. The rest touches no file.
 */
#include "viewer/QdWindowMemory.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Files.h"
#include "Platform/Log.h"
#include "settings/JsonText.h"
#include "viewer/QdMainWindow.h"

namespace viewer {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxFileBytes = 4096;
// Coordinates beyond this are no screen's: such a field is left out.
constexpr double kFarthest = 1e6;

// Nothing for a missing field, a non-number or a value too far out, so callers need only their own
// range check.
std::optional<double> Number(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || std::fabs(v) > kFarthest) return std::nullopt;
  return v;
}

double Overlap(const Rect& a, const Rect& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
  const double h = std::min(a.top(), b.top()) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Here y grows downward, so top(), which is y + h, gives the lower edge.
bool Holds(const Rect& screen, const Rect& r) {
  return r.x >= screen.x && r.y >= screen.y && r.right() <= screen.right() && r.top() <= screen.top();
}

}  // namespace

std::string EncodeWindowMemory(const WindowMemory& memory) {
  json out = json::object();
  if (memory.frame) {
    out["frame"] = {{"x", memory.frame->x}, {"y", memory.frame->y}, {"w", memory.frame->w}, {"h", memory.frame->h}};
  }
  if (memory.volume) out["volume"] = *memory.volume;
  out["hintShown"] = memory.hintShown;
  return out.dump(2) + "\n";
}

WindowMemory DecodeWindowMemory(std::string_view text) {
  WindowMemory memory;
  std::string error;
  const json in = settings_detail::ParseJsonLimited(text, kMaxFileBytes, 2, error);
  if (!in.is_object()) return memory;
  if (auto f = in.find("frame"); f != in.end() && f->is_object()) {
    const auto x = Number(*f, "x"), y = Number(*f, "y"), w = Number(*f, "w"), h = Number(*f, "h");
    // The frame counts only as a whole: one unusable number drops all four.
    if (x && y && w && h && *w > 0 && *h > 0) memory.frame = Rect{*x, *y, *w, *h};
  }
  // The range is checked before the cast, which cuts fractions: 42.9 becomes 42.
  if (const auto v = Number(in, "volume"); v && *v >= 0 && *v <= 100) memory.volume = static_cast<int>(*v);
  if (auto s = in.find("hintShown"); s != in.end() && s->is_boolean()) memory.hintShown = s->get<bool>();
  return memory;
}

WindowMemoryFile::WindowMemoryFile(std::filesystem::path directory)
    : m_path(directory.empty() ? std::filesystem::path() : directory / kWindowMemoryFile) {}

WindowMemory WindowMemoryFile::load() const {
  if (m_path.empty()) return {};
  const std::optional<std::string> text = Platform::ReadFileText(m_path);
  if (!text) return {};
  return DecodeWindowMemory(*text);
}

bool WindowMemoryFile::save(const WindowMemory& memory) const {
  if (m_path.empty()) return false;
  if (Platform::WriteFileAtomic(m_path, EncodeWindowMemory(memory), 0600)) return true;
  Platform::Log("window: cannot write %s; the window's frame and volume are not kept\n", m_path.c_str());
  return false;
}

std::optional<Rect> BringOnScreen(const Rect& frame, const std::vector<Rect>& screens, Size minimum, double titleRoom) {
  // Written as negated comparisons so that a NaN size is refused too.
  if (screens.empty() || !(frame.w > 0) || !(frame.h > 0)) return std::nullopt;
  const Rect sized{frame.x, frame.y, std::max(frame.w, minimum.w), std::max(frame.h, minimum.h)};
  // The frame with its title bar: what has to be on a screen.
  const Rect whole{sized.x, sized.y - titleRoom, sized.w, sized.h + titleRoom};
  const Rect* best = &screens.front();
  double most = 0;
  for (const Rect& s : screens) {
    // A screen that holds the frame wins at once, even after an earlier one overlapped it.
    if (Holds(s, whole)) return sized;
    if (const double o = Overlap(s, whole); o > most) {
      most = o;
      best = &s;
    }
  }
  const Rect& s = *best;
  const double roomW = s.w, roomH = std::max(0.0, s.h - titleRoom);
  const double w = std::min(sized.w, roomW);
  const double h = std::min(sized.h, roomH);
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  // The size was cut to the room first, so neither clamp gets a lower bound above its upper one.
  // On a 1000 by 800 screen at 0,0 with titleRoom 30, a 400 by 300 frame at 900,700 goes to
  // 600,500.
  const double x = std::clamp(frame.x, s.x, s.right() - w);
  const double y = std::clamp(frame.y, s.y + titleRoom, s.top() - h);
  return Rect{x, y, w, h};
}

double WheelVolume::turn(double now, int delta) {
  if (delta == 0) return now;
  if ((m_pending > 0 && delta < 0) || (m_pending < 0 && delta > 0)) m_pending = 0;
  m_pending += delta;
  // Division cuts toward zero, so the remainder keeps its sign: 60 pending plus 90 makes one notch
  // and leaves 30, while -180 makes -1 and leaves -60.
  const int notches = m_pending / kWheelNotch;
  m_pending -= notches * kWheelNotch;
  return std::clamp(now + notches * kWheelVolumeStep, 0.0, 100.0);
}

bool RecordMarkShown(bool recording, int uiState) { return recording && uiState >= kStateTv && uiState <= kStateAv2; }

std::string SnapshotNoteText(const std::string& text, const std::string& path) {
  // Only the first "%s" is replaced, by plain text search, so other percent signs stay as they
  // are.
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t at = text.find("%s");
  if (at == std::string::npos) return text + " " + name;
  std::string out = text;
  return out.replace(at, 2, name);
}

}  // namespace viewer
