#pragma once
// The box's command port logic, free of sockets: the state the box keeps across sessions
// (tuning, source, recording schedule, answers chosen by the scenario) and one command
// connection's handler, which judges each request frame against the wire format, acts
// on it and builds the reply frames.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/boxsim/BoxConfig.h"
#include "tools/boxsim/BoxEvent.h"
#include "tools/boxsim/BoxWire.h"

namespace boxsim {

// Largest extension the box accepts in a request (its requests carry at most 190 bytes).
inline constexpr std::uint32_t kBoxMaxRequestExt = 65536;

// What the box is and does, shared by every session of one box process.
struct BoxState {
  BoxConfig config;  // the live settings ("set" control commands change them)
  int channel = 0;   // current tuner channel number
  char source = 'T';
  int formatCode = 6;
  std::vector<RecordEntry> tasks;
  std::uint8_t lastTaskId = 0;
  std::string setTimeText;  // from a set-time request; empty: the host's clock
  std::uint32_t dvbtValue = 0;
  std::uint32_t idrTime = 0;
  bool noLoginReply = false;  // the no-login-reply fault

  explicit BoxState(const BoxConfig& finalConfig);
  const ChannelDef* FindChannel(int number) const;
  bool Signal(char letter) const;
};

// The source number of a letter: C 0, S 1, T 2, D 3; -1 for any other.
int SourceNumber(char letter);

struct CmdOutcome {
  std::vector<Bytes> frames;   // replies, in order
  bool loginAccepted = false;  // a 200 login: the session starts, streaming may begin
  bool retuned = false;        // channel or source changed: the picture switches
  bool closeAfterSend = false;
  std::string closeReason;
};

// One command connection.
class BoxCommandHandler {
 public:
  // maskSource gives a fresh non-zero user mask when the settings leave it random.
  BoxCommandHandler(int conn, BoxState& state, EventSink sink, std::function<std::uint8_t()> maskSource);

  // Handles one complete request frame (header already cut by ParseCmdFrame).
  CmdOutcome Handle(const VcpHeader& header, std::span<const std::uint8_t> ext, std::uint64_t nowMs);
  // A notice frame from the box (VCP_BOXREC_SEND_REMIND, VCP_OTHER_NOTICE_FORCE_LOGOUT).
  Bytes Notice(std::uint32_t id) const;
  // A reply-shaped frame with the session's mask (used for injected frames).
  Bytes Frame(std::uint32_t id, std::uint32_t result, std::span<const std::uint8_t> data = {},
              std::span<const std::uint8_t> ext = {}) const;

  bool LoggedIn() const { return m_loggedIn; }
  std::uint8_t Mask() const { return m_mask; }

 private:
  void Deviation(const std::string& what);
  bool Forced(const char* name, std::uint32_t id, CmdOutcome& out);
  void CheckHeader(const VcpHeader& h, size_t recordSize, std::uint32_t wantExt, std::uint32_t gotExt);
  void Login(const VcpHeader& h, std::span<const std::uint8_t> ext, std::uint64_t nowMs, CmdOutcome& out);
  void Logout(const VcpHeader& h, CmdOutcome& out);
  void FrqTable(CmdOutcome& out);
  void SetChannel(const VcpHeader& h, CmdOutcome& out);
  void SetSourceCmd(const VcpHeader& h, CmdOutcome& out);
  void AvFormat(const VcpHeader& h, CmdOutcome& out);
  void IrKey(const VcpHeader& h, CmdOutcome& out);
  void IrTable(CmdOutcome& out);
  void BoxInfo(CmdOutcome& out);
  void RecInfo(CmdOutcome& out);
  void RecAddOrModify(bool add, std::span<const std::uint8_t> ext, CmdOutcome& out);
  void RecDel(std::span<const std::uint8_t> ext, CmdOutcome& out);
  bool CheckTask(const RecordEntry& e, std::string* why) const;

  int m_conn;
  BoxState& m_state;
  EventSink m_sink;
  std::function<std::uint8_t()> m_maskSource;
  bool m_loggedIn = false;  // a 200 reply went out and no logout came yet
  bool m_busy = false;      // a 205 reply went out
  std::uint8_t m_mask = 0;  // what every request after the login must carry
  std::uint64_t m_lastKeepaliveMs = 0;
};

// The "cmd-frame" event line of a frame (dir "in" or "out"); the password field of a
// user record shows as "**" per byte.
std::string CmdFrameEvent(const char* dir, int conn, std::span<const std::uint8_t> frame, const char* fault = nullptr);

// The frequency table extension in the box's layout for its model (0: the 0xAA layout).
Bytes EncodeFrequencyTable(const BoxState& state);
// The IR code-table block.
Bytes EncodeIrTables(const BoxConfig& config);
// The 948-byte box information block.
Bytes EncodeBoxInfo(const BoxState& state);
// The recording block as the box reports it now.
RecordDataBlock CurrentRecordBlock(const BoxState& state);

}  // namespace boxsim
