// A frequency-table reply: the first byte picks the player type, the rest is the
// extension data. The parser and the channel's reply handler must stay inside it.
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
  if (size < 1) return 0;
  const int playerType = data[0] % 7;
  std::span<const std::uint8_t> ext(data + 1, size - 1);
  auto reply = boxctl::ParseFrqTable(playerType, ext);
  if (reply.status != boxctl::FrqTableReply::Status::Entries && !reply.entries.empty()) std::abort();
  if (reply.entries.size() > ext.size() / 8 + 1) std::abort();

  CQD_Net_Cmd::Settings settings;
  settings.sendSome = [](int, const std::uint8_t*, std::size_t len) { return static_cast<long>(len); };
  CQD_Net_Cmd cmd(settings);
  cmd.SetPlayerType(playerType);
  vcp_header head = MakeVcpHeader(CMDID_TV_GET_FRQ_TABLE, 0);
  head.proc_state = CMDRES_OK;
  head.ext_len = static_cast<std::uint32_t>(ext.size());
  cmd.OnHandleRecvCmd(head, head.ext_len, ext.empty() ? nullptr : ext.data());
  auto table = cmd.GetFrqTable();
  if (table.size() > reply.entries.size()) std::abort();
  cmd.SetTunnerUpDown(1);
  cmd.SetTunnerUpDown(0);
  Platform::MainQueue::Instance().Clear();
  return 0;
}
