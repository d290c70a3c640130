/*
 * Holds the parts of the descriptor owner that call the system's close.
 */
#include "Platform/UniqueFd.h"

#include <unistd.h>

namespace Platform {

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) ::close(m_fd);
}

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(m_fd, fd);
  if (old >= 0 && old != fd) ::close(old);
}

bool UniqueFd::close() noexcept {
  // The number is given up before the close, so a failed close is not repeated by the destructor.
  const int old = release();
  return old >= 0 && ::close(old) == 0;
}

}  // namespace Platform
