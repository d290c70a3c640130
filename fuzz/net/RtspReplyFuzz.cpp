// A reply of the box's RTSP port, read as the DESCRIBE, SETUP and PLAY handlers read it:
// the whole buffer, and the text up to its first zero as the client's buffer holds it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Net/CQD_Net_RTSP.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

void Read(std::string_view reply) {
  bool accepted = CQD_Net_RTSP::ReplyAccepted(reply);
  auto describe = CQD_Net_RTSP::ParseDescribeReply(reply);
  Check(describe.accepted == accepted);
  Check(!describe.ok || describe.accepted);
  Check(!describe.track2 || describe.track1);  // a second track only after a first
  auto play = CQD_Net_RTSP::ParsePlayReply(reply);
  Check(play.accepted == accepted);
  Check(!play.ok || play.accepted);
  if (reply.find("vcp_ports:") == std::string_view::npos && accepted) {
    Check(play.ok && play.cmdPort == 0 && play.avPort == 0);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  Read(reply);
  Read(reply.substr(0, reply.find('\0')));
  return 0;
}
