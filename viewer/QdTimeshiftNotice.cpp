/*
 * Counts the ticks since the last move, so that close moves raise a single notice.
 */
#include "viewer/QdTimeshiftNotice.h"

namespace viewer {

bool TimeshiftNotice::tick(bool moved) {
  if (m_shownTicks > 0) --m_shownTicks;
  if (!moved) {
    if (m_quiet >= 0) ++m_quiet;
    return false;
  }
  const bool tell = m_quiet < 0 || m_quiet >= m_settings.quietTicks;
  // Untold moves restart the count too.
  m_quiet = 0;
  if (tell) m_shownTicks = m_settings.shownTicks;
  return tell;
}

}  // namespace viewer
