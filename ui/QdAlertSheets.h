#pragma once
// Alerts and the two question sheets as window-modal message boxes on the player window
// (the full-screen window while it is up), and the recording warning panel.
#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "viewer/ports/AlertPort.h"

namespace ui {

class QdAlertSheets : public QObject, public viewer::AlertPort {
  Q_OBJECT

 public:
  // host: the window the sheets go on, asked anew for every sheet.
  explicit QdAlertSheets(std::function<QWidget*()> host, QObject* parent = nullptr);

  void showAlert(const std::string& title, const std::string& key, const std::string& text,
                 const std::string& button) override;
  void showQuestion(viewer::SheetId id, const std::string& title, const std::string& message,
                    const std::string& defaultButton, const std::string& alternateButton, SheetEnd end) override;
  // The message box's object name is key; its buttons "confirm" and "cancel".
  void askToConfirm(const std::string& title, const std::string& key, const std::string& message,
                    const std::string& confirm, const std::string& cancel, std::function<void(bool)> end) override;
  void openRecordWarning(const viewer::RecordWarningTexts& texts) override;
  void closeRecordWarning() override;
  void updateRecordWarning(const std::string& countdown) override;

  // The message boxes open now, oldest first (for tests and the window's own checks).
  QList<QMessageBox*> openSheets() const;

 private:
  std::function<QWidget*()> mHost;
  QList<QPointer<QMessageBox>> mSheets;
};

}  // namespace ui
