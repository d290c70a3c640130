/*
 * Turns the end of a recording warning into at most one posted code. beginSheetWithWindow builds a
 * fresh dialog, a click runs doButtonAction, a rejection runs dismiss, and both pass their code to
 * answer, which closes the sheet and then posts. mShown guards this path: once it is false, later
 * clicks, rejections and countdown texts are ignored.
 */
#include "ui/QdAlertPanel.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "Net/NetCodes.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdTexts.h"
#include "viewer/QdRecordWarning.h"
#include "viewer/ports/Codes.h"

namespace ui {

// The instance is never deleted, so the connections that use it as context last as long as their
// dialog.
QdAlertPanel* QdAlertPanel::openAlertPanel() {
  static QdAlertPanel* instance = new QdAlertPanel();
  return instance;
}

void QdAlertPanel::beginSheetWithWindow(QWidget* window, const viewer::RecordWarningTexts& texts) {
  // An earlier sheet still waiting for its answer is taken down here without posting a code.
  close();
  // The panel is built again for every sheet.
  auto* panel = new QDialog(window);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowModality(Qt::WindowModal);
  panel->setWindowTitle(QString::fromStdString(texts.title));
  panel->setAccessibleName(QString::fromStdString(texts.title));
  panel->setAccessibleDescription(QString::fromStdString(texts.message));
  auto* layout = new QVBoxLayout(panel);
  auto* title = new QLabel(QString::fromStdString(texts.title), panel);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setAccessibleName(uiText("strAccTitle"));
  auto* message = new QLabel(QString::fromStdString(texts.message), panel);
  message->setWordWrap(true);
  message->setAccessibleName(uiText("strAccMessage"));
  auto* countdown = new QLabel(QString::fromStdString(texts.countdown), panel);
  countdown->setWordWrap(true);
  countdown->setObjectName("countdown");
  countdown->setAccessibleName(uiText("strAccCountdown"));
  layout->addWidget(title);
  layout->addWidget(message);
  layout->addWidget(countdown);
  auto* buttons = new QDialogButtonBox(panel);
  QPushButton* letStart =
      buttons->addButton(QString::fromStdString(texts.letRecordingStart), QDialogButtonBox::AcceptRole);
  QPushButton* keep = buttons->addButton(QString::fromStdString(texts.keepWatching), QDialogButtonBox::RejectRole);
  letStart->setObjectName("letRecordingStart");
  letStart->setAccessibleName(QString::fromStdString(texts.letRecordingStart));
  keep->setObjectName("keepWatching");
  keep->setAccessibleName(QString::fromStdString(texts.keepWatching));
  // Return takes the choice that loses nothing the box was told to keep.
  letStart->setDefault(true);
  // Space presses the focused button, so focus goes to the same button as Return.
  letStart->setFocus();
  layout->addWidget(buttons);
  connect(letStart, &QPushButton::clicked, this, [this] { doButtonAction(1); });
  connect(keep, &QPushButton::clicked, this, [this] { doButtonAction(0); });
  // Escape and the window's close box end the dialog as a rejection.
  connect(panel, &QDialog::rejected, this, [this] { dismiss(); });
  mPanel = panel;
  mCountdown = countdown;
  mShown = false;
  panel->open();
  mShown = true;
}

void QdAlertPanel::doButtonAction(int tag) {
  if (!mShown) return;
  if (tag == 1) {
    Platform::Log("Ok button\n");
    answer(viewer::RecordWarningMessage(viewer::WarningExit::LetRecordingStart));
  } else {
    Platform::Log("Cancel button\n");
    answer(viewer::RecordWarningMessage(viewer::WarningExit::KeepWatching));
  }
}

void QdAlertPanel::dismiss() {
  if (!mShown) return;
  Platform::Log("recording warning: closed without a choice\n");
  answer(viewer::RecordWarningMessage(viewer::WarningExit::Dismissed));
}

// Closing clears mShown before the code goes out, so a sheet opened in response to the message is
// not closed by this call.
void QdAlertPanel::answer(int code) {
  close();
  Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, code);
}

void QdAlertPanel::setCountdown(const QString& text) {
  // mShown covers a closed panel that still awaits deletion; the pointer is null once the label is
  // gone, for instance deleted along with the host window.
  if (mShown && mCountdown) mCountdown->setText(text);
}

void QdAlertPanel::close() {
  if (!mShown) return;
  mShown = false;
  if (mPanel) {
    // Closing a visible QDialog rejects it, and rejected is connected to dismiss. Blocked signals,
    // with mShown already false, keep a close made by code from posting Dismissed.
    mPanel->blockSignals(true);
    mPanel->close();
  }
}

}  // namespace ui
