// The box simulator's control language: lines from its standard input or its control
// socket (quit, status, fault, clear, notice, channel, source, set, login-result), each
// answered "OK" or "ERR reason".
#include <algorithm>
#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "tools/boxsim/BoxSimulator.h"

namespace boxsim {
namespace {

// Limits what a control connection may hold without a newline: 4096 such bytes still wait, 4097
// close the connection.
constexpr size_t kControlLineMax = 4096;

}  // namespace

// Runs every complete line in the input buffer and queues one reply per line, in the order
// received. An unfinished tail stays in c.in for the next call. The descriptor is tested before
// each line, so the loop ends once the connection has been closed.
void BoxSimulator::HandleControlInput(Conn& c) {
  while (c.fd >= 0) {
    auto nl = std::find(c.in.begin(), c.in.end(), '\n');
    if (nl == c.in.end()) {
      if (c.in.size() > kControlLineMax) CloseConn(c, "line-too-long");
      return;
    }
    // The line is copied out first, because the erase below invalidates nl and removes the bytes
    // it refers to.
    std::string line(c.in.begin(), nl);
    c.in.erase(c.in.begin(), nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string reply = Execute(line, "socket");
    reply += "\n";
    Enqueue(c, Bytes(reply.begin(), reply.end()));
  }
}

// Runs the lines queued under m_controlMutex. The queue is swapped out under the lock and worked
// off without it, so a slow command or reply callback does not hold up whoever is adding lines.
// Lines added meanwhile wait for the next call.
void BoxSimulator::DrainControl() {
  std::deque<ControlItem> items;
  {
    std::lock_guard lock(m_controlMutex);
    items.swap(m_controlQueue);
  }
  for (auto& item : items) {
    std::string reply = Execute(item.line, item.from);
    if (item.reply) item.reply(reply);
    // The reply is sent before this test, so quit itself is still answered, while the lines taken
    // after it are dropped without a reply.
    if (m_stop) return;
  }
}

// Changes one setting of the running box. Only keys in the list below are accepted; underscores
// count as dashes, so drip_us means drip-us.
std::string BoxSimulator::SetLive(const std::string& key, const std::string& value) {
  static const std::vector<std::string> live = {"login-result",
                                                "user-mask",
                                                "strict-mask",
                                                "busy-recordings1",
                                                "busy-recordings2",
                                                "pre-recordings",
                                                "keepalive-timeout-ms",
                                                "signal",
                                                "source-result",
                                                "channel-gap-ms",
                                                "av-queue-limit",
                                                "result",
                                                "rtsp-tracks",
                                                "rtsp-ports-header",
                                                "rtsp-label",
                                                "rtsp-status",
                                                "firmware",
                                                "drip-us",
                                                "force-logout-close-ms",
                                                "speed"};
  std::string k = key;
  std::replace(k.begin(), k.end(), '_', '-');
  if (std::find(live.begin(), live.end(), k) == live.end()) return "ERR '" + k + "' cannot change while the box runs";
  std::string error;
  // The setting is applied to a copy, so a refused value leaves the running configuration as it
  // was.
  BoxConfig trial = m_state.config;
  if (!ApplySetting(trial, k, value, false, &error)) return "ERR " + error;
  m_state.config = trial;
  // m_config is a second copy beside m_state.config, and only the fields copied here follow a live
  // change. A setting that is read from m_config needs its own line here to take effect.
  m_config.dripUs = trial.dripUs;
  m_config.forceLogoutCloseMs = trial.forceLogoutCloseMs;
  m_config.keepaliveTimeoutMs = trial.keepaliveTimeoutMs;
  // A running pacer keeps its own rate, so it must be told of the new speed as well.
  if (k == "speed") {
    m_config.speed = trial.speed;
    if (m_streaming) m_pacer->SetRate(Platform::MonotonicUs(), StreamRate());
  }
  Emit(Event("set").Raw("key", k).Str("value", value));
  return "OK";
}

void BoxSimulator::EmitStatus() {
  std::string faults;
  auto add = [&](bool on, const char* name) {
    if (on) faults += (faults.empty() ? "" : ",") + std::string(name);
  };
  add(m_stallCmd, "stall-cmd");
  add(m_stallAv, "stall-av");
  add(m_stallRtsp, "stall-rtsp");
  // Drip is shown once, whichever of the three connections it applies to.
  add(m_dripCmd || m_dripAv || m_dripRtsp, "drip");
  add(m_refuseAv, "refuse-av");
  add(m_slowAv != 1.0, "slow-av");
  add(m_state.noLoginReply, "no-login-reply");
  add(m_badMagicNext, "bad-magic");
  add(m_oversizeExtNext.has_value(), "oversize-ext");
  add(m_oversizeAvNext.has_value(), "oversize-av");
  add(m_closeCmdArmedMs.has_value(), "close-cmd");
  add(m_closeAvArmedMs.has_value(), "close-av");
  // Without a command connection cmd_conn and mask are reported as 0. An empty fault list is
  // written as "-", since a raw value has to be one token.
  Emit(Event("status")
           .Num("session", m_session ? 1 : 0)
           .Num("streaming", m_streaming ? 1 : 0)
           .Num("cmd_conn", m_cmdConn ? m_cmdConn->id : 0)
           .Num("av_conn", m_avConn ? m_avConn->id : 0)
           .Num("mask", m_cmdConn ? m_cmdConn->cmd->Mask() : 0)
           .Num("channel", m_state.channel)
           .Str("source", std::string(1, m_state.source))
           .Num("format_code", m_state.formatCode)
           .Num("tasks", static_cast<long long>(m_state.tasks.size()))
           .Num("video", static_cast<long long>(m_videoSent))
           .Num("audio", static_cast<long long>(m_audioSent))
           .Raw("faults", faults.empty() ? "-" : faults));
}

// Runs one control line and returns "OK" or a text starting with "ERR ". Most branches also test
// the word count, so a known verb with too many or too few words ends in the unknown-command
// reply.
std::string BoxSimulator::Execute(const std::string& line, const std::string& from) {
  auto words = ControlWords(line);
  std::string reply;
  // A blank line is answered without any event; the test also keeps words[0] below valid.
  if (words.empty()) return "OK";
  Emit(Event("control").Raw("from", from).Text("text", line));
  const std::string& verb = words[0];
  if (verb == "quit") {
    m_stop = true;
    reply = "OK";
  } else if (verb == "status" && words.size() == 1) {
    EmitStatus();
    reply = "OK";
  } else if (verb == "fault" && words.size() == 2) {
    reply = ApplyFault(ParseFault(words[1]), true);
  } else if (verb == "clear" && words.size() <= 2) {
    // Without a name the empty string is passed on, which ClearFault takes as all faults.
    reply = ClearFault(words.size() == 2 ? words[1] : "");
  } else if (verb == "notice" && words.size() == 2 && (words[1] == "remind" || words[1] == "force-logout")) {
    bool remind = words[1] == "remind";
    if (!m_cmdConn) {
      Emit(Event("notice").Raw("kind", words[1]).Num("sent", 0).Raw("reason", "no-session"));
      reply = "ERR no client session";
    } else {
      Emit(Event("notice").Raw("kind", words[1]).Num("sent", 1).Num("conn", m_cmdConn->id));
      SendCmdFrame(*m_cmdConn, m_cmdConn->cmd->Notice(remind ? VCP_BOXREC_SEND_REMIND : VCP_OTHER_NOTICE_FORCE_LOGOUT));
      if (!remind) {
        // The box throws the client out: the connections go shortly after the notice.
        int id = m_cmdConn->id;
        // The timer keeps the connection's id and compares it when it fires, so a client that has
        // connected in the meantime is not closed in place of the old one.
        After(static_cast<std::uint64_t>(m_config.forceLogoutCloseMs), [this, id] {
          if (m_cmdConn && m_cmdConn->id == id) CloseConn(*m_cmdConn, "force-logout");
        });
      }
      reply = "OK";
    }
  } else if (verb == "channel" && words.size() == 2) {
    // A word that does not parse becomes -1 and is then looked up like any other number.
    const int ch = Platform::ParseInt(words[1], INT_MIN, INT_MAX).value_or(-1);
    if (!m_state.FindChannel(ch)) {
      reply = "ERR channel " + words[1] + " is not in the box's table";
    } else {
      // Retune is given only a reason, so the new channel has to be in m_state before the call.
      m_state.channel = ch;
      Emit(Event("channel").Num("ch", ch).Raw("reason", "box"));
      Retune("box");
      reply = "OK";
    }
  } else if (verb == "source" && words.size() == 2 && words[1].size() == 1 && SourceNumber(words[1][0]) >= 0) {
    m_state.source = words[1][0];
    Emit(Event("source")
             .Str("letter", words[1])
             .Num("signal", m_state.Signal(m_state.source) ? 1 : 0)
             .Raw("reason", "box"));
    Retune("box");
    reply = "OK";
  } else if (verb == "set" && words.size() == 2) {
    // The word is split at its first '=', so rtsp-label=av_port_num= gives the key rtsp-label and
    // the value av_port_num=. Without an '=' the whole word is the key and the value is empty.
    std::string key = words[1].substr(0, words[1].find('='));
    std::string value = words[1].find('=') == std::string::npos ? "" : words[1].substr(words[1].find('=') + 1);
    reply = SetLive(key, value);
  } else if (verb == "login-result" && words.size() == 2) {
    reply = SetLive("login-result", words[1]);
  } else {
    reply = "ERR unknown command (fault, clear, notice, channel, source, set, login-result, status, quit)";
  }
  if (reply != "OK") {
    Platform::Log("boxsim: control '%s': %s\n", line.c_str(), reply.c_str());
    // Cuts off the leading "ERR", so "ERR no client session" is reported as "no client session".
    Emit(Event("control-error").Raw("from", from).Text("what", reply.substr(reply.find(' ') + 1)));
  }
  if (verb == "quit") Emit(Event("quit").Raw("from", from));
  return reply;
}

}  // namespace boxsim
