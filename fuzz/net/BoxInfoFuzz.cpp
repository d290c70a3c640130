// A box information reply: the version text is taken within its 80-byte field and
// compared, whatever the block's length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Net/BoxControlProtocol.h"
#include "Net/CQD_Net_Cmd.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Platform::SetLogQuiet(true);
    return true;
  }();
  (void)quiet;
  std::span<const std::uint8_t> block(data, size);
  std::string version = boxctl::BoxVersionOf(block);
  // A version that fills all 80 bytes is still accepted; only a longer one means the reader left
  // its field.
  if (version.size() > boxctl::kBoxVersionSize) std::abort();
  boxctl::CompareVersionText(boxctl::kClientVersion, version);

  CQD_Net_Cmd::Settings settings;
  // Reporting the full length as sent lets the channel finish a send without a socket.
  settings.sendSome = [](int, const std::uint8_t*, std::size_t len) { return static_cast<long>(len); };
  CQD_Net_Cmd cmd(settings);
  vcp_header head = MakeVcpHeader(CMDID_OTHER_GET_BOX_INFO, 0);
  head.proc_state = CMDRES_OK;
  head.ext_len = static_cast<std::uint32_t>(size);
  // An empty input goes in as a null pointer with length 0.
  cmd.OnHandleRecvCmd(head, head.ext_len, size ? data : nullptr);
  // The handler must store the same text that the direct call above took from the block.
  if (cmd.GetBoxVersion() != version) std::abort();
  // The queue is shared by the whole process, so entries left here would carry over into the next
  // input.
  Platform::MainQueue::Instance().Clear();
  return 0;
}
