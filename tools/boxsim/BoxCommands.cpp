/*
 * Plays the box's side of a command protocol: it checks client requests, keeps a simulated box
 * state and builds the reply frames. BoxCommandHandler::Handle checks the id, the mask and the
 * login, then passes the request to a handler that reads the record in the data area or the
 * extension, changes BoxState and puts frames and flags into a CmdOutcome. The login state (mask,
 * logged in, busy) belongs to the handler, while channel, source, format and tasks live in the
 * BoxState it is given. Protocol slips go to the event sink as deviations and mostly do not stop
 * the request. Configured results can replace the normal answers, so that failures can be played
 * on purpose. The Encode functions lay out the larger reply extensions from the state.
 */
#include "tools/boxsim/BoxCommands.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

#include "Platform/Numbers.h"

namespace boxsim {
namespace {

// Rate and frame rate of the AV presets, compared with the first two words of the attribute record
// in AvFormat. Matching one affects only the event and the deviation report, not the result code.
constexpr std::uint32_t kAvPresets[3][2] = {{2048, 30}, {384, 25}, {200, 25}};

// Accepts exactly 16 characters: digits with colons at positions 4, 7, 10 and 13, then month, day,
// hour and minute within their ranges. CheckTask relies on this fixed width when it compares two
// times as plain strings.
bool ValidTimeText(const std::string& t) {
  // "yyyy:MM:dd:HH:mm"
  if (t.size() != 16) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    bool colon = i == 4 || i == 7 || i == 10 || i == 13;
    // The cast to unsigned char is needed because isdigit has undefined behaviour for negative
    // values, which a plain char from the wire can hold.
    if (colon ? t[i] != ':' : !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  // The shape is already proven here, so the fixed offsets are inside the text. What counts is
  // whether ParseInt yields a value, not the value itself, so hour 00 and minute 00 pass. The year
  // only has to be four digits.
  const std::string_view text(t);
  return Platform::ParseInt(text.substr(5, 2), 1, 12) && Platform::ParseInt(text.substr(8, 2), 1, 31) &&
         Platform::ParseInt(text.substr(11, 2), 0, 23) && Platform::ParseInt(text.substr(14, 2), 0, 59);
}

// Local time in the same layout that ValidTimeText accepts. The result is 16 characters plus the
// NUL, well within the 32-byte buffer.
std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d:%H:%M", &tm);
  return text;
}

// Appends the fields of a task to an event that already holds its name, connection and result, so
// that accepted and rejected add and modify requests are logged with the same keys. The event is
// taken by value and handed back for chaining.
Event TaskFields(Event e, const RecordEntry& t) {
  e.Num("id", t.id)
      .Str("start", t.startTime)
      .Str("end", t.endTime)
      .Num("disk", t.diskId)
      .Str("file", t.recordFile)
      .Num("format", t.videoFormat)
      .Num("source", t.videoSource)
      .Num("channel", t.channel)
      .Num("freq", t.frequency)
      .Num("mark", t.mark)
      .Num("cover", t.isCover)
      .Num("dayweek", t.dayWeek);
  return e;
}

}  // namespace

// Maps a source letter to its number on the wire. -1 marks an unknown letter, which SetSourceCmd
// uses to reject a request; case matters, so 'c' is unknown too. CheckTask uses the same numbers
// for a task's video source.
int SourceNumber(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'S':
      return 1;
    case 'T':
      return 2;
    case 'D':
      return 3;
    default:
      return -1;
  }
}

// Copies the start values out of the configuration, so channel, source, format and tasks can
// change at run time while the configured start values stay as they were.
BoxState::BoxState(const BoxConfig& finalConfig)
    : config(finalConfig),
      channel(finalConfig.startChannel),
      source(finalConfig.source),
      formatCode(finalConfig.formatCode),
      tasks(finalConfig.tasks) {
  // Tasks configured without an identifier get one, and lastTaskId follows the highest seen so
  // far. With lastTaskId at 0, the ids 0, 5, 0 become 1, 5, 6. RecAddOrModify continues counting
  // from there.
  for (auto& t : tasks) {
    if (t.id == 0) t.id = ++lastTaskId;
    lastTaskId = std::max(lastTaskId, t.id);
  }
}

