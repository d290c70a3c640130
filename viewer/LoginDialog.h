#pragma once
// LoginDialog: the model of the login view in the middle of the player window. It offers
// the five remembered boxes, fills in a picked box's password and loads its settings,
// and accepts a serial number of at least 10 characters with a non-empty password. The
// front end calls comBoxSelectionChange when the user picks a list entry.
#include <map>
#include <string>

#include "viewer/ViewerPorts.h"

namespace viewer {

class LoginDialog {
 public:
  // The shortest serial number accepted.
  static constexpr std::size_t kMinSerialLength = 10;

  // Builds the list from the property store (updateListId).
  LoginDialog(LoginDialogView& view, PropertyPort& properties);

  // Rebuilds the list: the non-empty slot IDs in slot order, each with its password;
  // entry 0 selected when there is one.
  void updateListId();
  // The user picked entry index: its password into the field, its settings loaded,
  // mStrSN set, and "UserMessageHandle" 0x10007 posted.
  void comBoxSelectionChange(int index);
  // Validation of the login button (0x1001); YES without a check for any other code.
  bool doLogIn(int code);
  // Presets the accepted values and the password field; nothing if either is empty.
  void setUserInfor(const std::string& sn, const std::string& psw);
  void setEnable(bool enable) { m_view.setEnabled(enable); }
  // The selected list entry; empty when none is selected.
  std::string GetCurrentSn();

  const std::string& mStrSN() const { return m_strSN; }
  const std::string& mStrPsw() const { return m_strPsw; }

 private:
  LoginDialogView& m_view;
  PropertyPort& m_properties;
  std::vector<std::string> m_list;
  std::map<std::string, std::string> mDictionary;
  std::string m_strSN;
  std::string m_strPsw;
};

}  // namespace viewer
