// zarnex-config-harness: the window controller with the real configuration window and
// schedule sheet, logged in to a box as zarnex-cli logs in (the same "login" arguments),
// without the movie. Lines on standard input press the window's controls:
//   open                      the settings, as the TV panel's settings key opens them
//   add-daily HH:MM MIN DAYS  the add button, a daily task on DAYS (digits 0 Sunday .. 6
//                             Saturday, "-" for none), OK
//   edit ROW MIN              a double click on ROW (from 0), the duration, OK
//   remove ROW                ROW selected, the remove button, the question answered Delete
//   quality N                 the quality radio N, the window's OK
//   alerts                    prints "alerts KEY..." of the alert sheets open and closes them
//   quit                      logs out and ends
// It prints "code 0xNNNN" for every notification code, "table N" and one "row ..." line
// per task whenever the window's table is rebuilt, and "done CMD" after each command.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "Net/CQD_Net_Manager.h"
#include "Net/NetCodes.h"
#include "Platform/Files.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "cli/CliLogin.h"
#include "settings/CredentialStore.h"
#include "settings/KDProperty.h"
#include "ui/QdAlertSheets.h"
#include "ui/QdTimers.h"
#include "ui/config/QdConfigWindow.h"
#include "viewer/ManagerSession.h"
#include "viewer/NullPorts.h"
#include "viewer/PropertyStore.h"
#include "viewer/QdConfigPorts.h"
#include "viewer/QdMainWindow.h"

namespace {

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The configuration window as the controller sees it, printing the table it shows.
class PrintingConfig : public viewer::ConfigWindowPort {
 public:
  explicit PrintingConfig(ui::QdConfigWindow& w) : m_w(w) {}
  void updateState(bool playing, int type) override { m_w.updateState(playing, type); }
  void updateSchedule() override {
    m_w.updateSchedule();
    const auto& rows = m_w.page().rows();
    Print("table " + std::to_string(rows.size()));
    for (const auto& r : rows) {
      Print("row id=" + r.id + " date=" + r.date + " time=" + r.time + " duration=" + r.duration +
            " source=" + r.source + " quality=" + r.quality + " repeat=" + r.repeat);
    }
  }
  int getResolutionIndex() override { return m_w.getResolutionIndex(); }
  void bringToFront() override { m_w.bringToFront(); }

 private:
  ui::QdConfigWindow& m_w;
};

// The controller's own alerts as lines.
class PrintingAlerts : public viewer::AlertPort {
 public:
  void showAlert(const std::string&, const std::string& key, const std::string&, const std::string&) override {
    Print("alert " + key);
  }
  void showQuestion(viewer::SheetId id, const std::string&, const std::string&, const std::string&, const std::string&,
                    SheetEnd end) override {
    if (end) end(id, viewer::SheetAnswer::Alternate);
  }
  void openRecordWarning(const viewer::RecordWarningTexts&) override {}
  void closeRecordWarning() override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || args[0] != "--settings-dir" || args[2] != "login") {
    std::fprintf(stderr, "usage: zarnex-config-harness --settings-dir DIR login [zarnex-cli login arguments]\n");
    return 2;
  }
  const std::string settingsDir = args[1];
  cli::ParseResult parsed = cli::ParseLoginArgs({args.begin() + 3, args.end()});
  if (!parsed.options) {
    std::fprintf(stderr, "zarnex-config-harness: %s\n", parsed.error.c_str());
    return 2;
  }
  const cli::LoginOptions& options = *parsed.options;
  auto player = cli::PlayerFor(options);
  if (!player) return 2;
  Platform::SetLogQuiet(!options.verbose);
  // The password line, read byte by byte so that the commands after it stay unread.
  std::string password;
  for (char ch; ::read(STDIN_FILENO, &ch, 1) == 1 && ch != '\n';) password.push_back(ch);

  Platform::MainQueue::Instance().SetWakeHook([] {
    QMetaObject::invokeMethod(
        qApp, [] { Platform::MainQueue::Instance().Pump(); }, Qt::QueuedConnection);
  });
  Platform::SetDocumentsDirOverride(settingsDir);
  KDProperty::Options storeOptions;
  storeOptions.credentials = std::make_shared<MemoryCredentialStore>();
  KDProperty::SetSharedOptions(std::move(storeOptions));
  KDProperty& property = KDProperty::shareProperty();
  viewer::PropertyStore properties(property);
  properties.loadProperty();
  CQD_Net_Manager& manager = CQD_Net_Manager::shareNetManager();
  manager.SetSettings(cli::ManagerSettings(options));

