// zarnex-cli logging in to zarnex-boxsim over loopback: what the box sees on the wire,
// the codes the CLI prints, and the failures the box can be made to show.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BoxAndCli.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Field;
using testsupport::RefusingPort;
namespace fs = std::filesystem;

constexpr const char* kSerial = "qzG0012345";

// The simulator of this build, or another one named by $ZARNEX_BOXSIM.
std::string BoxsimPath() {
  const char* other = std::getenv("ZARNEX_BOXSIM");
  // A variable that is set but empty counts as unset.
  return other && *other ? other : ZARNEX_BOXSIM_PATH;
}
// The tests look for this text in the output of both programs and in the CLI's memory, so it has
// to be unusual enough not to turn up there by chance.
constexpr const char* kPassword = "Tr0ub4dor&3";

// The simulator's escaping of texts from the peer.
std::string Escaped(const std::string& text) {
  std::string out;
  // The bytes are taken as unsigned; a signed char of 0x80 or more would be widened to a negative
  // int and print as more than two hex digits.
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Control bytes, 0x7F and everything above it become four characters: 0x07 gives \x07 and
        // 0xE9 gives \xe9. With the closing null that is five bytes of the eight in the buffer.
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// The tests drive both programs from outside: they start them through the base class, write
// commands to their stdin and judge them by their output lines and exit status.
class LoginE2E : public testsupport::BoxAndCliTest {
 protected:
  LoginE2E() : BoxAndCliTest({BoxsimPath(), ZARNEX_CLI_PATH, "zarnex-login-e2e", kPassword, kSerial}) {}

  // Returns the lines received so far and does not wait, so a test first waits for the event it
  // wants to look at. The blank after the name keeps "login" from also matching "login-request".
  std::vector<std::string> BoxEvents(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& l : box->OutLines()) {
      if (l.rfind("EV " + name + " ", 0) == 0) out.push_back(l);
    }
    return out;
  }
  // The line must match as a whole but may stand anywhere in the output; tests that care about
  // position look at front() or back() as well. A failure ends only this helper, hence the
  // ASSERT_NO_FATAL_FAILURE around its calls.
  void ExpectCode(const std::string& line, int timeoutMs = 5000) {
    ASSERT_TRUE(cli->WaitForLine([&](const std::string& l) { return l == line; }, timeoutMs))
        << "cli stdout:\n"
        << cli->OutText() << "cli stderr:\n"
        << cli->ErrText();
  }
  void ExpectExit(int status, int timeoutMs = 5000) {
    // Empty when the time ran out, so it has to be checked before the status is read from it.
    auto exit = cli->WaitExit(timeoutMs);
    ASSERT_TRUE(exit) << "zarnex-cli did not end";
    EXPECT_EQ(*exit, status) << cli->ErrText();
  }
  // Covers only what has been printed so far, so it belongs at the end of a test. The box is
  // optional because the CLI can also be run without one.
  void ExpectNoPasswordAnywhere() {
    EXPECT_EQ(cli->OutText().find(kPassword), std::string::npos);
    EXPECT_EQ(cli->ErrText().find(kPassword), std::string::npos);
    if (box) {
      EXPECT_EQ(box->OutText().find(kPassword), std::string::npos);
    }
  }
};

