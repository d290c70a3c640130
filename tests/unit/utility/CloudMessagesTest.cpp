// The cloud messages' byte layouts: golden requests, every field at its offset, texts
// that fill their fields, and datagrams shorter or longer than a message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Utility/CloudMessages.h"

namespace {

using namespace utility;
using Bytes = std::vector<std::uint8_t>;

// The encoders return arrays whose length is part of the type, 204 bytes for a CMS message and
// 1192 for an S-box one. Copying into a vector gives the comparisons one type and keeps the
// length.
template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// The string's terminating NUL is not included, so ExpectOnly checks the byte after a text as zero
// padding.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes [at, at + want.size()) of b equal want, and the rest of b is zero.
void ExpectOnly(const Bytes& b, const std::vector<std::pair<std::size_t, Bytes>>& parts) {
  // The expected buffer takes its length from b, so this helper cannot notice a message of the
  // wrong size; the golden tests assert the size first.
  Bytes expected(b.size(), 0);
  // There is no bounds check: a part must end within b, or the copy writes past the expected
  // buffer. If two parts overlap, the later one wins.
  for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(at));
  EXPECT_EQ(b, expected);
}

// This pins the whole login request, not just its fields. The head and type fill bytes 0 to 7, and
// the type bytes 06 80 DF 00 read as 0xDF8006, or 14647302. The ten-character serial ends at byte
// 17, so bytes 18 and 19 must be zero before the password at 20.
TEST(CloudMessagesTest, CmsLoginRequestGolden) {
  CmsMessage m;
  m.MsgHead = kCloudMsgHead;
  m.MsgType = kCmsLoginRequest;
  SetField(m.serial, "qzG0012345");
  SetField(m.password, "123456");
  Bytes b = ToBytes(EncodeCmsMessage(m));
  ASSERT_EQ(b.size(), 204u);
  ExpectOnly(b, {{0, {0x08, 0x88, 0xDD, 0x00, 0x06, 0x80, 0xDF, 0x00}}, {8, Text("qzG0012345")}, {20, Text("123456")}});
}

TEST(CloudMessagesTest, SboxRequestGolden) {
  SboxMessage m;
  m.MsgHead = kSboxMsgHead;
  // The check word is the code plus a fixed offset: 60691 + 99 = 60790. It goes out at byte 4,
  // ahead of the code at byte 8.
  m.check = kSboxInfoRequest + kSboxCheckOffset;
  m.code = kSboxInfoRequest;
  SetField(m.sboxName, "ve22jTsa5J");
  SetField(m.serial, "ve22q4kBAz");
  SetField(m.password, "secret");
  Bytes b = ToBytes(EncodeSboxMessage(m));
  ASSERT_EQ(b.size(), 1192u);
  // 0xFBDA, 60790 = 0xED76, 60691 = 0xED13.
  ExpectOnly(b, {{0, {0xDA, 0xFB, 0, 0, 0x76, 0xED, 0, 0, 0x13, 0xED, 0, 0}},
                 {12, Text("ve22jTsa5J")},
                 {24, Text("ve22q4kBAz")},
                 {36, Text("secret")}});
}

