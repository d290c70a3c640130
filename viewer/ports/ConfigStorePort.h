#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the settings the configuration window changes.
#include <optional>
#include <string>

#include "viewer/QdFastZap.h"

namespace viewer {

// The settings the configuration window changes (over KDProperty).
class ConfigStorePort {
 public:
  virtual ~ConfigStorePort() = default;
  virtual int lastQuality() = 0;
  virtual void setLastQuality(int v) = 0;
  virtual int directConnect() = 0;
  virtual void setDirectConnect(int v) = 0;
  virtual std::string userIp() = 0;
  virtual void setUserIp(const std::string& v) = 0;
  virtual int userPort() = 0;
  virtual void setUserPort(int v) = 0;
  // Logging in again by itself after a lost link, and the fast zap mode.
  virtual bool reconnectByItself() = 0;
  virtual void setReconnectByItself(bool on) = 0;
  virtual FastZapMode fastZapMode() = 0;
  virtual void setFastZapMode(FastZapMode mode) = 0;
  // The interface language the user picked for the next start (QdLanguage.h: 0 the
  // system's, else 1 + the language index).
  virtual int languagePick() { return 0; }
  virtual void setLanguagePick(int) {}
  virtual bool saveProperty() = 0;
  virtual std::optional<std::string> getLanguageString(const std::string& key) = 0;
};

}  // namespace viewer