// Follows one session from the first RTSP request to the logout frame and checks each stage by
// what the box logged.
TEST_F(LoginE2E, DirectLoginKeepAliveAndLogout) {
  ASSERT_NO_FATAL_FAILURE(StartBox());
  ASSERT_NO_FATAL_FAILURE(StartCli());
  ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
  // The box's own lines about the login may still be on their way through its pipe.
  ASSERT_TRUE(box->WaitForPrefix("EV login-request ", 3000)) << box->OutText();

  // The negotiation, byte for byte.
  auto setups = BoxEvents("rtsp-setup");
  ASSERT_EQ(setups.size(), 2u);
  std::string ports = Field(setups[0], "client_port");
  // A value such as "5000-5001" yields p = 5000. RTP takes an even port and RTCP the odd one after
  // it, so the second track must ask for 5002-5003.
  int p = std::stoi(ports.substr(0, ports.find('-')));
  EXPECT_EQ(p % 2, 0);
  const std::string url = "rtsp://127.0.0.1/jp2.mp4";
  // The odd spellings belong to the expected bytes: "Rang", the Session header without a value,
  // and the PLAY without a User-Agent. Tidying any of them here would make the comparison fail.
  // nNetType is 0 since the address was given directly.
  const std::vector<std::string> expected = {
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: Hi3510 demo\r\n\r\n",
      "SETUP " + url + "/trackID=1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=" + std::to_string(p) +
          "-" + std::to_string(p + 1) + "\r\nUser-Agent: Hi3510 demo\r\n\r\n",
      "SETUP " + url + "/trackID=2 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;unicast;client_port=" +
          std::to_string(p + 2) + "-" + std::to_string(p + 3) + "\r\nSession: \r\nUser-Agent: Hi3510 demo\r\n\r\n",
      "PLAY " + url + " RTSP/1.0\r\nCSeq: 4\r\nSession: \r\nRang: npt=0.000-\r\nnNetType:0\r\n\r\n",
  };
  auto raw = BoxEvents("rtsp-raw");
  // Must be fatal: the loop below uses the same index for both lists.
  ASSERT_EQ(raw.size(), expected.size());
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(Field(raw[i], "text"), Escaped(expected[i])) << i;

  // The login frame and its record.
  auto frames = BoxEvents("cmd-frame");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(Field(frames[0], "name"), "CMDID_LOG_LOGIN");
  EXPECT_EQ(Field(frames[0], "dir"), "in");
  // Of the 273, 112 are the extension; the remaining 161 is the length the logout frame shows at
  // the end of this test.
  EXPECT_EQ(Field(frames[0], "len"), "273");
  EXPECT_EQ(Field(frames[0], "ext"), "112");
  auto request = BoxEvents("login-request");
  ASSERT_EQ(request.size(), 1u);
  // The values are compared as the text the box logs. For the password it logs only whether it was
  // right, which is what lets the test demand that the password appears nowhere in its output.
  const std::pair<const char*, const char*> fields[] = {
      {"user_id", "0"},     {"user_name", "admin"}, {"password", "right"}, {"net_type", "1"},   {"video_source", "2"},
      {"client_type", "2"}, {"video_size", "0"},    {"tv_channel", "18"},  {"tv_fre", "2324"},  {"cancel_rec", "0"},
      {"upnp_vs", "1"},     {"rerserver1", "352"},  {"rerserver2", "240"}, {"rerserver3", "0"},
  };
  for (const auto& [key, value] : fields) EXPECT_EQ(Field(request[0], key), value) << key;

  // Keep-alives every 3 to 5 seconds while the box is silent: never sooner than 3 s, and
  // never as late as two whole turns of the loop. A busy machine can only make a gap longer
  // than the 5 s of an idle one, so the upper bound leaves room for that and still catches
  // a keep-alive that is skipped or sent on a longer beat.
  ASSERT_TRUE(box->WaitForCount("EV keepalive ", 2, 20000));
  for (const auto& k : BoxEvents("keepalive")) {
    int since = std::stoi(Field(k, "since_ms"));
    // 100 ms below the 3 s, to allow for small timing differences between the two processes.
    EXPECT_GE(since, 2900) << k;
    EXPECT_LE(since, 9000) << k;
  }

  cli->WriteLine("quit");
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
  ASSERT_TRUE(box->WaitForPrefix("EV logout ", 3000));
  // Indexing is possible because the wait above has already seen a logout line.
  EXPECT_EQ(Field(BoxEvents("logout")[0], "was_logged_in"), "1");
  // The direction and the name are matched with blanks on both sides so that they count as whole
  // fields; a frame sent by the box or a longer command name does not pass.
  auto logoutFrames = box->WaitForLine(
      [](const std::string& l) {
        return l.rfind("EV cmd-frame ", 0) == 0 && l.find(" dir=in ") != std::string::npos &&
               l.find(" name=CMDID_LOG_LOGOUT ") != std::string::npos;
      },
      1000);
  ASSERT_TRUE(logoutFrames);
  EXPECT_EQ(Field(*logoutFrames, "len"), "161");
  // Checked last so that it covers the whole session, logout included.
  EXPECT_TRUE(BoxEvents("deviation").empty()) << box->OutText();
  ExpectNoPasswordAnywhere();
}

