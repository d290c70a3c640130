#pragma once
// The snapshot: the movie's newest frame as a PNG file.
#include <QImage>
#include <functional>
#include <string>
#include <utility>

#include "viewer/ports/SnapshotPort.h"

namespace ui {

class QdMovieSnapshots : public viewer::SnapshotPort {
 public:
  // frame: the picture on show now (a null image before the first one).
  explicit QdMovieSnapshots(std::function<QImage()> frame) : m_frame(std::move(frame)) {}
  bool snapshot(const std::string& file, std::string& error) override;

 private:
  std::function<QImage()> m_frame;
};

}  // namespace ui
