#pragma once
// A private directory for a test's files: made with mkdtemp under the temporary directory
// and removed with everything in it when the object goes.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
 public:
  // A directory named prefix-XXXXXX under base (the system's temporary directory when
  // empty); Made() says whether it could be made.
  explicit TempDir(const std::string& prefix, std::string base = {}) {
    if (base.empty()) {
      std::error_code ec;
      base = std::filesystem::temp_directory_path(ec).string();
      if (ec) base = "/tmp";
    }
    if (!base.empty() && base.back() != '/') base += '/';
    std::string pattern = base + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Made() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  // The path of name inside the directory.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace testsupport
