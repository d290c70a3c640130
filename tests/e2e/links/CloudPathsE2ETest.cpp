// zarnex-cli seeks the box every way it knows against zarnex-boxsim's cloud servers on
// loopback (ephemeral ports, short waits): the LAN search, the relay lookup, the CMS with
// its directory and relays, the S-boxes. Each way ends in the code the login reports,
// and a found box is logged in (0x2000).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EventLines.h"
#include "tests/support/Loopback.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Field;
using testsupport::Join;

constexpr const char* kRY = "qzG0012345";    // a K100RZ box: LAN search, then the CMS
constexpr const char* kOld = "ab00123456";   // with --player-type K100Player: search, then relays
constexpr const char* kVesk = "ve22q4kBAz";  // an S-box box
// The two S-boxes of kVesk's block, by their serial names.
constexpr const char* kSbox1 = "ve22jTsa5J";
constexpr const char* kSbox2 = "ve22jUtbFQ";

// One row is a whole scenario: how the box is started, how the CLI is started, and what each side
// must then print. The last two members have defaults, so a row may stop after codes and then
// makes no demand on the box's output.
struct PathCase {
  const char* name;
  const char* sn;
  // Appended after the options common to all rows, so a row lists only how its box differs from
  // one with every cloud server running.
  std::vector<std::string> boxArgs;
  // The CLI's options beyond the common ones; "{lan}", "{silent}" stand for the box's
  // LAN port and a port where nothing listens.
  std::vector<std::string> cliArgs;
  // The last code also settles the ending: 0x2000 means the CLI stays logged in until told to quit
  // and exits with 0, while another code means it ends by itself with 1.
  std::vector<std::string> codes;  // code lines in order (their start: "0x3001 "); the last ends it
  // Event lines the box must show, as "what,what,..." parts of one line; or must not.
  std::vector<std::string> boxSees = {};
  // Compared with the box's lines once the CLI has ended; an empty text skips the check.
  std::string boxNever = {};
};

// GoogleTest finds this by argument lookup in PathCase's namespace and prints the row's name;
// without it a failure would show the struct as raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

// These vectors are built at start-up in the order they are written, and kCases copies them, so
// they must stay above it.
const std::vector<std::string> kType0 = {"--player-type", "K100Player", "--lan-port", "{silent}"};
const std::vector<std::string> kType1 = {"--player-type", "K100RXPlayer", "--cms",
                                         "127.0.0.1",     "--p2p-server", "127.0.0.1"};
// The S-boxes share one port number and are told apart by loopback address: .2 and .3 serve the
// S-boxes, and the relay entry of each serial name points to the same address.
const std::vector<std::string> kSboxes = {"--sbox-servers", "127.0.0.2,127.0.0.3",
                                          "--relay-entry",  std::string(kSbox1) + "=127.0.0.2",
                                          "--relay-entry",  std::string(kSbox2) + "=127.0.0.3"};

// The trailing blank ends the number, so a longer code that merely starts with these digits does
// not match. The test compares codes.back() with this text by value, so a successful row has to
// end in exactly this constant.
const char* const kOk = "0x2000 ";
const char* const kChanged = "0x3001 ";

class CloudPaths : public ::testing::TestWithParam<PathCase> {};

