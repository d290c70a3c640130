#pragma once
// The simulated cloud around the box: CMS, dynamic directory, relay servers, S-boxes and
// relay lookup servers, each kind on one UDP port at one or more loopback addresses
// (main and backup servers are the same port at two addresses, as the client expects).
// They know the box from its settings (serial number, password, name) and its RTSP
// port, answer by their scripts, and report every request, answer and chosen silence
// as an event line. One loop thread serves every socket.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/WakeEvent.h"
#include "tools/boxsim/BoxConfig.h"
#include "tools/boxsim/BoxEvent.h"
#include "tools/boxsim/BoxWire.h"

namespace boxsim {

class CloudServers {
 public:
  // config must have passed FinalizeConfig; config.cloud says what runs.
  CloudServers(const BoxConfig& config, EventSink sink);
  ~CloudServers();
  CloudServers(const CloudServers&) = delete;
  CloudServers& operator=(const CloudServers&) = delete;

  bool Enabled() const { return !m_config.cloud.enabled.empty(); }
  // Binds every enabled server's sockets (nothing is reported yet). False with a reason.
  bool Bind(std::string* error);
  // The port of each enabled kind ("cms" -> 41234).
  std::map<std::string, int> Ports() const { return m_ports; }
  // " cms=P dir=P relay=P sbox=P lookup=P" for the enabled kinds, for the READY line.
  std::string ReadySuffix() const;
  // Reports the servers and starts serving; boxRtspPort is what the relays and S-boxes
  // hand out unless box-port says otherwise.
  void Start(int boxRtspPort);
  // Queues a control line ("cloud KEY VALUE", "cloud reset", "cloud status") from any
  // thread; reply gets "OK" or "ERR <reason>".
  void Control(std::string line, std::function<void(const std::string&)> reply = {});
  void Stop();

 private:
  struct Endpoint {
    std::string kind;
    std::string address;
    int port = 0;
    int fd = -1;
    bool peer = false;  // a lookup server's second socket, the one that sends the address
  };
  struct Timer {
    std::uint64_t dueUs;
    std::function<void()> fn;
  };
  struct ControlItem {
    std::string line;
    std::function<void(const std::string&)> reply;
  };

  void Emit(const Event& e) const { m_sink(e.Line()); }
  void Run();
  void Receive(const Endpoint& ep);
  void Send(const Endpoint& ep, const std::string& to, std::span<const std::uint8_t> bytes, const std::string& kind,
            std::int32_t type, const std::string& step);
  void Silent(const Endpoint& ep, const std::string& kind, const std::string& step);
  std::string NextStep(const Endpoint& ep, const std::string& key);
  std::string Value(const Endpoint& ep, const std::string& key) const;
  void HandleCms(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from);
  void HandleDir(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from);
  void HandleRelay(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from);
  void HandleSbox(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from);
  void HandleLookup(const Endpoint& ep, std::span<const std::uint8_t> in, const std::string& from);
  void SendLookupAddress(const Endpoint& ep, const std::string& to, const std::string& sn);
  const Endpoint* PeerOf(const Endpoint& ep) const;
  void After(int ms, std::function<void()> fn);
  void DrainControl();
  std::string Execute(const std::string& line);
  int BoxPort(const Endpoint& ep) const;

  BoxConfig m_config;
  EventSink m_sink;
  std::map<std::string, int> m_ports;
  std::vector<Endpoint> m_endpoints;
  std::map<std::string, int> m_stepCounters;  // "server|key" -> requests answered
  std::vector<Timer> m_timers;
  int m_boxRtspPort = 0;

  std::mutex m_controlMutex;
  std::deque<ControlItem> m_controlQueue;
  Platform::WakeEvent m_wake;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: it uses everything above
};

}  // namespace boxsim
