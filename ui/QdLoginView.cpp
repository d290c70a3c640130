#include "ui/QdLoginView.h"

#include <QPainter>
#include <QShowEvent>

#include "Platform/Secret.h"
#include "ui/QdArtwork.h"
#include "ui/QdImage.h"
#include "ui/QdPanelKeys.h"
#include "ui/QdTexts.h"

namespace ui {

QdLoginView::QdLoginView(QWidget* parent)
    : QWidget(parent), mSn(new QComboBox(this)), mPsw(new QLineEdit(this)), mLogin(new QdButton(kLoginButton, this)) {
  setFixedSize(kLoginViewSize);
  setAccessibleName(uiText("strAccLogin"));
  mLogin->setGeometry(toQtRect(QRect(300, 180, 70, 70), height()));
  mLogin->setAccessibleName(uiText("strAccLogin"));
  mLogin->setToolTip(uiText("strAccLogin"));
  mSn->setEditable(true);
  mSn->setInsertPolicy(QComboBox::NoInsert);
  mSn->setGeometry(toQtRect(QRect(140, 240, 130, 26), height()));
  mSn->setAccessibleName(uiText("strAccSerial"));
  mSn->lineEdit()->setAccessibleName(uiText("strAccSerial"));
  mPsw->setEchoMode(QLineEdit::Password);
  mPsw->setGeometry(toQtRect(QRect(140, 170, 130, 22), height()));
  mPsw->setAccessibleName(uiText("strAccPassword"));
  // Tab goes round the serial number, the password and the login key; Return in the
  // password field presses the key, in the serial number field it moves on to an empty
  // password.
  setTabOrder(mSn, mPsw);
  setTabOrder(mPsw, mLogin);
  connect(mSn, &QComboBox::activated, this, [this](int) {
    if (onSelectionChanged) onSelectionChanged();
  });
  connect(mPsw, &QLineEdit::returnPressed, this, [this] { pressLogin(); });
  connect(mSn->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (mPsw->text().isEmpty()) {
      mPsw->setFocus(Qt::TabFocusReason);
    } else {
      pressLogin();
    }
  });
  refreshImages();
}

void QdLoginView::pressLogin() {
  if (mLogin->isEnabled()) mLogin->click();
}

void QdLoginView::focusFirstField() {
  if (mSn->currentText().isEmpty() || !mPsw->text().isEmpty()) {
    mSn->setFocus(Qt::OtherFocusReason);
    mSn->lineEdit()->selectAll();
  } else {
    mPsw->setFocus(Qt::OtherFocusReason);
  }
}

void QdLoginView::refreshImages() {
  mImageDpr = devicePixelRatioF();
  QImage sheet = QdArtwork::image("LoginBtn.png", mImageDpr);
  const QSize cell(70, 70);
  mLogin->setStateImage(QdImage::imageDrawInRect(sheet, cell, QRect(0, 0, 70, 70)),
                        QdImage::imageDrawInRect(sheet, cell, QRect(70, 0, 70, 70)),
                        QdImage::imageDrawInRect(sheet, cell, QRect(140, 0, 70, 70)));
}

void QdLoginView::showEvent(QShowEvent* e) {
  if (devicePixelRatioF() != mImageDpr) refreshImages();
  QWidget::showEvent(e);
  // The fields take the keyboard from the start and again whenever the view comes back
  // (the window's own first choice is the first field, whatever it holds).
  if (!e->spontaneous()) focusFirstField();
}

void QdLoginView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // "Background.png" fills the lower 360 points of the view; above it, the backdrop the
  // picture shares with the window around the view.
  p.fillRect(rect(), QdArtwork::loginBackdrop());
  p.drawImage(QRect(0, height() - 360, 528, 360), QdArtwork::image("Background.png", devicePixelRatioF()));
}

std::string QdLoginView::comboText() { return mSn->currentText().toStdString(); }

void QdLoginView::setComboList(const std::vector<std::string>& entries) {
  QString typed = mSn->currentText();
  mSn->clear();
  for (const std::string& e : entries) mSn->addItem(QString::fromStdString(e));
  if (entries.empty()) mSn->setEditText(typed);
}

void QdLoginView::selectComboEntry(int index) {
  if (index >= 0 && index < mSn->count()) mSn->setCurrentIndex(index);
}

std::optional<int> QdLoginView::selectedComboEntry() {
  int i = mSn->currentIndex();
  // Typing over a picked entry leaves nothing selected.
  if (i < 0 || mSn->itemText(i) != mSn->currentText()) return std::nullopt;
  return i;
}

std::string QdLoginView::passwordText() { return mPsw->text().toStdString(); }

void QdLoginView::setPasswordText(std::string_view text) {
  clearPassword();
  if (!text.empty()) mPsw->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::size_t> QdLoginView::passwordInto(char* out, std::size_t size) {
  const QString text = mPsw->text();  // shares the field's buffer
  std::size_t n = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[i + 1].unicode());
      ++i;
    } else if (QChar::isSurrogate(c)) {
      c = 0xfffd;
    }
    unsigned char bytes[4];
    std::size_t length = 0;
    if (c < 0x80) {
      bytes[length++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      bytes[length++] = static_cast<unsigned char>(0xc0 | (c >> 6));
      bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      bytes[length++] = static_cast<unsigned char>(0xe0 | (c >> 12));
      bytes[length++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
      bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3f));
    } else {
      bytes[length++] = static_cast<unsigned char>(0xf0 | (c >> 18));
      bytes[length++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
      bytes[length++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
      bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3f));
    }
    if (n + length > size) {
      Platform::WipeSecret(out, n);
      Platform::WipeSecret(bytes);
      return std::nullopt;
    }
    std::memcpy(out + n, bytes, length);
    n += length;
    Platform::WipeSecret(bytes);
  }
  return n;
}

void QdLoginView::clearPassword() {
  // The field's text is wiped where it lies before the field lets it go (the buffer is
  // the field's own: text() hands out a shared reference, not a copy).
  const QString text = mPsw->text();
  if (!text.isEmpty()) {
    Platform::WipeSecret(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  }
  mPsw->clear();
}

void QdLoginView::setEnabled(bool enabled) { mLogin->setEnabled(enabled); }

}  // namespace ui
