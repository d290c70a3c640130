/*
 * Installs a process-wide log sink that appends each line to a list under a mutex, which the
 * readers share. Readers get copies, so a test can walk them while other threads still log.
 */
#pragma once
// Captures every diagnostic line while in scope (and keeps the console quiet).
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log.h"

namespace testsupport {

class LogCapture {
 public:
  LogCapture() : m_wasQuiet(Platform::LogQuiet()) {
    Platform::SetLogQuiet(true);
    Platform::SetLogSink([this](Platform::LogStream stream, std::string_view text) {
      std::lock_guard lock(m_mutex);
      // The view's text is copied, since it need not outlive the call.
      m_lines.push_back({stream, std::string(text)});
    });
  }
  ~LogCapture() {
    // The sink holds this, so it goes before the members do. An empty sink is set, not the
    // previous one: don't nest captures.
    Platform::SetLogSink({});
    Platform::SetLogQuiet(m_wasQuiet);
  }
  // A copy would not be the object the sink writes to.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    Platform::LogStream stream;
    std::string text;
  };

  std::vector<std::string> Texts() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& line : m_lines) out.push_back(line.text);
    return out;
  }
  std::vector<Line> Lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  bool Contains(const std::string& needle) {
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
      if (line.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
  }

 private:
  bool m_wasQuiet;
  std::mutex m_mutex;
  std::vector<Line> m_lines;
};

}  // namespace testsupport
