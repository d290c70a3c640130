// The simulator's parsers of what clients send, and its settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/component/boxsim/RawBoxClient.h"
#include "tests/support/TempDir.h"
#include "tools/boxsim/BoxConfig.h"
#include "tools/boxsim/BoxRtsp.h"
#include "tools/boxsim/BoxWire.h"

namespace {

using boxsim::ParseStatus;

// Feeds hand-built bytes and texts straight to the boxsim parsers and settings loaders, without a
// running simulator. The parser tests pin down three outcomes: Ok with the number of bytes used,
// Incomplete when more input could still finish the message, and Bad when it could not. The
// settings test writes scenario files to a temporary directory and loads them with LoadScenario,
// then sends command lines through ParseCommandLine and FinalizeConfig, checking which source wins
// and what is refused.
TEST(BoxParsers, CommandFrameCutting) {
  rawbox::Bytes frame = rawbox::Frame(7, 0x0806003F);
  // The 190 extension bytes follow the 161-byte header, so the complete frame is 351 bytes.
  rawbox::Bytes withExt = rawbox::Frame(7, 0x0504003F, {}, rawbox::Bytes(190, 0x11));
  rawbox::Bytes lower = frame;
  std::memcpy(lower.data(), "vcp1.0", 6);
  // The magic text takes six bytes; index 6 is the byte right after it and has to be zero.
  rawbox::Bytes seventh = frame;
  seventh[6] = 'x';
  rawbox::Bytes two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  struct Case {
    const char* name;
    rawbox::Bytes bytes;
    ParseStatus status;
    size_t consumed;
  };
  // A frame that is not Ok consumes nothing, so a caller can keep its bytes and try again with
  // more. "XCP" is already Bad because no further byte can turn it into the magic, whereas a
  // header or extension that is one byte short is Incomplete.
  const Case cases[] = {
      {"whole header", frame, ParseStatus::Ok, 161},
      {"magic in lower case", lower, ParseStatus::Ok, 161},
      {"seventh byte not zero", seventh, ParseStatus::Bad, 0},
      {"one byte short", rawbox::Bytes(frame.begin(), frame.end() - 1), ParseStatus::Incomplete, 0},
      {"bad magic seen in three bytes", rawbox::Bytes{'X', 'C', 'P'}, ParseStatus::Bad, 0},
      {"ext not yet complete", rawbox::Bytes(withExt.begin(), withExt.end() - 1), ParseStatus::Incomplete, 0},
      {"ext complete", withExt, ParseStatus::Ok, 351},
      {"two frames: one at a time", two, ParseStatus::Ok, 161},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = boxsim::ParseCmdFrame(c.bytes, 65536);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.consumed, c.consumed);
  }
  // An announced extension beyond the limit is refused at once, not waited for.
  rawbox::Bytes huge = frame;
  // Offset 153 holds the extension length. 65537 is one above the limit passed in and is refused,
  // while 65536 is still allowed, so the parser waits for bytes that have not come.
  rawbox::Put32(huge, 153, 65537);
  EXPECT_EQ(boxsim::ParseCmdFrame(huge, 65536).status, ParseStatus::Bad);
  rawbox::Put32(huge, 153, 65536);
  EXPECT_EQ(boxsim::ParseCmdFrame(huge, 65536).status, ParseStatus::Incomplete);
}

TEST(BoxParsers, RtspMessages) {
  auto r = boxsim::ParseRtspMessage("DESCRIBE rtsp://1.2.3.4/jp2.mp4 RTSP/1.0\r\nCSeq: 1\r\n");
  EXPECT_EQ(r.status, ParseStatus::Incomplete);
  // NEXT trails the blank line as the start of further input. consumed has to equal the size of
  // raw, so a caller that drops the consumed bytes drops just this message.
  r = boxsim::ParseRtspMessage("PLAY rtsp://h/jp2.mp4 RTSP/1.0\r\nCSeq: 4\r\nSession: \r\nnNetType:1\r\n\r\nNEXT");
  ASSERT_EQ(r.status, ParseStatus::Ok);
  EXPECT_EQ(r.consumed, r.message.raw.size());
  EXPECT_EQ(r.message.method, "PLAY");
  // Header names match whatever their letter case, and a header without a value gives an empty
  // string.
  ASSERT_TRUE(r.message.Header("nnettype"));
  EXPECT_EQ(*r.message.Header("nNetType"), "1");
  EXPECT_EQ(*r.message.Header("Session"), "");

  // The client's rejection of a reply is response-shaped, with an LF inside its date line.
  r = boxsim::ParseRtspMessage(
      "RTSP/1.0 420 Bad Extension \r\nDate: 18 Dec 2024 15:00:00\n\r\nCseq: 2\r\nPublic: SETUP, TEARDOWN, PLAY, "
      "PAUSE\n\r\n\r\n");
  ASSERT_EQ(r.status, ParseStatus::Ok);
  EXPECT_TRUE(r.message.isResponse);
  EXPECT_EQ(r.message.status, 420);

  // Endless input without a line end is refused, not reported as Incomplete, so a receive buffer
  // cannot grow without limit.
  EXPECT_EQ(boxsim::ParseRtspMessage(std::string(17000, 'A')).status, ParseStatus::Bad);
  EXPECT_EQ(boxsim::ParseRtspMessage("JUNK\r\n\r\n").status, ParseStatus::Bad);
  // Two of the four announced body bytes are there, so the message is not finished. A length of
  // 99999 is refused from the header alone.
  r = boxsim::ParseRtspMessage("X rtsp://h/ RTSP/1.0\r\nContent-Length: 4\r\n\r\nab");
  EXPECT_EQ(r.status, ParseStatus::Incomplete);
  EXPECT_EQ(boxsim::ParseRtspMessage("X rtsp://h/ RTSP/1.0\r\nContent-Length: 99999\r\n\r\n").status, ParseStatus::Bad);
}

