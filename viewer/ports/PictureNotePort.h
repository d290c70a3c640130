#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the marks and short notes over the picture, which stay in view whether the panels show
// or not.
#include <string>

namespace viewer {

class PictureNotePort {
 public:
  virtual ~PictureNotePort() = default;
  // The recording mark in a corner of the picture (text: its short label, name: what a
  // screen reader says), shown or hidden.
  virtual void showRecordMark(bool shown, const std::string& text, const std::string& name) = 0;
  // One line over the lower part of the picture (a new one replaces it), and away.
  virtual void showNote(const std::string& text) = 0;
  virtual void hideNote() = 0;
};

}  // namespace viewer
