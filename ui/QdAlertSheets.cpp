/*
 * Shows message boxes as window-modal sheets on whatever window mHost returns at that moment, and
 * passes the recording warning on to the shared QdAlertPanel. open() does not wait, so an answer
 * comes later through the end callback, run from the box's finished signal. mSheets only watches
 * the boxes through QPointer: they delete themselves when closed, and openSheets lists those still
 * visible.
 */
#include "ui/QdAlertSheets.h"

#include <QPushButton>

#include "ui/QdAlertPanel.h"

namespace ui {

QdAlertSheets::QdAlertSheets(std::function<QWidget*()> host, QObject* parent)
    : QObject(parent), mHost(std::move(host)) {}

QList<QMessageBox*> QdAlertSheets::openSheets() const {
  QList<QMessageBox*> list;
  for (const QPointer<QMessageBox>& box : mSheets) {
    // A closed box is deleted later from the event loop, so its pointer stays set for a while; the
    // visibility test leaves it out.
    if (box && box->isVisible()) list.append(box.data());
  }
  return list;
}

void QdAlertSheets::showAlert(const std::string& title, const std::string& key, const std::string& text,
                              const std::string& button) {
  auto* box = new QMessageBox(mHost ? mHost() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QString::fromStdString(title));
  box->setText(QString::fromStdString(title));
  box->setInformativeText(QString::fromStdString(text));
  box->setObjectName(QString::fromStdString(key));
  box->setAccessibleName(QString::fromStdString(title));
  box->setAccessibleDescription(QString::fromStdString(text));
  QPushButton* ok = box->addButton(QString::fromStdString(button), QMessageBox::AcceptRole);
  ok->setAccessibleName(QString::fromStdString(button));
  box->setDefaultButton(ok);
  // The single button serves Return and Escape alike, and nothing is reported back when the alert
  // closes.
  box->setEscapeButton(ok);
  // Entries whose box has been deleted read as null and are dropped here, so the list does not
  // grow with every sheet.
  mSheets.removeAll(nullptr);
  mSheets.append(box);
  box->open();
}

void QdAlertSheets::showQuestion(viewer::SheetId id, const std::string& title, const std::string& message,
                                 const std::string& defaultButton, const std::string& alternateButton, SheetEnd end) {
  auto* box = new QMessageBox(mHost ? mHost() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Question);
  box->setWindowTitle(QString::fromStdString(title));
  box->setText(QString::fromStdString(title));
  box->setInformativeText(QString::fromStdString(message));
  // Any id other than kSheetCancelPreRecord gets the name kSheetChangeSource, so a further id
  // needs its own case here.
  box->setObjectName(id == viewer::SheetId::kSheetCancelPreRecord ? "kSheetCancelPreRecord" : "kSheetChangeSource");
  box->setAccessibleName(QString::fromStdString(title));
  box->setAccessibleDescription(QString::fromStdString(message));
  QPushButton* yes = box->addButton(QString::fromStdString(defaultButton), QMessageBox::AcceptRole);
  QPushButton* no = box->addButton(QString::fromStdString(alternateButton), QMessageBox::RejectRole);
  yes->setObjectName("default");
  yes->setAccessibleName(QString::fromStdString(defaultButton));
  no->setObjectName("alternate");
  no->setAccessibleName(QString::fromStdString(alternateButton));
  box->setDefaultButton(yes);
  box->setEscapeButton(no);
  // The end handler hears the answer once, whichever way the sheet closes.
  connect(box, &QMessageBox::finished, this, [box, yes, id, end = std::move(end)](int) {
    // With custom buttons the finished code is no plain yes or no, so the clicked button is
    // compared: Escape counts as the alternate button, and only a click on yes gives Default.
    if (end) end(id, box->clickedButton() == yes ? viewer::SheetAnswer::Default : viewer::SheetAnswer::Alternate);
  });
  mSheets.removeAll(nullptr);
  mSheets.append(box);
  box->open();
}

void QdAlertSheets::askToConfirm(const std::string& title, const std::string& key, const std::string& message,
                                 const std::string& confirm, const std::string& cancel, std::function<void(bool)> end) {
  auto* box = new QMessageBox(mHost ? mHost() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QString::fromStdString(title));
  // The message is the main text here; the other two boxes show the title there and the message
  // below it.
  box->setText(QString::fromStdString(message));
  box->setObjectName(QString::fromStdString(key));
  box->setAccessibleName(QString::fromStdString(title));
  box->setAccessibleDescription(QString::fromStdString(message));
  QPushButton* yes = box->addButton(QString::fromStdString(confirm), QMessageBox::DestructiveRole);
  QPushButton* no = box->addButton(QString::fromStdString(cancel), QMessageBox::RejectRole);
  yes->setObjectName("confirm");
  yes->setAccessibleName(QString::fromStdString(confirm));
  no->setObjectName("cancel");
  no->setAccessibleName(QString::fromStdString(cancel));
  // Return and Esc both keep what there is.
  box->setDefaultButton(no);
  box->setEscapeButton(no);
  no->setFocus();
  connect(box, &QMessageBox::finished, this, [box, yes, end = std::move(end)](int) {
    // Only the confirm button gives true; cancel, Escape and the close box give false.
    if (end) end(box->clickedButton() == yes);
  });
  mSheets.removeAll(nullptr);
  mSheets.append(box);
  box->open();
}

// The panel is not in mSheets, so openSheets does not list it, and its answer goes out through the
// notification center instead of a callback.
void QdAlertSheets::openRecordWarning(const viewer::RecordWarningTexts& texts) {
  QdAlertPanel::openAlertPanel()->beginSheetWithWindow(mHost ? mHost() : nullptr, texts);
}

// Takes the warning down without posting any answer.
void QdAlertSheets::closeRecordWarning() { QdAlertPanel::openAlertPanel()->close(); }

// The text is dropped when no warning is shown.
void QdAlertSheets::updateRecordWarning(const std::string& countdown) {
  QdAlertPanel::openAlertPanel()->setCountdown(QString::fromStdString(countdown));
}

}  // namespace ui
