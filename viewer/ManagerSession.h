/*
 * Forwards the viewer's session calls to one CQD_Net_Manager, so the viewer can work against
 * SessionPort alone. The overrides with a body here pass their arguments on unchanged and return
 * the manager's result as it is, so its codes reach the caller untranslated. The object holds
 * nothing but a reference to the manager: two sessions over the same manager act on the same
 * login, channel and stream. The timeshift calls work on a segment store shared by the process,
 * not on anything kept here.
 */
#pragma once
// The viewer's session port over the real session manager.
#include "Net/CQD_Net_Manager.h"
#include "viewer/ports/SessionPort.h"

namespace viewer {

class ManagerSession : public SessionPort {
 public:
  // Binds to the caller's manager without copying or owning it, so the manager must outlive this
  // object.
  explicit ManagerSession(CQD_Net_Manager& manager) : m_manager(manager) {}

  int NetLogin(const Login_Pm& pm) override { return m_manager.NetLogin(pm); }
  int NetLogOut() override { return m_manager.NetLogOut(); }
  int GetLinkType() override { return m_manager.GetLinkType(); }
  int SendSetAvAttr(int index, int quality) override { return m_manager.SendSetAvAttr(index, quality); }
  CmsInfor GetCmsInfor() override;
  BoxAddress GetRtspInfor() override;
  usermanager GetUserManagerInfor() override;
  int GetHttpPort() override { return m_manager.GetHttpPort(); }
  int GetBufferPercent() override { return m_manager.GetBufferPercent(); }
  int GetBandWidth() override { return m_manager.GetBandWidth(); }
  double getMuterDuration() override { return m_manager.getMuterDuration(); }
  void ChangeChannel(bool changed, float delayTime) override { m_manager.ChangeChannel(changed, delayTime); }
  void SetFastZap(bool on) override { m_manager.SetFastZap(on); }
  TunerChannel GetTunnerChn() override;
  int SetTunnerChn(int chn) override { return m_manager.SetTunnerChn(chn); }
  int SetTunnerUpDown(int direction) override { return m_manager.SetTunnerUpDown(direction); }
  int SndSetSource(const CMD_Setsource& source) override { return m_manager.SndSetSource(source); }
  CMD_Setsource GetSourceInfor() override;
  int SndGetFrqTable() override { return m_manager.SndGetFrqTable(); }
  FrqTable GetFrqTable() override { return m_manager.GetFrqTable(); }
  void SndGetIRTable() override { m_manager.SndGetIRTable(); }
  int SndSetIRRemote(int key) override { return m_manager.SndSetIRRemote(key); }
  bool ReStartHttpServer() override { return m_manager.ReStartHttpServer(); }
  // The pointer and the length go through with no check here, so they must already agree when the
  // caller passes them.
  void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) override {
    m_manager.OperationBoxRecord(operation, data, len, taskId);
  }
  void CancelPreRecord(int answer) override { m_manager.CancelPreRecord(answer); }
  bool loginTimedOut() override { return m_manager.LoginTimedOut(); }
  // The pause of the picture over the process's segment store.
  double timeshiftPicture(double movieTime) override;
  void entryMovieOpened() override;
  KeptRange timeshiftHold(double at, double keepSeconds) override;
  KeptRange timeshiftKept() override;
  void timeshiftEnd() override;
  bool timeshiftDropOldest() override;
  std::vector<int> timeshiftSegments(double at) override;
  void keepRecentSegments(bool on) override;

 private:
  // A reference can't be reseated: another manager needs a new ManagerSession.
  CQD_Net_Manager& m_manager;
};

}  // namespace viewer
