// The secret holder: its pages are left out of core dumps (the kernel's "dd" flag in
// /proc/self/smaps), wiped on demand, gone once the holder is, and a moved-from holder
// owns nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "Net/Login_Pm.h"
#include "Platform/Secret.h"

namespace {

// The VmFlags of the mapping that starts at address; nothing when no mapping starts there.
std::optional<std::string> MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inMapping = false;
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    // A mapping's first line is "start-end perms ..."; its fields follow as "Name: value".
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
      inMapping = start == wanted;
      continue;
    }
    if (inMapping && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return std::nullopt;
}

bool AllZero(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

TEST(Secret, PagesAreLeftOutOfCoreDumpsAndGoneWithTheHolder) {
  const void* address = nullptr;
  {
    Platform::SecretBuffer buffer(40);
    address = buffer.Data();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % 4096, 0u);
    EXPECT_GE(buffer.Size(), 40u);
    EXPECT_TRUE(AllZero(buffer.Data(), buffer.Size()));
    EXPECT_TRUE(buffer.DumpExcluded());
    auto flags = MappingFlags(address);
    ASSERT_TRUE(flags) << "no mapping of its own";
    EXPECT_NE(flags->find(" dd "), std::string::npos) << *flags;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers turn mlock into a no-op that reports success.)
    if (buffer.Locked()) {
      EXPECT_NE(flags->find(" lo "), std::string::npos) << *flags;
    }
#endif
  }
  EXPECT_FALSE(MappingFlags(address)) << "the pages outlived their holder";
}

TEST(Secret, WipeZerosAndTheBufferStaysUsable) {
  Platform::SecretBuffer buffer(64);
  std::memset(buffer.Data(), 'x', buffer.Size());
  buffer.Wipe();
  EXPECT_TRUE(AllZero(buffer.Data(), buffer.Size()));
  std::memcpy(buffer.Data(), "again", 5);
  EXPECT_EQ(std::memcmp(buffer.Data(), "again", 5), 0);

  char field[32];
  std::memset(field, 'y', sizeof field);
  Platform::WipeSecret(field);
  EXPECT_TRUE(AllZero(field, sizeof field));
}

TEST(Secret, AMoveHandsThePagesOver) {
  Platform::SecretBuffer first(16);
  void* pages = first.Data();
  Platform::SecretBuffer second(std::move(first));
  EXPECT_EQ(first.Data(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(first.Size(), 0u);
  EXPECT_EQ(second.Data(), pages);
  Platform::SecretBuffer third(16);
  void* replaced = third.Data();
  third = std::move(second);
  EXPECT_EQ(third.Data(), pages);
  EXPECT_FALSE(MappingFlags(replaced)) << "the pages replaced by the move were not given back";
}

TEST(Secret, ALoginRecordLivesInItsOwnPages) {
  Platform::Secret<Login_Pm> pm;
  EXPECT_TRUE(AllZero(&*pm, sizeof(Login_Pm)));
  CopyField(pm->PW, "Tr0ub4dor&3");
  EXPECT_EQ(FieldText(pm->PW), "Tr0ub4dor&3");
  EXPECT_EQ(static_cast<const void*>(&*pm), pm.Buffer().Data());
  auto flags = MappingFlags(pm.Buffer().Data());
  ASSERT_TRUE(flags);
  EXPECT_NE(flags->find(" dd "), std::string::npos) << *flags;
}

}  // namespace