// Returns the first entry with this number, or nullptr when the table has none. The pointer leads
// into config.channels, so it is good only as long as that vector is not changed.
const ChannelDef* BoxState::FindChannel(int number) const {
  for (const auto& c : config.channels) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// A source without an entry in the configured map counts as having a signal; only an explicit
// false turns it off.
bool BoxState::Signal(char letter) const {
  auto it = config.signal.find(letter);
  return it == config.signal.end() || it->second;
}

// Builds the channel table in one of two layouts, chosen by the model. With 3 channels, model 0
// gives 2 + 8 * 3 = 26 bytes without names, and other models give 36 + 40 * 3 = 156 bytes with
// names and the current tuning.
Bytes EncodeFrequencyTable(const BoxState& state) {
  const auto& channels = state.config.channels;
  if (state.config.model == 0) {
    // 0xAA, the entry count, then channel and frequency pairs.
    Bytes ext(2 + 8 * channels.size(), 0);
    ext[0] = 0xAA;
    ext[1] = static_cast<std::uint8_t>(std::min<size_t>(channels.size(), 255));
    for (size_t i = 0; i < channels.size(); ++i) {
      // Pair i starts at 2 + 8 * i, with the number first and the frequency 4 bytes later; the
      // second pair therefore fills bytes 10 to 17.
      PutU32LE(ext, 2 + 8 * i, static_cast<std::uint32_t>(channels[i].number));
      PutU32LE(ext, 6 + 8 * i, channels[i].frequency);
    }
    return ext;
  }
  // Count, a 36-byte head (the box puts its current tuning there), 40-byte entries.
  Bytes ext(36 + 40 * channels.size(), 0);
  PutU32LE(ext, 0, static_cast<std::uint32_t>(channels.size()));
  PutU32LE(ext, 4, static_cast<std::uint32_t>(state.channel));
  // If the current channel is not in the table, the frequency word of the head stays zero from the
  // initial fill.
  if (const ChannelDef* cur = state.FindChannel(state.channel)) PutU32LE(ext, 8, cur->frequency);
  for (size_t i = 0; i < channels.size(); ++i) {
    // An entry is the number (4 bytes), the frequency (4) and the name (32). The second entry
    // starts at 36 + 40 = 76, with its name at 84.
    size_t at = 36 + 40 * i;
    PutU32LE(ext, at, static_cast<std::uint32_t>(channels[i].number));
    PutU32LE(ext, at + 4, channels[i].frequency);
    PutText(ext, at + 8, 32, channels[i].name);
  }
  return ext;
}

// Builds a block of variable length: a 0x01 byte, the table count, then for each table a length
// byte, the name, a key-count byte and the key entries. At most the first 10 tables go in. Name
// lengths and irKeys travel in single bytes, so both have to stay within 255 for a reader to find
// the next table.
Bytes EncodeIrTables(const BoxConfig& config) {
  size_t count = std::min<size_t>(config.irTables.size(), 10);
  Bytes block{0x01, static_cast<std::uint8_t>(count)};
  for (size_t t = 0; t < count; ++t) {
    const std::string& name = config.irTables[t];
    block.push_back(static_cast<std::uint8_t>(name.size()));
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(static_cast<std::uint8_t>(config.irKeys));
    for (int k = 0; k < config.irKeys; ++k) {
      Bytes entry(kIrKeyEntrySize, 0);
      // Key codes start at 1, so the entry at index 0 has code 1 and the text KEY_1. The code
      // takes 4 bytes and the text up to 28, so kIrKeyEntrySize must be at least 32.
      PutU32LE(entry, 0, static_cast<std::uint32_t>(k + 1));
      PutText(entry, 4, 28, "KEY_" + std::to_string(k + 1));
      block.insert(block.end(), entry.begin(), entry.end());
    }
  }
  return block;
}

// Fills a fixed-size record at fixed offsets. The buffer starts zeroed and the gaps, such as bytes
// 82 to 95 between the mac text and the model, stay zero. A new field must go into such a gap, or
// the offsets a client reads will shift.
Bytes EncodeBoxInfo(const BoxState& state) {
  Bytes info(kBoxInfoSize, 0);
  PutText(info, 0, 32, state.config.sn);
  PutText(info, 32, 32, state.config.boxName);
  PutText(info, 64, 18, state.config.mac);
  PutU32LE(info, 96, static_cast<std::uint32_t>(state.config.model));
  PutU32LE(info, 100, static_cast<std::uint32_t>(state.config.channels.size()));
  PutU32LE(info, 104, static_cast<std::uint32_t>(state.config.disks.size()));
  PutText(info, kBoxInfoVersionOffset, kBoxInfoVersionSize, state.config.firmware);
  return info;
}

// Gathers what a rec-info reply carries. The tasks come from the live list in the state, not from
// the configured one, so additions and deletions show up.
RecordDataBlock CurrentRecordBlock(const BoxState& state) {
  RecordDataBlock b;
  b.blockHeader = 0x01;
  // A time set by a client is reported back as the same text from then on and does not advance.
  // While the text is empty, the host's local time is used.
  b.timeStr = state.setTimeText.empty() ? NowText() : state.setTimeText;
  b.timeZone = state.config.timeZone;
  b.timezoneId = static_cast<std::uint8_t>(state.config.timeZoneId);
  b.serverName = state.config.serverName;
  b.disks = state.config.disks;
  b.tasks = state.tasks;
  return b;
}

// Describes a raw command frame as one event line, for either direction. A frame shorter than the
// header gives an empty string, since there is nothing to decode. The password is starred out
// before the bytes reach the log.
std::string CmdFrameEvent(const char* dir, int conn, std::span<const std::uint8_t> frame, const char* fault) {
  if (frame.size() < kVcpHeaderSize) return {};
  VcpHeader h = DecodeVcpHeader(frame.first<kVcpHeaderSize>());
  const char* name = CommandName(h.majId);
  std::string data = HexBytes(h.data);
  bool userRecord = h.majId == CMDID_LOG_LOGIN || h.majId == CMDID_LOG_LOGOUT;
  // Two hex digits stand for one byte, hence the doubled offset and length. The text keeps its
  // length, so the offsets of later fields in the log still hold.
  if (userRecord) data.replace(2 * kPasswordOffset, 2 * kPasswordSize, 2 * kPasswordSize, '*');
  Event e("cmd-frame");
  e.Raw("dir", dir)
      .Num("conn", conn)
      .Hex32("maj_id", h.majId)
      .Raw("name", name ? name : "unknown")
      .Num("mask", h.userMask)
      .Num("proc", h.procState)
      .Num("ext", h.extLength)
      .Num("len", static_cast<long long>(frame.size()))
      .Raw("data", data);
  size_t extBytes = frame.size() - kVcpHeaderSize;
  // Extensions over 2048 bytes are left out to keep the line short; their length still appears in
  // the ext and len fields.
  if (extBytes > 0 && extBytes <= 2048) {
    std::string ext = HexBytes(frame.subspan(kVcpHeaderSize));
    // Login sends a second copy of the user record in the extension, so the password has to be
    // starred out there as well.
    if (userRecord && extBytes >= kPasswordOffset + kPasswordSize) {
      ext.replace(2 * kPasswordOffset, 2 * kPasswordSize, 2 * kPasswordSize, '*');
    }
    e.Raw("ext_data", ext);
  }
  if (fault) e.Raw("fault", fault);
  return e.Line();
}

// Takes the state by non-const reference, because requests change it. The mask source is called on
// an accepted login when the configuration gives no fixed mask, so it must be callable in that
// case.
BoxCommandHandler::BoxCommandHandler(int conn, BoxState& state, EventSink sink,
                                     std::function<std::uint8_t()> maskSource)
    : m_conn(conn), m_state(state), m_sink(std::move(sink)), m_maskSource(std::move(maskSource)) {}

// Reports a departure from the expected protocol and does nothing else; whether the request goes
// on is up to the caller.
void BoxCommandHandler::Deviation(const std::string& what) {
  m_sink(Event("deviation").Raw("area", "cmd").Num("conn", m_conn).Text("what", what).Line());
}

// Builds a reply with the session mask, or with mask 0 when nobody is logged in. It reads
// m_loggedIn at the time of the call, so the order of building a frame and changing the login
// state matters, as in Logout. Data beyond kVcpDataSize is cut off.
Bytes BoxCommandHandler::Frame(std::uint32_t id, std::uint32_t result, std::span<const std::uint8_t> data,
                               std::span<const std::uint8_t> ext) const {
  VcpHeader h;
  h.userMask = m_loggedIn ? m_mask : 0;
  h.majId = id;
  h.procState = result;
  std::copy_n(data.begin(), std::min(data.size(), kVcpDataSize), h.data.begin());
  return EncodeCmdFrame(h, ext);
}

// Builds a message the box sends on its own, with result 0. Only the remind notice fills the 24
// data bytes: 4 for the identifier and 20 for the start time of the first task in the list. For
// other ids, or with no tasks, they stay zero.
Bytes BoxCommandHandler::Notice(std::uint32_t id) const {
  std::array<std::uint8_t, 24> data{};
  if (id == VCP_BOXREC_SEND_REMIND && !m_state.tasks.empty()) {
    // The task about to start: its identifier and start time.
    PutU32LE(data, 0, m_state.tasks.front().id);
    PutText(data, 4, 20, m_state.tasks.front().startTime);
  }
  return Frame(id, 0, data);
}

// Answers with the result configured for this command name, if there is one other than CMDRES_OK.
// On true the reply is already in out, without data or extension, and the caller must not add
// another. Handlers that call this before touching the state leave it unchanged on a forced
// result; those that call it later have already applied the request. Login does not use it and
// follows loginResult instead.
bool BoxCommandHandler::Forced(const char* name, std::uint32_t id, CmdOutcome& out) {
  auto it = m_state.config.results.find(name);
  if (it == m_state.config.results.end() || it->second == CMDRES_OK) return false;
  m_sink(Event("forced-result").Num("conn", m_conn).Raw("command", name).Num("result", it->second).Line());
  out.frames.push_back(Frame(id, it->second));
  return true;
}

// Compares the header with what a well-behaved client sends and reports each difference, without
// changing the answer. Since it rejects nothing, handlers that decode the extension must check its
// size themselves. recordSize must not exceed kVcpDataSize, or the unsigned subtraction below
// would wrap.
void BoxCommandHandler::CheckHeader(const VcpHeader& h, size_t recordSize, std::uint32_t wantExt,
                                    std::uint32_t gotExt) {
  static constexpr std::uint8_t kExact[8] = {'V', 'C', 'P', '1', '.', '0', 0, 0};
  const char* name = CommandName(h.majId);
  std::string what = name ? name : "frame";
  if (!std::equal(h.magic.begin(), h.magic.end(), kExact))
    Deviation(what + " magic is not exactly VCP1.0 and two zeros");
  if (h.reserved1 != 0 || h.reserved2 != 0 || h.reserved3 != 0) Deviation(what + " reserved header fields not zero");
  if (h.procState != 0) Deviation(what + " request carries proc_state " + std::to_string(h.procState));
  // Only the bytes after the record are checked here. A command without a record passes 0, so its
  // whole data area must be zero.
  if (!AllZero(h.data, recordSize, kVcpDataSize - recordSize)) {
    Deviation(what + " data area not zero after its " + std::to_string(recordSize) + "-byte record");
  }
  if (gotExt != wantExt) {
    Deviation(what + " ext length " + std::to_string(gotExt) + ", expected " + std::to_string(wantExt));
  }
}

// Entry point for one decoded request. The order of the checks decides the answer: an id the box
// does not take gets no frame, a wrong mask gets CMDRES_FAIL under strictMask, and a command that
// needs a login gets CMDRES_AP_CMD_OP_NOTALLOW without one. Only then does the command's own code
// run. The caller sends out.frames and acts on the flags in the outcome.
CmdOutcome BoxCommandHandler::Handle(const VcpHeader& h, std::span<const std::uint8_t> ext, std::uint64_t nowMs) {
  CmdOutcome out;
  const char* name = CommandName(h.majId);
  if (!name || h.majId == VCP_BOXREC_SEND_REMIND || h.majId == VCP_OTHER_NOTICE_FORCE_LOGOUT) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", h.majId);
    Deviation(std::string("request with an id the box does not take: ") + id);
    return out;
  }
  std::uint32_t extLen = static_cast<std::uint32_t>(ext.size());
  // The mask: zero in a login and until a 200 login reply, the box's mask afterwards.
  std::uint8_t expected = (h.majId == CMDID_LOG_LOGIN || !m_loggedIn) ? 0 : m_mask;
  if (h.userMask != expected) {
    Deviation(std::string(name) + " carries mask " + std::to_string(h.userMask) + ", expected " +
              std::to_string(expected));
    // A login is let through even under strictMask, so a client with a stale mask can still start
    // a new session.
    if (m_state.config.strictMask && h.majId != CMDID_LOG_LOGIN) {
      out.frames.push_back(Frame(h.majId, CMDRES_FAIL));
      return out;
    }
  }
  // These commands work without a session. Keep-alive and logout therefore get a normal answer
  // even on a connection that was told the box is busy.
  bool sessionFree = h.majId == CMDID_LOG_LOGIN || h.majId == CMDID_OTHER_KEEP_ALIVE || h.majId == CMDID_LOG_LOGOUT;
  if (!sessionFree && !m_loggedIn) {
    Deviation(std::string(name) + (m_busy ? " while the box answered busy" : " before a successful login"));
    out.frames.push_back(Frame(h.majId, CMDRES_AP_CMD_OP_NOTALLOW));
    return out;
  }
  switch (h.majId) {
    case CMDID_LOG_LOGIN:
      CheckHeader(h, kUserManagerSize, kUserManagerSize, extLen);
      Login(h, ext, nowMs, out);
      break;
    case CMDID_LOG_LOGOUT:
      CheckHeader(h, kUserManagerSize, 0, extLen);
      Logout(h, out);
      break;
    case CMDID_OTHER_KEEP_ALIVE: {
      CheckHeader(h, 0, 0, extLen);
      // -1 means no earlier time is known. A login that gets a reply also sets this time, so the
      // first keep-alive after it measures the gap since the login.
      long long since = m_lastKeepaliveMs ? static_cast<long long>(nowMs - m_lastKeepaliveMs) : -1;
      m_lastKeepaliveMs = nowMs;
      m_sink(Event("keepalive").Num("conn", m_conn).Num("since_ms", since).Line());
      if (!Forced("keepalive", h.majId, out)) out.frames.push_back(Frame(h.majId, CMDRES_OK));
      break;
    }
    case CMDID_TV_GET_FRQ_TABLE:
      CheckHeader(h, 0, 0, extLen);
      FrqTable(out);
      break;
    case CMDID_TV_SET_CHANNEL:
      CheckHeader(h, kChannelChangeSize, 0, extLen);
      SetChannel(h, out);
      break;
    case CMDID_OTHER_SET_SOURCE:
      CheckHeader(h, kSetSourceSize, 0, extLen);
      SetSourceCmd(h, out);
      break;
    case CMDID_OTHER_SET_AV_FORMAT:
      CheckHeader(h, kAvAttrSize, 0, extLen);
      AvFormat(h, out);
      break;
    case CMDID_REMOTER_NORMAL_ENTER:
      CheckHeader(h, kIrKeySize, 0, extLen);
      IrKey(h, out);
      break;
    case CMDID_REMOTER_GET_CODE_TAB:
      CheckHeader(h, 0, 0, extLen);
      IrTable(out);
      break;
    case CMDID_OTHER_GET_BOX_INFO:
      CheckHeader(h, 0, 0, extLen);
      BoxInfo(out);
      break;
    case CMDID_TV_SET_DVBT:
      CheckHeader(h, 4, 0, extLen);
      // The value is stored and logged before Forced is asked, so a forced failure changes only
      // the reply. The IDR time below works the same way.
      m_state.dvbtValue = GetU32LE(h.data, 0);
      m_sink(Event("dvbt").Num("conn", m_conn).Num("value", m_state.dvbtValue).Line());
      if (!Forced("dvbt", h.majId, out)) out.frames.push_back(Frame(h.majId, CMDRES_OK));
      break;
    case CMDID_OTHER_SET_IDR_TIME:
      CheckHeader(h, 4, 0, extLen);
      m_state.idrTime = GetU32LE(h.data, 0);
      m_sink(Event("idr-time").Num("conn", m_conn).Num("value", m_state.idrTime).Line());
      if (!Forced("idr-time", h.majId, out)) out.frames.push_back(Frame(h.majId, CMDRES_OK));
      break;
    case CMDID_BOXREC_GET_INFO:
      CheckHeader(h, 0, 0, extLen);
      RecInfo(out);
      break;
    case CMDID_BOXREC_ADD_TASK:
    case CMDID_BOXREC_MODIFY_TASK:
      CheckHeader(h, 0, kRecordCommandBlockSize, extLen);
      RecAddOrModify(h.majId == CMDID_BOXREC_ADD_TASK, ext, out);
      break;
    case CMDID_BOXREC_DEL_TASK:
      CheckHeader(h, 0, kRecordCommandBlockSize, extLen);
      RecDel(ext, out);
      break;
    case CMDID_BOXREC_SET_TIME:
    case CMDID_BOXREC_SET_TIMEZONE: {
      CheckHeader(h, 0, kRecordCommandBlockSize, extLen);
      // Both commands share one block layout and differ in which of its fields are used, so they
      // share the size check and the reply code.
      bool time = h.majId == CMDID_BOXREC_SET_TIME;
      // CheckHeader has only reported a wrong size; this check keeps a short or long extension
      // away from the decoder.
      if (ext.size() != kRecordCommandBlockSize) {
        out.frames.push_back(Frame(h.majId, CMDRES_FAIL));
        break;
      }
      RecordCommandBlock c = DecodeRecordCommandBlock(ext);
      if (time) {
        if (!ValidTimeText(c.timeText)) Deviation("set-time text is not yyyy:MM:dd:HH:mm: " + c.timeText);
        // Text in the wrong format is reported but still stored, cut to the 16 characters of the
        // time format. The event keeps the full text as received.
        m_state.setTimeText = c.timeText.substr(0, 16);
        m_sink(Event("rec-set-time").Num("conn", m_conn).Str("text", c.timeText).Line());
      } else {
        // The identifier is cut to one byte because CurrentRecordBlock sends it as one. A request
        // with 0x105 stores 5, while the event shows the number as sent. The name is cut to 19
        // characters.
        m_state.config.timeZoneId = static_cast<int>(c.timeZoneId & 0xFF);
        m_state.config.timeZone = c.timeZoneText.substr(0, 19);
        m_sink(
            Event("rec-set-timezone").Num("conn", m_conn).Num("id", c.timeZoneId).Str("text", c.timeZoneText).Line());
      }
      if (!Forced(time ? "rec-set-time" : "rec-set-timezone", h.majId, out)) {
        out.frames.push_back(Frame(h.majId, CMDRES_OK));
      }
      break;
    }
    case CMDID_BOXREC_CANCEL_PRERECORD: {
      CheckHeader(h, 4, 0, extLen);
      std::uint32_t answer = GetU32LE(h.data, 0);
      if (answer != 1 && answer != 2) Deviation("cancel-prerecord answer " + std::to_string(answer) + ", not 1 or 2");
      // Only answer 1 drops the pending pre-recordings. Answer 2 and unknown values leave them
      // alone and still get CMDRES_OK unless a result is forced.
      if (answer == 1) m_state.config.preRecordings = 0;
      m_sink(Event("cancel-prerecord")
                 .Num("conn", m_conn)
                 .Num("answer", answer)
                 .Raw("meaning", answer == 1   ? "recording-cancelled"
                                 : answer == 2 ? "recording-goes-ahead"
                                               : "unknown")
                 .Line());
      if (!Forced("cancel-prerecord", h.majId, out)) out.frames.push_back(Frame(h.majId, CMDRES_OK));
      break;
    }
    default:
      break;
  }
  return out;
}

