#pragma once
// The login parameters the interface fills and hands to the session manager. A plain
// record; text fields are NUL-terminated within their size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct Login_Pm {
  std::uint32_t uLastSource = 0;  // video source to select at login
  std::uint32_t uLastChnID = 0;   // last channel number
  std::uint32_t uLastFreq = 0;    // last frequency
  std::uint32_t uFlag = 0;        // stream size choice (picture size of the login record)
  char SN[16] = {};               // box serial number
  char PW[32] = {};               // box password
  char CmsDnsMainName[64] = {};
  char CmsDnsSecondName[64] = {};
  char p2pMainIp[32] = {};
  char p2pSecondIp[32] = {};
  std::int32_t uNetType = 0;  // 1: reached on the local network or at a given address
  char cancelRecord = 0;      // 1: ask the box to cancel its pending recording
  char PlayerType[32] = {};   // player type string ("K100RYPlayer", ...)
  char dir[1024] = {};        // directory of the segment files and playlists
  char isDirect = 0;          // 1: connect to userIp:userPort
  char userIp[32] = {};
  std::int16_t userPort = 0;
  char lastIp[32] = {};  // "127.0.0.1" means none
  std::int16_t lastPort = 0;
  std::int16_t linktype = 0;  // 2 forces the search
  std::int32_t tunnerId = 0;
};

// Copies text into a fixed field, truncated to the field size less one, zero-filled.
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  // An empty view may have no data at all (memcpy must not see a null pointer).
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A fixed field up to its first zero (the whole field when it has none).
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  const void* end = std::memchr(field, 0, N);
  return std::string_view(field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N);
}
