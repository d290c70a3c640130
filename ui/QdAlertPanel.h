#pragma once
// The recording warning: one panel per process, shown as a window-modal sheet. Its OK
// button ("the recording goes ahead") posts 0x10006, its cancel button 0x10005; either
// closes it. close() does nothing when it is not shown.
#include <QDialog>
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
  // Tag 1 is the OK button; any other tag is the cancel button.
  void doButtonAction(int tag);
  void close();
  bool mIsShow() const { return mShown; }
  QDialog* mPanelMessage() const { return mPanel; }

 private:
  QdAlertPanel() = default;

  QPointer<QDialog> mPanel;
  bool mShown = false;
};

}  // namespace ui