// Checks the user record, decides the result and, on success, opens the session. The checks down
// to the second-login one only report deviations. A wrong user name or password overrides the
// configured result. An accepted or busy login gets a filled-in user record back and the
// connection stays open; another code closes it after the reply, and "none" sends nothing.
void BoxCommandHandler::Login(const VcpHeader& h, std::span<const std::uint8_t> ext, std::uint64_t nowMs,
                              CmdOutcome& out) {
  const BoxConfig& cfg = m_state.config;
  UserManager u = DecodeUserManager(h.data);
  // The size is compared first, so that equal never reads past the data area for a longer
  // extension. The login itself uses the copy in the data area.
  if (ext.size() != kUserManagerSize || !std::equal(ext.begin(), ext.end(), h.data.begin())) {
    Deviation("login extension is not the 112-byte user record of the data area");
  }
  if (!u.userNameTerminated || !u.passwordTerminated) Deviation("login user name or password not NUL-terminated");
  if (u.userId != 0) Deviation("login user_id " + std::to_string(u.userId) + ", expected 0");
  if (u.netType != 1) Deviation("login net_type " + std::to_string(u.netType) + ", expected 1");
  if (u.clientType != 2) Deviation("login client_type " + std::to_string(u.clientType) + ", expected 2");
  if (u.videoSize != 0 || u.country != 0 || u.curUserNum != 0 || u.audioBr != 0 || u.randPort != 0 ||
      u.rerserver[0] != 0 || u.rerserver[3] != 0 || u.rerserver[4] != 0) {
    Deviation("login record fields that must be zero are not");
  }
  if (u.upnpVs != 1) Deviation("login upnp_vs " + std::to_string(u.upnpVs) + ", expected 1");
  if (u.cancelRec > 1) Deviation("login cancel_rec " + std::to_string(u.cancelRec) + ", expected 0 or 1");
  // In a request, rerserver[1] and [2] carry the wanted video width and height; in the reply the
  // same slots carry the recording numbers of a busy box.
  bool sizeOk = (u.rerserver[1] == 480 && u.rerserver[2] == 320) || (u.rerserver[1] == 720 && u.rerserver[2] == 480) ||
                (u.rerserver[1] == 352 && u.rerserver[2] == 240);
  if (!sizeOk) {
    Deviation("login video size " + std::to_string(u.rerserver[1]) + "x" + std::to_string(u.rerserver[2]) +
              " is none of 480x320 720x480 352x240");
  }
  if (m_loggedIn) Deviation("second login on a logged-in connection");

  // The expected credentials depend on the model: model 6 wants config.sn as the user name instead
  // of "admin", and model 1 wants it as the password.
  std::string wantUser = cfg.model == 6 ? cfg.sn : "admin";
  std::string wantPassword = cfg.model == 1 ? cfg.sn : cfg.password;
  bool userOk = u.userName == wantUser;
  // Compared without an early exit so the time does not tell how much was right.
  unsigned diff = static_cast<unsigned>(u.password.size() ^ wantPassword.size());
  for (size_t i = 0; i < std::max(u.password.size(), wantPassword.size()); ++i) {
    unsigned char a = i < u.password.size() ? static_cast<unsigned char>(u.password[i]) : 0;
    unsigned char b = i < wantPassword.size() ? static_cast<unsigned char>(wantPassword[i]) : 0;
    diff |= static_cast<unsigned>(a ^ b);
  }
  bool passwordOk = diff == 0;

  // Logged before the result is decided, so that a login left without a reply also leaves its full
  // record. Of the password, only right or wrong is written.
  m_sink(Event("login-request")
             .Num("conn", m_conn)
             .Num("user_id", u.userId)
             .Num("user_level", u.userLevel)
             .Str("user_name", u.userName)
             .Raw("password", passwordOk ? "right" : "wrong")
             .Num("net_type", u.netType)
             .Num("video_source", u.videoSource)
             .Num("client_type", u.clientType)
             .Num("video_size", u.videoSize)
             .Num("country", u.country)
             .Num("tv_channel", u.tvChannel)
             .Num("tv_fre", u.tvFre)
             .Num("cur_user_num", u.curUserNum)
             .Num("audio_br", u.audioBr)
             .Num("rand_port", u.randPort)
             .Num("cancel_rec", u.cancelRec)
             .Num("upnp_vs", u.upnpVs)
             .Num("rerserver0", u.rerserver[0])
             .Num("rerserver1", u.rerserver[1])
             .Num("rerserver2", u.rerserver[2])
             .Num("rerserver3", u.rerserver[3])
             .Num("rerserver4", u.rerserver[4])
             .Line());

  std::string reason = "scenario";
  std::string result = cfg.loginResult;
  // The order sets the priority: user name, password, the switch for no reply, then the
  // pre-recording case. Only when none applies does the configured loginResult stand.
  if (!userOk) {
    result = "201";
    reason = "user-name";
  } else if (!passwordOk) {
    result = "202";
    reason = "password";
  } else if (m_state.noLoginReply) {
    result = "none";
    reason = "fault";
  } else if (result == "205" && u.cancelRec == 1 && cfg.preRecordings > 0) {
    // The client gives up the pending pre-recordings: the box is free again.
    m_sink(Event("prerecord-cancelled").Num("conn", m_conn).Num("count", cfg.preRecordings).Line());
    m_state.config.preRecordings = 0;
    m_state.config.loginResult = "200";
    result = "200";
    reason = "prerecord-cancelled";
  }
  if (result == "none") {
    m_sink(Event("login").Num("conn", m_conn).Raw("result", "none").Raw("reason", reason).Line());
    return;
  }
  // Text that is not a number within 0 to 999 becomes code 0, and that goes out in the reply.
  const auto code = static_cast<std::uint32_t>(Platform::ParseInt(result, 0, 999).value_or(0));
  m_lastKeepaliveMs = nowMs;
  VcpHeader reply;
  reply.majId = CMDID_LOG_LOGIN;
  reply.procState = code;
  if (code == VCP_LOG_LOGIN_RES_OK || code == VCP_LOG_CMD_RESPONES_BOX_BUSY) {
    if (code == VCP_LOG_LOGIN_RES_OK) {
      // The box tunes to the channel the client remembers, when it has it.
      if (u.tvChannel != m_state.channel && m_state.FindChannel(u.tvChannel)) {
        m_state.channel = u.tvChannel;
        out.retuned = true;
        m_sink(Event("channel").Num("ch", m_state.channel).Raw("reason", "login").Line());
      }
      // A configured mask of 0 means none is fixed, and one is drawn from the mask source.
      m_mask = cfg.userMask ? static_cast<std::uint8_t>(cfg.userMask) : m_maskSource();
      m_loggedIn = true;
      m_busy = false;
      reply.userMask = m_mask;
      out.loginAccepted = true;
    } else {
      // Busy is not a session: the mask goes back to 0 and Handle keeps refusing commands that
      // need a login. The connection stays open, so the client can log in again on it.
      m_busy = true;
      m_loggedIn = false;
      m_mask = 0;
    }
    // Starts from the client's own record, so fields not set below, such as the user name, are
    // echoed.
    UserManager r = u;
    r.userId = 1;
    r.password.clear();  // the box never sends a password back
    r.videoSource = static_cast<std::uint8_t>(SourceNumber(m_state.source));
    r.tvChannel = m_state.channel;
    const ChannelDef* cur = m_state.FindChannel(m_state.channel);
    r.tvFre = cur ? static_cast<std::int32_t>(cur->frequency) : 0;
    r.curUserNum = 1;
    r.randPort = 0;
    r.rerserver[0] = 0;
    r.rerserver[1] = code == VCP_LOG_CMD_RESPONES_BOX_BUSY ? cfg.busyRecordings1 : 0;
    r.rerserver[2] = code == VCP_LOG_CMD_RESPONES_BOX_BUSY ? cfg.busyRecordings2 : 0;
    // Read after the cancel step above, so a login that gave up the pre-recordings sees 0 here.
    r.rerserver[3] = m_state.config.preRecordings;
    r.rerserver[4] = m_state.Signal(m_state.source) ? 1 : 0;
    auto record = EncodeUserManager(r);
    std::copy(record.begin(), record.end(), reply.data.begin());
  } else {
    m_loggedIn = false;
    m_busy = false;
    out.closeAfterSend = true;
    out.closeReason = "login-refused";
  }
  m_sink(
      Event("login").Num("conn", m_conn).Num("result", code).Num("mask", reply.userMask).Raw("reason", reason).Line());
  out.frames.push_back(EncodeCmdFrame(reply));
}

