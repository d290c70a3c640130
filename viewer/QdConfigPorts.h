/*
 * Two adapters turn the port interfaces of the settings page into calls on the session manager and
 * the property store. Each holds a reference to an object it does not own, so that object must
 * outlive the adapter, and neither keeps state of its own. Calls go straight through, except that
 * the recording block is turned from an out-parameter into a return value and some settings pass
 * through a short-lived PropertyStore. Setting a value and saving it are separate calls, so a
 * caller sets its values first and calls saveProperty() last.
 */
#pragma once
// The configuration window's ports over the real session manager and property store.
#include "Net/CQD_Net_Manager.h"
#include "settings/KDProperty.h"
#include "viewer/PropertyStore.h"
#include "viewer/ports/ConfigStorePort.h"
#include "viewer/ports/RecordSessionPort.h"

namespace viewer {

class ManagerRecordSession : public RecordSessionPort {
 public:
  explicit ManagerRecordSession(CQD_Net_Manager& manager) : m_manager(manager) {}

  int getPlayerType() override { return m_manager.getPlayerType(); }
  int GetSourceSystem() override { return m_manager.GetSourceSystem(); }
  RecordDataBlock GetBoxRecInfor() override {
    // Zeroed first, so fields the manager leaves unwritten read as 0 instead of leftover memory.
    RecordDataBlock block{};
    m_manager.GetBoxRecInfor(&block);
    return block;
  }
  SessionRequestPort::FrqTable GetFrqTable() override { return m_manager.GetFrqTable(); }
  int SendSetAvAttr(int index, int quality) override { return m_manager.SendSetAvAttr(index, quality); }
  void OperationBoxRecord(int operation, const RecordEntry* data, int len, int taskId) override {
    m_manager.OperationBoxRecord(operation, data, len, taskId);
  }

 private:
  CQD_Net_Manager& m_manager;
};

class ConfigStore : public ConfigStorePort {
 public:
  explicit ConfigStore(KDProperty& store) : m_p(store) {}

  int lastQuality() override { return m_p.m_nLastQuality(); }
  void setLastQuality(int v) override { m_p.setM_nLastQuality(v); }
  int directConnect() override { return m_p.mDirectConnect(); }
  void setDirectConnect(int v) override { m_p.setMDirectConnect(v); }
  std::string userIp() override { return m_p.mUserIp(); }
  void setUserIp(const std::string& v) override { m_p.setMUserIp(v); }
  int userPort() override { return m_p.mUserPort(); }
  void setUserPort(int v) override { m_p.setMUserPort(v); }
  // The PropertyStore exists for this one call only, so a value set through one has to reach m_p
  // to be read back through the next.
  bool reconnectByItself() override { return PropertyStore(m_p).reconnectByItself(); }
  void setReconnectByItself(bool on) override { PropertyStore(m_p).setReconnectByItself(on); }
  FastZapMode fastZapMode() override { return PropertyStore(m_p).fastZapMode(); }
  void setFastZapMode(FastZapMode mode) override { PropertyStore(m_p).setFastZapMode(mode); }
  int languagePick() override { return m_p.languagePick(); }
  void setLanguagePick(int pick) override { m_p.setLanguagePick(pick); }
  bool saveProperty() override { return m_p.saveProperty(); }
  std::optional<std::string> getLanguageString(const std::string& key) override { return m_p.getLanguageString(key); }

 private:
  KDProperty& m_p;
};

}  // namespace viewer
