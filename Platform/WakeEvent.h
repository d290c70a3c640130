#pragma once
// A wake-up descriptor to poll or select beside a socket, so that a close can cut a
// 1-2 s wait short instead of sitting it out.
#include "Platform/UniqueFd.h"

namespace Platform {

class WakeEvent {
 public:
  WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Readable once Signal() has been called, until Reset().
  int Fd() const { return m_fd.get(); }
  void Signal();
  void Reset();
  bool Signalled() const;

 private:
  UniqueFd m_fd;
};

}  // namespace Platform