// Answers, then ends the session and asks for the connection to be closed, even if a different
// result was forced or nobody was logged in.
void BoxCommandHandler::Logout(const VcpHeader& h, CmdOutcome& out) {
  UserManager want;
  want.netType = 1;
  want.clientType = 2;
  auto expect = EncodeUserManager(want);
  if (!std::equal(h.data.begin(), h.data.begin() + kUserManagerSize, expect.begin())) {
    Deviation("logout user record is not zero with net_type 1 and client_type 2");
  }
  m_sink(Event("logout").Num("conn", m_conn).Num("was_logged_in", m_loggedIn ? 1 : 0).Line());
  // The reply has to be built before m_loggedIn is cleared, because Frame would otherwise put mask
  // 0 into it.
  if (!Forced("logout", h.majId, out)) out.frames.push_back(Frame(h.majId, CMDRES_OK));
  m_loggedIn = false;
  m_busy = false;
  out.closeAfterSend = true;
  out.closeReason = "logout";
}

// Sends the channel table as the extension. A forced result returns first, so no table is built or
// logged.
void BoxCommandHandler::FrqTable(CmdOutcome& out) {
  if (Forced("frq-table", CMDID_TV_GET_FRQ_TABLE, out)) return;
  Bytes ext = EncodeFrequencyTable(m_state);
  m_sink(Event("frq-table")
             .Num("conn", m_conn)
             .Raw("layout", m_state.config.model == 0 ? "aa" : "count")
             .Num("channels", static_cast<long long>(m_state.config.channels.size()))
             .Num("ext", static_cast<long long>(ext.size()))
             .Line());
  out.frames.push_back(Frame(CMDID_TV_GET_FRQ_TABLE, CMDRES_OK, {}, ext));
}

