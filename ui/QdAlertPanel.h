#pragma once
// The recording warning: one panel per process, shown as a window-modal sheet. Its
// button that lets the recording start (viewing ends) posts 0x10006, the one that keeps
// watching (the recording is cancelled) 0x10005; Escape and the close box post what the
// viewer's rule says for leaving without a choice (never the cancel). Each closes it; a
// line below the message counts down to the answer the box gets when nobody answers.
// close() does nothing when it is not shown.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "viewer/ports/AlertPort.h"

namespace ui {

class QdAlertPanel : public QObject {
  Q_OBJECT

 public:
  // The single instance, created on first use.
  static QdAlertPanel* openAlertPanel();

  // Builds the panel with these texts and shows it as a sheet on window.
  void beginSheetWithWindow(QWidget* window, const viewer::RecordWarningTexts& texts);
  // Tag 1 is the button that lets the recording start; any other tag keeps watching.
  void doButtonAction(int tag);
  // Escape or the close box.
  void dismiss();
  void setCountdown(const QString& text);
  void close();
  bool mIsShow() const { return mShown; }
  QDialog* mPanelMessage() const { return mPanel; }

 private:
  QdAlertPanel() = default;
  void answer(int code);

  QPointer<QDialog> mPanel;
  QPointer<QLabel> mCountdown;
  bool mShown = false;
};

}  // namespace ui