TEST(BoxSettings, ScenarioFilesAndTheCommandLine) {
  const testsupport::TempDir tmp("zarnex-boxsim-cfg");
  ASSERT_TRUE(tmp.Made());
  const std::filesystem::path dir = tmp.Path();
  {
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before it is loaded. In "fault=drip=cmd" the key ends at the first equals sign, leaving
    // the fault drip with the argument cmd.
    std::ofstream(dir / "a.conf") << "# a busy box\nlogin-result = 205\npre-recordings=2\nfault=drip=cmd\n"
                                     "task=2030:01:01:20:00,2030:01:01:21:00,1,a.ts,4,2,1,474000,64,1\n";
    std::ofstream(dir / "b.json") << R"({"sn": "qzK0000001", "channels": 6, "results": {"channel": 219},
      "tasks": [{"start": "2030:01:01:20:00", "end": "2030:01:01:21:00", "file": "b.ts", "channel": 2}],
      "faults": ["stall-av", "slow-av=3"], "password": "s3cret"})";
    std::ofstream(dir / "pw") << "from-file\n";
    std::ofstream(dir / "bad.json") << R"({"allow-non-loopback": true})";
  }
  boxsim::BoxConfig a;
  std::string error;
  ASSERT_TRUE(boxsim::LoadScenario(a, dir / "a.conf", &error)) << error;
  EXPECT_EQ(a.loginResult, "205");
  EXPECT_EQ(a.preRecordings, 2);
  ASSERT_EQ(a.faults.size(), 1u);
  EXPECT_EQ(a.faults[0].arg, "cmd");
  ASSERT_EQ(a.tasks.size(), 1u);

  boxsim::BoxConfig b;
  ASSERT_TRUE(boxsim::LoadScenario(b, dir / "b.json", &error)) << error;
  ASSERT_TRUE(boxsim::FinalizeConfig(b, &error)) << error;
  EXPECT_EQ(b.model, 4);
  EXPECT_EQ(b.source, 'D');
  EXPECT_EQ(b.channels.size(), 6u);
  EXPECT_EQ(b.results["channel"], 219u);
  ASSERT_EQ(b.tasks.size(), 1u);
  EXPECT_EQ(b.tasks[0].channel, 2);
  EXPECT_EQ(b.faults.size(), 2u);
  EXPECT_EQ(b.password, "s3cret");

  boxsim::BoxConfig bad;
  EXPECT_FALSE(boxsim::LoadScenario(bad, dir / "bad.json", &error));
  EXPECT_NE(error.find("command line only"), std::string::npos);

  // The strings are held by value, so the pointers in argv stay valid for the whole call.
  // FinalizeConfig runs only after a successful parse.
  auto parse = [&](std::vector<std::string> args, boxsim::BoxConfig* out) {
    std::vector<char*> argv{const_cast<char*>("zarnex-boxsim")};
    for (auto& s : args) argv.push_back(s.data());
    bool help = false;
    return boxsim::ParseCommandLine(*out, static_cast<int>(argv.size()), argv.data(), &error, &help) &&
           boxsim::FinalizeConfig(*out, &error);
  };
  boxsim::BoxConfig c;
  EXPECT_TRUE(parse({"--scenario", (dir / "a.conf").string(), "--login-result=200", "--password-file",
                     (dir / "pw").string(), "--rtsp-port", "0"},
                    &c))
      << error;
  EXPECT_EQ(c.loginResult, "200");  // the command line wins over the scenario
  EXPECT_EQ(c.password, "from-file");
  EXPECT_EQ(c.rtspPort, 0);
  boxsim::BoxConfig d;
  EXPECT_FALSE(parse({"--password", "x"}, &d));
  boxsim::BoxConfig e;
  EXPECT_FALSE(parse({"--bind", "10.1.2.3"}, &e));
  EXPECT_NE(error.find("not a loopback"), std::string::npos);
  boxsim::BoxConfig f;
  // The permitting flag comes after the address, so the address can be judged only once the whole
  // line is read.
  EXPECT_TRUE(parse({"--bind", "10.1.2.3", "--allow-non-loopback"}, &f)) << error;
  boxsim::BoxConfig g;
  EXPECT_FALSE(parse({"--fault", "melt-down"}, &g));
}

}  // namespace
