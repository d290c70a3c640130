// One frame from the box: header and user record decoding (which must round-trip), the
// magic test, and the channel's interpretation of it (login replies, notices, others).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Net/CQD_Net_Cmd.h"
#include "Net/VcpProtocol.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Platform::SetLogQuiet(true);
    return true;
  }();
  (void)quiet;
  VcpMagicMatches(std::span<const std::uint8_t>(data, size));
  if (size < vcp::kHeaderSize) return 0;

  std::span<const std::uint8_t, vcp::kHeaderSize> raw(data, vcp::kHeaderSize);
  vcp_header head = DecodeVcpHeader(raw);
  auto again = EncodeVcpHeader(head);
  if (std::memcmp(again.data(), data, vcp::kHeaderSize) != 0) std::abort();
  auto record = DecodeUserManager(std::span<const std::uint8_t, vcp::kUserManagerSize>(head.data.data(), 112));
  auto recordBytes = EncodeUserManager(record);
  if (std::memcmp(recordBytes.data(), head.data.data(), 112) != 0) std::abort();
  TextField(record.user_name);
  TextField(record.password);

  // The channel interprets it as its receive thread would (no socket, no thread).
  CQD_Net_Cmd::Settings settings;
  settings.sendSome = [](int, const std::uint8_t*, std::size_t len) { return static_cast<long>(len); };
  CQD_Net_Cmd cmd(settings);
  const std::uint8_t* ext = size > vcp::kHeaderSize ? data + vcp::kHeaderSize : nullptr;
  auto extLen = static_cast<std::uint32_t>(size - vcp::kHeaderSize);
  cmd.OnHandleRecvCmd(head, extLen, ext);
  usermanager stored;
  cmd.GetUserManagerInfor(&stored);
  int state = -1;
  cmd.GetNetState(&state);
  if (state != CQD_Net_Cmd::LOGIN_OK && state != CQD_Net_Cmd::LOGIN_FAILED) std::abort();
  cmd.Cmd_SendKeepLivePack();
  Platform::MainQueue::Instance().Clear();  // the codes it posted
  return 0;
}
