#pragma once
// The login view (528 x 380) in the middle of the player window: the serial number box
// (typed or picked from the remembered boxes), the masked password field and the login
// button (posts 0x1001 on press). The window controller decides what they mean. The
// fields have the keyboard from the start; Tab goes round them and the login key, and
// Return in the password field presses the key.
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "ui/QdButton.h"
#include "viewer/ports/LoginDialogView.h"

namespace ui {

class QdLoginView : public QWidget, public viewer::LoginDialogView {
  Q_OBJECT

 public:
  explicit QdLoginView(QWidget* parent = nullptr);

  // Called when the user picks an entry of the list (not when the program selects one).
  std::function<void()> onSelectionChanged;

  // viewer::LoginDialogView
  std::string comboText() override;
  void setComboList(const std::vector<std::string>& entries) override;
  void selectComboEntry(int index) override;
  std::optional<int> selectedComboEntry() override;
  std::string passwordText() override;
  void setPasswordText(std::string_view text) override;
  void setEnabled(bool enabled) override;
  // Encoded from the field's own text: no copy of the password is made on the way.
  std::optional<std::size_t> passwordInto(char* out, std::size_t size) override;
  void clearPassword() override;
  // Whether the password field holds anything (asked without a copy of it).
  bool hasPassword() const { return !mPsw->text().isEmpty(); }

  QComboBox* mSnComboBox() const { return mSn; }
  QLineEdit* mPSWTextField() const { return mPsw; }
  QdButton* loginButton() const { return mLogin; }
  // The keyboard focus to the serial number, or to the password when only it is empty.
  void focusFirstField();

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void refreshImages();
  void pressLogin();  // as a click on the login key

  QComboBox* mSn;
  QLineEdit* mPsw;
  QdButton* mLogin;
  qreal mImageDpr = 0;
};

}  // namespace ui