// The box must be up first, because the ports it reports on its READY line go into the CLI's
// arguments. The CLI's codes are then followed in order, the box's lines are checked, and the
// CLI's exit status is compared with the kind of ending the row expects.
TEST_P(CloudPaths, EndsInItsCode) {
  const PathCase& c = GetParam();
  // Port 0 lets each server take a free port, so cases running side by side do not collide.
  std::vector<std::string> boxArgv = Join(testsupport::BoxsimArgv(ZARNEX_BOXSIM_PATH),
                                          {"--sn", c.sn, "--cloud", "all", "--cms-port", "0", "--dir-port", "0",
                                           "--relay-port", "0", "--sbox-port", "0", "--lookup-port", "0"});
  ChildProcess box(Join(boxArgv, c.boxArgs));
  auto ready = box.WaitForPrefix("READY ", 5000);
  ASSERT_TRUE(ready) << box.ErrText();

  // The placeholders can only be filled in now, since the box's LAN port is unknown until it is
  // ready.
  const std::map<std::string, std::string> ports = {{"{lan}", Field(*ready, "lan")},
                                                    {"{silent}", std::to_string(testsupport::SilentUdpPort())}};
  // The search goes to the silent port by default, so a row finds the box on the local network
  // only if it names "{lan}" itself. The waits are cut to 100, 300 and 200 ms because many rows
  // have to sit through servers that do not answer.
  std::vector<std::string> cliArgv = {ZARNEX_CLI_PATH,
                                      "login",
                                      "--sn",
                                      c.sn,
                                      "--password-stdin",
                                      "--http-port",
                                      "0",
                                      "--lan-port",
                                      ports.at("{silent}"),
                                      "--lan-wait-ms",
                                      "100",
                                      "--relay",
                                      "127.0.0.1",
                                      "--relay-port",
                                      Field(*ready, "lookup"),
                                      "--relay-wait-ms",
                                      "300",
                                      "--dyn-server",
                                      "127.0.0.1",
                                      "--cms-port",
                                      Field(*ready, "cms"),
                                      "--dir-port",
                                      Field(*ready, "dir"),
                                      "--p2p-port",
                                      Field(*ready, "relay"),
                                      "--sbox-port",
                                      Field(*ready, "sbox"),
                                      "--cloud-wait-ms",
                                      "200",
                                      "--cloud-pause-ms",
                                      "0"};
  // The row's options come last: LanFound gives a second --lan-port and relies on it overriding
  // the silent one above. Each argument is copied, so filling in a placeholder leaves the shared
  // row unchanged, and only an argument that is the placeholder as a whole is replaced.
  for (std::string arg : c.cliArgs) {
    if (auto p = ports.find(arg); p != ports.end()) arg = p->second;
    cliArgv.push_back(arg);
  }
  ChildProcess cli(cliArgv);
  cli.WriteLine("123456");

  // Index of the first CLI line not yet used up by a code. Searching from here is what makes the
  // order of the codes count: a 0x2000 printed before the 0x3001 would not satisfy a row that
  // expects 0x3001 first.
  std::size_t from = 0;
  for (const auto& code : c.codes) {
    auto line = cli.WaitForLine([&](const std::string& l) { return l.rfind(code, 0) == 0; }, 15000, from);
    ASSERT_TRUE(line) << "no " << code << "\ncli stdout:\n"
                      << cli.OutText() << "cli stderr:\n"
                      << cli.ErrText() << "box:\n"
                      << box.OutText();
    // Finds the matched line's index again, as the wait returns only its text. With 0x3001 at
    // index 0 and 0x2000 at index 1, from goes from 0 to 1 and then to 2. The loop does not stop
    // at the first hit, so with equal lines it ends after the last of them.
    for (std::size_t i = from; i < cli.OutLines().size(); ++i) {
      if (cli.OutLines()[i] == *line) from = i + 1;
    }
  }
  // These are waited for, since the box's output arrives through a pipe of its own and may lag
  // behind the CLI's. Their order among each other is not checked.
  for (const auto& parts : c.boxSees) {
    EXPECT_TRUE(box.WaitForLine([&](const std::string& l) { return testsupport::HasAll(l, parts); }, 5000))
        << parts << "\n"
        << box.OutText();
  }
  if (c.codes.back() == kOk) {
    cli.WriteLine("quit");
    EXPECT_EQ(cli.WaitExit(10000), 0);
  } else {
    EXPECT_EQ(cli.WaitExit(10000), 1);
    // Counts the code lines of the whole run. The rows that end in a failure list a single code,
    // so it must be the only one, with no other code before it either.
    EXPECT_EQ(testsupport::CountWithPrefix(cli.OutLines(), "0x"), c.codes.size()) << cli.OutText();  // nothing after it
  }
  // An absent line can only be judged at the end, when the CLI has exited and will cause no
  // further requests.
  if (!c.boxNever.empty()) {
    for (const auto& l : box.OutLines()) EXPECT_FALSE(testsupport::HasAll(l, c.boxNever)) << l;
  }
}