// Tunes to a channel by its number. An unknown number gets CMDRES_FAIL and changes nothing; both
// answers echo the request record in the data area.
void BoxCommandHandler::SetChannel(const VcpHeader& h, CmdOutcome& out) {
  ChannelChange c = DecodeChannelChange(h.data);
  if (!AllZero(h.data, 4, 24) || !AllZero(h.data, 32, 4)) Deviation("channel-change record has non-zero filler");
  if (Forced("channel", h.majId, out)) return;
  const ChannelDef* def = m_state.FindChannel(static_cast<int>(c.channel));
  if (!def) {
    m_sink(Event("channel-request")
               .Num("conn", m_conn)
               .Num("ch", c.channel)
               .Num("freq", c.frequency)
               .Num("result", 204)
               .Line());
    out.frames.push_back(Frame(h.majId, CMDRES_FAIL, std::span(h.data).first(kChannelChangeSize)));
    return;
  }
  // The frequency is only compared, not used: the number decides, and a mismatch is reported while
  // the box still tunes.
  if (def->frequency != c.frequency) {
    Deviation("channel " + std::to_string(c.channel) + " asked at frequency " + std::to_string(c.frequency) +
              ", the table says " + std::to_string(def->frequency));
  }
  m_sink(Event("channel-request")
             .Num("conn", m_conn)
             .Num("ch", c.channel)
             .Num("freq", c.frequency)
             .Num("result", 203)
             .Line());
  m_state.channel = def->number;
  // Set even when the requested channel is the current one, unlike in SetSourceCmd.
  out.retuned = true;
  m_sink(Event("channel").Num("ch", m_state.channel).Raw("reason", "request").Line());
  out.frames.push_back(Frame(h.majId, CMDRES_OK, std::span(h.data).first(kChannelChangeSize)));
}

