#pragma once
// The three-image button of every panel: normal, pressed and hover pictures. It posts
// "ButtonClicked" with its tag as "ButtonMessage" on the mouse press (not on the
// release); the volume button (tag 0x2004) also posts 0x2005 and 0x2006 when the
// pointer enters and leaves it, enabled or not. Tab gives a key the focus (drawn as a
// frame); Space or Return then press it as the mouse does. Accessibility activation
// posts the same code once.
#include <QAbstractButton>
#include <QColor>
#include <QImage>

namespace ui {

class QdButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QdButton(int tag, QWidget* parent = nullptr);

  int tag() const { return mTag; }
  // Sets the three pictures and shows the normal one.
  void setStateImage(const QImage& normal, const QImage& down, const QImage& hover);
  // Shows the normal picture.
  void setNorImage();
  const QImage& norImage() const { return mNorImage; }
  const QImage& downImage() const { return mDownImage; }
  const QImage& hoverImage() const { return mHoverImage; }
  // The picture on show now.
  const QImage& shownImage() const { return *mShown; }

  QSize sizeHint() const override;
  // The colour of the frame a key with the keyboard focus shows.
  static QColor focusFrameColour() { return {255, 214, 64}; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  static bool isPressKey(const QKeyEvent& e);
  void post(int code);
  void showImage(const QImage& image);

  int mTag;
  QImage mNorImage;
  QImage mDownImage;
  QImage mHoverImage;
  const QImage* mShown = &mNorImage;
};

}  // namespace ui
