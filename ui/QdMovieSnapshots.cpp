/*
 * Fetches the current frame from a callback, encodes it as PNG and writes it out, with the reason
 * for a failure left in error.
 */
#include "ui/QdMovieSnapshots.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>

#include "Platform/Files.h"

namespace ui {

bool QdMovieSnapshots::snapshot(const std::string& file, std::string& error) {
  // Fetched once, so the null check and the encoding see the same frame.
  const QImage frame = m_frame();
  if (frame.isNull()) {
    error = "no picture yet";
    return false;
  }
  // Encoded in memory first, so a failed encoding leaves no file behind.
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !frame.save(&buffer, "PNG")) {
    error = "cannot make a PNG of the picture";
    return false;
  }
  // A new file only: an existing picture is never replaced.
  return Platform::WriteNewFile(file, reinterpret_cast<const std::uint8_t*>(png.constData()),
                                static_cast<std::size_t>(png.size()), error);
}

}  // namespace ui
