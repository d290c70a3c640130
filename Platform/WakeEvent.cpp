/*
 * Wraps an eventfd counter: Signal adds one, which makes the descriptor readable, and Reset reads
 * the counter back to zero.
 */
#include "Platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace Platform {

WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::Signal() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(m_fd.get(), &one, sizeof one);
}

void WakeEvent::Reset() {
  std::uint64_t value;
  // One read clears any number of signals. Without a signal it returns at once, because the
  // descriptor is non-blocking.
  [[maybe_unused]] ssize_t n = read(m_fd.get(), &value, sizeof value);
}

bool WakeEvent::Signalled() const {
  // The zero timeout makes this a test without waiting, and polling leaves the counter as it is.
  pollfd p{m_fd.get(), POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace Platform