TEST_F(LoginE2E, AnInterruptOrTerminateLogsOutAsQuitDoes) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    ASSERT_NO_FATAL_FAILURE(StartBox());
    ASSERT_NO_FATAL_FAILURE(StartCli());
    ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
    cli->Signal(sig);
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
    ASSERT_TRUE(box->WaitForPrefix("EV logout ", 3000)) << box->OutText();
    EXPECT_EQ(Field(BoxEvents("logout")[0], "was_logged_in"), "1");
    // The next signal gets new processes, so lines left from this round cannot satisfy its waits.
    cli.reset();
    box.reset();
  }
}

TEST_F(LoginE2E, EachRefusedLoginMapsToItsCode) {
  struct Case {
    const char* result;
    const char* line;
  } cases[] = {
      {"201", "0x2002 NET_LOGIN_USER_ERR"}, {"202", "0x2003 NET_LOGIN_PAW_ERR"},
      {"205", "0x2004 NET_LOGIN_BOX_BUSY"}, {"206", "0x2005 NET_LOGIN_DIF_CLI"},
      {"207", "0x2006 NET_LOGIN_REFUSED"},  {"208", "0x2007 NET_LOGIN_NO_LOG_WHEN_REC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // The recording counts are given to every case, but only the busy result, 205, is expected to
    // show them.
    ASSERT_NO_FATAL_FAILURE(StartBox({"--login-result", c.result, "--busy-recordings1", "2", "--pre-recordings", "1"}));
    ASSERT_NO_FATAL_FAILURE(StartCli());
    ASSERT_NO_FATAL_FAILURE(ExpectCode(c.line));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(1));
    ASSERT_FALSE(cli->OutLines().empty());
    // The refusal must be the first line, so no NET_LOGIN_OK may come before it.
    EXPECT_EQ(cli->OutLines().front(), c.line);
    // Turned into a string because comparing two const char* would compare addresses.
    if (std::string(c.result) == "205") {
      // Busy still counts as logged in: the box's record is read, and the CLI logs out.
      EXPECT_NE(cli->ErrText().find("busy recording (2 recordings, 1 pre-recordings)"), std::string::npos)
          << cli->ErrText();
      EXPECT_TRUE(box->WaitForPrefix("EV logout ", 3000));
    } else {
      // Gives the box time to see the connection end before the absence of a logout is judged;
      // checked right away, a late logout line would be missed. The result is not used, as this is
      // only a bounded pause.
      box->WaitForPrefix("EV cmd-close ", 2000);
      EXPECT_TRUE(BoxEvents("logout").empty());
    }
    ExpectNoPasswordAnywhere();
    // The fixture is renewed by hand for the next case. SetUp comes last so that the TearDown
    // GoogleTest runs after the test again finds a fixture that is set up.
    TearDown();
    SetUp();
  }
}

