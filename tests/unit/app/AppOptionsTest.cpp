// The viewer's command line: what each option stores, and why a line is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppOptions.h"

namespace {

// Feeds argument lists to the two command-line readers, app::ParseAppOptions and
// app::ParseAppCommandLine, and checks the kind of result, the stored options and the error text.
// The helper here puts a program name first, so the cases list only what a user would type after
// it, and passes argc and argv as main gets them. Stored values, defaults and refusals come first,
// then the words that end the reading early. The last test turns to the second reader, which also
// lets Qt's own options through.
app::AppOptionsResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zarnex");
  // The pointers borrow from args, so they are collected only after the insert, which may move the
  // strings. There is no null entry after the last one, so the reader has to stop by argc.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return app::ParseAppOptions(static_cast<int>(argv.size()), argv.data());
}

// Several values sit on the edge of their range and must still be accepted: 10 for
// --av-timeout-ms, 600 for --timeshift-minutes, 10000 for --stats-interval-ms and 60000 for
// --bus-timeout-ms.
TEST(AppOptionsTest, EveryOptionStoresItsValue) {
  const app::AppOptionsResult r = Parse({"--sn",
                                         "ABCDEF123456",
                                         "--password-stdin",
                                         "--direct",
                                         "127.0.0.1:554",
                                         "--login",
                                         "--settings-dir",
                                         "/tmp/s",
                                         "--http-port",
                                         "0",
                                         "--remind-timeout-ms",
                                         "500",
                                         "--reconnect",
                                         "off",
                                         "--reconnect-pause-ms",
                                         "20",
                                         "--av-timeout-ms",
                                         "10",
                                         "--fast-zap",
                                         "on",
                                         "--timeshift-minutes",
                                         "600",
                                         "--videos-dir",
                                         "/v",
                                         "--pictures-dir",
                                         "/p",
                                         "--stats-file",
                                         "/f",
                                         "--stats-interval-ms",
                                         "10000",
                                         "--audio-sink",
                                         "fakesink sync=true",
                                         "--bus-timeout-ms",
                                         "60000",
                                         "-v"});
  // A refused line stops the test here with its error text, before the fields below are compared
  // one by one.
  ASSERT_EQ(r.kind, app::AppOptionsResult::Kind::Run) << r.error;
  const app::AppOptions& o = r.options;
  EXPECT_EQ(o.sn, "ABCDEF123456");
  EXPECT_TRUE(o.passwordStdin);
  // Asserted, not just expected, because the next two lines read through it.
  ASSERT_TRUE(o.direct);
  EXPECT_EQ(o.direct->host, "127.0.0.1");
  EXPECT_EQ(o.direct->port, 554);
  EXPECT_TRUE(o.login);
  EXPECT_EQ(o.settingsDir, "/tmp/s");
  EXPECT_EQ(o.httpPort, 0);
  EXPECT_EQ(o.remindTimeoutMs, 500);
  EXPECT_EQ(o.reconnect, false);
  EXPECT_EQ(o.reconnectPauseMs, 20);
  EXPECT_EQ(o.avTimeoutMs, 10);
  EXPECT_EQ(o.fastZap, viewer::FastZapMode::On);
  EXPECT_EQ(o.timeshiftMinutes, 600);
  EXPECT_EQ(o.videosDir, "/v");
  EXPECT_EQ(o.picturesDir, "/p");
  EXPECT_EQ(o.statsFile, "/f");
  EXPECT_EQ(o.statsIntervalMs, 10000);
  EXPECT_EQ(o.audioSink, "fakesink sync=true");
  EXPECT_EQ(o.busTimeoutMs, 60000);
  EXPECT_TRUE(o.verbose);
}

TEST(AppOptionsTest, NothingGivenLeavesTheDefaults) {
  const app::AppOptionsResult r = Parse({});
  ASSERT_EQ(r.kind, app::AppOptionsResult::Kind::Run);
  // One check covers all four, so it fails when any of them tests true but does not tell which.
  EXPECT_FALSE(r.options.httpPort || r.options.reconnect || r.options.fastZap || r.options.direct);
  EXPECT_EQ(r.options.statsIntervalMs, 250);
  EXPECT_EQ(r.options.busTimeoutMs, 2000);
  EXPECT_FALSE(r.options.verbose);
}

