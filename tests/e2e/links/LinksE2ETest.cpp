// zarnex-cli finds the box by the LAN search (sent to 127.0.0.1 at the simulator's LAN
// port, never broadcast) and logs in to it; "zarnex-cli search" runs the search alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Field;

constexpr const char* kSerial = "qzG0012345";

// The simulator with its own password (123456).
class LinksE2E : public ::testing::Test {
 protected:
  // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here returns only from
  // this helper and the test would go on with empty ports. The ports stay text, as they go
  // straight into argument lists and expected output.
  void StartBox() {
    box = std::make_unique<ChildProcess>(
        testsupport::Join(testsupport::BoxsimArgv(ZARNEX_BOXSIM_PATH), {"--sn", kSerial}));
    auto ready = box->WaitForPrefix("READY ", 5000);
    ASSERT_TRUE(ready) << box->ErrText();
    rtspPort = Field(*ready, "rtsp");
    lanPort = Field(*ready, "lan");
  }
  // Empty until StartBox runs; the tests of bad arguments and of the help text need no box.
  std::unique_ptr<ChildProcess> box;
  std::string rtspPort, lanPort;
};

// No --direct is given, only the port to search on, so the address and RTSP port used for the
// login have to come from the box's answer.
TEST_F(LinksE2E, LoginWithoutAnAddressFindsTheBoxOnTheLocalNetwork) {
  ASSERT_NO_FATAL_FAILURE(StartBox());
  ChildProcess cli(
      {ZARNEX_CLI_PATH, "login", "--sn", kSerial, "--password-stdin", "--http-port", "0", "--lan-port", lanPort});
  cli.WriteLine("123456");
  ASSERT_TRUE(cli.WaitForPrefix("0x2000 NET_LOGIN_OK", 10000)) << cli.OutText() << cli.ErrText();
  // The box learns that it was found on the local network.
  EXPECT_TRUE(box->WaitForLine([](const std::string& l) { return l.find("nNetType:1") != std::string::npos; }, 5000))
      << box->OutText();
  cli.WriteLine("quit");
  EXPECT_EQ(cli.WaitExit(10000), 0);
}

TEST_F(LinksE2E, SearchPrintsWhatAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartBox());
  ChildProcess found({ZARNEX_CLI_PATH, "search", kSerial, "--lan-port", lanPort});
  EXPECT_EQ(found.WaitExit(10000), 0);
  // The whole output is compared, so the search may print nothing beyond this one line. The port
  // is the RTSP port the box reported, not the LAN port that was asked.
  EXPECT_EQ(found.OutText(), "found 127.0.0.1 " + rtspPort + "\n");

  // Another box's key gets no answer.
  ChildProcess other({ZARNEX_CLI_PATH, "search", "qzG999", "--lan-port", lanPort});
  // Status 1 says that nothing was found, which keeps it apart from the 2 of a refused command
  // line.
  EXPECT_EQ(other.WaitExit(10000), 1);
  EXPECT_EQ(other.OutText(), "not found\n");
}

TEST_F(LinksE2E, SearchRefusesBadArguments) {
  // In order: no serial, a port of 0, a host name where a numeric address is needed, an option
  // without its value, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {ZARNEX_CLI_PATH, "search"},
      {ZARNEX_CLI_PATH, "search", kSerial, "--lan-port", "0"},
      {ZARNEX_CLI_PATH, "search", kSerial, "--lan-address", "box.local"},
      {ZARNEX_CLI_PATH, "search", kSerial, "--lan-port"},
      {ZARNEX_CLI_PATH, "search", kSerial, "--bogus"},
  };
  for (const auto& argv : cases) {
    // The last argument labels the case in a failure message.
    SCOPED_TRACE(argv.back());
    ChildProcess cli(argv);
    EXPECT_EQ(cli.WaitExit(5000), 2);
    EXPECT_NE(cli.ErrText().find("zarnex-cli: "), std::string::npos);
  }
}

TEST_F(LinksE2E, HelpNamesTheSearchAndCloudOptions) {
  // Help that was asked for goes to stdout with status 0, unlike the refusals, which go to stderr
  // with 2.
  ChildProcess cli({ZARNEX_CLI_PATH, "login", "--help"});
  EXPECT_EQ(cli.WaitExit(5000), 0);
  for (const char* option :
       {"--lan-address", "--lan-port", "--lan-reply-port", "--relay", "--relay-port", "--lan-wait-ms",
        "--relay-wait-ms", "--player-type", "--cms", "--p2p-server", "--sbox", "--dyn-server", "--cms-port",
        "--dir-port", "--p2p-port", "--sbox-port", "--cloud-wait-ms", "--cloud-pause-ms", "search SN"}) {
    EXPECT_NE(cli.OutText().find(option), std::string::npos) << option;
  }
}

}  // namespace
