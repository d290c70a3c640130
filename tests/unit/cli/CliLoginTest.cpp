// zarnex-cli's login command: its options, the player type from the serial number and
// the login parameters it fills.
#include <gtest/gtest.h>

#include "Net/NetCodes.h"
#include "cli/CliLogin.h"

namespace {

using cli::LoginOptions;
using cli::ParseLoginArgs;

// Checks the steps from zarnex-cli's login arguments to a login: ParseLoginArgs turns the words
// into LoginOptions or an error, PlayerForSerial or PlayerFor picks the player, MakeLoginPm fills
// Login_Pm, and ManagerSettings derives ports and waits. Some tests fill LoginOptions by hand,
// which bypasses the parser's checks; others run the whole path from the words. The last test
// stands apart and sorts result codes into those that end a session and those that leave it
// running.
TEST(CliLogin, PlayerTypeFromTheSerialPrefix) {
  // Only the start of the serial counts, and its case matters: "qzD" alone is enough, while
  // "qzv0012345" and "xqzV" are refused. Length is not judged here; that is up to ParseLoginArgs.
  struct Case {
    const char* sn;
    int type;  // 0: refused
    const char* playerType;
  } cases[] = {
      {"qzV0012345", 2, "K100RYPlayer"},
      {"qzG0012345", 3, "K100RZPlayer"},
      {"qzK1", 4, "K100RWPlayer"},
      {"qzD", 5, "K100RVPlayer"},
      {"ve", 6, "veskPlayer"},
      {"vesk123", 6, "veskPlayer"},
      {"qzv0012345", 0, nullptr},
      {"qz", 0, nullptr},
      {"v", 0, nullptr},
      {"", 0, nullptr},
      {"xqzV", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    auto player = cli::PlayerForSerial(c.sn);
    // Type 0 can mark a refusal because no prefix in this table leads to it. It is a real type
    // elsewhere: "K100Player", given by name in a later test, has it.
    ASSERT_EQ(player.has_value(), c.type != 0);
    if (player) {
      EXPECT_EQ(player->type, c.type);
      EXPECT_STREQ(player->playerType, c.playerType);
    }
  }
}

TEST(CliLogin, LoginParametersAsTheMainWindowFillsThem) {
  // The source to select at login from the player type and the last source.
  struct Case {
    const char* sn;
    int lastSource;
    // The same remembered source gives different values by type. Source 0 becomes 3 for "qzK" and
    // 2 for the others; source 1 stays at 2 for "qzV" and "ve" but becomes 0 for "qzG", "qzD" and
    // "qzK"; source 2 becomes 0 where it is tried.
    std::uint32_t uLastSource;
  } cases[] = {
      {"qzV1", 0, 2}, {"qzV1", 1, 2}, {"qzV1", 2, 0}, {"ve1", 0, 2},  {"ve1", 1, 2},  {"qzG1", 0, 2},
      {"qzG1", 1, 0}, {"qzG1", 2, 0}, {"qzD1", 0, 2}, {"qzD1", 1, 0}, {"qzK1", 0, 3}, {"qzK1", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sn << " last source " << c.lastSource);
    LoginOptions options;
    options.sn = c.sn;
    options.source = c.lastSource;
    auto player = cli::PlayerForSerial(c.sn);
    // Without a player the dereference in the next line would be undefined, so the test stops
    // here.
    ASSERT_TRUE(player);
    Login_Pm pm = cli::MakeLoginPm(options, "pw", *player, "/tmp/zarnex");
    EXPECT_EQ(pm.uLastSource, c.uLastSource);
  }

  LoginOptions options;
  options.sn = "qzG0012345";
  options.direct = cli::HostPort{"127.0.0.1", 8554};
  options.channel = 7;
  options.freq = 482000;
  Login_Pm pm = cli::MakeLoginPm(options, "s3cret", *cli::PlayerForSerial(options.sn), "/tmp/zarnex");
  EXPECT_EQ(pm.uNetType, 1);
  EXPECT_EQ(FieldText(pm.PlayerType), "K100RZPlayer");
  EXPECT_EQ(FieldText(pm.SN), "qzG0012345");
  EXPECT_EQ(FieldText(pm.PW), "s3cret");
  EXPECT_EQ(pm.uLastChnID, 7u);
  EXPECT_EQ(pm.uLastFreq, 482000u);
  EXPECT_EQ(pm.isDirect, 1);
  EXPECT_EQ(FieldText(pm.userIp), "127.0.0.1");
  EXPECT_EQ(static_cast<std::uint16_t>(pm.userPort), 8554);
  EXPECT_EQ(FieldText(pm.lastIp), "127.0.0.1");  // no last address
  // The direct port 8554 must not leak into the last address, which falls back to 554 when none is
  // given.
  EXPECT_EQ(pm.lastPort, 554);
  EXPECT_EQ(FieldText(pm.dir), "/tmp/zarnex");
  EXPECT_EQ(pm.cancelRecord, 0);
  EXPECT_EQ(pm.linktype, 0);
  EXPECT_EQ(pm.uFlag, 0u);
  EXPECT_EQ(pm.tunnerId, 0);
  EXPECT_EQ(FieldText(pm.CmsDnsMainName), "cms-main.zarnex.invalid");

  // A port above 32767 survives the 16-bit field; the S-box line takes no CMS names.
  options.sn = "ve12";
  // The parser refuses --direct together with --last, so the direct address is cleared before the
  // last one is set. The channel and frequency from above stay in the options.
  options.direct.reset();
  options.last = cli::HostPort{"127.0.0.2", 60000};
  pm = cli::MakeLoginPm(options, "pw", *cli::PlayerForSerial(options.sn), "");
  EXPECT_EQ(pm.isDirect, 0);
  EXPECT_EQ(FieldText(pm.lastIp), "127.0.0.2");
  // As a signed 16-bit number 60000 reads as -5536; the cast to unsigned gives 60000 back.
  EXPECT_EQ(static_cast<std::uint16_t>(pm.lastPort), 60000);
  EXPECT_EQ(FieldText(pm.CmsDnsMainName), "127.0.0.1");
  EXPECT_EQ(FieldText(pm.CmsDnsSecondName), "127.0.0.1");
}

// ParseLoginArgs takes the words without a program name, unlike the viewer's reader. A good line
// fills options; a bad one leaves them empty and puts the reason into error.
TEST(CliLogin, Arguments) {
  auto ok = ParseLoginArgs({"--sn", "qzV1", "--password-stdin", "--direct", "127.0.0.1:554", "--dir", "/d", "--quality",
                            "1", "--source", "2", "--channel", "5", "--freq", "474000", "-v"});
  ASSERT_TRUE(ok.options) << ok.error;
  EXPECT_EQ(ok.options->direct->port, 554);
  EXPECT_EQ(ok.options->quality, 1);
  EXPECT_EQ(ok.options->source, 2);
  EXPECT_EQ(ok.options->channel, 5);
  EXPECT_TRUE(ok.options->verbose);
  // Neither the port nor the timeout was on the line, so these two are the defaults.
  EXPECT_EQ(ok.options->httpPort, 8080);
  EXPECT_EQ(ok.options->avTimeoutMs, 30000);
  auto settings = cli::ManagerSettings(*ok.options);
  EXPECT_EQ(settings.httpPort, 8080);
  EXPECT_EQ(settings.avlive.windowMs, 3000);  // ten windows of 3 s: 30 s
  EXPECT_EQ(settings.avlive.emptyWindowsForNoData, 10);

  auto moved = ParseLoginArgs({"--sn", "qzV1", "--password-stdin", "--http-port", "0", "--av-timeout-ms", "1500"});
  ASSERT_TRUE(moved.options) << moved.error;
  settings = cli::ManagerSettings(*moved.options);
  EXPECT_EQ(settings.httpPort, 0);
  // The window is a tenth of the timeout: 1500 ms / 10 = 150 ms. The receive wait comes out at the
  // same 150 ms.
  EXPECT_EQ(settings.avlive.windowMs, 150);
  EXPECT_EQ(settings.avlive.recvWaitMs, 150);

  struct Case {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--password-stdin"}, "--sn is required"},
      {{"--sn", "qzV1"}, "--password-stdin is required"},
      {{"--sn", "qzV1", "--password", "x"}, "never taken from the command line"},
      {{"--sn", "qzV1", "--password=x"}, "never taken from the command line"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "host:554"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "127.0.0.1:0"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "127.0.0.1:65536"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "127.0.0.1"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "127.0.0.1:1", "--last", "127.0.0.1:2"}, "exclude"},
      {{"--sn", "qzV1", "--password-stdin", "--quality", "3"}, "0, 1 or 2"},
      {{"--sn", "qzV1", "--password-stdin", "--source", "-1"}, "0, 1 or 2"},
      {{"--sn", "qzV1", "--password-stdin", "--channel", "5"}, "go together"},
      {{"--sn", "qzV1", "--password-stdin", "--freq", "x", "--channel", "1"}, "needs a number"},
      {{"--sn", "qzV1", "--password-stdin", "--dir"}, "needs a directory"},
      {{"--sn", "qzV1", "--password-stdin", "extra"}, "unknown argument"},
      {{"--sn", "qzV1", "--password-stdin", "--http-port", "65536"}, "port 0..65535"},
      {{"--sn", "qzV1", "--password-stdin", "--http-port"}, "port 0..65535"},
      {{"--sn", "qzV1", "--password-stdin", "--av-timeout-ms", "9"}, "10..3600000"},
      {{"--sn", "qzV1", "--password-stdin", "--cms", "a b"}, "at most 63 characters"},
      {{"--sn", "qzV1", "--password-stdin", "--cms", std::string(64, 'a')}, "at most 63 characters"},
      {{"--sn", "qzV1", "--password-stdin", "--cms", "a", "--cms", "b", "--cms", "c"}, "at most two --cms"},
      {{"--sn", "qzV1", "--password-stdin", "--p2p-server", std::string(32, 'a')}, "at most 31 characters"},
      {{"--sn", "qzV1", "--password-stdin", "--sbox", "127.0.0.2"}, "for S-box boxes only"},
      {{"--sn", "ve22q4kBAz", "--password-stdin", "--cms", "127.0.0.2"}, "other than S-box boxes"},
      {{"--sn", "ve22q4kBAz", "--password-stdin", "--sbox", "sbox.example"}, "dotted IPv4"},
      {{"--sn", "qzV1", "--password-stdin", "--cms-port", "0"}, "port 1..65535"},
      {{"--sn", "qzV1", "--password-stdin", "--cloud-wait-ms", "0"}, "1..60000"},
      {{"--sn", "qzV1", "--password-stdin", "--cloud-pause-ms", "-1"}, "0..60000"},
      {{"--sn", "qzV1", "--password-stdin", "--lan-wait-ms", "0"}, "1..60000"},
      {{"--sn", "qzV1", "--password-stdin", "--player-type", std::string(32, 'P')}, "1..31 characters"},
      {{"--sn", "qzV1", "--password-stdin", "--dyn-server"}, "needs a value"},
      // The window's rules for a serial number and a direct address.
      {{"--sn", "qzG00123456789AB", "--password-stdin"}, "at most 15 characters"},
      {{"--sn", "qzG\x1b[2J00123", "--password-stdin"}, "visible ASCII"},
      {{"--sn", "qzG 0012345", "--password-stdin"}, "visible ASCII"},
      {{"--sn", "", "--password-stdin"}, "needs a serial number"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "[::1]:554"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "box.local:554"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--direct", "127.0.0.1:554:5"}, "HOST:PORT"},
      {{"--sn", "qzV1", "--password-stdin", "--last", "127.0.0.01:554"}, "HOST:PORT"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    auto r = ParseLoginArgs(c.args);
    EXPECT_FALSE(r.options);
    // Only a fragment is looked for, so the rest of a message may change without touching the
    // table.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
  // Help is granted without --sn and --password-stdin, which are otherwise required.
  EXPECT_TRUE(ParseLoginArgs({"--help"}).help);
}

// The options part ways after parsing: server names for the CMS and P2P fields go into Login_Pm,
// while the dynamic server, ports, waits and pauses go into the manager's settings.
TEST(CliLogin, CloudOptionsReachTheLoginParametersAndTheSettings) {
  auto parsed = ParseLoginArgs({"--sn",
                                "qzG0012345",
                                "--password-stdin",
                                "--cms",
                                "127.0.0.2",
                                "--cms",
                                "127.0.0.3",
                                "--p2p-server",
                                "127.0.0.4",
                                "--dyn-server",
                                "127.0.0.5",
                                "--cms-port",
                                "4001",
                                "--dir-port",
                                "4002",
                                "--p2p-port",
                                "4003",
                                "--sbox-port",
                                "4004",
                                "--cloud-wait-ms",
                                "250",
                                "--cloud-pause-ms",
                                "0",
                                "--lan-wait-ms",
                                "100",
                                "--relay-wait-ms",
                                "300"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const LoginOptions& options = *parsed.options;
  // PlayerFor takes the whole options rather than the serial alone, since --player-type can decide
  // the player.
  Login_Pm pm = cli::MakeLoginPm(options, "pw", *cli::PlayerFor(options), "");
  EXPECT_EQ(FieldText(pm.CmsDnsMainName), "127.0.0.2");
  EXPECT_EQ(FieldText(pm.CmsDnsSecondName), "127.0.0.3");
  EXPECT_EQ(FieldText(pm.p2pMainIp), "127.0.0.4");  // one given: both the same
  EXPECT_EQ(FieldText(pm.p2pSecondIp), "127.0.0.4");
  auto s = cli::ManagerSettings(options);
  EXPECT_EQ(s.dynamicServerName, "127.0.0.5");
  EXPECT_EQ(s.cloud.cmsPorts.first, 4001);
  // A port given on the line narrows the range to that single port. Without it the client keeps a
  // range of four starting at 2408, as checked further down.
  EXPECT_EQ(s.cloud.cmsPorts.count, 1);
  EXPECT_EQ(s.cloud.directoryPorts.first, 4002);
  EXPECT_EQ(s.cloud.relayPorts.first, 4003);
  EXPECT_EQ(s.cloud.sboxPort, 4004);
  // The option is in milliseconds and the count in microseconds: 250 * 1000 = 250'000. The one
  // --cloud-wait-ms sets both waits checked here.
  EXPECT_EQ(s.cloud.waits.LinkCmsServer.count(), 250'000);
  EXPECT_EQ(s.cloud.waits.ZelAckStutoSbox.count(), 250'000);
  // Zero is a valid pause, though not a valid wait, and the one --cloud-pause-ms sets both pauses.
  EXPECT_EQ(s.cloud.sboxWaitPauseMs, 0);
  EXPECT_EQ(s.cloud.createLinkPauseMs, 0);
  EXPECT_EQ(s.p2p.lanWaitMs, 100);
  // --relay-wait-ms likewise sets two waits, for the relay's answer and for its address.
  EXPECT_EQ(s.p2p.relayAnswerWaitMs, 300);
  EXPECT_EQ(s.p2p.relayAddressWaitMs, 300);
  // Only loopback servers: the client binds loopback at ports the system picks.
  EXPECT_EQ(s.cloud.localAddress, "127.0.0.1");
  EXPECT_FALSE(s.cloud.drawLocalPort);

  // A server elsewhere: the protocol's own binding; nothing given: its ports and waits.
  parsed = ParseLoginArgs({"--sn", "qzG0012345", "--password-stdin", "--cms", "cms.example.net"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  s = cli::ManagerSettings(*parsed.options);
  EXPECT_EQ(s.cloud.localAddress, "0.0.0.0");
  EXPECT_TRUE(s.cloud.drawLocalPort);
  EXPECT_EQ(s.cloud.cmsPorts.first, 2408);
  EXPECT_EQ(s.cloud.cmsPorts.count, 4);
  EXPECT_EQ(s.cloud.waits.LinkCmsServer.count(), 12'006'363);
  EXPECT_EQ(s.p2p.lanWaitMs, 1000);
  EXPECT_EQ(s.p2p.relayAddressWaitMs, 8000);

  // The S-box boxes keep their S-boxes in the CMS fields; --player-type picks the family.
  parsed = ParseLoginArgs({"--sn", "ve22q4kBAz", "--password-stdin", "--sbox", "127.0.0.2"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  pm = cli::MakeLoginPm(*parsed.options, "pw", *cli::PlayerFor(*parsed.options), "");
  // A single --sbox fills both name fields, as a single --p2p-server does for its two.
  EXPECT_EQ(FieldText(pm.CmsDnsMainName), "127.0.0.2");
  EXPECT_EQ(FieldText(pm.CmsDnsSecondName), "127.0.0.2");
  parsed = ParseLoginArgs({"--sn", "ab00123456", "--password-stdin", "--player-type", "K100Player"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  auto player = cli::PlayerFor(*parsed.options);
  // "ab" is none of the prefixes in the first test, so the player here comes from the given name.
  // It must be present even though its type is 0.
  ASSERT_TRUE(player);
  EXPECT_EQ(player->type, 0);
  EXPECT_STREQ(player->playerType, "K100Player");
  parsed = ParseLoginArgs({"--sn", "ab00123456", "--password-stdin", "--player-type", "K100RXPlayer"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(cli::PlayerFor(*parsed.options)->type, 1);
}

TEST(CliLogin, CodesThatEndTheSession) {
  // Failed links, refused logins and missing data are among the codes that end the session.
  for (int code : {NET_LINK_FAILED, NET_LOGIN_PAW_ERR, NET_LOGIN_BOX_BUSY, NET_CMD_DATA_ERROR, NET_AV_NO_DATA,
                   NET_CMS_DEVICE_OFFLINE, NET_VESK_MSG4}) {
    EXPECT_TRUE(cli::EndsTheSession(code)) << std::hex << code;
  }
  // Success, acknowledgements and notices must leave the session running, and so must the bare
  // number 0x1234.
  for (int code : {NET_LOGIN_OK, NET_LOGOUT_ACK, VCP_OTHER_NOTICE_FORCE_LOGOUT, VCP_BOXREC_SEND_REMIND,
                   NET_CMS_INFO_CHANGED, NET_START_PLAY, static_cast<NetCode>(0x1234)}) {
    EXPECT_FALSE(cli::EndsTheSession(code)) << std::hex << code;
  }
}

}  // namespace