TEST(AppOptionsTest, RefusedLinesSayWhy) {
  // Apart from the unfinished and unknown ones, the rows sit on or just past a limit where there
  // is one: 16 characters for a serial of at most 15, port 65536, 600001 ms, 9 where 10 is the
  // least.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--sn"}, "--sn needs a value"},
      {{"--login", "--audio-sink"}, "--audio-sink needs a value"},
      {{"--sn", "SHORT"}, "--sn wants a box serial number (10 to 15 visible characters)"},
      {{"--sn", "ABCDEF1234567890"}, "--sn wants a box serial number (10 to 15 visible characters)"},
      {{"--direct", "box.local:554"}, "--direct wants HOST:PORT with a dotted IPv4 host and a port 1..65535"},
      {{"--direct", "127.0.0.1:0"}, "--direct wants HOST:PORT with a dotted IPv4 host and a port 1..65535"},
      {{"--http-port", "65536"}, "--http-port wants a port number, not 65536"},
      {{"--http-port", "80x"}, "--http-port wants a port number, not 80x"},
      {{"--remind-timeout-ms", "0"}, "--remind-timeout-ms wants milliseconds, not 0"},
      {{"--reconnect", "yes"}, "--reconnect wants on or off, not yes"},
      {{"--reconnect-pause-ms", "600001"}, "--reconnect-pause-ms wants milliseconds, not 600001"},
      {{"--timeshift-minutes", "0"}, "--timeshift-minutes wants 1 to 600 minutes, not 0"},
      {{"--av-timeout-ms", "9"}, "--av-timeout-ms wants milliseconds 10..3600000, not 9"},
      {{"--fast-zap", "ON"}, "--fast-zap wants auto, on or off, not ON"},
      {{"--stats-interval-ms", "9"}, "--stats-interval-ms wants milliseconds 10..10000, not 9"},
      {{"--bus-timeout-ms", "-1"}, "--bus-timeout-ms wants milliseconds 1..60000, not -1"},
      {{"--platform", "offscreen"}, "unknown argument --platform (zarnex --help lists them)"},
      {{"--login", "extra"}, "unknown argument extra (zarnex --help lists them)"},
  };
  for (const auto& c : cases) {
    const app::AppOptionsResult r = Parse(c.args);
    EXPECT_EQ(r.kind, app::AppOptionsResult::Kind::Bad) << c.args.front();
    // The whole message is compared, so a change of wording in the reader has to be made here too.
    EXPECT_EQ(r.error, c.error);
  }
}

// Arguments are read from left to right. -h or --version ends the reading, so a --bogus after it
// is never judged, while a --bogus before it has already made the line Bad.
TEST(AppOptionsTest, HelpEndsTheReadingButNotAfterAFault) {
  EXPECT_EQ(Parse({"--login", "-h", "--bogus"}).kind, app::AppOptionsResult::Kind::Help);
  EXPECT_EQ(Parse({"--help"}).kind, app::AppOptionsResult::Kind::Help);
  EXPECT_EQ(Parse({"--login", "--version", "--bogus"}).kind, app::AppOptionsResult::Kind::Version);
  EXPECT_EQ(Parse({"--bogus", "--help"}).kind, app::AppOptionsResult::Kind::Bad);
  // An option's value is its value, even when it reads like an option.
  const app::AppOptionsResult r = Parse({"--stats-file", "--help"});
  ASSERT_EQ(r.kind, app::AppOptionsResult::Kind::Run);
  EXPECT_EQ(r.options.statsFile, "--help");
}

TEST(AppOptionsTest, TheWholeLineLeavesQtsOptionsToQtAndKeepsOursWithTheirValues) {
  // The entries are string literals, which outlive the call, so no strings need to be kept as in
  // Parse.
  auto line = [](std::vector<const char*> argv) {
    argv.insert(argv.begin(), "zarnex");
    return app::ParseAppCommandLine(static_cast<int>(argv.size()), argv.data());
  };
  using Kind = app::AppOptionsResult::Kind;
  // A Qt option that takes a value must take it along, or "offscreen" would be left over as an
  // unknown argument. "-style=Fusion" carries its value inside and "-reverse" has none, so
  // --stats-file right after them is still ours. "-platformx" only begins like a Qt option and is
  // refused.
  const struct {
    std::vector<const char*> argv;
    Kind kind;
    std::string statsFile;
  } cases[] = {
      {{"-platform", "offscreen", "--login"}, Kind::Run, ""},
      {{"--platform", "xcb", "-style=Fusion", "-reverse", "--stats-file", "/s"}, Kind::Run, "/s"},
      {{"-style", "Fusion", "--display", ":5", "-qwindowgeometry", "640x480", "-session", "x"}, Kind::Run, ""},
      // A value of ours stays ours, even where it reads like one of Qt's options.
      {{"--stats-file", "-reverse"}, Kind::Run, "-reverse"},
      {{"--stats-file", "-platform", "--login"}, Kind::Run, "-platform"},
      {{"--version"}, Kind::Version, ""},
      {{"-platform", "offscreen", "--help"}, Kind::Help, ""},
      {{"--bogus"}, Kind::Bad, ""},
      {{"--bogus", "--help"}, Kind::Bad, ""},
      {{"-platformx"}, Kind::Bad, ""},
      {{"--bus-timeout-ms", "0"}, Kind::Bad, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.front());
    const app::AppOptionsResult r = line(c.argv);
    EXPECT_EQ(r.kind, c.kind) << r.error;
    // Checked for Help, Version and Bad rows as well, where the path must have stayed empty.
    EXPECT_EQ(r.options.statsFile, c.statsFile);
  }
  // If "-reverse" were thought to take a value, it would swallow --login and leave this false.
  EXPECT_TRUE(line({"-reverse", "--login"}).options.login);
  EXPECT_EQ(line({"-platform", "offscreen", "--bus-timeout-ms", "150"}).options.busTimeoutMs, 150);
}

}  // namespace
