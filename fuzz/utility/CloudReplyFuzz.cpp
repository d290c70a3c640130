// One reply kind per build (CLOUD_REPLY_CMS, _DIRECTORY, _RELAY, _SBOX): the datagram is
// decoded and handed to every routine that judges such a reply. A text taken from a
// reply never runs past its field, and the fields survive encoding again.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "Platform/Log.h"
#include "Utility/CloudMessages.h"
#include "Utility/CmsProtocol.h"
#include "Utility/SboxProtocol.h"

using namespace utility;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// N is deduced from the array, so each field is held to its own size. A text of exactly N
// characters passes: that is a field filled to the end with no terminator.
template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
  std::string t = FieldText(field);
  Require(t.size() <= N);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Platform::SetLogQuiet(true);
  std::span<const std::uint8_t> bytes(data, size);
#if defined(CLOUD_REPLY_CMS)
  CheckReply(bytes, kCloudMsgHead);
  CmsMessage m = DecodeCmsMessage(bytes);
  LinkCmsReply(m);
  PasswordChangeReply(m);
  // The reply's own address is handed back to it, so the calls below also see an address that
  // agrees with the message, which arbitrary bytes would seldom match by chance.
  std::string stored = Text(m.allocIp);
  AckReply(m, 0, stored, "127.0.0.1", 2408);
  AckReply(m, 1, stored, "127.0.0.1", 2408);
  for (const std::string& t : {Text(m.attestName), Text(m.attestIp), Text(m.attestIp2), Text(m.allocName),
                               Text(m.allocIp2), Text(m.serial), Text(m.password)}) {
    // The size check in Text would let an embedded zero through; this one requires the text to end
    // before the first zero.
    Require(t.find('\0') == std::string::npos);
  }
  Require(DecodeCmsMessage(EncodeCmsMessage(m)).relayKind == m.relayKind);
#elif defined(CLOUD_REPLY_DIRECTORY)
  CheckReply(bytes, kCloudMsgHead);
  DirectoryMessage m = DecodeDirectoryMessage(bytes);
  std::string main, backup;
  ReplyVerdict v = DirectoryReply(m, &main, &backup);
  if (v.kind == ReplyVerdict::Finish && v.result == 1) Require(main.size() <= 20 && backup.size() <= 20);
  // The texts are compared, not the raw arrays, so bytes behind a terminator may differ after
  // encoding.
  Require(Text(DecodeDirectoryMessage(EncodeDirectoryMessage(m)).cmsMainIp) == Text(m.cmsMainIp));
#elif defined(CLOUD_REPLY_RELAY)
  CheckReply(bytes, kCloudMsgHead);
  RelayMessage m = DecodeRelayMessage(bytes);
  // The same message is judged in both roles, with fresh outputs each time so that nothing from
  // the first pass can satisfy the second.
  for (bool onBackup : {false, true}) {
    RelayFound found;
    ReplyVerdict v = RelayLookupReply(m, onBackup, &found);
    if (v.kind == ReplyVerdict::Finish && v.result == 1) {
      Require(!found.deviceName.empty() && found.deviceName.size() <= 12 && found.boxIp.size() <= 20);
    }
    // On the backup pass a finished lookup must end in 1 or -1; the first pass may finish with
    // other results.
    if (onBackup && v.kind == ReplyVerdict::Finish) Require(v.result == 1 || v.result == -1);
    std::string ip, name;
    SboxRelayReply(m, onBackup, &ip, &name);
    // Checked whatever the verdict, since strings left untouched are empty and pass.
    Require(ip.size() <= 20 && name.size() <= 12);
  }
  LinkReportReply(m);
  Require(Text(DecodeRelayMessage(EncodeRelayMessage(m)).serial) == Text(m.serial));
#elif defined(CLOUD_REPLY_SBOX)
  CheckReply(bytes, kSboxMsgHead);
  SboxMessage m = DecodeSboxMessage(bytes);
  // The input's length picks the starting value, so both occur without using up a message byte: 41
  // bytes give true, 40 give false.
  bool wait = (size & 1) != 0;
  ReplyVerdict v = SboxInfoReply(m, &wait);
  SboxMessage buffer;
  if (v.kind == ReplyVerdict::Finish && v.result == kSboxSuccess) TakeSboxAnswer(m, &buffer);
  // Without a successful verdict this checks the untouched buffer, so it holds on either path.
  Require(Text(buffer.boxIp).size() <= 24 && Text(buffer.boxPassword).size() <= 16 && Text(buffer.label).size() <= 16);
  SboxMessage again = DecodeSboxMessage(EncodeSboxMessage(m));
  Require(again.channels == m.channels && again.tuner == m.tuner);
#endif
  return 0;
}
