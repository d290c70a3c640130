#pragma once
// The viewer's property port over a KDProperty store.
#include <algorithm>

#include "settings/KDProperty.h"
#include "viewer/QdChannelList.h"
#include "viewer/StreamDirectory.h"
#include "viewer/ports/PropertyPort.h"

namespace viewer {

class PropertyStore : public PropertyPort {
 public:
  explicit PropertyStore(KDProperty& store) : m_p(store) {}

  bool loadProperty() override { return m_p.loadProperty(); }
  bool loadProperty(const std::string& boxId) override { return m_p.loadProperty(boxId); }
  bool saveProperty() override { return m_p.saveProperty(); }
  bool saveProperty(const std::string& boxId) override { return m_p.saveProperty(boxId); }
  void sortBoxId(const std::string& boxId, const std::string& psw) override { m_p.sortBoxId(boxId, psw); }
  std::optional<std::string> getLanguageString(const std::string& key) override { return m_p.getLanguageString(key); }
  std::vector<std::string> boxIds() override {
    return {m_p.m_strBoxID(), m_p.mBoxID2(), m_p.mBoxID3(), m_p.mBoxID4(), m_p.mBoxID5()};
  }
  std::vector<std::string> boxPasswords() override {
    return {std::string(m_p.m_strPAW()), std::string(m_p.mPsw2()), std::string(m_p.mPsw3()), std::string(m_p.mPsw4()),
            std::string(m_p.mPsw5())};
  }
  int lastSource() override { return m_p.m_nLastSource(); }
  void setLastSource(int v) override { m_p.setM_nLastSource(v); }
  int lastChannel() override { return m_p.m_nLastChnNum(); }
  void setLastChannel(int v) override { m_p.setM_nLastChnNum(v); }
  int lastFrequency() override { return m_p.m_nLastFreq(); }
  void setLastFrequency(int v) override { m_p.setM_nLastFreq(v); }
  int lastQuality() override { return m_p.m_nLastQuality(); }
  void setLastQuality(int v) override { m_p.setM_nLastQuality(v); }
  int lastLanguage() override { return m_p.m_nLastLanguage(); }
  void setLastLanguage(int v) override { m_p.setM_nLastLanguage(v); }
  std::string lastIp() override { return m_p.mLastIp(); }
  void setLastIp(const std::string& v) override { m_p.setMLastIp(v); }
  int lastPort() override { return m_p.mLastPort(); }
  void setLastPort(int v) override { m_p.setMLastPort(v); }
  std::string userIp() override { return m_p.mUserIp(); }
  int userPort() override { return m_p.mUserPort(); }
  int directConnect() override { return m_p.mDirectConnect(); }
  std::string cmsMainName() override { return m_p.m_strCmsDnsMainName(); }
  void setCmsMainName(const std::string& v) override { m_p.setM_strCmsDnsMainName(v); }
  std::string cmsSecondName() override { return m_p.m_strCmsDnsSecondName(); }
  void setCmsSecondName(const std::string& v) override { m_p.setM_strCmsDnsSecondName(v); }
  std::string p2pMainIp() override { return m_p.m_strp2pMainIp(); }
  void setP2pMainIp(const std::string& v) override { m_p.setM_strp2pMainIp(v); }
  std::string p2pSecondIp() override { return m_p.m_strp2pSecondIp(); }
  void setP2pSecondIp(const std::string& v) override { m_p.setM_strp2pSecondIp(v); }
  std::vector<std::string> extraStrings() override { return m_p.mExStrArray(); }
  void setExtraStrings(const std::vector<std::string>& v) override { m_p.setMExStrArray(v); }
  std::string documentDirectory() override { return StreamDirectory(m_p.mDirectory()); }

  // Free slots, numbers below 1 and repeats are dropped, so callers see only distinct channels in
  // stored order.
  std::vector<int> favouriteChannels() override { return FavouritesFromStore(m_p.mFavChnArray()); }
  void setFavouriteChannels(const std::vector<int>& v) override {
    // The array never shrinks and has at least 200 slots. Two favourites in a 200-slot array are
    // written as two numbers and 198 zeros; an array of 250 stays at 250. Favourites beyond the
    // slot count are cut from the end.
    m_p.setMFavChnArray(FavouritesToStore(v, std::max<std::size_t>(m_p.mFavChnArray().size(), 200)));
  }

  // The spare numbers hold the user's choices for the whole program (kept by the main
  // archive; loading a box's archive leaves them as they are).
  // Whether the window logs in again by itself after a lost link (default on): the first
  // spare number holds 1 when it is turned off, so an archive without it reads as on.
  bool reconnectByItself() const {
    const std::vector<int>& n = m_p.mExNumberArray();
    return n.empty() || n[0] != 1;
  }
  // Fast zap: the second spare number, 0 auto (the default), 1 on, 2 off.
  FastZapMode fastZapMode() const {
    const std::vector<int>& n = m_p.mExNumberArray();
    return FastZapModeOf(n.size() > 1 ? n[1] : 0);
  }
  void setFastZapMode(FastZapMode mode) {
    std::vector<int> n = m_p.mExNumberArray();
    if (n.size() < 2) n.resize(2, 0);
    n[1] = static_cast<int>(mode);
    m_p.setMExNumberArray(std::move(n));
  }
  void setReconnectByItself(bool on) {
    std::vector<int> n = m_p.mExNumberArray();
    if (n.empty()) n.resize(1, 0);
    n[0] = on ? 0 : 1;
    m_p.setMExNumberArray(std::move(n));
  }
  // The interface language the user picked (0: the system's, else 1 + its index).
  int languagePick() const { return m_p.languagePick(); }
  // The box's direct address, one of its connection settings: stored in the archive of
  // the box sn (empty: none named) over that box's own settings, and in force and in the
  // main archive for a box not remembered yet, as the settings page does.
  void storeDirectAddress(const std::string& sn, const std::string& host, int port) {
    if (!sn.empty()) {
      m_p.saveDirectAddress(sn, host, port);
    } else {
      m_p.holdDirectAddress(host, port);  // for the box the user logs in to
    }
    m_p.setMDirectConnect(1);
    m_p.setMUserIp(host);
    m_p.setMUserPort(port);
    m_p.saveProperty();
  }

 private:
  KDProperty& m_p;
};

}  // namespace viewer
