#pragma once
// What each session code of the network side means to the front ends: its kind, the alert
// the window shows for it, whether it ends a zarnex-cli session and whether an attempt of
// a reconnection that ends with it is tried again. The window's controller, the reconnect
// rule, zarnex-cli and the desktop services all read this one table; a code not in it is
// none of these (a channel, a source, a schedule answer...).

namespace viewer {

enum class CodeKind {
  kLoginOk,        // the box accepted the login
  kRefused,        // the box or a server said no: another attempt gets the same answer
  kNotReached,     // the box or a server could not be reached (or did not answer) this time
  kLinkFailed,     // the connection to the box failed (the link type decides what follows)
  kLinkLost,       // the link broke while the picture played
  kBoxBusy,        // another viewer holds the box
  kForcedLogout,   // the box logged this viewer out
  kStreamReady,    // the stream's first segments are ready to play
  kRecordWarning,  // the box is about to start one of its recordings
};

struct NetCodeRule {
  int code;
  CodeKind kind;
  const char* alert;  // the alert key the window shows for it; nullptr: the window decides
  bool logsOut;       // the window logs the session out before the alert
  bool endsSession;   // the session is over (zarnex-cli stops)
  bool retried;       // a reconnect attempt ending with it is followed by the next one
};

// The rule of a code; nullptr for a code not in the table.
const NetCodeRule* NetCodeRuleFor(int code);

// The kind of a code, when the table has it.
bool IsKind(int code, CodeKind kind);

// The box or the server said no (a refusal, a busy box, a forced logout): a reconnection
// stops at once.
bool IsRefusalCode(int code);

}  // namespace viewer