// Switches the video source or plays one of the configured refusals. The letter is checked before
// Forced, so an unknown one gets CMDRES_FAIL even when another result is configured.
void BoxCommandHandler::SetSourceCmd(const VcpHeader& h, CmdOutcome& out) {
  SetSource s = DecodeSetSource(h.data);
  auto letter = std::string(1, s.source);
  // Logs and queues the reply in one step, so the event shows the same flag and value as the
  // frame. The flag carries the signal state on success; the value tells the two refusals apart, 1
  // for a running recording and 2 for the other one.
  auto reply = [&](std::uint32_t code, std::int32_t flag, std::int32_t value) {
    SetSource r{s.source, flag, value};
    auto bytes = EncodeSetSource(r);
    m_sink(Event("source-request")
               .Num("conn", m_conn)
               .Str("letter", letter)
               .Num("sys_flag", s.iSysFlay)
               .Num("sys_value", s.iSysValue)
               .Num("result", code)
               .Num("reply_flag", flag)
               .Num("reply_value", value)
               .Line());
    out.frames.push_back(Frame(h.majId, code, bytes));
  };
  if (SourceNumber(s.source) < 0) {
    Deviation("source letter " + EscapeToken(letter) + " is none of C S T D");
    reply(CMDRES_FAIL, 0, 0);
    return;
  }
  if (s.iSysFlay != 0) Deviation("source request iSysFlay " + std::to_string(s.iSysFlay) + ", expected 0");
  if (s.iSysValue != 0 && s.iSysValue != 1) Deviation("source request iSysValue " + std::to_string(s.iSysValue));
  if (Forced("source", h.majId, out)) return;
  // A reference on purpose: the assignment of "ok" below must reach the configuration, so that
  // later requests no longer meet the recording that was given up.
  std::string& mode = m_state.config.sourceResult;
  if (mode == "fail") return reply(CMDRES_FAIL, 0, 0);
  if (mode == "refuse-other") return reply(CMDRES_AP_CMD_OP_NOTALLOW, 0, 2);
  if (mode == "refuse-rec") {
    // iSysValue 1 is the client's consent to stop the recording. The usual course is a request
    // with 0, a refusal with value 1, then a repeat with 1 that switches.
    if (s.iSysValue != 1) return reply(CMDRES_AP_CMD_OP_NOTALLOW, 0, 1);
    // The client gives up the running recording: the box stops it and switches.
    m_sink(Event("recording-stopped").Num("conn", m_conn).Line());
    mode = "ok";
  }
  // Compared before the assignment; a request for the source already in use gets CMDRES_OK but
  // does not set retuned.
  bool changed = m_state.source != s.source;
  m_state.source = s.source;
  if (changed) out.retuned = true;
  reply(CMDRES_OK, m_state.Signal(s.source) ? 1 : 0, 0);
  m_sink(Event("source")
             .Str("letter", letter)
             .Num("signal", m_state.Signal(s.source) ? 1 : 0)
             .Raw("reason", "request")
             .Line());
}

