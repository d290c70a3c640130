#pragma once
// What floats over the picture whether the panels show or not: the recording mark in the
// picture's bottom-left corner (clear of the panel column) and a one-line note over its
// lower part, both above the panels. Both follow the picture into the full-screen window
// and back, never take the pointer or the keyboard, and keep their places when the window
// is resized. It also hands the mouse wheel over
// the picture to onWheel (the controller's wheelTurned).
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "viewer/ports/PictureNotePort.h"

class QLabel;
class QWidget;

namespace ui {

class QdVideoWindow;

class QdPictureNotes : public QObject, public viewer::PictureNotePort {
  Q_OBJECT

 public:
  explicit QdPictureNotes(QdVideoWindow& window, QObject* parent = nullptr);

  void showRecordMark(bool shown, const std::string& text, const std::string& name) override;
  void showNote(const std::string& text) override;
  void hideNote() override;

  QLabel* recordMark() const { return mMark; }
  QLabel* note() const { return mNote; }

  // The wheel's angle delta (vertical) over the picture.
  std::function<void(int)> onWheel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(QWidget* host);
  void place();

  QPointer<QWidget> mHost;
  QPointer<QWidget> mPicture;
  QList<QObject*> mPanels;
  QLabel* mMark;
  QLabel* mNote;
};

}  // namespace ui
