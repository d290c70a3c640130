#pragma once
// Whether an address lies in pages left out of core dumps (the "dd" flag of its mapping
// in /proc/self/smaps): where the program keeps its secrets.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace testsupport {

inline bool InDumpExcludedPages(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inMapping = false;
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && line.find(' ') > line.find('-')) {
      inMapping = start <= wanted && wanted < end;
      continue;
    }
    if (inMapping && line.rfind("VmFlags:", 0) == 0) return (line + " ").find(" dd ") != std::string::npos;
  }
  return false;
}

}  // namespace testsupport