// Takes seven 32-bit words: 0 is the rate, 1 the frame rate and 3 the resolution code. Only an
// all-zero record or a code above 9 is refused; a record that matches no preset is reported and
// still applied. The reply echoes the request, so the code really applied appears only in the
// event.
void BoxCommandHandler::AvFormat(const VcpHeader& h, CmdOutcome& out) {
  std::uint32_t v[7];
  for (size_t i = 0; i < 7; ++i) v[i] = GetU32LE(h.data, 4 * i);
  int preset = -1;
  for (int i = 0; i < 3; ++i) {
    if (v[0] == kAvPresets[i][0] && v[1] == kAvPresets[i][1] && v[2] == 0 && v[4] == 1 && v[5] == 0 && v[6] == 0) {
      preset = i;
    }
  }
  bool allZero = AllZero(h.data, 0, kAvAttrSize);
  if (preset < 0 && !allZero) Deviation("AV attribute record matches none of the three presets");
  if (v[3] > 9) Deviation("AV resolution code " + std::to_string(v[3]) + " is outside 0..9");
  if (Forced("av-format", h.majId, out)) return;
  std::uint32_t code = allZero || v[3] > 9 ? CMDRES_FAIL : CMDRES_OK;
  int applied = m_state.formatCode;
  if (code == CMDRES_OK) {
    // The box applies the quality within its own video system.
    int c = static_cast<int>(v[3]);
    // Codes 0 to 4 belong to a box that does not run at 30 fps and 5 to 9 to one that does, with
    // the same quality 5 apart. At 30 fps a request for 3 is applied as 8; otherwise 7 is applied
    // as 2.
    bool thirty = m_state.config.fps == 30;
    if (thirty && c < 5) c += 5;
    if (!thirty && c >= 5) c -= 5;
    applied = m_state.formatCode = c;
  }
  m_sink(Event("av-format")
             .Num("conn", m_conn)
             .Num("preset", preset)
             .Num("rate", v[0])
             .Num("fps", v[1])
             .Num("code", v[3])
             .Num("applied_code", applied)
             .Num("result", code)
             .Line());
  out.frames.push_back(Frame(h.majId, code, std::span(h.data).first(kAvAttrSize)));
}

// Takes a key code and a device name; nothing is sent on, the key is only logged and answered.
// Model 4 must name one of its code tables or gets CMDRES_FAIL. Other models expect one fixed
// name, and a different one is only reported.
void BoxCommandHandler::IrKey(const VcpHeader& h, CmdOutcome& out) {
  std::uint32_t key = GetU32LE(h.data, 0);
  bool terminated = true;
  std::string device = GetText(h.data, 4, kIrDeviceNameSize, &terminated);
  if (!terminated) Deviation("IR device name not NUL-terminated");
  std::uint32_t code = CMDRES_OK;
  const auto& tables = m_state.config.irTables;
  if (m_state.config.model == 4) {
    if (std::find(tables.begin(), tables.end(), device) == tables.end()) {
      Deviation("IR key for device '" + device + "', which is none of the box's code tables");
      code = CMDRES_FAIL;
    }
  } else if (device != "zelmobileir") {
    Deviation("IR key for device '" + device + "', expected zelmobileir");
  }
  // Logged before Forced, so the event shows the result worked out here, and a forced one follows
  // as its own event.
  m_sink(Event("ir-key").Num("conn", m_conn).Num("code", key).Str("device", device).Num("result", code).Line());
  if (Forced("ir-key", h.majId, out)) return;
  out.frames.push_back(Frame(h.majId, code, std::span(h.data).first(kIrKeySize)));
}

void BoxCommandHandler::IrTable(CmdOutcome& out) {
  if (Forced("ir-table", CMDID_REMOTER_GET_CODE_TAB, out)) return;
  Bytes block = EncodeIrTables(m_state.config);
  m_sink(Event("ir-table")
             .Num("conn", m_conn)
             .Num("tables", static_cast<long long>(m_state.config.irTables.size()))
             .Num("ext", static_cast<long long>(block.size()))
             .Line());
  out.frames.push_back(Frame(CMDID_REMOTER_GET_CODE_TAB, CMDRES_OK, {}, block));
}

void BoxCommandHandler::BoxInfo(CmdOutcome& out) {
  if (Forced("box-info", CMDID_OTHER_GET_BOX_INFO, out)) return;
  m_sink(Event("box-info").Num("conn", m_conn).Str("version", m_state.config.firmware).Line());
  out.frames.push_back(Frame(CMDID_OTHER_GET_BOX_INFO, CMDRES_OK, {}, EncodeBoxInfo(m_state)));
}

void BoxCommandHandler::RecInfo(CmdOutcome& out) {
  if (Forced("rec-info", CMDID_BOXREC_GET_INFO, out)) return;
  auto block = EncodeRecordDataBlock(CurrentRecordBlock(m_state));
  m_sink(Event("rec-info")
             .Num("conn", m_conn)
             .Num("tasks", static_cast<long long>(m_state.tasks.size()))
             .Num("disks", static_cast<long long>(m_state.config.disks.size()))
             .Line());
  out.frames.push_back(Frame(CMDID_BOXREC_GET_INFO, CMDRES_OK, {}, block));
}

