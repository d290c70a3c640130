// The search and relay datagrams byte for byte, their bounds against whatever a box or a
// relay sends, and the lookups' defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/CQD_Net_P2PServer.h"
#include "Net/P2PMessages.h"
#include "tests/support/LogCapture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

void Put(Bytes& b, std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) b[offset + i] = static_cast<std::uint8_t>(text[i]);
}

TEST(LanQuery, SerialNumberAtOffsetOneAndNothingElse) {
  auto q = p2p::EncodeLanQuery("qzG001");
  ASSERT_TRUE(q);
  Bytes want(16, 0);
  Put(want, 1, "qzG001");
  EXPECT_EQ(ToBytes(*q), want);
  // Six characters fit with their terminator; a seventh never reaches the field.
  EXPECT_TRUE(p2p::EncodeLanQuery("qzG001"));
  EXPECT_FALSE(p2p::EncodeLanQuery("qzG0012"));
  EXPECT_EQ(ToBytes(*p2p::EncodeLanQuery("")), Bytes(16, 0));
}

Bytes GoldenAnswer() {
  Bytes b(66, 0);
  b[0] = 0xFD;  // type -3
  Put(b, 1, "qzG001");
  Put(b, 8, "ZarnexBox");
  Put(b, 24, "02:5a:52:00:00:01");
  Put(b, 42, "192.168.1.20");
  b[58] = 0x9A;  // 5530
  b[59] = 0x15;
  b[62] = 80;
  return b;
}

TEST(LanAnswer, DecodesTheBoxsAnswer) {
  auto a = p2p::DecodeLanAnswer(GoldenAnswer());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->boxType, -3);
  EXPECT_EQ(a->sn, "qzG001");
  EXPECT_EQ(a->name, "ZarnexBox");
  EXPECT_EQ(a->mac, "02:5a:52:00:00:01");
  EXPECT_EQ(a->ip, "192.168.1.20");
  EXPECT_EQ(a->rtspPort, 5530);
  EXPECT_EQ(a->httpPort, 80);
  EXPECT_EQ(ToBytes(p2p::EncodeLanAnswer(*a)), GoldenAnswer());
}

TEST(LanAnswer, LengthsAndFieldsStayWithinTheirBounds) {
  EXPECT_FALSE(p2p::DecodeLanAnswer(Bytes{}));
  EXPECT_FALSE(p2p::DecodeLanAnswer(Bytes(67, 0x41)));
  EXPECT_TRUE(p2p::DecodeLanAnswer(Bytes(66, 0x41)));

  // Cut inside the address: the rest reads as zero.
  Bytes cut = GoldenAnswer();
  cut.resize(46);
  auto a = p2p::DecodeLanAnswer(cut);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ip, "192.");
  EXPECT_EQ(a->rtspPort, 0);
  EXPECT_EQ(a->httpPort, 0);
  auto one = p2p::DecodeLanAnswer(Bytes{0x05});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->boxType, 5);
  EXPECT_EQ(one->sn, "");

  // No terminators anywhere: every text ends at its field, the address at 15 characters.
  Bytes full(66, 'x');
  auto f = p2p::DecodeLanAnswer(full);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->sn, std::string(7, 'x'));
  EXPECT_EQ(f->name, std::string(16, 'x'));
  EXPECT_EQ(f->mac, std::string(18, 'x'));
  EXPECT_EQ(f->ip, std::string(15, 'x'));
}

