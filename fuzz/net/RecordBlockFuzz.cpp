// A recording-block reply: the block is taken up to 1792 bytes, its counts bounded by
// its arrays and its texts by their fields; an add reply yields its task id.
#include <cstdint>
#include <cstdlib>

#include "Net/CQD_Net_Cmd.h"
#include "Net/RecordProtocol.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Platform::SetLogQuiet(true);
    return true;
  }();
  (void)quiet;
  CQD_Net_Cmd::Settings settings;
  settings.sendSome = [](int, const std::uint8_t*, std::size_t len) { return static_cast<long>(len); };
  CQD_Net_Cmd cmd(settings);
  for (std::uint32_t id : {CMDID_BOXREC_GET_INFO, CMDID_BOXREC_ADD_TASK, CMDID_BOXREC_MODIFY_TASK}) {
    vcp_header head = MakeVcpHeader(id, 0);
    head.proc_state = CMDRES_OK;
    head.ext_len = static_cast<std::uint32_t>(size);
    cmd.OnHandleRecvCmd(head, head.ext_len, size ? data : nullptr);
  }
  RecordDataBlock block;
  cmd.GetBoxRecInfor(&block);
  if (rec::TaskCount(block) > rec::kMaxTasks || rec::DiskCount(block) > rec::kMaxDisks) std::abort();
  auto bytes = rec::EncodeRecordDataBlock(block);
  if (rec::EncodeRecordDataBlock(rec::DecodeRecordDataBlock(bytes)) != bytes) std::abort();
  Platform::MainQueue::Instance().Clear();
  return 0;
}
