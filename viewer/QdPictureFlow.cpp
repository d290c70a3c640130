#include "viewer/QdPictureFlow.h"

namespace viewer {

FlowChange PictureFlow::tick(const FlowSample& sample) {
  if (!sample.expected || sample.frames < 0 || m_settings.stalledAfterTicks < 0) {
    // Nothing to judge: a stopped or paused picture stands on purpose, and a movie that
    // cannot count its frames is never called standing.
    m_frames.reset();
    m_still = 0;
    const bool was = m_stalled;
    m_stalled = false;
    return was ? FlowChange::Ended : FlowChange::None;
  }
  if (!m_frames || sample.frames != *m_frames) {
    // The first tick that expects a picture is the mark from which it is judged.
    const bool moved = m_frames.has_value();
    m_frames = sample.frames;
    m_still = 0;
    if (moved && m_stalled) {
      m_stalled = false;
      return FlowChange::Flowing;
    }
    return FlowChange::None;
  }
  ++m_still;
  if (!m_stalled && m_still >= m_settings.stalledAfterTicks) {
    m_stalled = true;
    return FlowChange::Stalled;
  }
  return FlowChange::None;
}

}  // namespace viewer
