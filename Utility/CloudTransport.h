#pragma once
// The machinery every cloud conversation shares: the clock-seeded port draw, the port
// pickers of each server kind, the local binding with its per-routine offsets, name
// resolution, detached threads, and the exchange itself: one request sent from a
// freshly bound socket to a main server, retried, then moved to a backup server.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Platform/UniqueFd.h"
#include "Utility/CloudSettings.h"

namespace utility {

// The port draw for one second of the clock: 1025 ... 62557.
int RandForSecond(std::int64_t seconds);
// The port draw for the current second (CloudSettings::clockSeconds); calls within the
// same second give the same value. Written to *port as well when port is not null.
int Rand(int* port);

// Destination port pickers; each prints its line and returns 1.
int GettheCmsDyPort(int* port);       // CMS: first + r mod count
int GetP2PSvrPort(int* port);         // relay
int GetDynCmsDyPort(int* port);       // dynamic directory
int ZelVeskGetP2PSvrPort(int* port);  // relay, for the S-box lookups

// A socket of this type (SOCK_DGRAM ...), or a negative value after an error line.
int Zel_CreateSock(int type);
// Binds the socket to the local address of the settings at port; fills *address. 1 when
// bound, else 0.
int Zel_BindLocalAddr(int sock, sockaddr_in* address, int port);
// A UDP socket with address reuse bound at r + 27 (else r + 54), after a pause. 1 and
// *sock, or -1.
int CreateLinkSocket(int* sock);
// The same at r + 13 (else r + 28), without the pause.
int ZelCreateLinkSocket(int* sock);
// Runs create (CreateLinkSocket, ZelCreateLinkSocket) and gives its socket an owner;
// empty when it failed.
Platform::UniqueFd OwnedLinkSocket(int (*create)(int* sock));

// Resolves name and writes its first IPv4 address in dotted form to out (room for 16
// bytes; out may be name itself). 1, or -1 with out untouched. A dotted address
// resolves to itself; names under the reserved .invalid domain are refused without
// asking the resolver.
int GetIPbyDNS(const char* name, char* out);

// The address name resolves to, or name itself when it does not resolve.
std::string ResolvedAddress(const std::string& name);
// At most max characters of a caller's text (empty for null).
std::string ClipText(const char* text, std::size_t max);
// Writes text into a caller's buffer of room bytes: at most room - 1 characters and a NUL.
void CopyText(char* out, std::size_t room, const std::string& text);

// Runs routine on a detached thread named "CloudAck". 0, or -1 after an error line.
int Zel_detach_thread_create(std::function<void()> routine);
// Waits until every detached routine has ended; false when some still run at the timeout.
bool WaitDetachedIdle(std::chrono::milliseconds timeout);

// Cuts every running and later wait and pause short: exchanges end as if no server
// answered, until ResetCloudCancel. For a viewer that is closing.
void CancelCloudRequests();
void ResetCloudCancel();
// Pauses ms milliseconds; false when cut short by a cancel.
bool CloudPause(int ms);

// ---- The exchange ----------------------------------------------------------------

// The local port offsets of one routine: bound at r + k, else at r + k + k2.
struct LocalBinding {
  const char* routine;
  int k;
  int k2;
};
inline constexpr LocalBinding kBindLinkCmsServer{"LinkCmsServer", 9, 9};
inline constexpr LocalBinding kBindModifyUserPsd{"ModifyUserPsd", 13, 13};
inline constexpr LocalBinding kBindAnswerAcktoCms{"AnswerAcktoCms", 43, 43};
inline constexpr LocalBinding kBindAckUsrOnDvstoCms{"AckUsrOnDvstoCms", 6, 6};
inline constexpr LocalBinding kBindCreateLinkSocket{"CreateLinkSocket", 27, 27};
inline constexpr LocalBinding kBindZelCreateLinkSocket{"ZelCreateLinkSocket", 13, 15};
inline constexpr LocalBinding kBindZelRequestSboxRYInfor{"ZelRequestSboxRYInfor", 9, 9};
inline constexpr LocalBinding kBindZelAckStutoSbox{"ZelAckStutoSbox", 11, 13};

// A UDP socket with address reuse bound by the rule above; errorName names the bind
// error line. The socket, or -1 after "[Error]<errorName> Bind local port Error".
int OpenBoundSocket(const LocalBinding& binding, const char* errorName, const CloudSettings& settings);

enum class PortKind { Cms, Relay, SboxRelay, Directory, Sbox };
// A destination port of the kind (through its picker, which prints its line).
int PickPort(PortKind kind);

// One received datagram that passed the head check (head right, result above 0).
struct ExchangeReply {
  std::span<const std::uint8_t> bytes;  // what arrived, at most the message size
  std::string fromIp;
  int fromPort = 0;
  bool onBackup = false;  // the exchange had moved to the backup server
};

// What a routine makes of a reply.
struct ReplyVerdict {
  enum Kind {
    Finish,   // the exchange ends with result
    Unknown,  // a code the routine does not know: the type error line, then a new send
    Again,    // the routine printed its own line: a new send
  };
  Kind kind = Unknown;
  int result = 0;
  static ReplyVerdict Done(int r) { return {Finish, r}; }
};

struct ExchangeRequest {
  const char* routine = "";  // name in the error lines
  Micros wait{0};
  PortKind portKind = PortKind::Cms;
  std::string mainIp;  // dotted addresses
  std::string backupIp;
  std::int32_t head = 0;
  std::size_t messageSize = 0;
  std::span<const std::uint8_t> message;
  // Prints the line of one send (destination address and port, and the key text).
  std::function<void(const std::string& ip, int port)> printSend;
  std::function<ReplyVerdict(const ExchangeReply&)> onReply;
  // S-box requests: a silence in attempt 2 ends the exchange (main only), or keeps it on
  // the main server while stayOnMain() holds.
  bool mainOnly = false;
  std::function<bool()> stayOnMain;
  int retryPauseMs = 10;
};

struct ExchangeOutcome {
  bool finished = false;  // a reply ended it with result
  int result = 0;
  bool onBackup = false;
  std::string serverIp;  // the server of the last send
};

// Runs the exchange on sock (which it does not close): up to six sends, three to the
// main server and, after three silences, three to the backup. A reply is taken only from
// the address and port the request went to.
ExchangeOutcome RunExchange(int sock, const ExchangeRequest& request);

// One wait for a reply from ip:port on sock, at most wait long. Datagrams from anyone
// else are dropped with a line naming routine, and the wait goes on for what is left.
struct WaitResult {
  enum Kind { Reply, Timeout, RecvError, Cancelled };
  Kind kind = Timeout;
  std::size_t size = 0;  // bytes received (Reply), at most the buffer's size
};
WaitResult WaitForReply(int sock, const std::string& ip, int port, Micros wait, std::span<std::uint8_t> buffer,
                        const char* routine);
// Sends the whole message to ip:port; false when it could not be sent.
bool SendDatagram(int sock, const std::string& ip, int port, std::span<const std::uint8_t> message);

}  // namespace utility
