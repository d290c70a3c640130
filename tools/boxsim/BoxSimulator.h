#pragma once
// The simulated box on its sockets: RTSP, command and AV ports (TCP), the LAN search
// answer (UDP) and an optional control socket, all served by one loop thread that polls
// them beside a wake-up descriptor. One client session at a time; faults and notices are
// triggered by control commands or armed from the start.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/WakeEvent.h"
#include "tools/boxsim/BoxCommands.h"
#include "tools/boxsim/BoxConfig.h"
#include "tools/boxsim/BoxEvent.h"
#include "tools/boxsim/BoxMedia.h"
#include "tools/boxsim/BoxRtsp.h"

namespace boxsim {

struct BoxPorts {
  int rtsp = 0;
  int cmd = 0;
  int av = 0;
  int lan = 0;
};

class BoxSimulator {
 public:
  // config must have passed FinalizeConfig. sink receives the READY line and every event.
  BoxSimulator(const BoxConfig& config, EventSink sink);
  ~BoxSimulator();
  BoxSimulator(const BoxSimulator&) = delete;
  BoxSimulator& operator=(const BoxSimulator&) = delete;

  // Loads the media, binds every port, reports READY, arms the start-up faults and starts
  // the loop thread. False with a reason (nothing left running).
  bool Start(std::string* error);
  BoxPorts Ports() const { return m_ports; }
  // Queues one control command line from any thread; reply gets "OK" or "ERR <reason>".
  void Control(std::string line, std::function<void(const std::string&)> reply = {}, std::string from = "api");
  // Ends the loop and closes every socket; safe to call twice or from any thread but the loop.
  void Stop();
  // Readable once the loop has ended (after "quit" or Stop).
  int StoppedFd() const { return m_stopped.Fd(); }

 private:
  enum class Kind { Rtsp, Cmd, Av, Control };
  struct Conn {
    int id = 0;
    Kind kind = Kind::Rtsp;
    int fd = -1;
    std::string peer;
    Bytes in;
    std::deque<Bytes> out;
    size_t outOffset = 0;
    size_t outBytes = 0;
    bool closeAfterFlush = false;
    std::string closeReason;
    std::uint64_t nextDripUs = 0;
    std::uint64_t lastRxMs = 0;
    std::unique_ptr<RtspBoxSession> rtsp;
    std::unique_ptr<BoxCommandHandler> cmd;
  };
  struct Timer {
    std::uint64_t dueUs;
    std::function<void()> fn;
  };
  struct ControlItem {
    std::string line;
    std::string from;
    std::function<void(const std::string&)> reply;
  };

  void Emit(const Event& e) const { m_sink(e.Line()); }
  bool Listen(int* fd, int port, int type, int* boundPort, std::string* error);
  void Run();
  void Step();
  void AcceptOn(int listenFd, Kind kind);
  void ReadConn(Conn& c);
  void WriteConn(Conn& c, std::uint64_t nowUs);
  void CloseConn(Conn& c, const std::string& reason);
  void Enqueue(Conn& c, Bytes bytes);
  void HandleRtspInput(Conn& c);
  void HandleCmdInput(Conn& c);
  void HandleControlInput(Conn& c);
  void SendCmdFrame(Conn& c, Bytes frame);
  void HandleLan();
  void OnLoginAccepted(Conn& c);
  void EndSession(const std::string& reason);
  void StartStream();
  void StopStream(const std::string& reason);
  void Retune(const char* reason);
  void PumpStream(std::uint64_t nowUs);
  StreamLook CurrentLook() const;
  double StreamRate() const { return m_config.speed / m_slowAv; }
  bool DripOn(Kind kind) const;
  void After(std::uint64_t delayMs, std::function<void()> fn);
  void DrainControl();
  std::string Execute(const std::string& line, const std::string& from);
  std::string ApplyFault(const Fault& fault, bool runtime);
  std::string ClearFault(const std::string& name);
  std::string SetLive(const std::string& key, const std::string& value);
  void EmitStatus();
  bool ReopenAv(std::string* error);
  Conn* FindConn(int fd);
  void Sweep();

  BoxConfig m_config;
  EventSink m_sink;
  BoxState m_state;
  MediaClips m_clips;
  std::unique_ptr<AvPacer> m_pacer;
  BoxPorts m_ports;

  int m_rtspListen = -1;
  int m_cmdListen = -1;
  int m_avListen = -1;
  int m_lanSock = -1;
  int m_controlListen = -1;
  std::vector<std::unique_ptr<Conn>> m_conns;  // every TCP and control connection
  Conn* m_cmdConn = nullptr;                   // the session's command connection
  Conn* m_avConn = nullptr;                    // the session's AV connection
  int m_nextConnId = 1;

  bool m_session = false;  // a 200 login on m_cmdConn
  bool m_streaming = false;
  std::uint64_t m_nextStreamUs = 0;
  std::uint64_t m_videoSent = 0;
  std::uint64_t m_audioSent = 0;
  std::uint64_t m_bytesQueued = 0;
  std::uint64_t m_dropped = 0;
  std::uint64_t m_startMs = 0;

  // Faults.
  bool m_stallCmd = false;
  bool m_stallAv = false;
  bool m_stallRtsp = false;
  bool m_refuseAv = false;
  bool m_dripCmd = false;
  bool m_dripAv = false;
  bool m_dripRtsp = false;
  double m_slowAv = 1.0;
  bool m_badMagicNext = false;
  std::optional<std::uint32_t> m_oversizeExtNext;
  std::optional<size_t> m_oversizeAvNext;
  std::optional<int> m_closeCmdArmedMs;
  std::optional<int> m_closeAvArmedMs;

  std::vector<Timer> m_timers;
  std::mt19937 m_random;

  std::mutex m_controlMutex;
  std::deque<ControlItem> m_controlQueue;
  Platform::WakeEvent m_wake;
  Platform::WakeEvent m_stopped;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: it uses everything above
};

}  // namespace boxsim
