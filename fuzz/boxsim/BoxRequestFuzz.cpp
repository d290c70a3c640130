// Feeds arbitrary bytes to the box simulator's request side: the RTSP parser and
// negotiation, and the command frame cutter with the command handler (before and after
// a successful login, so every command branch is reachable).
// The first byte picks the path: 0 RTSP, 1 command port, 2 command port logged in,
// 3 LAN search query.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/boxsim/BoxCommands.h"
#include "tools/boxsim/BoxRtsp.h"
#include "tools/boxsim/BoxWire.h"

namespace {

const boxsim::BoxConfig& Config() {
  static const boxsim::BoxConfig config = [] {
    boxsim::BoxConfig c;
    std::string error;
    c.tasks.push_back(
        boxsim::RecordEntry{0, "2030:01:01:20:00", "2030:01:01:21:00", 1, "a.ts", 4, 2, 1, 474000, 0x40, 0, 1});
    boxsim::FinalizeConfig(c, &error);
    return c;
  }();
  return config;
}

void Rtsp(std::string_view text) {
  boxsim::RtspBoxSettings settings;
  settings.boxAddress = "127.0.0.1";
  settings.cmdPort = 5001;
  settings.avPort = 5002;
  boxsim::RtspBoxSession session(1, settings, [](const std::string&) {});
  while (!text.empty()) {
    auto r = boxsim::ParseRtspMessage(text);
    if (r.status != boxsim::ParseStatus::Ok) return;
    session.Handle(r.message);
    text.remove_prefix(r.consumed);
  }
}

void Commands(std::span<const std::uint8_t> bytes, bool loggedIn) {
  boxsim::BoxState state(Config());
  boxsim::BoxCommandHandler handler(
      1, state, [](const std::string&) {}, [] { return std::uint8_t{42}; });
  std::uint8_t mask = 0;
  if (loggedIn) {
    boxsim::UserManager u;
    u.userName = "admin";
    u.password = "123456";
    u.netType = 1;
    u.clientType = 2;
    u.upnpVs = 1;
    u.rerserver[1] = 352;
    u.rerserver[2] = 240;
    auto record = boxsim::EncodeUserManager(u);
    boxsim::VcpHeader h;
    h.majId = boxsim::CMDID_LOG_LOGIN;
    std::copy(record.begin(), record.end(), h.data.begin());
    handler.Handle(h, record, 0);
    mask = handler.Mask();
  }
  std::uint64_t now = 1;
  while (!bytes.empty()) {
    auto r = boxsim::ParseCmdFrame(bytes, boxsim::kBoxMaxRequestExt);
    if (r.status != boxsim::ParseStatus::Ok) return;
    boxsim::VcpHeader h = r.header;
    if (loggedIn) h.userMask = mask;  // so the request is served, not refused
    for (const auto& frame : handler.Handle(h, r.ext, now++).frames) {
      if (frame.size() < boxsim::kVcpHeaderSize) __builtin_trap();
      boxsim::CmdFrameEvent("out", 1, frame);
    }
    bytes = bytes.subspan(r.consumed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Rtsp(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
      break;
    case 1:
      Commands(rest, false);
      break;
    case 2:
      Commands(rest, true);
      break;
    default:
      if (auto q = boxsim::DecodeLanQuery(rest)) (void)q->sn.size();
      break;
  }
  return 0;
}