TEST_F(LoginE2E, UnreachablePortsGiveLinkFailed) {
  {
    SCOPED_TRACE("RTSP port closed");
    // No box is needed: the connection is refused at the very first step.
    ASSERT_NO_FATAL_FAILURE(StartCliWith({"--direct", "127.0.0.1:" + std::to_string(RefusingPort())}));
    ASSERT_NO_FATAL_FAILURE(ExpectCode("0x1002 NET_LINK_FAILED"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(1));
    EXPECT_EQ(CliCount("0x1002 NET_LINK_FAILED"), 1);
  }
  {
    SCOPED_TRACE("AV port refused");
    // Here the RTSP negotiation has a box to talk to and the failure comes one step later, at the
    // AV connection.
    ASSERT_NO_FATAL_FAILURE(StartBox({"--fault", "refuse-av"}));
    ASSERT_NO_FATAL_FAILURE(StartCli());
    ASSERT_NO_FATAL_FAILURE(ExpectCode("0x1002 NET_LINK_FAILED"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(1));
    EXPECT_TRUE(BoxEvents("login-request").empty());  // no login on a half-connected box
  }
  {
    SCOPED_TRACE("remembered address: tried once more with the search");
    // (127.0.0.1 stands for "no last address", so another loopback address is used.) The
    // search finds nothing on the local network and the CMS, silent, is asked next.
    const std::string silent = std::to_string(RefusingPort());
    ASSERT_NO_FATAL_FAILURE(StartCliWith({"--last",
                                          "127.0.0.2:" + std::to_string(RefusingPort()),
                                          "--lan-port",
                                          silent,
                                          "--lan-wait-ms",
                                          "100",
                                          "--cms",
                                          "127.0.0.1",
                                          "--p2p-server",
                                          "127.0.0.1",
                                          "--dyn-server",
                                          "127.0.0.1",
                                          "--cms-port",
                                          silent,
                                          "--dir-port",
                                          silent,
                                          "--p2p-port",
                                          silent,
                                          "--cloud-wait-ms",
                                          "50",
                                          "--cloud-pause-ms",
                                          "0"}));
    ASSERT_NO_FATAL_FAILURE(ExpectCode("0xDF8010 NET_CMS_NO_REPLY"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(1));
    // The remembered address accounts for this one line. The second attempt ends with the CMS's
    // own code instead of a second 0x1002.
    EXPECT_EQ(CliCount("0x1002 NET_LINK_FAILED"), 1);
  }
}

TEST_F(LoginE2E, ACommandLinkTheBoxBreaksIsReportedOnce) {
  struct Case {
    const char* name;
    // A fault armed at the start already hits the login reply, whereas a command sent after 0x2000
    // breaks a session that is running. This is why only the bad-magic case given here expects no
    // successful login.
    std::vector<std::string> boxArgs;  // faults armed from the start
    const char* afterLogin;            // control command once logged in, or none
    bool loggedIn;
  } cases[] = {
      {"connection closed", {}, "fault close-cmd", true},
      {"frame without magic", {}, "fault bad-magic", true},
      {"login reply without magic", {"--fault", "bad-magic"}, nullptr, false},
      {"extension larger than any buffer", {}, "fault oversize-ext", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartBox(c.boxArgs));
    ASSERT_NO_FATAL_FAILURE(StartCli());
    if (c.loggedIn) {
      ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
    }
    if (c.afterLogin) box->WriteLine(c.afterLogin);
    ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2021 NET_CMD_DATA_ERROR"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(1));
    // Counted after the CLI has exited, so a second report made while it was shutting down would
    // show up.
    EXPECT_EQ(CliCount("0x2021 NET_CMD_DATA_ERROR"), 1);
    EXPECT_EQ(CliCount("0x2000 NET_LOGIN_OK"), c.loggedIn ? 1 : 0);
    TearDown();
    SetUp();
  }
}

TEST_F(LoginE2E, AfterAForcedLogoutOnlyTheLostAvLinkIsReported) {
  ASSERT_NO_FATAL_FAILURE(StartBox());
  ASSERT_NO_FATAL_FAILURE(StartCli());
  ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
  // The notice has a code of its own, which is expected first; the session ends only with the loss
  // of the AV stream that follows.
  box->WriteLine("notice force-logout");
  ASSERT_NO_FATAL_FAILURE(ExpectCode("0x80F003F VCP_OTHER_NOTICE_FORCE_LOGOUT"));
  ASSERT_TRUE(box->WaitForPrefix("EV cmd-close ", 3000));
  // The box closes both connections: the command channel's drop posts nothing, the AV
  // receiver reports the lost stream once, and the CLI ends the session without a
  // logout frame (the channel has failed).
  ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2022 NET_AV_NO_DATA"));
  ASSERT_NO_FATAL_FAILURE(ExpectExit(1));
  EXPECT_EQ(cli->OutLines().back(), "0x2022 NET_AV_NO_DATA") << cli->OutText();
  EXPECT_EQ(CliCount("0x2022 NET_AV_NO_DATA"), 1);
  EXPECT_EQ(CliCount("0x2021 NET_CMD_DATA_ERROR"), 0);
  EXPECT_TRUE(BoxEvents("logout").empty());
}

// A quit or an ending signal while the box has not answered the login frame ends that
// wait: the box is told, and the segment files already written go with the session.
TEST_F(LoginE2E, QuitWhileTheLoginReplyIsAwaited) {
  const struct {
    const char* name;
    std::vector<std::string> boxArgs;
    int signal;  // 0: "quit" on standard input
  } cases[] = {
      {"quit, no answer at all", {"--login-result", "none"}, 0},
      {"SIGTERM, the right password unanswered", {"--fault", "no-login-reply"}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartBox(c.boxArgs));
    const fs::path dir = fs::path(work) / "session";
    fs::create_directories(dir);
    ASSERT_NO_FATAL_FAILURE(StartCli({"--dir", dir.string()}));
    ASSERT_TRUE(box->WaitForPrefix("EV login ", 5000));
    // The stream runs ahead of the answer: the segmenter has begun its files.
    bool written = false;
    for (int i = 0; i < 500 && !written; ++i) {
      written = fs::exists(dir / "index.m3u8");
      if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(written) << cli->ErrText();
    if (c.signal) {
      cli->Signal(c.signal);
    } else {
      cli->WriteLine("quit");
    }
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
    EXPECT_EQ(cli->ErrText().find("still under way"), std::string::npos) << cli->ErrText();
    EXPECT_TRUE(cli->OutLines().empty()) << cli->OutText();
    ASSERT_TRUE(box->WaitForPrefix("EV logout ", 3000)) << box->OutText();
    EXPECT_EQ(Field(BoxEvents("logout")[0], "was_logged_in"), "0");
    EXPECT_TRUE(fs::is_empty(dir)) << "the session files outlived the CLI";
    TearDown();
    SetUp();
  }
}

TEST_F(LoginE2E, AReplyDrippedByteByByteStillLogsIn) {
  // The reply comes in tiny pieces, so the CLI has to collect a frame over many short reads and
  // must not take an incomplete one for a broken link.
  ASSERT_NO_FATAL_FAILURE(StartBox({"--fault", "drip=cmd", "--drip-us", "300"}));
  ASSERT_NO_FATAL_FAILURE(StartCli());
  ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
  cli->CloseStdin();  // end of input logs out as quit does
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
  EXPECT_TRUE(box->WaitForPrefix("EV logout ", 3000));
}

TEST_F(LoginE2E, EachEndingSignalLogsOutAndLeavesNoSessionFiles) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The CLI's own session directory is made under this TMPDIR.
    const fs::path tmp = fs::path(::testing::TempDir()) / ("zarnex-signal-" + std::to_string(getpid()) + "-" + c.name);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    ASSERT_NO_FATAL_FAILURE(StartBox());
    ASSERT_NO_FATAL_FAILURE(
        StartCliWith({"--direct", "127.0.0.1:" + std::to_string(rtspPort)}, std::nullopt, {"TMPDIR=" + tmp.string()}));
    ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
    // The segments are being written: there is something to clean up.
    ASSERT_TRUE(cli->WaitForPrefix("play ", 15000)) << cli->ErrText();
    std::size_t files = 0;
    // Each regular file adds one. The count must be above zero, or the check for an empty
    // directory after the signal would pass without anything having been cleaned up.
    for (const auto& entry : fs::recursive_directory_iterator(tmp)) files += entry.is_regular_file();
    ASSERT_GT(files, 0u);

    cli->Signal(c.signal);
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
    ASSERT_TRUE(box->WaitForPrefix("EV logout ", 3000)) << box->OutText();
    EXPECT_EQ(Field(BoxEvents("logout")[0], "was_logged_in"), "1");
    // Looks at directories as well as files, so the CLI must also remove the session directory it
    // made.
    EXPECT_TRUE(fs::is_empty(tmp)) << "the session files outlived the CLI";
    cli.reset();
    box.reset();
    fs::remove_all(tmp);
  }
}

// Where a text stands in a process's memory: the number of places in mappings a core
// dump would hold, and in mappings left out of it ("dd"). Nothing when the memory cannot
// be read (no ptrace access to the child).
struct Copies {
  int dumped = 0;
  int excluded = 0;
};
// Reads the list of mappings from smaps and then searches the bytes of each through /proc/PID/mem
// while the process runs on. Matches are counted by whether the mapping carries the "dd" flag,
// which Linux sets for memory marked MADV_DONTDUMP.
std::optional<Copies> CopiesInMemory(pid_t pid, const std::string& text) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!smaps || mem < 0) return std::nullopt;
  struct Region {
    unsigned long start, end;
    bool readable;
    std::string flags;
  };
  std::vector<Region> regions;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    char perms[8] = {};
    // Only a mapping's heading has this form, an address range followed by permissions such as
    // "rw-p"; the detail lines under it do not yield all three values.
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) == 3) {
      regions.push_back({start, end, perms[0] == 'r', {}});
    } else if (line.rfind("VmFlags:", 0) == 0 && !regions.empty()) {
      // The flags line belongs to the heading read last. The added blank lets the final flag be
      // found like the others: "VmFlags: rd wr dd" is stored as " rd wr dd ", which contains " dd
      // ".
      regions.back().flags = line.substr(8) + " ";
    }
  }
  Copies copies;
  bool readAny = false;
  std::vector<char> bytes;
  for (const auto& r : regions) {
    // Mappings flagged "io" are device memory and are left alone, as are those the process itself
    // may not read.
    if (!r.readable || r.flags.find(" io ") != std::string::npos) continue;
    bytes.resize(r.end - r.start);
    const ssize_t n = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(r.start));
    // Some mappings are listed as readable but cannot be read this way; they are passed over and
    // do not fail the search.
    if (n <= 0) continue;
    readAny = true;
    const bool excluded = r.flags.find(" dd ") != std::string::npos;
    // The search stops at the n bytes just read, not at the end of the buffer. The buffer is
    // reused, so after a short read the bytes beyond n may still hold an earlier mapping's
    // contents and would be counted twice. Moving on by one byte after a hit also finds
    // overlapping matches.
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.begin() + n, text.begin(), text.end())) != bytes.begin() + n; ++at) {
      ++(excluded ? copies.excluded : copies.dumped);
    }
  }
  close(mem);
  // Keeps "nothing could be read" apart from "no copies found"; the caller skips the test for the
  // first and judges the second.
  if (!readAny) return std::nullopt;
  return copies;
}

