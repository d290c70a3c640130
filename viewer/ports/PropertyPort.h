#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the property store.
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// The property store operations the viewer uses. Implemented over KDProperty by
// PropertyStore (viewer/PropertyStore.h) and by a fake in the tests.
class PropertyPort {
 public:
  virtual ~PropertyPort() = default;
  virtual bool loadProperty() = 0;
  virtual bool loadProperty(const std::string& boxId) = 0;
  virtual bool saveProperty() = 0;
  virtual bool saveProperty(const std::string& boxId) = 0;
  virtual void sortBoxId(const std::string& boxId, const std::string& psw) = 0;
  virtual std::optional<std::string> getLanguageString(const std::string& key) = 0;

  // The five remembered boxes, slot 0 first (empty IDs where a slot is free).
  virtual std::vector<std::string> boxIds() = 0;
  virtual std::vector<std::string> boxPasswords() = 0;

  virtual int lastSource() = 0;
  virtual void setLastSource(int v) = 0;
  virtual int lastChannel() = 0;
  virtual void setLastChannel(int v) = 0;
  virtual int lastFrequency() = 0;
  virtual void setLastFrequency(int v) = 0;
  virtual int lastQuality() = 0;
  virtual void setLastQuality(int v) = 0;
  virtual int lastLanguage() = 0;
  virtual void setLastLanguage(int v) = 0;
  virtual std::string lastIp() = 0;
  virtual void setLastIp(const std::string& v) = 0;
  virtual int lastPort() = 0;
  virtual void setLastPort(int v) = 0;
  virtual std::string userIp() = 0;
  virtual int userPort() = 0;
  virtual int directConnect() = 0;
  virtual std::string cmsMainName() = 0;
  virtual void setCmsMainName(const std::string& v) = 0;
  virtual std::string cmsSecondName() = 0;
  virtual void setCmsSecondName(const std::string& v) = 0;
  virtual std::string p2pMainIp() = 0;
  virtual void setP2pMainIp(const std::string& v) = 0;
  virtual std::string p2pSecondIp() = 0;
  virtual void setP2pSecondIp(const std::string& v) = 0;
  virtual std::vector<std::string> extraStrings() = 0;
  virtual void setExtraStrings(const std::vector<std::string>& v) = 0;
  virtual std::string documentDirectory() = 0;  // the directory of the segment files
  // The favourite channels of the box last loaded, in order (a store without them has none).
  virtual std::vector<int> favouriteChannels() { return {}; }
  virtual void setFavouriteChannels(const std::vector<int>&) {}
};

}  // namespace viewer
