/*
 * Adapts the segment store and the session manager to the values the viewer works with. The
 * timeshift calls take seconds and hand the store whole milliseconds, and the ranges that come
 * back are turned into seconds again. timeshiftPicture maps a movie's own time to a point of the
 * stream, the time scale in which holds and held segments are addressed. The getters at the end
 * turn the manager's output parameters into returned values.
 */
#include "viewer/ManagerSession.h"

#include <cmath>
#include <optional>
#include <vector>

#include "Platform/Log.h"
#include "Segments/SegmentStore.h"
#include "viewer/QdTimeshiftPoint.h"

namespace viewer {

namespace {
KeptRange KeptOf(const segments::SegmentStore::Hold& h) {
  return {h.active, static_cast<double>(h.fromMs) / 1000.0, static_cast<double>(h.liveMs) / 1000.0, h.moved};
}
// Negative, NaN and infinite values become 0 before the conversion, because they have no valid
// unsigned result. Others are rounded to the nearest millisecond: 12.3456 s gives 12346.
std::uint64_t MsOf(double seconds) {
  return std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1000.0)) : 0;
}
}  // namespace

double ManagerSession::timeshiftPicture(double movieTime) {
  segments::SegmentStore& store = segments::Store();
  // Read even when the exact point is found, since the log line below reports the distance between
  // the two.
  const double estimate = static_cast<double>(store.EntryPlayedMs()) / 1000.0;
  std::vector<PlayedSegment> played;
  for (const auto& p : store.EntryPlays()) {
    played.push_back({static_cast<double>(p.startMs) / 1000.0, p.durationMs / 1000.0,
                      static_cast<double>(p.playedBeforeMs) / 1000.0});
  }
  // Needs the list of segments the movie has played, each with its start in the stream, its length
  // and the play time before it. When no point can be found from them, the store's estimate is
  // returned, so the caller gets a usable number either way.
  const std::optional<double> at = StreamPointOf(played, movieTime);
  if (!at) {
    Platform::Log("timeshift: the movie's segments are not known; the picture taken at %.3f s\n", estimate);
    return estimate;
  }
  Platform::Log(
      "timeshift: the movie at %.3f s shows %.3f s of the stream (%zu segments known; %.3f s before "
      "the newest fetched but one)\n",
      movieTime, *at, played.size(), *at - estimate);
  return *at;
}
void ManagerSession::entryMovieOpened() { segments::Store().EntryMovieBegins(); }
KeptRange ManagerSession::timeshiftHold(double at, double keepSeconds) {
  return KeptOf(segments::Store().HoldFrom(MsOf(at), MsOf(keepSeconds)));
}
KeptRange ManagerSession::timeshiftKept() { return KeptOf(segments::Store().Held()); }
void ManagerSession::timeshiftEnd() {
  // Without an active hold nothing happens. Otherwise a repeated call would skip queued segments
  // although no paused movie had ended.
  if (!segments::Store().Held().active) return;
  segments::Store().EndHold();
  // The paused movie is gone; the next one starts at the live edge.
  m_manager.SkipQueuedSegments();
}
bool ManagerSession::timeshiftDropOldest() { return segments::Store().DropOldestHeld(); }
// A negative or non-finite point is looked up as 0, the start of the stream's time scale.
std::vector<int> ManagerSession::timeshiftSegments(double at) { return segments::Store().HeldSegments(MsOf(at)); }
void ManagerSession::keepRecentSegments(bool on) { segments::Store().KeepRecent(on); }

SessionPort::CmsInfor ManagerSession::GetCmsInfor() {
  // Zeroed buffers of the record's field sizes; a field the manager filled to its end
  // has no terminator, so each is cut at its size.
  char cmsMain[64] = {}, cmsSecond[64] = {}, p2pMain[32] = {}, p2pSecond[32] = {};
  m_manager.GetCmsInfor(cmsMain, cmsSecond, p2pMain, p2pSecond);
  return {std::string(FieldText(cmsMain)), std::string(FieldText(cmsSecond)), std::string(FieldText(p2pMain)),
          std::string(FieldText(p2pSecond))};
}

SessionPort::BoxAddress ManagerSession::GetRtspInfor() {
  char ip[32] = {};
  // Stays 0 if the manager does not write a port, just as the zeroed buffer then gives an empty
  // address.
  int port = 0;
  m_manager.GetRtspInfor(ip, &port);
  return {std::string(FieldText(ip)), port};
}

usermanager ManagerSession::GetUserManagerInfor() {
  usermanager user;
  m_manager.GetUserManagerInfor(&user);
  return user;
}

SessionPort::TunerChannel ManagerSession::GetTunnerChn() {
  TunerChannel t;
  // Channel and frequency are written through the pointers, and the manager's return code travels
  // with them in result. It is not checked here, so the caller must look at it before using the
  // two numbers.
  t.result = m_manager.GetTunnerChn(&t.channel, &t.frequency);
  return t;
}

CMD_Setsource ManagerSession::GetSourceInfor() {
  CMD_Setsource s;
  m_manager.GetSourceInfor(&s);
  return s;
}

}  // namespace viewer
