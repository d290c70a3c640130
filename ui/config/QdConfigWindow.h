#pragma once
// The configuration window: a "General" tab with the stream quality radios, the
// direct-connection check box, address and port, the check box that lets the viewer log
// in again by itself after a lost link and the fast zap choice, and a schedule tab with the box's
// recording tasks in a table and the add and remove buttons. It shows what the page
// (viewer::QdConfigPage) decides and reports the user's actions to it; the main window
// reaches it through viewer::ConfigWindowPort. Esc is Cancel; given the player window as
// its parent it stays a window of its own, transient for it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <memory>

#include "ui/QdAlertSheets.h"
#include "ui/config/QdScheduleSheet.h"
#include "viewer/QdConfigPage.h"
#include "viewer/ports/ConfigWindowPort.h"

namespace ui {

class QdConfigWindow : public QWidget, public viewer::ConfigWindowPort {
  Q_OBJECT

 public:
  // layoutFile: where the table's column layout is kept ("downloadTableView"); empty:
  // not kept.
  QdConfigWindow(viewer::RecordSessionPort& session, viewer::ConfigStorePort& store, QString layoutFile = {},
                 QWidget* parent = nullptr);
  ~QdConfigWindow() override;

  void updateState(bool playing, int playerType) override;
  void updateSchedule() override;
  int getResolutionIndex() override;
  void bringToFront() override;

  viewer::QdConfigPage& page() { return mPage; }
  QdAlertSheets& alerts() { return mAlerts; }
  QdScheduleSheet* scheduleSheet() { return mScheduleSheet; }

  QTabWidget* mTabView;
  std::array<QRadioButton*, 3> ResolutionRadios{};
  QPushButton* mOkBtn;
  QPushButton* mCancelBtn;
  QLineEdit* mIpTextField;
  QLineEdit* mPortField;
  QCheckBox* mCheckBtn;
  QLabel* mResolutionLabel;
  QLabel* mDirectConnectLabel;
  QCheckBox* mReconnectBtn;
  QLabel* mFastZapLabel;
  std::array<QRadioButton*, 3> FastZapRadios{};  // ids: the stored numbers (auto, on, off)
  // The interface language: row 0 the system's, then the five languages (the stored pick).
  QLabel* mLanguageLabel;
  QComboBox* mLanguageBox;
  QLabel* mLanguageNote;  // the choice takes effect at the next start
  QPushButton* mAddBtn;
  QPushButton* mRemoveBtn;
  QTableWidget* tableView;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QString text(const std::string& key);
  void refresh();
  void reloadTable();
  void setCloseWindow(bool ok);
  void saveLayout();
  void fitHeaders();

  viewer::ConfigStorePort& mStore;
  QdAlertSheets mAlerts;
  viewer::QdConfigPage mPage;
  QButtonGroup* mRadioGroup;
  QButtonGroup* mFastZapGroup;
  QdScheduleSheet* mScheduleSheet = nullptr;
  QString mLayoutFile;
};

}  // namespace ui
