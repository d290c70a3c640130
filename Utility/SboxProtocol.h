#pragma once
// The S-box protocol of the Vesk product line: each box belongs to a pair of S-boxes,
// servers that hold its current address, RTSP port, login password, tuner and channel
// table. The pair follows from the serial number (SerialNames.h); where the S-boxes
// are is known from the login parameters or, failing that, from the relay servers,
// which answer for S-box serial names as they do for boxes. One login at a time over
// process-wide state.
#include <optional>
#include <string>

#include "Platform/SecretText.h"
#include "Utility/CloudMessages.h"
#include "Utility/CloudTransport.h"

namespace utility {

struct SboxClientState {
  std::string g_pRcvSerNum;   // the box serial number with its check symbols recomputed
  SecretText g_pRcvPassword;  // the password the user gave (up to 35 characters; secret pages)
  std::string g_pDefSboxMip;  // main S-box address (given, or learnt)
  std::string g_pDefSboxSip;  // second S-box address
  std::string g_pDnsSvrMip;   // relay servers that locate S-boxes
  std::string g_pDnsSvrSip;
  std::string g_pSboxSeriNameM;  // serial names of the two S-boxes (derived)
  std::string g_pSboxSeriNameS;
  std::string g_pSboxSuccessIp;  // the S-box that last answered an information request
  SboxMessage g_ClientReqInfor;  // request template and last successful answer
};
SboxClientState SboxStateCopy();

// Starts a Vesk-line login: forgets the previous one, stores the password, the S-box and
// relay addresses, the serial number with fresh check symbols and the S-boxes' serial
// names. 1. A serial number under six characters leaves no usable number (the requests
// then end with kSboxNoneAnswered).
int ZelInitVeskSystemClienInfo(const char* sn, const char* password, const char* sboxIp, const char* sboxIp2,
                               const char* dnsIp, const char* dnsIp2);

// Asks the main S-box for the box; on kSboxRefusedRelocate or kSboxNoneAnswered locates
// both S-boxes through the relay servers and asks again. On kSboxSuccess the outputs get
// the box address (24 bytes), RTSP port, login password (17 bytes: up to 16 characters
// and a NUL) and tuner number. A code of the table.
int ZelVeskGetRYDvsInfor(char* outIp, int* outRtspPort, char* outPassword, int* outTunerId);

// The S-box addresses to keep for the next login (64 bytes each: a name given at the
// start stays whole). 1.
int ZelGetVeskDefSboxAddress(char* outSboxIp, char* outSboxIp2);

// Reports the link state to the S-box that answered (1 linked, 2 logged out, other
// values the login failed); option 2 waits for no answer. Always 1.
int ZelAckUserLinkRYSt(int state, int option);

// The channel table entry at index of the last answer; 0 outside 0 ... 255.
int ZelChgTvtable(int index);

// The serial names of the two S-boxes of sn's block (11 bytes each). 1, or -1 (both
// empty) for a serial number under six characters.
int CalculateTwoSBoxID(const char* sn, char* outId, char* outId2);

// One information request. secondIp nullopt: main only (a silent main ends it after
// three sends). Copies the answer into msg and notes the S-box on success. A code of
// the table, or -1 without a local port.
int ZelRequestSboxRYInfor(const std::string& mainIp, const std::optional<std::string>& secondIp, SboxMessage* msg);

// Locates an S-box by its serial name at the relay pair. 1 (address and name written:
// 24 and 13 bytes), -2 not found, -3 service off, -4 no free device, -1 otherwise
// (relay absent or "0.0.0.0", silence, a refusal heard from the backup).
int ZelVeskRequestP2pServer(const char* relayMain, const char* relaySecond, const char* sboxName, char* outIp,
                            char* outName);

// The status report behind ZelAckUserLinkRYSt: 1, or -1 (no S-box known, no answer).
int ZelAckStutoSbox(int state, int option);

// ---- Reply handling, pure (for tests and the fuzz targets) -----------------------

// An information reply (head and offset 4 already checked). *waitNoted is set on a wait
// and cleared on an unknown code.
ReplyVerdict SboxInfoReply(const SboxMessage& reply, bool* waitNoted);
// Copies what a success reply carries into the request buffer.
void TakeSboxAnswer(const SboxMessage& reply, SboxMessage* msg);
// A relay reply to an S-box lookup; on 1 the address and name.
ReplyVerdict SboxRelayReply(const RelayMessage& reply, bool onBackup, std::string* ip, std::string* name);

}  // namespace utility
