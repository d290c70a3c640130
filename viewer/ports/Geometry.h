#pragma once
// Geometry: plain structs in points. Unless a comment says otherwise the origin is the
// BOTTOM-LEFT corner and y grows upward (the window arithmetic of the viewer is stated
// that way); ToTopLeft converts a rectangle for a toolkit whose y grows downward.

namespace viewer {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double w = 0;
  double h = 0;
  bool operator==(const Size&) const = default;
};

// x, y: the bottom-left corner (y upward) unless stated otherwise.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double right() const { return x + w; }
  double top() const { return y + h; }
  Size size() const { return {w, h}; }
  bool operator==(const Rect&) const = default;
};

// The same rectangle with a top-left origin (y downward) inside a container of the given
// height: the form Qt uses for child widgets and screens.
inline Rect ToTopLeft(const Rect& r, double containerHeight) { return {r.x, containerHeight - r.y - r.h, r.w, r.h}; }

}  // namespace viewer
