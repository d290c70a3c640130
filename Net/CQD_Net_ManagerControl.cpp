// CQD_Net_Manager, box control: the interface's commands passed on to the command
// channel or the cloud client, with the S-box boxes' channel numbering (player type 6).
#include <cstdlib>
#include <string>

#include "Net/CQD_Net_Manager.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"

int CQD_Net_Manager::SetTunnerChn(int chn) {
  // NetLogOut sets this state to logged out before it takes the session apart, so commands for
  // playing only are refused from that moment, even while the command channel still exists.
  if (m_sMux.m_eMediaPlayerState != kMediaPlaying) return 0;
  // Held through the whole call: EndSession moves the channel pointer out under the same lock, so
  // the object can't be closed or destroyed while a command is using it.
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 0;
  int boxChannel = chn;
  if (m_ePlayerType == kPlayerVesk) {
    // The S-box table is asked only for positions 0 to 255, the same range VeskChannelMap walks.
    if (chn < 0 || chn >= 256) return 0;
    boxChannel = m_pQdUtility->ZelChgTvtable(chn);
    if (boxChannel <= 0) return 0;
    // Kept before the box has accepted the change; GetTunnerChn compares it with the channel the
    // box reports and falls back to the map when they differ.
    m_veskCurrentChn = static_cast<std::uint32_t>(chn);
  }
  return m_pQD_Net_Cmd->SetTunnerChn(boxChannel) ? 1 : 0;
}

int CQD_Net_Manager::SetTunnerUpDown(int direction) {
  if (m_sMux.m_eMediaPlayerState != kMediaPlaying) return 0;
  if (m_ePlayerType != kPlayerVesk) {
    std::lock_guard lock(m_hObjectsLock);
    if (!m_pQD_Net_Cmd) return 0;
    return m_pQD_Net_Cmd->SetTunnerUpDown(direction != 0 ? 1 : 0);
  }
  // Must come before the lock below: GetFrqTable takes m_hObjectsLock itself, and a std::mutex
  // locked twice by one thread may deadlock. A logout could fall in between, hence the pointer
  // check after locking.
  const FrqTable map = GetFrqTable();
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 0;
  // Nothing found: nothing is asked of the box (the last number tried is a user's
  // number, which the box could take for one of its own channels).
  if (auto key = VeskUpDown(map, static_cast<int>(m_veskCurrentChn), direction != 0)) {
    m_veskCurrentChn = static_cast<std::uint32_t>(*key);
    // The key comes from this same copy of the map, so at() can't throw. With "3" mapped to "17",
    // the user's number becomes 3 and the box is sent 17.
    m_pQD_Net_Cmd->SetTunnerChn(std::atoi(map.at(std::to_string(*key)).c_str()));
  }
  return static_cast<int>(m_veskCurrentChn);
}

int CQD_Net_Manager::GetTunnerChn(int* chn, int* frq) {
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return 1;
  int boxChannel = 0, boxFrq = 0;
  m_pQD_Net_Cmd->GetTunnerChn(&boxChannel, &boxFrq);
  if (frq) *frq = boxFrq;
  if (!chn) return 1;
  *chn = boxChannel;
  if (m_ePlayerType != kPlayerVesk) return 1;
  // The user's number of the box's channel: the one asked for last while the box plays
  // it, else (the box refused it) the number the map gives the box's channel.
  *chn = static_cast<int>(m_veskCurrentChn);
  // The map exists only once GetFrqTable has run since the last NetLogin; until then the number
  // last asked for is the answer.
  if (!mFreTable) return 1;
  const auto asked = mFreTable->find(std::to_string(m_veskCurrentChn));
  if (asked != mFreTable->end() && std::atoi(asked->second.c_str()) == boxChannel) return 1;
  // Keys are ordered as text, so if "2" and "10" both map to the box's channel, "10" is found
  // first.
  for (const auto& [number, box] : *mFreTable) {
    if (std::atoi(box.c_str()) == boxChannel) {
      *chn = std::atoi(number.c_str());
      break;
    }
  }
  return 1;
}

CQD_Net_Manager::FrqTable CQD_Net_Manager::GetFrqTable() {
  FrqTable table;
  {
    std::lock_guard lock(m_hObjectsLock);
    if (m_pQD_Net_Cmd) table = m_pQD_Net_Cmd->GetFrqTable();
  }
  if (m_ePlayerType != kPlayerVesk) {
    Platform::Log("--3\n");
    return table;
  }
  // The lock is already released here, so the up to 256 table lookups don't hold up other users of
  // the session objects.
  if (!mFreTable) mFreTable = VeskChannelMap(table, [this](int i) { return m_pQdUtility->ZelChgTvtable(i); });
  return *mFreTable;
}

