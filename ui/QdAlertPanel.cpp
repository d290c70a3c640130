#include "ui/QdAlertPanel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "Net/NetCodes.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "ui/QdTexts.h"
#include "viewer/ports/Codes.h"

namespace ui {

QdAlertPanel* QdAlertPanel::openAlertPanel() {
  static QdAlertPanel* instance = new QdAlertPanel();
  return instance;
}

void QdAlertPanel::beginSheetWithWindow(QWidget* window, const viewer::RecordWarningTexts& texts) {
  close();
  // The panel is built again for every sheet.
  auto* panel = new QDialog(window);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowModality(Qt::WindowModal);
  panel->setWindowTitle(QString::fromStdString(texts.title));
  panel->setAccessibleName(QString::fromStdString(texts.title));
  auto* layout = new QVBoxLayout(panel);
  auto* title = new QLabel(QString::fromStdString(texts.title), panel);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setAccessibleName(uiText("strAccTitle"));
  auto* message = new QLabel(QString::fromStdString(texts.message), panel);
  message->setWordWrap(true);
  message->setAccessibleName(uiText("strAccMessage"));
  layout->addWidget(title);
  layout->addWidget(message);
  auto* buttons = new QDialogButtonBox(panel);
  QPushButton* ok = buttons->addButton(QString::fromStdString(texts.ok), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QString::fromStdString(texts.cancel), QDialogButtonBox::RejectRole);
  ok->setObjectName("ok");
  ok->setAccessibleName(QString::fromStdString(texts.ok));
  cancel->setObjectName("cancel");
  cancel->setAccessibleName(QString::fromStdString(texts.cancel));
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { doButtonAction(1); });
  connect(cancel, &QPushButton::clicked, this, [this] { doButtonAction(0); });
  // Escape or the window's close box cancel, as the cancel button does.
  connect(panel, &QDialog::rejected, this, [this] {
    if (mShown) doButtonAction(0);
  });
  mPanel = panel;
  mShown = false;
  panel->open();
  mShown = true;
}

void QdAlertPanel::doButtonAction(int tag) {
  if (!mShown) return;
  int code;
  if (tag == 1) {
    Platform::Log("Ok button\n");
    code = viewer::usermsg::kRecordGoAhead;
  } else {
    Platform::Log("Cancel button\n");
    code = viewer::usermsg::kRecordCancel;
  }
  close();
  Platform::NotificationCenter::Instance().Post(kUserMessageHandle, kUserMessageKey, code);
}

void QdAlertPanel::close() {
  if (!mShown) return;
  mShown = false;
  if (mPanel) {
    mPanel->blockSignals(true);
    mPanel->close();
  }
}

}  // namespace ui