TEST(LanAnswer, OnlyTheQueriedLengthIsCompared) {
  struct Case {
    const char* answer;
    const char* query;
    bool match;
  } cases[] = {
      {"qzG001", "qzG001", true},  {"qzG0019", "qzG001", true}, {"qzG00", "qzG001", false},
      {"qzG002", "qzG001", false}, {"qzG001", "qzG", true},     {"", "qzG001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + c.query);
    p2p::LanAnswer a;
    a.sn = c.answer;
    EXPECT_EQ(p2p::LanAnswerMatches(a, c.query), c.match);
  }
}

TEST(RelayMessage, QueryAndAcknowledgementBytes) {
  Bytes want(128, 0);
  Put(want, 32, "qzG001");
  EXPECT_EQ(ToBytes(p2p::RelayRequest("qzG001", p2p::RELAY_QUERY)), want);
  want[40] = 0x09;  // 521
  want[41] = 0x02;
  EXPECT_EQ(ToBytes(p2p::RelayRequest("qzG001", p2p::RELAY_ACK)), want);
}

TEST(RelayMessage, AddressMessageRoundTripAndBounds) {
  p2p::RelayMessage m{"10.1.2.3", 1, 5554, "qzG001", p2p::RELAY_WAIT};
  auto bytes = p2p::EncodeRelayMessage(m);
  EXPECT_EQ(bytes[0], '1');
  EXPECT_EQ(bytes[20], 1);
  EXPECT_EQ(bytes[24], 0xB2);  // 5554 = 0x15B2
  EXPECT_EQ(bytes[25], 0x15);
  EXPECT_EQ(bytes[40], 2);
  auto back = p2p::DecodeRelayMessage(bytes);
  EXPECT_EQ(back.ip, m.ip);
  EXPECT_EQ(back.valid, 1);
  EXPECT_EQ(back.port, 5554);
  EXPECT_EQ(back.sn, m.sn);
  EXPECT_EQ(back.kind, 2);

  // Unterminated texts: the address is kept to 19 characters, the serial number to its
  // 8-byte field, which never equals a query of at most 7.
  Bytes raw(128, 'y');
  auto r = p2p::DecodeRelayMessage(raw);
  EXPECT_EQ(r.ip, std::string(19, 'y'));
  EXPECT_EQ(r.sn, std::string(8, 'y'));
  EXPECT_FALSE(p2p::IsAddressMessage(r, "yyyyyyy"));
  // A longer datagram is read as its first 128 bytes; a short one as far as it goes.
  raw.resize(300, 'z');
  EXPECT_EQ(p2p::DecodeRelayMessage(raw).kind, r.kind);
  Bytes shortOne(bytes.begin(), bytes.begin() + 42);
  auto s = p2p::DecodeRelayMessage(shortOne);
  EXPECT_EQ(s.sn, "qzG001");
  EXPECT_EQ(s.kind, 2);  // the kind's low bytes only
  EXPECT_EQ(p2p::DecodeRelayMessage(Bytes{}).kind, 0);
  // Writing never runs past a field.
  auto cut = p2p::EncodeRelayMessage({std::string(40, 'a'), 0, 0, std::string(20, 'b'), 0});
  EXPECT_EQ(cut[19], 0);
  EXPECT_EQ(cut[39], 0);
  EXPECT_EQ(p2p::DecodeRelayMessage(cut).sn, std::string(7, 'b'));
}

TEST(RelayMessage, AddressMessageNeedsTheFlagAndTheWholeSerialNumber) {
  struct Case {
    std::int32_t valid;
    const char* sn;
    bool address;
  } cases[] = {
      {1, "qzG001", true}, {-7, "qzG001", true}, {0, "qzG001", false}, {1, "qzG0012", false}, {1, "qzG00", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    EXPECT_EQ(p2p::IsAddressMessage({"1.2.3.4", c.valid, 1, c.sn, 2}, "qzG001"), c.address);
  }
}

TEST(P2PServerSettings, DefaultsAreTheProtocolsValues) {
  CQD_Net_P2PServer::Settings s;
  EXPECT_EQ(s.lanBroadcastAddress, "255.255.255.255");
  EXPECT_EQ(s.lanQueryPort, 8955);
  EXPECT_EQ(s.lanBindAddress, "0.0.0.0");
  EXPECT_EQ(s.lanReplyPort, 8900);
  EXPECT_EQ(s.lanAttempts, 2);
  EXPECT_EQ(s.lanWaitMs, 1000);
  EXPECT_EQ(s.relayServerPort, 1128);
  EXPECT_EQ(s.relayBindAddress, "0.0.0.0");
  EXPECT_EQ(s.relayLocalPort, 4750);
  EXPECT_EQ(s.relayAttemptsPerServer, 3);
  EXPECT_EQ(s.relayAnswerWaitMs, 12000);
  EXPECT_EQ(s.relayAddressWaits, 3);
  EXPECT_EQ(s.relayAddressWaitMs, 8000);
  // Built-in relay servers never point at another host.
  EXPECT_TRUE(s.relayServer1.starts_with("127."));
  EXPECT_TRUE(s.relayServer2.starts_with("127."));
  EXPECT_NE(s.relayServer1, s.relayServer2);
}

// A serial number too long for a field is never sent: the lookup is skipped (no socket
// is opened, so these never touch the network).
TEST(P2PServer, SerialNumbersLongerThanTheFieldsAreNotLookedUp) {
  testsupport::LogCapture log;
  CQD_Net_P2PServer server;
  std::array<char, 32> ip{};
  ip[0] = 'k';
  int port = 77;
  EXPECT_FALSE(server.SearchLanDevice("qzG0012", ip, port));
  EXPECT_TRUE(log.Contains("---SearchLanDevice the serial number qzG0012 is longer than 6 characters: not searched\n"));
  EXPECT_EQ(server.ConnectP2PServer("qzG00123", ip, port), -1);
  EXPECT_TRUE(
      log.Contains("---ConnectP2PServer the serial number qzG00123 is longer than 7 characters: not looked up\n"));
  EXPECT_EQ(ip[0], 'k');
  EXPECT_EQ(port, 77);
  EXPECT_FALSE(log.Contains("SearchLanDevice create socket"));
  EXPECT_FALSE(log.Contains("Connect server1"));
}

TEST(P2PServer, NumericHostNeedsNoLookup) {
  EXPECT_EQ(CQD_Net_P2PServer::getIpAddressForHost("127.0.0.7"), "127.0.0.7");
}

}  // namespace
