#pragma once
// Finding the box before a login, by player type: the LAN search and then the relays
// (type 0) or the CMS (types 2..5), the CMS alone (type 1), the S-boxes (type 6). The
// lookup reads the login record and changes nothing of its caller's: what it found comes
// back as a record, which the caller applies to its session and tells the interface of.
// It runs on the caller's thread (the login thread); the caller cuts a running lookup
// short through the relay client's Cancel and the directory client's CancelRequests.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Net/Login_Pm.h"

class CQD_Net_P2PServer;
class QdUtility;

class BoxLookup {
 public:
  // What a lookup found.
  struct Found {
    Found() = default;
    Found(const Found&) = default;
    Found& operator=(const Found&) = default;
    ~Found();  // wipes the S-box's password

    // 0: the box was found; otherwise the failure code the login ends with.
    int code = 0;
    // The box's address as the lookup left it (zeros, or what a failed step wrote), none
    // when it failed before asking for one; its RTSP port only with code 0.
    std::optional<std::array<char, 32>> boxIp;
    int rtspPort = 0;
    // Set when the LAN search ran: 1 the box answered on the local network, else 0.
    std::optional<int> netType;
    // Names the directory handed out, each only when it changed: the CMS (or the
    // S-boxes') main and backup names and the relay addresses.
    std::optional<std::string> cmsMain, cmsSecond, p2pMain, p2pSecond;
    // The CMS changed names the interface stores (NET_CMS_INFO_CHANGED is due).
    bool namesChanged = false;
    // Type 6 found: the login goes on with the S-box's tuner and password.
    bool sboxLogin = false;
    std::int32_t tunerId = 0;
    char boxPassword[32] = {};
  };

  // p2p may be null (the searches then fail); both outlive the lookup.
  BoxLookup(CQD_Net_P2PServer* p2p, QdUtility& cloud, std::string dynamicServerName);

  // Seeks the box of this login record for the player type.
  Found Find(const Login_Pm& pm, int type) const;

 private:
  // Types 0 and 2..5: the LAN search, then the relays (type 0) or the CMS.
  Found Search(const Login_Pm& pm, int type) const;
  // Types 1..5: the box's address from the CMS (version 0 for type 1, else 1).
  Found Cms(const Login_Pm& pm, int type) const;
  // Type 6: the box's address, password and tuner from the S-boxes.
  Found Sbox(const Login_Pm& pm) const;

  CQD_Net_P2PServer* m_p2p;
  QdUtility& m_cloud;
  std::string m_dynamicServerName;
};
