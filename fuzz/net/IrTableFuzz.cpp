// An IR code-table block from the box: the parser and the channel's reply handler read
// only the bytes received, whatever the counts and lengths in it say.
#include <cstdint>
#include <cstdlib>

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
  auto tables = boxctl::ParseIrCodeTable(block);
  if (tables.size() > boxctl::kIrTableNames) std::abort();
  for (const auto& t : tables) {
    if (t.name.size() > boxctl::kIrTableNameSize - 1) std::abort();
  }

  CQD_Net_Cmd::Settings settings;
  settings.sendSome = [](int, const std::uint8_t*, std::size_t len) { return static_cast<long>(len); };
  CQD_Net_Cmd cmd(settings);
  cmd.SetPlayerType(4);
  vcp_header head = MakeVcpHeader(CMDID_REMOTER_GET_CODE_TAB, 0);
  head.proc_state = CMDRES_OK;
  head.ext_len = static_cast<std::uint32_t>(size);
  cmd.OnHandleRecvCmd(head, head.ext_len, size ? data : nullptr);
  cmd.SndIRRemoteEnter(1);  // names the device from the parsed tables
  Platform::MainQueue::Instance().Clear();
  return 0;
}
