#pragma once
// The notice that box passwords are kept for this run only. The window tells it once,
// when the passwords were meant for the desktop's keyring and it cannot keep them (none
// answered at start, or it refused one later). A run that keeps them in memory by choice
// (one with its own settings directory) is not told. Main thread only.
#include <optional>
#include <string>

namespace viewer {

inline constexpr const char* kKeyringNoticeKey = "strPasswordsThisRun";

class KeyringNotice {
 public:
  explicit KeyringNotice(bool keyringWanted) : m_wanted(keyringWanted) {}

  // storeSays: the property store's notice that passwords are not kept beyond this run
  // (taken from it for this call). The key of the text to show now, or nothing.
  std::optional<std::string> due(bool storeSays) {
    if (!storeSays || !m_wanted || m_told) return std::nullopt;
    m_told = true;
    return kKeyringNoticeKey;
  }

 private:
  bool m_wanted;
  bool m_told = false;
};

}  // namespace viewer
