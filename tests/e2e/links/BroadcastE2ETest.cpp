// The real LAN search: zarnex-cli broadcasts to 255.255.255.255:8955 and takes the
// answers on port 8900, as on a home network, and zarnex-boxsim answers it. This only
// ever runs inside a private network namespace of its own (scripts/netns-run: loopback
// and a veth pair whose both ends live in the namespace), so that nothing reaches the
// host's network: the test runs itself again in there, and the inner run refuses to send
// anything when it sees any interface the namespace would not have.
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/EventLines.h"

namespace {

using testsupport::ChildProcess;

constexpr const char* kSerial = "qzG0012345";
constexpr const char* kInsideVar = "ZARNEX_LINKS_IN_NETNS";
constexpr int kSkipStatus = 77;  // netns-run: no private namespace allowed here

std::string SelfPath() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The interfaces of this network namespace (not /sys, which shows the host's).
std::set<std::string> Interfaces() {
  std::set<std::string> names;
  if (struct if_nameindex* list = if_nameindex()) {
    for (struct if_nameindex* i = list; i->if_index != 0; ++i) names.insert(i->if_name);
    if_freenameindex(list);
  }
  return names;
}

// The search options of a viewer on a real network: broadcast, answers to port 8900.
const std::vector<std::string> kRealSearch = {"--lan-address", "255.255.255.255", "--lan-reply-port", "8900"};

void RunInside() {
  const std::set<std::string> expected = {"lo", "zx0", "zx1"};
  for (const auto& name : Interfaces()) {
    ASSERT_TRUE(expected.count(name)) << "interface " << name
                                      << ": not the private namespace of netns-run; nothing is broadcast";
  }
  if (!Interfaces().count("zx0")) GTEST_SKIP() << "no veth pair in the namespace: a broadcast has no way out";

  // The box listens on every interface of the namespace at the real search port.
  ChildProcess box({ZARNEX_BOXSIM_PATH, "--bind", "0.0.0.0", "--allow-non-loopback", "--rtsp-port", "0", "--cmd-port",
                    "0", "--av-port", "0", "--lan-port", "8955", "--sn", kSerial});
  auto ready = box.WaitForPrefix("READY ", 5000);
  ASSERT_TRUE(ready) << box.ErrText();
  const std::string rtsp = testsupport::Field(*ready, "rtsp");

  std::vector<std::string> search = {ZARNEX_CLI_PATH, "search", kSerial};
  search.insert(search.end(), kRealSearch.begin(), kRealSearch.end());
  ChildProcess found(search);
  EXPECT_EQ(found.WaitExit(10000), 0) << found.ErrText();
  EXPECT_EQ(found.OutText(), "found 127.0.0.1 " + rtsp + "\n");
  // The query came by broadcast from the viewer's answer port.
  auto query = box.WaitForPrefix("EV lan-query ", 5000);
  ASSERT_TRUE(query) << box.OutText();
  EXPECT_EQ(testsupport::Field(*query, "answered"), "1");
  EXPECT_EQ(testsupport::Field(*query, "from").substr(testsupport::Field(*query, "from").find(':')), ":8900");

  std::vector<std::string> login = {ZARNEX_CLI_PATH, "login", "--sn", kSerial, "--password-stdin", "--http-port", "0"};
  login.insert(login.end(), kRealSearch.begin(), kRealSearch.end());
  ChildProcess cli(login);
  cli.WriteLine("123456");
  ASSERT_TRUE(cli.WaitForPrefix("0x2000 NET_LOGIN_OK", 10000)) << cli.OutText() << cli.ErrText();
  // Found on the local network: the box is told so.
  EXPECT_TRUE(box.WaitForLine([](const std::string& l) { return l.find("nNetType:1") != std::string::npos; }, 5000))
      << box.OutText();
  cli.WriteLine("quit");
  EXPECT_EQ(cli.WaitExit(10000), 0);
}

TEST(NetnsBroadcast, SearchAndLoginFindTheBoxByTheRealBroadcast) {
  if (std::getenv(kInsideVar)) {
    RunInside();
    return;
  }
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  ChildProcess inner({std::string(ZARNEX_SOURCE_DIR) + "/scripts/netns-run", "env", std::string(kInsideVar) + "=1",
                      self, "--gtest_filter=NetnsBroadcast.SearchAndLoginFindTheBoxByTheRealBroadcast"});
  auto status = inner.WaitExit(60000);
  ASSERT_TRUE(status) << "the run in the namespace did not end\n" << inner.OutText() << inner.ErrText();
  if (*status == kSkipStatus) GTEST_SKIP() << "no private network namespace here: " << inner.ErrText();
  ASSERT_EQ(*status, 0) << inner.OutText() << inner.ErrText();
  if (inner.OutText().find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << inner.OutText();
  EXPECT_NE(inner.OutText().find("[  PASSED  ] 1 test."), std::string::npos) << inner.OutText();
}

}  // namespace
