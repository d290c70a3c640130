// The descriptor owner: whoever holds the descriptor last closes it, once; a moved-from or
// released owner closes nothing, not even a later descriptor that got the same number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "Platform/UniqueFd.h"

namespace {

using Platform::UniqueFd;

bool IsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }
int NewFd() { return ::eventfd(0, EFD_CLOEXEC); }

TEST(UniqueFd, EachWayOfHandingOverClosesOnceAndOnlyWhatItHolds) {
  struct Case {
    const char* name;
    std::function<void(int a, int b)> run;  // a is handed to an owner; b only by some cases
    bool aOpenAfter;
    bool bOpenAfter;
  };
  const Case cases[] = {
      {"destruction closes", [](int a, int) { UniqueFd fa(a); }, false, true},
      {"release gives the descriptor up without closing it",
       [](int a, int) {
         UniqueFd fa(a);
         EXPECT_EQ(fa.release(), a);
         EXPECT_EQ(fa.get(), -1);
         EXPECT_FALSE(fa);
       },
       true, true},
      {"move construction hands over, the source holds nothing",
       [](int a, int) {
         UniqueFd fa(a);
         UniqueFd fb(std::move(fa));
         EXPECT_EQ(fa.get(), -1);  // NOLINT(bugprone-use-after-move): the moved-from state is what is checked
         EXPECT_EQ(fb.get(), a);
         EXPECT_TRUE(IsOpen(a));
       },
       false, true},
      {"move assignment closes the target's own descriptor",
       [](int a, int b) {
         UniqueFd fa(a);
         UniqueFd fb(b);
         fb = std::move(fa);
         EXPECT_FALSE(IsOpen(b));
         EXPECT_TRUE(IsOpen(a));
         EXPECT_EQ(fb.get(), a);
       },
       false, false},
      {"move assignment to itself keeps the descriptor",
       [](int a, int) {
         UniqueFd fa(a);
         UniqueFd& same = fa;
         fa = std::move(same);
         EXPECT_EQ(fa.get(), a);
         EXPECT_TRUE(IsOpen(a));
       },
       false, true},
      {"reset closes the old descriptor and takes the new",
       [](int a, int b) {
         UniqueFd fa(a);
         fa.reset(b);
         EXPECT_FALSE(IsOpen(a));
         EXPECT_TRUE(IsOpen(b));
       },
       false, false},
      {"reset to the descriptor held keeps it",
       [](int a, int) {
         UniqueFd fa(a);
         fa.reset(a);
         EXPECT_TRUE(IsOpen(a));
       },
       false, true},
      {"reset without a descriptor closes and empties",
       [](int a, int) {
         UniqueFd fa(a);
         fa.reset();
         EXPECT_FALSE(IsOpen(a));
         EXPECT_EQ(fa.get(), -1);
       },
       false, true},
      {"close closes now and reports; a second close has nothing to close",
       [](int a, int) {
         UniqueFd fa(a);
         EXPECT_TRUE(fa.close());
         EXPECT_FALSE(IsOpen(a));
         EXPECT_FALSE(fa.close());
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int a = NewFd();
    const int b = NewFd();
    ASSERT_TRUE(IsOpen(a));
    ASSERT_TRUE(IsOpen(b));
    c.run(a, b);
    EXPECT_EQ(IsOpen(a), c.aOpenAfter);
    EXPECT_EQ(IsOpen(b), c.bOpenAfter);
    if (IsOpen(a)) ::close(a);
    if (IsOpen(b)) ::close(b);
  }
}

TEST(UniqueFd, AnOwnerThatGaveItsDescriptorAwayNeverClosesTheNumberWhenItIsReused) {
  const int a = NewFd();
  ASSERT_TRUE(IsOpen(a));
  int reused = -1;
  {
    UniqueFd moved(a);
    UniqueFd released(a);
    [[maybe_unused]] const int given = released.release();
    { UniqueFd taker(std::move(moved)); }  // the taker closes a
    ASSERT_FALSE(IsOpen(a));
    reused = NewFd();  // the lowest free number: the one a had
    ASSERT_EQ(reused, a);
  }  // moved and released go: neither may close the new descriptor
  EXPECT_TRUE(IsOpen(reused));
  ::close(reused);
}

}  // namespace