const PathCase kCases[] = {
    // The LAN search.
    {"LanFound", kRY, {}, {"--lan-port", "{lan}"}, {kOk}, {"EV rtsp-raw,nNetType:1"}, "EV cloud-request"},
    // LAN silent, then the relay lookup servers.
    {"RelayFound", kOld, {}, kType0, {kOk}, {"EV lookup-ack"}},
    {"RelayBoxNotOnline", kOld, {"--lookup-query", "offline"}, kType0, {"0x1001 "}},
    {"RelaySerialRejected", kOld, {"--lookup-query", "unknown"}, kType0, {"0x1004 "}},
    // The CMS (version 0): accepted, moved, silent, refusing.
    {"CmsAccepted", kOld, {"--model", "1"}, kType1, {kOk}, {"EV cloud-request,kind=relay,type=0x00DF806E,link=linked"}},
    {"CmsMoved",
     kOld,
     {"--model", "1", "--cms-servers", "127.0.0.1,127.0.0.2", "--cms-login", "127.0.0.1=moved", "--cms-moved-to",
      "127.0.0.2,127.0.0.2"},
     kType1,
     {kChanged, kOk},
     {"EV cloud-answer,kind=cms,server=127.0.0.2:"}},
    {"CmsSilentDirectoryNamesTheSamePair",
     kOld,
     {"--model", "1", "--cms-login", "silent", "--dir-cms", "127.0.0.1,127.0.0.1"},
     kType1,
     {"0xDF8010 "},
     {"EV cloud-request,kind=dir"}},
    {"CmsSilentDirectoryNamesAnotherPair",
     kOld,
     {"--model", "1", "--cms-servers", "127.0.0.1,127.0.0.2", "--cms-login", "127.0.0.1=silent", "--dir-cms",
      "127.0.0.2,127.0.0.2"},
     kType1,
     {kChanged, kOk}},
    {"CmsSilentDirectoryKnowsNothing",
     kOld,
     {"--model", "1", "--cms-login", "silent", "--dir-lookup", "unregistered"},
     kType1,
     {"0xDF8016 "}},
    {"CmsSerialNotRegistered", kOld, {"--model", "1", "--cms-login", "unregistered"}, kType1, {"0xDF800D "}},
    {"CmsPasswordWrong", kOld, {"--model", "1", "--cms-login", "password"}, kType1, {"0xDF800A "}},
    // Allocation after an attest relay without a free device, with the CMS told.
    {"AllocationAfterNoFreeDevice",
     kOld,
     {"--model", "1", "--relay-attest", "no-free"},
     kType1,
     {kOk},
     {"EV cloud-request,kind=cms,type=0x00DF8007"}},
    {"AllocationExhausted",
     kOld,
     {"--model", "1", "--relay-attest", "no-free", "--relay-alloc", "not-found", "--cms-ack", "no-relay"},
     kType1,
     {"0xDF8015 "},
     {"EV cloud-request,kind=cms,type=0x00DF8008,sub=0x00DF800E,relay_name=alloc-relay"}},
    // K100RZ not on the local network: the given relays first (version 1), then the CMS.
    {"GivenRelaysFindTheBox",
     kRY,
     {},
     {"--cms", "127.0.0.1", "--p2p-server", "127.0.0.1"},
     {kOk},
     {"EV cloud-request,kind=relay,version=0x00DF8258"},
     "EV cloud-request,kind=cms"},
    {"GivenRelaysFailTheCmsRelaysFindTheBox",
     kRY,
     {},
     {"--cms", "127.0.0.1", "--p2p-server", "127.0.0.9"},
     {kChanged, kOk},
     {"EV cloud-request,kind=cms"}},
    {"GivenRelaysFailTheCmsRelaysDoNotKnowTheBox",
     kRY,
     {"--relay-attest", "not-found"},
     {"--cms", "127.0.0.1", "--p2p-server", "127.0.0.9"},
     {"0xDF8069 "}},
    // The S-boxes.
    {"SboxFound",
     kVesk,
     kSboxes,
     {"--sbox", "127.0.0.2", "--sbox", "127.0.0.3", "--p2p-server", "127.0.0.1"},
     {kOk},
     {"EV cloud-request,kind=sbox,code=60702"}},
    {"SboxUnreachableFoundThroughTheRelays",
     kVesk,
     kSboxes,
     {"--sbox", "127.0.0.9", "--p2p-server", "127.0.0.1"},
     {kOk},
     {std::string("EV cloud-request,kind=relay,name=") + kSbox1}},
    {"SboxNoneRememberedFoundThroughTheRelays", kVesk, kSboxes, {"--p2p-server", "127.0.0.1"}, {kOk}},
    {"SboxWaitsOnEveryTry",
     kVesk,
     Join(kSboxes, {"--sbox-info", "wait"}),
     {"--sbox", "127.0.0.2", "--p2p-server", "127.0.0.1"},
     {"0xED1B "},
     {"EV cloud-answer,kind=sbox,step=wait"}},
    {"SboxRefuses60693", kVesk, Join(kSboxes, {"--sbox-info", "refuse"}), {"--p2p-server", "127.0.0.1"}, {"0xED1A "}},
    {"SboxRefuses60694", kVesk, Join(kSboxes, {"--sbox-info", "60694"}), {"--p2p-server", "127.0.0.1"}, {"0xED16 "}},
    {"SboxRefuses60695", kVesk, Join(kSboxes, {"--sbox-info", "60695"}), {"--p2p-server", "127.0.0.1"}, {"0xED17 "}},
    {"SboxRefuses60696", kVesk, Join(kSboxes, {"--sbox-info", "60696"}), {"--p2p-server", "127.0.0.1"}, {"0xED18 "}},
    {"SboxRefuses60697", kVesk, Join(kSboxes, {"--sbox-info", "60697"}), {"--p2p-server", "127.0.0.1"}, {"0xED19 "}},
    {"SboxRefuses60700", kVesk, Join(kSboxes, {"--sbox-info", "60700"}), {"--p2p-server", "127.0.0.1"}, {"0xED1C "}},
    {"SboxesSilent", kVesk, Join(kSboxes, {"--sbox-info", "silent"}), {"--p2p-server", "127.0.0.1"}, {"0xED1A "}},
};

// The row's name becomes the end of the test's name, as in
// Links/CloudPaths.EndsInItsCode/LanFound, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Links, CloudPaths, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
