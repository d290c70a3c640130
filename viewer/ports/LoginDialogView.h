#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// the login dialog's controls.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Secret.h"

namespace viewer {

// The login dialog's controls (the model is viewer::LoginDialog).
class LoginDialogView {
 public:
  virtual ~LoginDialogView() = default;
  virtual std::string comboText() = 0;  // typed or picked serial number
  virtual void setComboList(const std::vector<std::string>& entries) = 0;
  virtual void selectComboEntry(int index) = 0;
  virtual std::optional<int> selectedComboEntry() = 0;  // nullopt when none is selected
  virtual std::string passwordText() = 0;
  virtual void setPasswordText(std::string_view text) = 0;
  virtual void setEnabled(bool enabled) = 0;  // the login button
  // The password in UTF-8 straight into out (size bytes), with no copy on the way; its
  // length, or nothing when it does not fit. The default goes through passwordText.
  virtual std::optional<std::size_t> passwordInto(char* out, std::size_t size) {
    std::string text = passwordText();
    std::optional<std::size_t> length;
    if (text.size() <= size) {
      std::memcpy(out, text.data(), text.size());
      length = text.size();
    }
    Platform::WipeSecret(text.data(), text.size());
    return length;
  }
  // Empties the password field, wiping what the view held of it where it can.
  virtual void clearPassword() { setPasswordText({}); }
};

}  // namespace viewer
