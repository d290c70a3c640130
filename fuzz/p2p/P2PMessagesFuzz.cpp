// A datagram read both as a box's answer to the LAN search and as a relay lookup
// message: every text stays within its field and the bytes received, and what a
// caller copies fits the 32-byte address buffer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Net/P2PMessages.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  auto lan = p2p::DecodeLanAnswer(in);
  Check(lan.has_value() == (size >= 1 && size <= p2p::kLanAnswerSize));
  if (lan) {
    Check(lan->sn.size() <= 7 && lan->name.size() <= 16 && lan->mac.size() <= 18);
    Check(lan->ip.size() <= p2p::kLanAddressMax);
    Check(p2p::LanAnswerMatches(*lan, "") && p2p::LanAnswerMatches(*lan, lan->sn));
    // What the box sent, written back, reads the same (texts that fill their field lose
    // their last character to the terminator when written).
    auto again = p2p::DecodeLanAnswer(p2p::EncodeLanAnswer(*lan));
    Check(again && again->ip == lan->ip && again->rtspPort == lan->rtspPort && again->httpPort == lan->httpPort);
    Check(lan->sn.size() > p2p::kLanSerialMax || again->sn == lan->sn);
  }
  auto m = p2p::DecodeRelayMessage(in);
  Check(m.ip.size() <= p2p::kRelayAddressMax && m.sn.size() <= 8);
  Check(!p2p::IsAddressMessage(m, "") || (m.valid != 0 && m.sn.empty()));
  if (m.sn.size() <= p2p::kRelaySerialMax) {
    auto again = p2p::DecodeRelayMessage(p2p::EncodeRelayMessage(m));
    Check(again.ip == m.ip && again.sn == m.sn && again.kind == m.kind && again.port == m.port &&
          again.valid == m.valid);
  }
  return 0;
}
