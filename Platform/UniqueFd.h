#pragma once
// The one owner of a file descriptor (a socket, an eventfd, a file): it closes the
// descriptor when it goes, can be moved but never copied, so a descriptor is closed once
// and by its last holder only.
#include <utility>

namespace Platform {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes fd (-1: nothing).
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  // Only closes: the object is gone, so nothing is written (a detached thread still
  // reading the number of a static owner at exit sees no write).
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor held, or -1; it stays owned.
  int get() const noexcept { return m_fd; }
  explicit operator bool() const noexcept { return m_fd >= 0; }
  // Gives the descriptor up without closing it; -1 when there was none.
  int release() noexcept { return std::exchange(m_fd, -1); }
  // Closes the descriptor held (unless it is fd itself) and takes fd.
  void reset(int fd = -1) noexcept;
  // Closes the descriptor now. False when there was none or the close reported an error
  // (a write that failed late); nothing is held afterwards either way.
  bool close() noexcept;

 private:
  int m_fd = -1;
};

}  // namespace Platform