// Every field lands at its offset: a marker set through the struct is found there.
TEST(CloudMessagesTest, EveryFieldAtItsOffset) {
  struct Case {
    const char* name;
    std::size_t offset;
    Bytes marker;
    // The encoding is deferred to the loop, so it runs under that case's trace.
    std::function<Bytes()> encode;
  };
  // Takes a setter for one field and returns a function that applies it to a new message and
  // encodes that. A new message per case keeps one marker from leaking into the next. The setter
  // is captured by copy because the parameter is gone by the time the case runs.
  auto cms = [](auto set) {
    return [set] {
      CmsMessage m;
      set(m);
      return ToBytes(EncodeCmsMessage(m));
    };
  };
  auto relay = [](auto set) {
    return [set] {
      RelayMessage m;
      set(m);
      return ToBytes(EncodeRelayMessage(m));
    };
  };
  auto dir = [](auto set) {
    return [set] {
      DirectoryMessage m;
      set(m);
      return ToBytes(EncodeDirectoryMessage(m));
    };
  };
  auto sbox = [](auto set) {
    return [set] {
      SboxMessage m;
      set(m);
      return ToBytes(EncodeSboxMessage(m));
    };
  };
  // The four bytes differ from each other, so a reversed order or a shift by one byte fails the
  // comparison.
  const Bytes n4 = {0x04, 0x03, 0x02, 0x01};  // 0x01020304 little-endian
  // Each row sets a single field and gives the offset where its bytes must start. The first and
  // last channels pin the array's start and its four-byte stride: 164 + 4 * 255 = 1184, so the
  // last channel ends at 1188, inside the 1192-byte message.
  const std::vector<Case> cases = {
      {"cms type", 4, n4, cms([](CmsMessage& m) { m.MsgType = 0x01020304; })},
      {"cms attest name", 68, Text("att"), cms([](CmsMessage& m) { SetField(m.attestName, "att"); })},
      {"cms attest ip", 92, Text("1.2.3.4"), cms([](CmsMessage& m) { SetField(m.attestIp, "1.2.3.4"); })},
      {"cms attest ip2 / new password", 112, Text("np"), cms([](CmsMessage& m) { SetField(m.attestIp2, "np"); })},
      {"cms alloc name", 132, Text("al"), cms([](CmsMessage& m) { SetField(m.allocName, "al"); })},
      {"cms alloc ip", 156, Text("5.6"), cms([](CmsMessage& m) { SetField(m.allocIp, "5.6"); })},
      {"cms alloc ip2", 176, Text("7.8"), cms([](CmsMessage& m) { SetField(m.allocIp2, "7.8"); })},
      {"cms relay kind", 196, n4, cms([](CmsMessage& m) { m.relayKind = 0x01020304; })},
      {"cms sub-code", 200, n4, cms([](CmsMessage& m) { m.ackSubCode = 0x01020304; })},
      {"relay name", 8, Text("dev"), relay([](RelayMessage& m) { SetField(m.name, "dev"); })},
      {"relay box ip", 20, Text("9.9"), relay([](RelayMessage& m) { SetField(m.boxIp, "9.9"); })},
      {"relay version", 40, n4, relay([](RelayMessage& m) { m.versionFlag = 0x01020304; })},
      {"relay port", 44, n4, relay([](RelayMessage& m) { m.rtspPort = 0x01020304; })},
      {"relay link state", 48, n4, relay([](RelayMessage& m) { m.linkState = 0x01020304; })},
      {"relay access kind", 52, n4, relay([](RelayMessage& m) { m.accessKind = 0x01020304; })},
      {"relay serial", 60, Text("sn"), relay([](RelayMessage& m) { SetField(m.serial, "sn"); })},
      {"dir serial", 8, Text("sn"), dir([](DirectoryMessage& m) { SetField(m.serial, "sn"); })},
      {"dir cms main", 44, Text("a"), dir([](DirectoryMessage& m) { SetField(m.cmsMainIp, "a"); })},
      {"dir cms backup", 64, Text("b"), dir([](DirectoryMessage& m) { SetField(m.cmsBackupIp, "b"); })},
      {"sbox label", 100, Text("lab"), sbox([](SboxMessage& m) { SetField(m.label, "lab"); })},
      {"sbox tuner", 116, n4, sbox([](SboxMessage& m) { m.tuner = 0x01020304; })},
      {"sbox box ip", 120, Text("ip"), sbox([](SboxMessage& m) { SetField(m.boxIp, "ip"); })},
      {"sbox port", 144, n4, sbox([](SboxMessage& m) { m.rtspPort = 0x01020304; })},
      {"sbox box password", 148, Text("pw"), sbox([](SboxMessage& m) { SetField(m.boxPassword, "pw"); })},
      {"sbox channel 0", 164, n4, sbox([](SboxMessage& m) { m.channels[0] = 0x01020304; })},
      {"sbox channel 255", 164 + 4 * 255, n4, sbox([](SboxMessage& m) { m.channels[255] = 0x01020304; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rest must be zero, so a marker that also lands elsewhere fails. It also means a
    // default-constructed message has to encode to zeros throughout, MsgHead included.
    ExpectOnly(c.encode(), {{c.offset, c.marker}});
  }
}

TEST(CloudMessagesTest, TextsThatFillTheirFieldsAreReadToTheFieldsEndOnly) {
  Bytes raw(kCmsMessageSize, 'x');  // no NUL anywhere
  CmsMessage m = DecodeCmsMessage(raw);
  // The sizes are the distances between neighbouring offsets, such as 20 - 8 = 12 for the serial
  // and 92 - 68 = 24 for the attest name. A reader that looked only for a NUL would run on into
  // the next field.
  EXPECT_EQ(FieldText(m.serial).size(), 12u);
  EXPECT_EQ(FieldText(m.attestName).size(), 24u);
  EXPECT_EQ(FieldText(m.attestIp).size(), 20u);
  EXPECT_EQ(FieldText(m.allocIp2).size(), 20u);
  // Encoding keeps a full field whole.
  Bytes again = ToBytes(EncodeCmsMessage(m));
  // Bytes 68 to 195 are the six adjoining text fields from attestName to allocIp2, ending just
  // before relayKind at 196. An encoder that forced a terminator into a full field would change
  // one of them.
  EXPECT_EQ(Bytes(again.begin() + 68, again.begin() + 196), Bytes(raw.begin() + 68, raw.begin() + 196));
}

TEST(CloudMessagesTest, ShortDatagramsReadAsZeroAndLongOnesAreCut) {
  // Ten bytes hold the head, the type and the first two characters of the name at offset 8. The
  // box address at 20 and the port at 44 lie past the end, so they must read as empty and zero.
  Bytes shortOne = {0x08, 0x88, 0xDD, 0x00, 0x67, 0x80, 0xDF, 0x00, 'a', 'b'};
  RelayMessage r = DecodeRelayMessage(shortOne);
  EXPECT_EQ(r.MsgHead, kCloudMsgHead);
  EXPECT_EQ(r.MsgType, kRelayFound);
  EXPECT_EQ(FieldText(r.name), "ab");
  EXPECT_EQ(FieldText(r.boxIp), "");
  EXPECT_EQ(r.rtspPort, 0);

  // The 100 surplus bytes are ignored. The last channel is read from bytes 1184 to 1187, where FF
  // FF FF FF is -1 as a signed value, and the box password stops after its 16 bytes.
  Bytes longOne(kSboxMessageSize + 100, 0xFF);
  SboxMessage s = DecodeSboxMessage(longOne);
  EXPECT_EQ(s.channels[255], -1);
  EXPECT_EQ(FieldText(s.boxPassword).size(), 16u);
}

TEST(CloudMessagesTest, ReplyCheck) {
  struct Case {
    Bytes bytes;
    ReplyCheck expected;
  };
  // A reply needs eight bytes before its type can be judged, and seven are reported as a wrong
  // head even when the head matches. With the head right, the types 0 and FF FF FF FF are refused
  // as bad.
  const std::vector<Case> cases = {
      {{}, ReplyCheck::WrongHead},
      {{0x08, 0x88, 0xDD, 0x00, 0x01, 0x00, 0x00}, ReplyCheck::WrongHead},  // too short for a type
      {{0x08, 0x88, 0xDD, 0x01, 0x01, 0x00, 0x00, 0x00}, ReplyCheck::WrongHead},
      {{0x08, 0x88, 0xDD, 0x00, 0x00, 0x00, 0x00, 0x00}, ReplyCheck::BadType},
      {{0x08, 0x88, 0xDD, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, ReplyCheck::BadType},
      {{0x08, 0x88, 0xDD, 0x00, 0x01, 0x00, 0x00, 0x00}, ReplyCheck::Accepted},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckReply(c.bytes, kCloudMsgHead), c.expected) << c.bytes.size();
  EXPECT_EQ(CheckReply(Bytes{0xDA, 0xFB, 0, 0, 1, 0, 0, 0}, kSboxMsgHead), ReplyCheck::Accepted);
  // The same bytes passed one line above, so the verdict depends on the head the caller expects.
  EXPECT_EQ(CheckReply(Bytes{0xDA, 0xFB, 0, 0, 1, 0, 0, 0}, kCloudMsgHead), ReplyCheck::WrongHead);
}

}  // namespace
