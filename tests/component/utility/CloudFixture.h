#pragma once
// The cloud servers of the box simulator in-process on ephemeral loopback ports, and the
// client's settings pointed at them with short waits, so that every exchange runs
// against loopback and no test sits out a 12-second wait.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Utility/CloudTransport.h"
#include "tests/component/boxsim/RawBoxClient.h"
#include "tests/support/LogCapture.h"
#include "tools/boxsim/CloudServers.h"

namespace cloudtest {

// Addresses of the servers a test may run: main, backup and further pairs.
inline constexpr const char* kA = "127.0.0.1";
inline constexpr const char* kB = "127.0.0.2";
inline constexpr const char* kC = "127.0.0.3";
inline constexpr const char* kD = "127.0.0.4";

inline constexpr int kBoxRtspPort = 5554;  // what the relays and S-boxes hand out

class CloudSim {
 public:
  // settings: "key=value" scenario settings (every server port is 0); "cloud=all" is set.
  explicit CloudSim(const std::vector<std::string>& settings) {
    boxsim::BoxConfig config;
    for (const auto& kind : boxsim::CloudKinds()) config.cloud.ports[kind] = 0;
    std::vector<std::string> all = {"cloud=all"};
    all.insert(all.end(), settings.begin(), settings.end());
    for (const auto& s : all) {
      std::string error;
      size_t eq = s.find('=');
      EXPECT_TRUE(boxsim::ApplySetting(config, s.substr(0, eq), s.substr(eq + 1), false, &error)) << error;
    }
    std::string error;
    EXPECT_TRUE(boxsim::FinalizeConfig(config, &error)) << error;
    m_servers = std::make_unique<boxsim::CloudServers>(config, [this](const std::string& l) { events.Add(l); });
    m_bound = m_servers->Bind(&error);
    EXPECT_TRUE(m_bound) << error;
    if (m_bound) m_servers->Start(kBoxRtspPort);
  }
  ~CloudSim() { m_servers->Stop(); }

  int Port(const std::string& kind) const { return m_servers->Ports().at(kind); }
  void Control(const std::string& line) { m_servers->Control(line); }

  // Requests of a kind that reached the server at address.
  size_t Requests(const std::string& kind, const std::string& address) {
    size_t n = 0;
    for (const auto& l : events.Lines()) {
      n += l.find("EV cloud-request ") == 0 && l.find(" kind=" + kind + " ") != std::string::npos &&
           l.find(" server=" + address + ":") != std::string::npos;
    }
    return n;
  }
  // Every request line of a kind, in order.
  std::vector<std::string> RequestLines(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& l : events.Lines()) {
      if (l.find("EV cloud-request ") == 0 && l.find(" kind=" + kind + " ") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  rawbox::EventLog events;

 private:
  std::unique_ptr<boxsim::CloudServers> m_servers;
  bool m_bound = false;
};

// Client settings aimed at sim: one port per kind, loopback, system-chosen local ports,
// waits of waitMs, no pauses worth waiting for.
inline utility::CloudSettings FastSettings(CloudSim& sim, int waitMs = 250) {
  utility::CloudSettings s;
  s.cmsPorts = {sim.Port("cms"), 1};
  s.relayPorts = {sim.Port("relay"), 1};
  s.directoryPorts = {sim.Port("dir"), 1};
  s.sboxPort = sim.Port("sbox");
  s.localAddress = "127.0.0.1";
  s.drawLocalPort = false;
  utility::Micros w{waitMs * 1000};
  s.waits = {w, w, w, w, w, w, w, w, w, w};
  s.retryPauseMs = 1;
  s.createLinkPauseMs = 0;
  s.ackPauseMs = 0;
  s.directoryAdoptPauseMs = 0;
  s.sboxWaitPauseMs = 5;
  s.sboxNoWaitPauseMs = 0;
  return s;
}

// Every cloud test starts from no cancel and ends with its detached threads gone.
class CloudTest : public testing::Test {
 protected:
  void SetUp() override { utility::ResetCloudCancel(); }
  void TearDown() override {
    utility::CancelCloudRequests();
    EXPECT_TRUE(utility::WaitDetachedIdle(std::chrono::seconds(10)));
    utility::ResetCloudCancel();
    utility::SetCloudSettings({});
  }
  testsupport::LogCapture log;
};

}  // namespace cloudtest