TEST_F(LoginE2E, ThePasswordStaysOnlyInPagesLeftOutOfCoreDumps) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory is too large to read through";
#endif
  ASSERT_NO_FATAL_FAILURE(StartBox());
  ASSERT_NO_FATAL_FAILURE(StartCli());
  ASSERT_NO_FATAL_FAILURE(ExpectCode("0x2000 NET_LOGIN_OK"));
  // Waits until the stream is playing, so that the search sees the CLI in its settled state and
  // not in the middle of the login.
  ASSERT_TRUE(cli->WaitForPrefix("play ", 15000)) << cli->ErrText();
  // Has to happen before quit, while the process and its memory still exist.
  const auto copies = CopiesInMemory(cli->Pid(), kPassword);
  if (!copies) GTEST_SKIP() << "the CLI's memory cannot be read here";
  EXPECT_EQ(copies->dumped, 0) << "copies of the password a core dump would hold";
  EXPECT_GE(copies->excluded, 1) << "the copy the next login needs is gone, or the search found nothing";
  cli->WriteLine("quit");
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
}

TEST_F(LoginE2E, CommandLineRefusals) {
  // In order: a serial with an unknown prefix, a password given as an argument, a host name in
  // place of a numeric address, and a session directory that does not exist. No box is started, as
  // each must be refused from the arguments alone.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{ZARNEX_CLI_PATH, "login", "--sn", "ab12345678", "--password-stdin", "--direct", "127.0.0.1:554"},
       "has no known prefix"},
      {{ZARNEX_CLI_PATH, "login", "--sn", "qzG0012345", "--password", "x"}, "never taken from the command line"},
      {{ZARNEX_CLI_PATH, "login", "--sn", "qzG0012345", "--password-stdin", "--direct", "box:554"}, "HOST:PORT"},
      {{ZARNEX_CLI_PATH, "login", "--sn", "qzG0012345", "--password-stdin", "--direct", "127.0.0.1:554", "--dir",
        "/nonexistent/zarnex-session"},
       "is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ChildProcess p(c.args);
    // Should the CLI go on to read the password after all, it meets the end of input and does not
    // sit waiting for it.
    p.CloseStdin();
    auto status = p.WaitExit(5000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2);
    EXPECT_NE(p.ErrText().find(c.message), std::string::npos) << p.ErrText();
    // The codes go to stdout, so a refused command line must leave it empty and explain itself on
    // stderr.
    EXPECT_TRUE(p.OutLines().empty());
  }
}

}  // namespace
