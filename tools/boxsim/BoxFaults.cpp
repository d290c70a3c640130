// The faults the box simulator can be told to show (on its command line or its control
// channel): armed for the next session or applied to the running one, and cleared again.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "tools/boxsim/BoxSimulator.h"

namespace boxsim {
namespace {

constexpr std::uint32_t kDefaultOversizeExt = 0x100000;
// One byte over the limit, the smallest size that counts as oversized.
constexpr size_t kDefaultOversizeAv = kAvMaxFrameSize + 1;

}  // namespace

// Listens again on the port number kept in m_ports.av, so clients that already know the AV port
// can use it again.
bool BoxSimulator::ReopenAv(std::string* error) {
  int port = 0;
  if (!Listen(&m_avListen, m_ports.av, SOCK_STREAM, &port, error)) return false;
  return true;
}

// Switches one fault on. With runtime set, faults aimed at a connection act on the one that is
// open; otherwise they are stored as armed. An invalid name or argument is refused before anything
// changes.
std::string BoxSimulator::ApplyFault(const Fault& f, bool runtime) {
  std::string error;
  if (!CheckFault(f, &error)) return "ERR " + error;
  auto report = [&](const char* state) {
    Event e("fault");
    e.Raw("name", f.name).Raw("state", state);
    if (!f.arg.empty()) e.Str("arg", f.arg);
    Emit(e);
  };
  // CheckFault has vetted every argument, so the conversions below cannot fail.
  const auto number = [&f] { return Platform::ParseNumber(f.arg, 0, LLONG_MAX).value_or(0); };
  // Only the two close faults take a delay, and without an argument it is 0.
  const int ms = (f.name == "close-cmd" || f.name == "close-av") && !f.arg.empty() ? static_cast<int>(number()) : 0;
  if (f.name == "close-cmd") {
    if (runtime && m_cmdConn) {
      report("scheduled");
      int id = m_cmdConn->id;
      // The id is checked again when the timer fires, so a later connection is not closed by a
      // delay meant for this one.
      After(static_cast<std::uint64_t>(ms), [this, id] {
        if (m_cmdConn && m_cmdConn->id == id) CloseConn(*m_cmdConn, "fault-close-cmd");
      });
    } else {
      // The delay is held in an optional, so an armed delay of 0 differs from no fault at all.
      m_closeCmdArmedMs = ms;
      report("armed");
    }
  } else if (f.name == "close-av") {
    if (runtime && m_avConn) {
      report("scheduled");
      int id = m_avConn->id;
      After(static_cast<std::uint64_t>(ms), [this, id] {
        if (m_avConn && m_avConn->id == id) CloseConn(*m_avConn, "fault-close-av");
      });
    } else {
      m_closeAvArmedMs = ms;
      report("armed");
    }
  } else if (f.name == "stall-cmd" || f.name == "stall-av" || f.name == "stall-rtsp") {
    (f.name == "stall-cmd" ? m_stallCmd : f.name == "stall-av" ? m_stallAv : m_stallRtsp) = true;
    report("on");
  } else if (f.name == "bad-magic" || f.name == "oversize-ext") {
    if (f.name == "bad-magic") {
      m_badMagicNext = true;
    } else {
      m_oversizeExtNext = f.arg.empty() ? kDefaultOversizeExt : static_cast<std::uint32_t>(number());
    }
    if (runtime && m_cmdConn) {
      // Injected at once, in a frame shaped like a keep-alive answer.
      SendCmdFrame(*m_cmdConn, m_cmdConn->cmd->Frame(CMDID_OTHER_KEEP_ALIVE, CMDRES_OK));
    } else {
      report("armed");
    }
  } else if (f.name == "oversize-av") {
    m_oversizeAvNext = f.arg.empty() ? kDefaultOversizeAv : static_cast<size_t>(number());
    // A running pacer is told at once; without a stream the size just stays in m_oversizeAvNext.
    if (m_streaming) m_pacer->PadNextVideo(*m_oversizeAvNext);
    report("armed");
  } else if (f.name == "drip") {
    std::string target = f.arg.empty() ? "all" : f.arg;
    if (target == "cmd" || target == "all") m_dripCmd = true;
    if (target == "av" || target == "all") m_dripAv = true;
    if (target == "rtsp" || target == "all") m_dripRtsp = true;
    report("on");
  } else if (f.name == "refuse-av") {
    m_refuseAv = true;
    // Closing the listener turns away new AV connections but does not touch one already open. The
    // -1 stored below keeps a repeated fault from closing the descriptor twice and tells
    // ClearFault that it must listen again.
    if (m_avListen >= 0) close(m_avListen);
    m_avListen = -1;
    report("on");
  } else if (f.name == "slow-av") {
    // The pacer's rate is speed divided by slowdown, so speed 1 with the default factor 2 gives
    // 0.5.
    m_slowAv = std::stod(f.arg.empty() ? "2" : f.arg);
    if (m_streaming) m_pacer->SetRate(Platform::MonotonicUs(), StreamRate());
    report("on");
  } else if (f.name == "no-login-reply") {
    m_state.noLoginReply = true;
    report("on");
  }
  return "OK";
}

// Switches off one fault, or all of them for an empty name or "all". An unknown name is an error,
// so a misspelt one is not answered with OK.
std::string BoxSimulator::ClearFault(const std::string& name) {
  bool all = name.empty() || name == "all";
  if (!all && std::find(KnownFaults().begin(), KnownFaults().end(), name) == KnownFaults().end()) {
    return "ERR unknown fault '" + name + "'";
  }
  // The "off" event is sent for each selected fault, whether or not it was on.
  auto clear = [&](const char* n, auto&& fn) {
    if (all || name == n) {
      fn();
      Emit(Event("fault").Raw("name", n).Raw("state", "off"));
    }
  };
  clear("stall-cmd", [&] { m_stallCmd = false; });
  clear("stall-av", [&] { m_stallAv = false; });
  clear("stall-rtsp", [&] { m_stallRtsp = false; });
  clear("drip", [&] { m_dripCmd = m_dripAv = m_dripRtsp = false; });
  clear("slow-av", [&] {
    m_slowAv = 1.0;
    if (m_streaming) m_pacer->SetRate(Platform::MonotonicUs(), StreamRate());
  });
  clear("no-login-reply", [&] { m_state.noLoginReply = false; });
  clear("bad-magic", [&] { m_badMagicNext = false; });
  clear("oversize-ext", [&] { m_oversizeExtNext.reset(); });
  clear("oversize-av", [&] {
    m_oversizeAvNext.reset();
    // Also withdraws a size the pacer has been given but has not used yet; 0 means no padding.
    if (m_pacer) m_pacer->PadNextVideo(0);
  });
  clear("close-cmd", [&] { m_closeCmdArmedMs.reset(); });
  clear("close-av", [&] { m_closeAvArmedMs.reset(); });
  std::string result = "OK";
  clear("refuse-av", [&] {
    m_refuseAv = false;
    std::string error;
    // Listens again only if the socket is really closed, so clearing all faults leaves a working
    // listener alone. This is the one step that can fail, and as it runs last the other faults are
    // already cleared by then.
    if (m_avListen < 0 && !ReopenAv(&error)) {
      Platform::Log("boxsim: %s\n", error.c_str());
      result = "ERR " + error;
    }
  });
  return result;
}

}  // namespace boxsim