// Checks a task for add and modify, and on failure leaves a short reason in why, which ends up in
// the event. The first broken rule wins; why is not touched on success. It does not look for
// overlaps with other tasks.
bool BoxCommandHandler::CheckTask(const RecordEntry& e, std::string* why) const {
  if (!ValidTimeText(e.startTime) || !ValidTimeText(e.endTime)) {
    *why = "time-format";
    return false;
  }
  // Comparing strings gives time order only because both are zero-padded, of equal width and start
  // with the year: "2024:01:31:23:50" sorts before "2024:02:01:00:10".
  if (e.endTime <= e.startTime) {
    *why = "end-not-after-start";
    return false;
  }
  const auto& disks = m_state.config.disks;
  if (std::none_of(disks.begin(), disks.end(), [&](const DiskEntry& d) { return d.id == e.diskId; })) {
    *why = "no-such-disk";
    return false;
  }
  if (e.videoFormat != 1 && e.videoFormat != 2 && e.videoFormat != 4) {
    *why = "video-format";
    return false;
  }
  // These are the numbers from SourceNumber: C, T and D can be recorded, S cannot.
  if (e.videoSource != 0 && e.videoSource != 2 && e.videoSource != 3) {
    *why = "video-source";
    return false;
  }
  // dayWeek selects how mark is read: 1 accepts any value below the top bit, 2 needs at least one
  // bit, 3 needs exactly one. The single-bit test clears the lowest set bit: 4 & 3 = 0 passes, 6 &
  // 5 = 4 fails. The top bit must be clear in all three.
  if (e.dayWeek < 1 || e.dayWeek > 3 || (e.mark & 0x80) != 0 || (e.dayWeek == 2 && e.mark == 0) ||
      (e.dayWeek == 3 && (e.mark == 0 || (e.mark & (e.mark - 1)) != 0))) {
    *why = "repetition";
    return false;
  }
  // The channel matters only for source T; for the others its value is not looked at.
  if (e.videoSource == 2 && !m_state.FindChannel(e.channel)) {
    *why = "no-such-channel";
    return false;
  }
  if (e.recordFile.empty()) {
    *why = "no-file-name";
    return false;
  }
  return true;
}

// Adds a task or replaces an existing one. The schedule is changed only after the forced result,
// lookup, capacity and CheckTask have passed, so a refused request leaves it as it was. The
// success reply returns the stored task with its identifier, which is how a client learns the
// number of a new one.
void BoxCommandHandler::RecAddOrModify(bool add, std::span<const std::uint8_t> ext, CmdOutcome& out) {
  std::uint32_t id = add ? CMDID_BOXREC_ADD_TASK : CMDID_BOXREC_MODIFY_TASK;
  const char* name = add ? "rec-add" : "rec-modify";
  if (ext.size() != kRecordCommandBlockSize) {
    m_sink(Event(name).Num("conn", m_conn).Num("result", CMDRES_FAIL).Raw("why", "no-command-block").Line());
    out.frames.push_back(Frame(id, CMDRES_FAIL));
    return;
  }
  // Bytes 0 to 103 come before the task entry. They include the separate task id at offset 100,
  // which only a delete request uses.
  if (!AllZero(ext, 0, 104)) Deviation(std::string(name) + " command block not zero before the task");
  RecordCommandBlock c = DecodeRecordCommandBlock(ext);
  if (add && c.entry.id != 0) Deviation("add request carries task id " + std::to_string(c.entry.id) + ", expected 0");
  if (c.entry.isCover != 0) Deviation(std::string(name) + " is_cover " + std::to_string(c.entry.isCover));
  if (Forced(name, id, out)) return;
  std::string why;
  auto fail = [&](const std::string& reason) {
    m_sink(TaskFields(Event(name).Num("conn", m_conn).Num("result", CMDRES_FAIL).Raw("why", reason), c.entry).Line());
    out.frames.push_back(Frame(id, CMDRES_FAIL));
  };
  auto& tasks = m_state.tasks;
  // For a modify, the task is found by the id inside the entry. The iterator stays valid until it
  // is used below, because only the add branch changes the size of the list.
  auto found = std::find_if(tasks.begin(), tasks.end(), [&](const RecordEntry& t) { return t.id == c.entry.id; });
  if (!add && found == tasks.end()) return fail("no-such-task");
  if (add && tasks.size() >= kMaxTasks) return fail("schedule-full");
  if (!CheckTask(c.entry, &why)) return fail(why);
  RecordEntry entry = c.entry;
  entry.isCover = 0;
  if (add) {
    // The box hands out the identifiers: the next one not in use, never 0.
    std::uint8_t next = m_state.lastTaskId;
    // Counts on from the last number given out, so a deleted task's number is not taken up again
    // at once. With lastTaskId 255 and tasks 1 and 2 present, the result is 3. The loop ends only
    // if a number from 1 to 255 is free, so kMaxTasks must not be above 255.
    do {
      next = static_cast<std::uint8_t>(next == 255 ? 1 : next + 1);
    } while (std::any_of(tasks.begin(), tasks.end(), [&](const RecordEntry& t) { return t.id == next; }));
    entry.id = next;
    m_state.lastTaskId = next;
    tasks.push_back(entry);
  } else {
    *found = entry;
  }
  m_sink(TaskFields(Event(name).Num("conn", m_conn).Num("result", CMDRES_OK), entry).Line());
  RecordCommandBlock reply;
  reply.taskId = entry.id;
  reply.entry = entry;
  auto block = EncodeRecordCommandBlock(reply);
  out.frames.push_back(Frame(id, CMDRES_OK, {}, block));
}

// Removes one task. Its id comes from offset 100 of the command block, not from the task entry
// that starts at 104 and is expected to be zero. An unknown id gets CMDRES_FAIL; on success the
// request block is echoed as the extension.
void BoxCommandHandler::RecDel(std::span<const std::uint8_t> ext, CmdOutcome& out) {
  if (ext.size() != kRecordCommandBlockSize) {
    m_sink(Event("rec-del").Num("conn", m_conn).Num("result", CMDRES_FAIL).Raw("why", "no-command-block").Line());
    out.frames.push_back(Frame(CMDID_BOXREC_DEL_TASK, CMDRES_FAIL));
    return;
  }
  if (!AllZero(ext, 0, 100) || !AllZero(ext, 104, kRecordEntrySize)) {
    Deviation("delete command block not zero outside the task id");
  }
  std::uint32_t taskId = GetU32LE(ext, 100);
  if (Forced("rec-del", CMDID_BOXREC_DEL_TASK, out)) return;
  auto& tasks = m_state.tasks;
  auto it = std::find_if(tasks.begin(), tasks.end(), [&](const RecordEntry& t) { return t.id == taskId; });
  if (it == tasks.end()) {
    m_sink(Event("rec-del")
               .Num("conn", m_conn)
               .Num("id", taskId)
               .Num("result", CMDRES_FAIL)
               .Raw("why", "no-such-task")
               .Line());
    out.frames.push_back(Frame(CMDID_BOXREC_DEL_TASK, CMDRES_FAIL));
    return;
  }
  // The iterator is invalid after this, so the event below uses the id from the request. The other
  // tasks keep their order, and lastTaskId is not lowered.
  tasks.erase(it);
  m_sink(Event("rec-del").Num("conn", m_conn).Num("id", taskId).Num("result", CMDRES_OK).Line());
  out.frames.push_back(Frame(CMDID_BOXREC_DEL_TASK, CMDRES_OK, {}, ext));
}

}  // namespace boxsim
