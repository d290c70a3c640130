#pragma once
// Reading the "key=value" lines the programs print (the simulator's READY and EV lines,
// the CLI's answers).
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The value of " key=" in a line, up to the next blank ("" when absent). The simulator
// puts a text= or what= field last, and it runs to the end of the line.
inline std::string Field(const std::string& line, const std::string& key) {
  const std::string needle = " " + key + "=";
  auto at = line.find(needle);
  if (at == std::string::npos) return {};
  at += needle.size();
  if (key == "text" || key == "what") return line.substr(at);
  return line.substr(at, line.find(' ', at) - at);
}

// Whether line holds every comma-separated part of parts.
inline bool HasAll(const std::string& line, const std::string& parts) {
  std::size_t start = 0;
  while (start <= parts.size()) {
    std::size_t end = parts.find(',', start);
    if (end == std::string::npos) end = parts.size();
    if (line.find(parts.substr(start, end - start)) == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

inline std::size_t CountWithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// argv followed by more.
inline std::vector<std::string> Join(std::vector<std::string> argv, const std::vector<std::string>& more) {
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

}  // namespace testsupport
