#pragma once
// Turns the box's serial number into its address and RTSP port: a broadcast search on
// the local network, answered by the box itself, and a lookup at the two relay servers,
// answered in two messages of which the client acknowledges the second.
// Both block the calling thread (the login thread) until they finish.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/UniqueFd.h"
#include "Platform/WakeEvent.h"

class CQD_Net_P2PServer {
 public:
  // Addresses, ports and waits of both lookups; tests point them at loopback and
  // shorten the waits.
  struct Settings {
    // LAN search.
    std::string lanBroadcastAddress = "255.255.255.255";
    std::uint16_t lanQueryPort = 8955;  // where the boxes listen
    std::string lanBindAddress = "0.0.0.0";
    std::uint16_t lanReplyPort = 8900;  // local port; the boxes answer to it
    int lanAttempts = 2;
    int lanWaitMs = 1000;
    // Relay lookup.
    std::string relayServer1 = "127.0.0.1";
    std::string relayServer2 = "127.0.0.2";
    std::uint16_t relayServerPort = 1128;
    std::string relayBindAddress = "0.0.0.0";
    std::uint16_t relayLocalPort = 4750;
    int relayAttemptsPerServer = 3;
    int relayAnswerWaitMs = 12000;  // the first answer of each attempt
    int relayAddressWaits = 3;      // waits for the address message after "wait"
    int relayAddressWaitMs = 8000;
  };

  CQD_Net_P2PServer();
  explicit CQD_Net_P2PServer(const Settings& settings);
  CQD_Net_P2PServer(const CQD_Net_P2PServer&) = delete;
  CQD_Net_P2PServer& operator=(const CQD_Net_P2PServer&) = delete;

  // Broadcasts the search for sn (at most 6 characters). True when a box answered with
  // this serial number; BoxIP then holds the address text of its answer and Port its
  // RTSP port.
  bool SearchLanDevice(const char* sn, std::array<char, 32>& BoxIP, int& Port);

  // Asks relay server 1, then relay server 2, for sn (at most 7 characters).
  // 1 found (BoxIP and Port filled); -1 failure; -2 box not online; -3 serial number
  // not known.
  int ConnectP2PServer(const char* sn, std::array<char, 32>& BoxIP, int& Port);

  // Cuts a running lookup short (it fails at once) and makes later ones fail; any thread.
  void Cancel();

  // The first IPv4 address of host as dotted text, or none.
  static std::optional<std::string> getIpAddressForHost(const std::string& host);

 private:
  // Waits up to ms for the socket to become readable. 1 readable, 0 timeout, -1 error
  // or cancelled.
  int WaitReadable(int sock, int ms);

  Platform::UniqueFd m_nSocket;          // UDP socket of the relay lookup, while it runs
  std::uint16_t m_nlocalPortNum = 4750;  // its local port
  std::uint16_t m_nP2PServerPortNum = 1128;
  std::array<char, 32> m_cboxIP{};  // address text from the relay's answer
  std::int32_t m_nboxPort = 0;      // RTSP port from the relay's answer

  Settings m_sSettings;
  Platform::WakeEvent m_hCancel;
};
