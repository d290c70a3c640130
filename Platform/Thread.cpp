/*
 * Sets and reads the calling thread's name through pthread.
 */
#include "Platform/Thread.h"

#include <pthread.h>

namespace Platform {

void SetCurrentThreadName(const std::string& name) {
  // pthread_setname_np refuses a longer name outright instead of shortening it, so it is cut here.
  std::string shortName = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortName.c_str());
}

std::string CurrentThreadName() {
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

}  // namespace Platform
