#pragma once
// Runs one simulated box in-process on ephemeral loopback ports and offers the steps of a
// client session as raw-socket exchanges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/component/boxsim/RawBoxClient.h"
#include "tools/boxsim/BoxSimulator.h"

namespace rawbox {

constexpr std::uint32_t kLogin = 0x0101003F;
constexpr std::uint32_t kLogout = 0x0102003F;
constexpr std::uint32_t kSetChannel = 0x0201003F;
constexpr std::uint32_t kFrqTable = 0x0204003F;
constexpr std::uint32_t kIrKey = 0x0304003F;
constexpr std::uint32_t kIrTable = 0x0305003F;
constexpr std::uint32_t kRecInfo = 0x0503003F;
constexpr std::uint32_t kRecAdd = 0x0504003F;
constexpr std::uint32_t kRecDel = 0x0505003F;
constexpr std::uint32_t kRecModify = 0x0506003F;
constexpr std::uint32_t kRemind = 0x0507003F;
constexpr std::uint32_t kSetSource = 0x0803003F;
constexpr std::uint32_t kAvFormat = 0x0804003F;
constexpr std::uint32_t kKeepAlive = 0x0806003F;
constexpr std::uint32_t kBoxInfo = 0x0807003F;
constexpr std::uint32_t kForceLogout = 0x080F003F;

inline std::uint32_t Id(const Bytes& frame) { return Get32(frame, 9); }
inline std::uint32_t Result(const Bytes& frame) { return Get32(frame, 21); }
inline Bytes Data(const Bytes& frame) { return Bytes(frame.begin() + 25, frame.begin() + 153); }
inline Bytes Ext(const Bytes& frame) { return Bytes(frame.begin() + 161, frame.end()); }

class BoxSim {
 public:
  // args are command-line style settings ("fps=25", "fault=drip"); ports are always 0.
  explicit BoxSim(const std::vector<std::string>& settings = {}) {
    boxsim::BoxConfig config;
    config.rtspPort = config.cmdPort = config.avPort = config.lanPort = 0;
    config.keepaliveTimeoutMs = 0;
    for (const auto& s : settings) {
      std::string error;
      size_t eq = s.find('=');
      EXPECT_TRUE(boxsim::ApplySetting(config, s.substr(0, eq), s.substr(eq + 1), true, &error)) << error;
    }
    std::string error;
    EXPECT_TRUE(boxsim::FinalizeConfig(config, &error)) << error;
    m_sim = std::make_unique<boxsim::BoxSimulator>(config, [this](const std::string& l) { events.Add(l); });
    m_started = m_sim->Start(&error);
    EXPECT_TRUE(m_started) << error;
  }
  ~BoxSim() { m_sim->Stop(); }

  bool Started() const { return m_started; }
  boxsim::BoxPorts Ports() const { return m_sim->Ports(); }
  void Control(const std::string& line) { m_sim->Control(line); }

  // Runs the RTSP exchange the way the client does; returns the PLAY reply.
  std::string Negotiate(Socket& rtsp) {
    const std::string url = "rtsp://127.0.0.1/jp2.mp4";
    rtsp.Rtsp("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: Hi3510 demo\r\n\r\n");
    rtsp.Rtsp("SETUP " + url +
              "/trackID=1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=40000-40001\r\n"
              "User-Agent: Hi3510 demo\r\n\r\n");
    rtsp.Rtsp("SETUP " + url +
              "/trackID=2 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;unicast;client_port=40002-40003\r\n"
              "Session: \r\nUser-Agent: Hi3510 demo\r\n\r\n");
    return rtsp.Rtsp("PLAY " + url + " RTSP/1.0\r\nCSeq: 4\r\nSession: \r\nRang: npt=0.000-\r\nnNetType:1\r\n\r\n");
  }

  // Connects the command port (and the AV port if asked) and logs in; returns the reply
  // frame (nullopt when none came) and leaves the sockets in cmd/av.
  std::optional<Bytes> Login(const std::string& user = "admin", const std::string& password = "123456",
                             bool withAv = true, int channel = 18, int cancelRec = 0) {
    cmd = std::move(*Socket::Connect(Ports().cmd));
    if (withAv) av = std::move(*Socket::Connect(Ports().av));
    Bytes record = LoginRecord(user, password, channel, 1024, cancelRec);
    cmd.Send(Frame(0, kLogin, record, record));
    auto reply = cmd.RecvFrame(2000);
    if (reply) mask = (*reply)[8];
    return reply;
  }

  // Sends a request with the session's mask and waits for its reply.
  std::optional<Bytes> Request(std::uint32_t id, const Bytes& data = {}, const Bytes& ext = {}) {
    cmd.Send(Frame(mask, id, data, ext));
    return cmd.RecvFrame(2000);
  }

  EventLog events;
  Socket cmd;
  Socket av;
  std::uint8_t mask = 0;

 private:
  std::unique_ptr<boxsim::BoxSimulator> m_sim;
  bool m_started = false;
};

}  // namespace rawbox
