#include "viewer/QdPictureWatch.h"

#include <algorithm>
#include <cmath>

namespace viewer {

PictureVerdict PictureWatch::tick(const PictureSample& sample) {
  m_writtenWithout = 0;
  if (!sample.wanted || sample.frames < 0 || !std::isfinite(sample.written) || m_settings.frozenAfterWritten < 0) {
    // A stopped movie shows no frame on purpose; the watch starts again when it plays.
    m_since.reset();
    return PictureVerdict::Moving;
  }
  const bool moved = m_since && sample.frames != m_since->frames;
  if (moved) m_reopens = 0;
  // A new movie, or the segmenter's count going back (a new run of it): measured from here.
  if (!m_since || moved || m_restart || sample.written < m_since->written) {
    m_since = Mark{sample.frames, sample.written};
    m_ticks = 0;
    const bool restarted = m_restart && !moved;
    m_restart = false;
    return restarted ? PictureVerdict::Waiting : PictureVerdict::Moving;
  }
  ++m_ticks;
  m_writtenWithout = sample.written - m_since->written;
  const int factor = std::min(1 << std::min(m_reopens, 16), std::max(1, m_settings.longestBackoff));
  if (m_ticks < m_settings.frozenAfterTicks * factor || m_writtenWithout < m_settings.frozenAfterWritten * factor) {
    return PictureVerdict::Waiting;
  }
  ++m_reopens;
  m_restart = true;
  return PictureVerdict::Frozen;
}

}  // namespace viewer
