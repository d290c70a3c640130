#pragma once
// Named threads: the name shows in ps, top and gdb ("CmdThread", "AVThread", ...).
#include <string>
#include <thread>
#include <utility>

namespace Platform {

// Names the calling thread (Linux keeps at most 15 characters).
void SetCurrentThreadName(const std::string& name);
// The calling thread's name.
std::string CurrentThreadName();

// Starts a std::thread that names itself before running fn.
template <typename Fn>
std::thread StartNamedThread(std::string name, Fn&& fn) {
  return std::thread([name = std::move(name), fn = std::forward<Fn>(fn)]() mutable {
    SetCurrentThreadName(name);
    fn();
  });
}

}  // namespace Platform
