// Where the window's segment files go: a private directory of the run under the cache
// directory, or, with the documents directory set for the process, the data directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Files.h"
#include "tests/support/TempDir.h"
#include "viewer/StreamDirectory.h"

namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(StreamDirectory, APrivateDirectoryOfTheRunUnderTheCacheDirectoryGoneAtTheEnd) {
  testsupport::TempDir cache("zarnex-cache");
  testsupport::TempDir data("zarnex-data");
  ::unsetenv("ZARNEX_DOCUMENTS_DIR");
  Platform::SetDocumentsDirOverride({});
  ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);

  const fs::path dir = viewer::StreamDirectory(data.Path());
  EXPECT_EQ(dir.parent_path(), fs::path(cache.Path()) / "zarnex");
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(dir.parent_path()), 0700u);
  // One directory for the whole run: a second login writes into the same one.
  EXPECT_EQ(viewer::StreamDirectory(data.Path()), dir.string());

  viewer::RemoveStreamDirectory();
  EXPECT_FALSE(fs::exists(dir));
}

TEST(StreamDirectory, ADocumentsDirectorySetForTheProcessKeepsEverythingUnderIt) {
  testsupport::TempDir cache("zarnex-cache");
  testsupport::TempDir data("zarnex-data");
  ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
  Platform::SetDocumentsDirOverride(data.Path());
  EXPECT_EQ(viewer::StreamDirectory(data.Path()), data.Path());
  Platform::SetDocumentsDirOverride({});
  ::setenv("ZARNEX_DOCUMENTS_DIR", data.Path().c_str(), 1);
  EXPECT_EQ(viewer::StreamDirectory(data.Path()), data.Path());
  ::unsetenv("ZARNEX_DOCUMENTS_DIR");
  EXPECT_FALSE(fs::exists(fs::path(cache.Path()) / "zarnex"));
}

}  // namespace
