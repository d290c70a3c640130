/*
 * Lays out the login view from rectangles measured from its lower-left corner, which toQtRect
 * flips into Qt's top-left system, and passes text and selection between the widgets and the
 * LoginDialogView calls. The button faces are cut from one sheet drawn for a given pixel ratio,
 * and that ratio is remembered so that showing the view can redraw them.
 */
#include "ui/LoginDialog.h"

#include <QPainter>

#include "ui/QdArtwork.h"
#include "ui/QdImage.h"
#include "ui/QdPanelKeys.h"

namespace ui {

LoginDialog::LoginDialog(QWidget* parent)
    : QWidget(parent), mSn(new QComboBox(this)), mPsw(new QLineEdit(this)), mLogin(new QdButton(kLoginButton, this)) {
  // The size has to be fixed first, because each toQtRect call below flips against height().
  setFixedSize(kLoginViewSize);
  setAccessibleName("Log in");
  mLogin->setGeometry(toQtRect(QRect(300, 180, 70, 70), height()));
  mLogin->setAccessibleName("Log in");
  mLogin->setToolTip("Log in");
  mSn->setEditable(true);
  mSn->setInsertPolicy(QComboBox::NoInsert);
  mSn->setGeometry(toQtRect(QRect(140, 240, 130, 26), height()));
  mSn->setAccessibleName("Box serial number");
  mSn->lineEdit()->setAccessibleName("Box serial number");
  mPsw->setEchoMode(QLineEdit::Password);
  mPsw->setGeometry(toQtRect(QRect(140, 170, 130, 22), height()));
  mPsw->setAccessibleName("Password");
  setTabOrder(mSn, mPsw);
  setTabOrder(mPsw, mSn);
  // QComboBox emits activated for the user's choices only, so selectComboEntry does not call back.
  connect(mSn, &QComboBox::activated, this, [this](int) {
    if (onSelectionChanged) onSelectionChanged();
  });
  refreshImages();
}

void LoginDialog::refreshImages() {
  mImageDpr = devicePixelRatioF();
  QImage sheet = QdArtwork::image("LoginBtn.png", mImageDpr);
  const QSize cell(70, 70);
  mLogin->setStateImage(QdImage::imageDrawInRect(sheet, cell, QRect(0, 0, 70, 70)),
                        QdImage::imageDrawInRect(sheet, cell, QRect(70, 0, 70, 70)),
                        QdImage::imageDrawInRect(sheet, cell, QRect(140, 0, 70, 70)));
}

void LoginDialog::showEvent(QShowEvent* e) {
  // The view may be shown on a screen whose ratio differs from the one at construction.
  if (devicePixelRatioF() != mImageDpr) refreshImages();
  QWidget::showEvent(e);
}

void LoginDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // "Background.png" fills the lower 360 points of the view.
  p.drawImage(QRect(0, height() - 360, 528, 360), QdArtwork::image("Background.png", devicePixelRatioF()));
}

std::string LoginDialog::comboText() { return mSn->currentText().toStdString(); }

void LoginDialog::setComboList(const std::vector<std::string>& entries) {
  // clear() also empties the edit field, so typed text is put back when the list is empty;
  // otherwise the first added entry becomes current.
  QString typed = mSn->currentText();
  mSn->clear();
  for (const std::string& e : entries) mSn->addItem(QString::fromStdString(e));
  if (entries.empty()) mSn->setEditText(typed);
}

void LoginDialog::selectComboEntry(int index) {
  if (index >= 0 && index < mSn->count()) mSn->setCurrentIndex(index);
}

std::optional<int> LoginDialog::selectedComboEntry() {
  int i = mSn->currentIndex();
  // Typing over a picked entry leaves nothing selected.
  if (i < 0 || mSn->itemText(i) != mSn->currentText()) return std::nullopt;
  return i;
}

std::string LoginDialog::passwordText() { return mPsw->text().toStdString(); }

void LoginDialog::setPasswordText(const std::string& text) { mPsw->setText(QString::fromStdString(text)); }

// This hides QWidget::setEnabled: only the button changes, and both fields stay editable.
void LoginDialog::setEnabled(bool enabled) { mLogin->setEnabled(enabled); }

}  // namespace ui
