#include "ui/QdMovieSnapshots.h"

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "viewer/QdRecorder.h"

namespace ui {

bool QdMovieSnapshots::snapshot(const std::string& file, std::string& error) {
  const QImage frame = m_frame();
  if (frame.isNull()) {
    error = "no picture yet";
    return false;
  }
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !frame.save(&buffer, "PNG")) {
    error = "cannot make a PNG of the picture";
    return false;
  }
  // A new file only: an existing picture is never replaced.
  const int fd = viewer::OpenNewFile(file, error);
  if (fd < 0) return false;
  const bool written = viewer::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(png.constData()),
                                        static_cast<std::size_t>(png.size()));
  if (::close(fd) != 0 || !written) {
    error = "cannot write " + file;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return false;
  }
  return true;
}

}  // namespace ui