CQD_Net_Manager::FrqTable CQD_Net_Manager::VeskChannelMap(const FrqTable& frqTable,
                                                          const std::function<int(int)>& boxChannelAt) {
  FrqTable map;
  for (int i = 0; i < 256; ++i) {
    const int a = boxChannelAt(i);
    // If position 5 gives 12 and the frequency table has "12", the entry is "5" to "12". Positions
    // giving 0 or less, or a channel the table lacks, leave a gap that VeskUpDown steps over.
    if (a > 0 && frqTable.count(std::to_string(a))) map[std::to_string(i)] = std::to_string(a);
  }
  return map;
}

// With keys 3 and 9, up from 9 tries 10 to 265, then wraps to 1 and finds 3; down from 3 passes 2
// to -253, then finds 9 from 255 downwards. If the current number is the sole key, the wrap
// returns it again, unless it is 0 and the direction is up, since that wrap starts at 1.
std::optional<int> CQD_Net_Manager::VeskUpDown(const FrqTable& map, int current, bool up) {
  auto has = [&](int k) { return map.count(std::to_string(k)) > 0; };
  if (up) {
    for (int k = current + 1; k <= current + 256; ++k) {
      if (has(k)) return k;
    }
    for (int k = 1; k <= 256; ++k) {
      if (has(k)) return k;
    }
  } else {
    for (int k = current - 1; k >= current - 256; --k) {
      if (has(k)) return k;
    }
    for (int k = 255; k >= 0; --k) {
      if (has(k)) return k;
    }
  }
  return std::nullopt;
}

int CQD_Net_Manager::SndGetFrqTable() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SndGetFrqTable() ? 1 : 0;
}

int CQD_Net_Manager::SndSetSource(const CMD_Setsource& source) {
  if (m_sMux.m_eMediaPlayerState != kMediaPlaying) return 0;
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SndSetSource(source) ? 1 : 0;
}

void CQD_Net_Manager::GetSourceInfor(CMD_Setsource* out) {
  std::lock_guard lock(m_hObjectsLock);
  // Without a channel the caller's record stays untouched, so it should be initialised beforehand.
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->GetSourceInfor(out);
}

int CQD_Net_Manager::SendSetAvAttr(int index, int quality) {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SendSetAvAttr(index, quality) ? 1 : 0;
}

int CQD_Net_Manager::SndSetIRRemote(int key) {
  if (m_sMux.m_eMediaPlayerState != kMediaPlaying) return 0;
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->SndIRRemoteEnter(key) ? 1 : 0;
}

void CQD_Net_Manager::SndGetIRTable() {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->SndGetIRTable();
}

void CQD_Net_Manager::OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) {
  std::lock_guard lock(m_hObjectsLock);
  if (!m_pQD_Net_Cmd) return;
  Platform::Log("----------OperationBoxRecord task id = %ld\n", static_cast<long>(operation));
  // Stands in for a null data pointer, which is then sent with length 0, so no null is
  // dereferenced.
  const RecordEntry none;
  switch (operation) {
    case kRecordAdd:
      m_pQD_Net_Cmd->SndBoxRecAddTaskCmd(data ? *data : none, data ? len : 0);
      break;
    case kRecordDelete:
      // Delete alone uses taskId; add and modify take their task from data and len.
      m_pQD_Net_Cmd->SndBoxRecDelTaskCmd(static_cast<std::uint32_t>(taskId));
      break;
    case kRecordModify:
      m_pQD_Net_Cmd->SndBoxRecModifyTaskCmd(data ? *data : none, data ? len : 0);
      break;
    case kRecordRead:
      m_pQD_Net_Cmd->SndBoxRecUpdateInfoCmd();
      break;
    default:
      break;
  }
}

int CQD_Net_Manager::GetBoxRecInfor(RecordDataBlock* out) {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->GetBoxRecInfor(out) ? 1 : 0;
}

int CQD_Net_Manager::GetRecTaskNewId() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd ? m_pQD_Net_Cmd->GetRecTaskNewId() : 0;
}

void CQD_Net_Manager::CancelPreRecord(int answer) {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->CancelPreRecord(static_cast<std::uint32_t>(answer));
}

int CQD_Net_Manager::SndGetBoxInfor() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->GetBoxInfor() ? 1 : 0;
}

void CQD_Net_Manager::SetDVBTCmd(int value) {
  std::lock_guard lock(m_hObjectsLock);
  if (m_pQD_Net_Cmd) m_pQD_Net_Cmd->SetDVBTCmd(value);
}

int CQD_Net_Manager::Cmd_SendKeepLivePack() {
  std::lock_guard lock(m_hObjectsLock);
  return m_pQD_Net_Cmd && m_pQD_Net_Cmd->Cmd_SendKeepLivePack() ? 1 : 0;
}

int CQD_Net_Manager::ModifyPassWord(const char* sn, const char* oldPsd, const char* newPsd) {
  // Needs no session: the cloud client is made in the constructor and is independent of the
  // command channel, so neither the lock nor a login is required.
  return m_pQdUtility->UpdateUsrPassword(sn, oldPsd, newPsd);
}
