#pragma once
// LoginDialog: the model of the login view in the middle of the player window. It offers
// the five remembered boxes, fills in a picked box's password and loads its settings,
// and accepts a serial number (SerialNumberAcceptable) with a non-empty password. The
// front end calls comBoxSelectionChange when the user picks a list entry.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Net/Login_Pm.h"
#include "Platform/SecretText.h"
#include "viewer/ViewerRules.h"
#include "viewer/ports/LoginDialogView.h"
#include "viewer/ports/PropertyPort.h"

namespace viewer {

// A serial number the window can log in with and name an archive by: one the shared rule
// takes (CheckSerialNumber: at most 15 visible ASCII characters other than '/') of at
// least 10 characters. A direct address follows ParseDirectAddress (viewer/ViewerRules.h).
bool SerialNumberAcceptable(std::string_view sn);

class LoginDialog {
 public:
  // The shortest serial number accepted.
  static constexpr std::size_t kMinSerialLength = 10;
  // The longest: what the login record's field holds before its NUL.
  static constexpr std::size_t kMaxSerialLength = viewer::kMaxSerialLength;
  static_assert(kMaxSerialLength == sizeof(Login_Pm::SN) - 1);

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
  void setUserInfor(const std::string& sn, std::string_view psw);
  // Enables or disables the login button. While it is disabled (a login runs, the
  // picture plays) the password field is empty; the accepted password comes back into
  // it with the view.
  void setEnable(bool enable);
  // The selected list entry; empty when none is selected.
  std::string GetCurrentSn();
  // The remembered box the view names: the selected entry, else the typed serial number
  // when it is one of the list; empty otherwise.
  std::string RememberedSn();

  const std::string& mStrSN() const { return m_strSN; }
  // The accepted password, in secret pages (valid until the next accepted login).
  std::string_view mStrPsw() const { return m_strPsw; }

 private:
  LoginDialogView& m_view;
  PropertyPort& m_properties;
  std::vector<std::string> m_list;
  std::map<std::string, SecretText> mDictionary;
  std::string m_strSN;
  SecretText m_strPsw;
};

}  // namespace viewer
