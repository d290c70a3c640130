/*
 * Fills the login view from the property store's remembered boxes and takes back what the user
 * picks or types. updateListId builds m_list and mDictionary from the same slots, so the index of
 * a picked entry leads through m_list to its password in the map. A pick, a preset and an accepted
 * login all set m_strSN; m_strPsw changes with the latter two. setEnable relies on m_strPsw to
 * refill the field it emptied.
 */
#include "viewer/LoginDialog.h"

#include <algorithm>

#include "Net/NetCodes.h"
#include "Platform/NotificationCenter.h"
#include "viewer/ports/Codes.h"

namespace viewer {

bool SerialNumberAcceptable(std::string_view sn) {
  return sn.size() >= LoginDialog::kMinSerialLength && CheckSerialNumber(sn) == SerialFault::kNone;
}

LoginDialog::LoginDialog(LoginDialogView& view, PropertyPort& properties) : m_view(view), m_properties(properties) {
  updateListId();
}

void LoginDialog::updateListId() {
  m_list.clear();
  mDictionary.clear();
  const std::vector<std::string> ids = m_properties.boxIds();
  std::vector<std::string> passwords = m_properties.boxPasswords();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].empty()) continue;
    // A slot with no matching password gets an empty one. If two slots hold the same ID, both stay
    // in the list and share the later slot's password.
    mDictionary[ids[i]] = i < passwords.size() ? std::string_view(passwords[i]) : std::string_view();
    m_list.push_back(ids[i]);
  }
  // These are plain strings, so they are wiped before their memory is released, and after the loop
  // because the map is filled from them.
  for (std::string& p : passwords) Platform::WipeSecret(p.data(), p.size());
  m_view.setComboList(m_list);
  if (!m_list.empty()) m_view.selectComboEntry(0);
}

void LoginDialog::comBoxSelectionChange(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_list.size()) return;
  // A copy, so that the name stays valid even if m_list is rebuilt during the calls below.
  const std::string sn = m_list[static_cast<std::size_t>(index)];
  if (auto it = mDictionary.find(sn); it != mDictionary.end()) m_view.setPasswordText(it->second);
  m_properties.loadProperty(sn);
  // Set before the post, so that a receiver asking for mStrSN finds the new box.
  m_strSN = sn;
  Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, usermsg::kSnSelectionChanged);
}

bool LoginDialog::doLogIn(int code) {
  if (code != button::kLogin) return true;
  const std::string sn = m_view.comboText();
  if (!SerialNumberAcceptable(sn)) return false;
  // Straight from the field into secret pages.
  Platform::SecretBuffer psw(sizeof(Login_Pm::PW) * 4);
  const std::optional<std::size_t> length = m_view.passwordInto(static_cast<char*>(psw.Data()), psw.Size());
  // Both checks come before the assignments: a refused login leaves the serial number and password
  // accepted earlier as they were.
  if (!length || *length == 0) return false;
  m_strSN = sn;
  m_strPsw.assign(std::string_view(static_cast<const char*>(psw.Data()), *length));
  return true;
}

void LoginDialog::setEnable(bool enable) {
  m_view.setEnabled(enable);
  if (!enable) {
    m_view.clearPassword();
  } else if (!m_strPsw.empty()) {
    m_view.setPasswordText(m_strPsw);
  }
}

void LoginDialog::setUserInfor(const std::string& sn, std::string_view psw) {
  if (sn.empty() || psw.empty()) return;
  m_strSN = sn;
  m_strPsw = psw;
  m_view.setPasswordText(psw);
}

std::string LoginDialog::GetCurrentSn() {
  const std::optional<int> selected = m_view.selectedComboEntry();
  if (!selected || *selected < 0 || static_cast<std::size_t>(*selected) >= m_list.size()) return {};
  return m_list[static_cast<std::size_t>(*selected)];
}

std::string LoginDialog::RememberedSn() {
  if (std::string selected = GetCurrentSn(); !selected.empty()) return selected;
  const std::string typed = m_view.comboText();
  return std::find(m_list.begin(), m_list.end(), typed) != m_list.end() ? typed : std::string();
}

}  // namespace viewer
