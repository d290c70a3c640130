#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the session manager as the window's controller uses it.
#include <string>
#include <vector>

#include "Net/BoxControlProtocol.h"
#include "Net/Login_Pm.h"
#include "Net/RecordProtocol.h"
#include "Net/VcpProtocol.h"
#include "viewer/QdTimeshift.h"
#include "viewer/ports/SessionRequestPort.h"

namespace viewer {

// The session manager operations the viewer uses. Implemented over CQD_Net_Manager by
// ManagerSession (viewer/ManagerSession.h) and by a fake in the tests.
class SessionPort : public SessionRequestPort {
 public:
  // The four cloud strings of GetCmsInfor, each cut at its field's first zero.
  struct CmsInfor {
    std::string cmsMain;
    std::string cmsSecond;
    std::string p2pMain;
    std::string p2pSecond;
  };
  struct BoxAddress {
    std::string ip;
    int port = 0;
  };
  struct TunerChannel {
    int result = 0;
    int channel = 0;
    int frequency = 0;
  };

  virtual ~SessionPort() = default;
  virtual int NetLogin(const Login_Pm& pm) = 0;
  virtual int NetLogOut() = 0;
  virtual int GetLinkType() = 0;
  virtual CmsInfor GetCmsInfor() = 0;
  virtual BoxAddress GetRtspInfor() = 0;
  virtual usermanager GetUserManagerInfor() = 0;
  virtual int GetHttpPort() = 0;
  virtual int GetBufferPercent() = 0;
  virtual int GetBandWidth() = 0;
  virtual double getMuterDuration() = 0;  // milliseconds written by the segmenter
  virtual void ChangeChannel(bool changed, float delayTime) = 0;
  // Fast zap for the segmenter runs from the next login or server restart on.
  virtual void SetFastZap(bool on) = 0;
  virtual TunerChannel GetTunnerChn() = 0;
  virtual int SetTunnerChn(int chn) = 0;  // non-zero: accepted
  virtual int SetTunnerUpDown(int direction) = 0;
  virtual int SndSetSource(const CMD_Setsource& source) = 0;
  virtual CMD_Setsource GetSourceInfor() = 0;
  virtual int SndGetFrqTable() = 0;
  virtual void SndGetIRTable() = 0;
  virtual int SndSetIRRemote(int key) = 0;
  virtual bool ReStartHttpServer() = 0;
  virtual void CancelPreRecord(int answer) = 0;
  // The box did not answer the last login in time (its NET_LOGIN_FAILED was no refusal).
  virtual bool loginTimedOut() { return false; }

  // A pause of the picture (timeshift), in seconds of the session's stream. Where the
  // window's picture is; hold: keep every segment from at on, at most keepSeconds behind
  // the live edge; what is kept now; the end of the hold; a full disk's drop of the oldest
  // kept (false: nothing more to drop). recentKept: the window's newest segments stay a
  // little after they were fetched, so that a pause keeps the one on the screen.
  // timeshiftPicture: the stream point the live movie shows at movieTime (its current time);
  // entryMovieOpened: a new movie opens the live playlist (its time begins at 0 again).
  virtual double timeshiftPicture(double /*movieTime*/) { return 0; }
  virtual void entryMovieOpened() {}
  virtual KeptRange timeshiftHold(double /*at*/, double /*keepSeconds*/) { return {}; }
  virtual KeptRange timeshiftKept() { return {}; }
  virtual void timeshiftEnd() {}
  virtual bool timeshiftDropOldest() { return false; }
  // The finished segments kept from the one that holds at on (a recording from there).
  virtual std::vector<int> timeshiftSegments(double /*at*/) { return {}; }
  virtual void keepRecentSegments(bool /*on*/) {}
};

}  // namespace viewer