  viewer::ManagerSession session(manager);
  viewer::ManagerRecordSession recordSession(manager);
  viewer::ConfigStore configStore(property);
  viewer::NullMovie movie;
  viewer::NullMainWindowView window;
  viewer::NullLoginDialogView loginView;
  PrintingAlerts alerts;
  ui::QdTimers timers;
  ui::QdConfigWindow configWindow(recordSession, configStore, QString::fromStdString(settingsDir + "/layout"));
  PrintingConfig config(configWindow);
  viewer::QdMainWindow controller({session, properties, movie, window, loginView, alerts, timers, config});

  auto& centre = Platform::NotificationCenter::Instance();
  centre.AddObserver(kNetMessageHandle, [](const std::string&, int code) {
    char text[32];
    std::snprintf(text, sizeof text, "code 0x%04X", static_cast<unsigned>(code));
    Print(text);
  });
  controller.windowDidLoad();
  std::string dir = settingsDir + "/segments";
  std::filesystem::create_directories(dir);
  Login_Pm pm = cli::MakeLoginPm(options, password, *player, dir);
  controller.startLogin(pm, player->type);

  auto sheetOk = [&] {
    if (auto* sheet = configWindow.scheduleSheet(); sheet && sheet->isVisible()) sheet->mOkBtn->click();
  };
  auto run = [&](const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "open") {
      controller.openConfig();
    } else if (verb == "add-daily") {
      std::string hhmm, days;
      int minutes = 0;
      in >> hhmm >> minutes >> days;
      configWindow.mTabView->setCurrentIndex(1);
      configWindow.mAddBtn->click();
      ui::QdScheduleSheet* sheet = configWindow.scheduleSheet();
      if (sheet && sheet->isVisible()) {
        sheet->mComboRepeat->setCurrentIndex(1);
        emit sheet->mComboRepeat->activated(1);
        for (int d = 0; d < 7; ++d) {
          const bool want = days.find(static_cast<char>('0' + d)) != std::string::npos;
          if (sheet->mMatrixDaily[d]->isChecked() != want) sheet->mMatrixDaily[d]->click();
        }
        sheet->mTime->setTime(QTime::fromString(QString::fromStdString(hhmm), "HH:mm"));
        sheet->mTextDuration->setText(QString::number(minutes));
        sheetOk();
      }
    } else if (verb == "edit") {
      int row = 0, minutes = 0;
      in >> row >> minutes;
      emit configWindow.tableView->cellDoubleClicked(row, 0);
      if (auto* sheet = configWindow.scheduleSheet(); sheet && sheet->isVisible()) {
        sheet->mTextDuration->setText(QString::number(minutes));
        sheetOk();
      }
    } else if (verb == "remove") {
      int row = 0;
      in >> row;
      configWindow.tableView->selectRow(row);
      configWindow.mRemoveBtn->click();
      // The question before the task goes: answered with its Delete button.
      for (QMessageBox* box : configWindow.alerts().openSheets()) {
        if (box->objectName() != "strRecDeleteAsk") continue;
        if (auto* confirm = box->findChild<QPushButton*>("confirm")) confirm->click();
      }
    } else if (verb == "quality") {
      int n = 0;
      in >> n;
      configWindow.mTabView->setCurrentIndex(0);
      if (n >= 0 && n < 3) configWindow.ResolutionRadios[n]->click();
      configWindow.mOkBtn->click();
    } else if (verb == "alerts") {
      std::string keys = "alerts";
      for (QMessageBox* box : configWindow.alerts().openSheets()) {
        keys += " " + box->objectName().toStdString();
        box->done(0);
      }
      if (auto* sheet = configWindow.scheduleSheet(); sheet && sheet->isVisible()) sheet->mCancelBtn->click();
      Print(keys);
    } else if (verb == "quit") {
      controller.windowShouldClose();
      controller.detach();
      app.quit();
    }
    Print("done " + verb);
  };

  QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
  std::string buffer;
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    char chunk[512];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      notifier.setEnabled(false);
      run("quit");
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t at; (at = buffer.find('\n')) != std::string::npos;) {
      const std::string line = buffer.substr(0, at);
      buffer.erase(0, at + 1);
      run(line);
    }
  });
  return app.exec();
}
