// zarnex-cli: the session core without a window. "login" logs in to a box, prints every
// notification code on standard output, prints "play URL" (the standard live playlist)
// and "play-live-edge URL" (the one-entry one) when the stream can be opened, restarts
// the HTTP server as the main window does when a player broke off, and takes commands on
// standard input.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Net/CQD_Net_Manager.h"
#include "Net/NetCodes.h"
#include "Net/SessionNumbers.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secret.h"
#include "Platform/Thread.h"
#include "Platform/WakeEvent.h"
#include "cli/CliLogin.h"
#include "cli/CliPorts.h"
#include "cli/CliSnapshot.h"
#include "cli/CliSteering.h"
#include "viewer/ManagerSession.h"
#include "viewer/QdMainWindow.h"
#include "viewer/QdRecorder.h"
#include "viewer/QdScheduleRules.h"
#include "viewer/ports/Codes.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long "quit" waits for a login that is still under way before leaving anyway, and
// how often it looks meanwhile whether the login has come far enough to be ended.
constexpr auto kQuitWait = std::chrono::seconds(3);
constexpr auto kQuitLook = std::chrono::milliseconds(20);

// The signals that end a session as "quit" does: logged out, the session directory left
// empty. SIGQUIT and SIGHUP (a closed terminal) would otherwise end the process on the
// spot, the box never told and the segment files left behind.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<bool> g_signalled{false};
// The temporary session directory this run made, if any (removed also on a hurried exit).
std::string g_privateDir;
// What the main loop sleeps on: a task posted to the main queue, or a signal (a write to
// an eventfd is safe in a signal handler). Both live as long as the process.
Platform::WakeEvent& TaskPosted() {
  static Platform::WakeEvent event;
  return event;
}
Platform::WakeEvent& SignalCame() {
  static Platform::WakeEvent event;
  return event;
}
void OnSignal(int) {
  g_signalled = true;
  SignalCame().Signal();
}

// Lines from a descriptor; a wake descriptor ends a wait.
class LineReader {
 public:
  explicit LineReader(int fd) : m_fd(fd) {}

  // The next line without its end (LF or CR LF); a last line without LF counts. Nothing
  // at the end of input or when wakeFd becomes readable.
  std::optional<std::string> ReadLine(int wakeFd) {
    for (;;) {
      if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (m_eof) {
        if (m_buffer.empty()) return std::nullopt;
        std::string line;
        line.swap(m_buffer);
        return line;
      }
      pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (poll(fds, wakeFd >= 0 ? 2 : 1, -1) < 0) continue;
      if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return std::nullopt;
      char buf[4096];
      ssize_t n = read(m_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_eof = true;
        continue;
      }
      m_buffer.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int m_fd;
  std::string m_buffer;
  bool m_eof = false;
};

class LoginSession {
 public:
  // pm: the caller's record; its password is wiped once the controller has its copy.
  LoginSession(Login_Pm& pm, CQD_Net_Manager::Settings settings, const cli::LoginOptions& options, int playerType)
      : m_pm(pm),
        m_playerType(playerType),
        m_properties(options.source, options.channel, options.freq, options.quality, cli::LoadCliLanguageTable(),
                     cli::CliLanguage()),
        m_alerts(options.remindTimeoutMs),
        m_config(options.quality),
        m_snapshots(std::string(FieldText(pm.dir))) {
    m_manager.SetSettings(std::move(settings));
    viewer::ViewerSettings viewerSettings;
    viewerSettings.recordWarning = std::chrono::milliseconds(options.remindTimeoutMs);
    viewerSettings.reconnect.enabled = options.reconnect;
    viewerSettings.videosDir = viewer::UserDir("VIDEOS", "Videos");
    if (options.reconnectPauseMs > 0) {
      for (auto& pause : viewerSettings.reconnect.pauses) pause = std::chrono::milliseconds(options.reconnectPauseMs);
    }
    m_controller =
        std::make_unique<viewer::QdMainWindow>(viewer::QdMainWindow::Ports{m_session, m_properties, m_movie, m_window,
                                                                           m_loginView, m_alerts, m_timers, m_config},
                                               viewerSettings);
    m_controller->setCapture(&m_recorder, &m_snapshots);
  }

  int Run(LineReader& input) {
    auto& centre = Platform::NotificationCenter::Instance();
    // The code line first, then the window controller's reaction, then whether the
    // session is over.
    auto printToken = centre.AddObserver(kNetMessageHandle, [this](const std::string&, int code) { OnCode(code); });
    m_controller->windowDidLoad();
    auto endToken = centre.AddObserver(kNetMessageHandle, [this](const std::string&, int code) { AfterCode(code); });
    m_controller->startLogin(m_pm, m_playerType);
    Platform::WipeSecret(m_pm.PW);

    Platform::WakeEvent stopInput;
    std::thread reader = Platform::StartNamedThread("StdinThread", [&] {
      while (auto line = input.ReadLine(stopInput.Fd())) {
        Platform::MainQueue::Instance().Post([this, line = *line] { OnLine(line); });
      }
      if (!stopInput.Signalled()) Platform::MainQueue::Instance().Post([this] { Quit(); });
    });

    Platform::MainQueue::Instance().SetWakeHook([] { TaskPosted().Signal(); });
    TaskPosted().Signal();  // for the tasks posted before the hook was set
    while (!m_done) {
      WaitForWork();
      Platform::MainQueue::Instance().Pump();
      if (g_signalled.exchange(false)) Quit();
      if (!m_done && m_quitRequested && LogoutEndsTheLogin()) End(0);
      if (!m_done && m_timers.RunDue()) EndIfViewingEnded(0);
      if (!m_done && m_quitDeadline && Clock::now() >= *m_quitDeadline) {
        // The login never came to an end (a box that does not answer it): a logout would
        // be ignored, so leave without one.
        std::fprintf(stderr, "zarnex-cli: the login is still under way; leaving without logging out\n");
        std::fflush(stdout);
        std::fflush(stderr);
        std::error_code ignored;
        if (!g_privateDir.empty()) std::filesystem::remove_all(g_privateDir, ignored);
        std::_Exit(0);
      }
    }
    Platform::MainQueue::Instance().SetWakeHook({});
    stopInput.Signal();
    reader.join();
    centre.RemoveObserver(printToken);
    centre.RemoveObserver(endToken);
    return m_status;
  }

 private:
  // Sleeps until a task is posted, a signal comes, the next timer is due or the quit
  // deadline passes; with none of these pending it sleeps until one comes.
  void WaitForWork() {
    std::optional<Clock::time_point> until = m_timers.NextDue();
    if (m_quitDeadline) {
      // A quit waits for the login to reach a state a logout ends; no code tells that.
      const Clock::time_point look = std::min(*m_quitDeadline, Clock::now() + kQuitLook);
      if (!until || look < *until) until = look;
    }
    int timeoutMs = -1;
    if (until) {
      const auto left = *until - Clock::now();
      // Rounded up: woken before the time, the loop would only come straight back.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
    }
    pollfd fds[2] = {{TaskPosted().Fd(), POLLIN, 0}, {SignalCame().Fd(), POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) > 0) {
      // Reset before the pump: a task posted after this wakes the next wait.
      if (fds[0].revents & POLLIN) TaskPosted().Reset();
      if (fds[1].revents & POLLIN) SignalCame().Reset();
    }
  }

  // Prints the code and what the box told with it; the reactions are the controller's.
  void OnCode(int code) {
    std::printf("%s\n", NetCodeLine(code).c_str());
    std::fflush(stdout);
    if (m_done) return;
    switch (code) {
      case NET_LOGIN_OK: {
        m_loginEnded = true;
        // The box's tuning after the login: the channel asked for if the box has it, else
        // the one it stayed on.
        usermanager user;
        m_manager.GetUserManagerInfor(&user);
        int chn = user.tv_channel, frq = user.tv_fre;
        if (m_playerType == kPlayerVesk) m_manager.GetTunnerChn(&chn, &frq);
        m_tuned = {chn, frq};
        if (m_quitRequested) End(0);
        return;
      }
      case NET_LINK_FAILED:
        // A quit asked for while the box was sought: no second try.
        if (m_quitRequested) End(1);
        return;
      case NET_LOGIN_BOX_BUSY: {
        usermanager user;
        m_manager.GetUserManagerInfor(&user);
        std::fprintf(stderr, "zarnex-cli: the box is busy recording (%d recordings, %d pre-recordings)\n",
                     user.rerserver1 + user.rerserver2, user.rerserver3);
        return;
      }
      case NET_SET_AV_FORMAT_FAILED:
      case NET_SET_AV_FORMAT_NOTALLOW:
        std::fprintf(stderr, "zarnex-cli: the box refused the quality\n");
        return;
      case NET_SET_CHANNEL_SUCCEEDED: {
        int chn = 0, frq = 0;
        m_manager.GetTunnerChn(&chn, &frq);
        m_tuned = {chn, frq};
        cli::PrintLine("channel " + std::to_string(chn) + " " + std::to_string(frq));
        return;
      }
      case NET_SET_CHANNEL_FAILED: {
        int chn = 0, frq = 0;
        m_manager.GetTunnerChn(&chn, &frq);
        std::fprintf(stderr, "zarnex-cli: the channel change failed; the box is on channel %d\n", chn);
        return;
      }
      case NET_CHANGE_SOURCE_SUCCEEDED:
      case NET_CHANGE_SOURCE_FAILED:
      case NET_OPERATION_NOTALLOW: {
        CMD_Setsource reply;
        m_manager.GetSourceInfor(&reply);
        std::string letter = reply.source ? cli::Token(std::string(1, reply.source)) : "-";
        cli::PrintLine("source " + letter + " signal=" + std::to_string(reply.iSysFlay) +
                       " reason=" + std::to_string(reply.iSysValue));
        if (code != NET_CHANGE_SOURCE_SUCCEEDED && reply.iSysValue == 1) {
          std::fprintf(stderr,
                       "zarnex-cli: the box is recording: \"source LETTER 1\" switches anyway and stops "
                       "the recording\n");
        }
        return;
      }
      case NET_GET_BOXREC_INFO_SUCCEEDED: {
        RecordDataBlock block;
        m_manager.GetBoxRecInfor(&block);
        m_block = block;
        m_blockRead = true;
        for (const auto& line : cli::ScheduleLines(block)) cli::PrintLine(line);
        return;
      }
      case NET_ADD_BOXREC_TASK_SUCCESS:
        cli::PrintLine("task-added " + std::to_string(m_manager.GetRecTaskNewId()));
        return;
      case NET_ADD_BOXREC_TASK_FAILED:
        std::fprintf(stderr, "zarnex-cli: the box did not add the task\n");
        return;
      case NET_DEL_BOXREC_TASK_FAILED:
      case NET_MODIFY_BOXREC_TASK_FAILED:
        std::fprintf(stderr, "zarnex-cli: the box has no such task\n");
        return;
      default:
        return;
    }
  }

  // After the controller's reaction: the session is over when the login view is back.
  void AfterCode(int code) {
    if (m_done) return;
    EndIfViewingEnded(cli::EndsTheSession(code) ? 1 : 0);
  }

  void EndIfViewingEnded(int status) {
    if (!m_done && m_window.loginViewShown()) End(status);
  }

  void OnLine(const std::string& line) {
    if (m_done) return;
    cli::ParsedCommand parsed = cli::ParseSteeringCommand(line);
    if (!parsed.command) {
      if (!parsed.error.empty()) std::fprintf(stderr, "zarnex-cli: %s\n", parsed.error.c_str());
      return;
    }
    using Kind = cli::SteeringCommand::Kind;
    const cli::SteeringCommand& c = *parsed.command;
    auto notSent = [](const char* why) { std::fprintf(stderr, "zarnex-cli: not sent: %s\n", why); };
    switch (c.kind) {
      case Kind::Quit:
        Quit();
        return;
      case Kind::Channel:
        if (!m_controller->tuneChannel(c.number)) notSent("not playing, no frequency table yet, or no such channel");
        return;
      case Kind::Up:
      case Kind::Down:
        m_controller->stepChannel(c.kind == Kind::Up);
        return;
      case Kind::Return:
        // The channel before the last change, as the window's return key.
        if (!m_controller->returnChannel()) notSent("not playing, or no such channel");
        return;
      case Kind::Source:
        if (!m_controller->setSource(c.letter, c.number)) notSent("not playing");
        return;
      case Kind::Quality:
        m_config.setQuality(c.number);
        if (!m_controller->setQuality(c.number)) notSent("not logged in");
        return;
      case Kind::Ir:
        if (!m_controller->sendIrKey(c.number)) {
          notSent(m_playerType == kPlayerK100RW ? "not playing, or the box's code tables are still asked for"
                                                : "not playing");
        }
        return;
      case Kind::FrqTable:
        for (const auto& l : cli::FrqTableLines(m_controller->frequencyTable())) cli::PrintLine(l);
        return;
      case Kind::Schedule:
        m_controller->readSchedule();
        return;
      case Kind::ScheduleAdd:
      case Kind::ScheduleModify: {
        RecordEntry task;
        const cli::ChannelTable channels = m_controller->frequencyTable();
        if (c.kind == Kind::ScheduleAdd) {
          int chn = 0, frq = 0;
          if (m_tuned) {
            std::tie(chn, frq) = *m_tuned;
          } else {
            m_manager.GetTunnerChn(&chn, &frq);
          }
          task = cli::DefaultTask(m_block, m_playerType, chn, frq);
        } else {
          bool known = false;
          for (std::size_t i = 0; i < rec::TaskCount(m_block); ++i) {
            if (m_block.schedules.tasks[i].Id == c.number) {
              task = m_block.schedules.tasks[i];
              known = true;
            }
          }
          if (!known) {
            std::fprintf(stderr, "zarnex-cli: task %d is not in the schedule last read (\"schedule\" reads it)\n",
                         c.number);
            return;
          }
        }
        if (auto error = cli::ApplyTaskFields(c.task, task); !error.empty()) {
          std::fprintf(stderr, "zarnex-cli: %s\n", error.c_str());
          return;
        }
        cli::FillFrequency(c.task, c.kind == Kind::ScheduleAdd, channels, task);
        task.Id = c.kind == Kind::ScheduleAdd ? 0 : static_cast<std::uint8_t>(c.number);
        // Without a block there is nothing to check against (no disk, no box clock).
        if (!m_blockRead) {
          notSent("the schedule was not read yet (\"schedule\" reads it)");
          return;
        }
        // A task the box cannot record is told with its own reason; then the schedule
        // editor's checks against the block last read, a refusal told as the editor's
        // alert. Either way nothing is sent.
        const viewer::TypedTaskCheck check =
            viewer::CheckTypedTask(m_block, channels, task, c.kind == Kind::ScheduleModify);
        if (check.fault != viewer::TaskFault::kNone) {
          notSent(cli::TaskFaultText(check.fault, task, channels).c_str());
          return;
        }
        if (!check.key.empty()) {
          m_alerts.showAlert(viewer::kAppTitle, check.key,
                             m_properties.getLanguageString(check.key).value_or(check.key),
                             m_properties.getLanguageString("strButtonOk").value_or("OK"));
          return;
        }
        m_controller->writeTask(task, c.kind == Kind::ScheduleAdd);
        return;
      }
      case Kind::ScheduleDelete:
        m_controller->deleteTask(c.number);
        return;
      case Kind::RecordStart:
        if (m_recorder.recording()) {
          std::fprintf(stderr, "zarnex-cli: already recording into %s\n", m_recorder.file().c_str());
        } else if (!m_controller->startRecording(c.text)) {
          if (!m_controller->recordingActive()) notSent("not playing, or the file cannot be made");
        } else {
          cli::PrintLine("recording " + m_recorder.file());
        }
        return;
      case Kind::RecordStop:
        if (!m_recorder.recording()) {
          std::fprintf(stderr, "zarnex-cli: not recording\n");
          return;
        }
        m_controller->stopRecording();
        cli::PrintLine("recorded " + m_recorder.file() + " " + std::to_string(m_recorder.bytesWritten()));
        return;
      case Kind::Snapshot: {
        const int state = m_controller->getUiState();
        if (state < viewer::kStateTv || state > viewer::kStateAv2) {
          std::fprintf(stderr, "zarnex-cli: no snapshot: not playing\n");
        } else if (!m_controller->takeSnapshot(c.text)) {
          std::fprintf(stderr, "zarnex-cli: no snapshot: %s\n", m_snapshots.lastError().c_str());
        } else {
          cli::PrintLine("snapshot " + c.text + " " + std::to_string(m_snapshots.width()) + "x" +
                         std::to_string(m_snapshots.height()));
        }
        return;
      }
      case Kind::CancelPreRecord:
        if (m_alerts.warningOpen()) {
          // The warning panel's buttons: letting the recording go ahead ends the viewing.
          m_alerts.warningAnswered();
          m_controller->handleUserNotify(c.number == 1 ? viewer::usermsg::kRecordCancel
                                                       : viewer::usermsg::kRecordGoAhead);
          EndIfViewingEnded(0);
        } else {
          m_controller->answerRecordWarning(c.number);
        }
        return;
    }
  }

  void Quit() {
    if (m_done) return;
    m_quitRequested = true;
    if (LogoutEndsTheLogin()) {
      End(0);
      return;
    }
    // The box is still being reached and a logout now would be ignored: wait until the
    // login frame is out (or the attempt failed).
    if (!m_quitDeadline) m_quitDeadline = Clock::now() + kQuitWait;
  }

  // Whether a logout now takes the session down: once logged in or failed, and while the
  // box's answer to the login frame is awaited (the logout ends that wait, and the
  // segment files already written go with the session).
  bool LogoutEndsTheLogin() const {
    if (m_loginEnded) return true;
    int state = -1;
    if (m_manager.GetNetState(&state) == 0) return false;
    return state == CQD_Net_Cmd::LOGIN_OK || state == CQD_Net_Cmd::LOGIN_FAILED || state == CQD_Net_Cmd::LOGIN_WAIT;
  }

  void End(int status) {
    // Codes still on their way reach the controller no more.
    m_controller->detach();
    m_manager.NetLogOut();
    m_status = status;
    m_done = true;
  }

  CQD_Net_Manager& m_manager = CQD_Net_Manager::shareNetManager();
  Login_Pm& m_pm;
  int m_playerType;
  viewer::ManagerSession m_session{m_manager};
  cli::CliProperties m_properties;
  cli::CliMovie m_movie;
  cli::CliWindow m_window;
  viewer::NullLoginDialogView m_loginView;
  cli::CliAlerts m_alerts;
  cli::CliTimers m_timers;
  cli::CliConfig m_config;
  viewer::SegmentRecorder m_recorder;  // before the controller, which may still stop it
  cli::SegmentSnapshots m_snapshots;   // the picture from the segments the session serves
  std::unique_ptr<viewer::QdMainWindow> m_controller;
  RecordDataBlock m_block;  // the last recording block read
  // The channel the box is tuned to (channel, frequency), once the login told it.
  std::optional<std::pair<int, int>> m_tuned;
  bool m_blockRead = false;
  bool m_done = false;
  bool m_loginEnded = false;
  bool m_quitRequested = false;
  std::optional<Clock::time_point> m_quitDeadline;
  int m_status = 0;
};

// A fresh directory of our own (mode 0700) under $TMPDIR, removed with what it holds.
class PrivateDir {
 public:
  PrivateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarnex-cli-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~PrivateDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The first line of standard input (the password) straight into secret pages, a byte at
// a time so that none of it stays in a read-ahead buffer; the lines after it stay unread
// for the commands. A last line without LF counts; a CR before the LF goes. Its length,
// or nothing at the end of input before any byte or on one of the ending signals. Bytes
// beyond the buffer are read and dropped.
std::optional<std::size_t> ReadPasswordLine(int fd, Platform::SecretBuffer& out) {
  auto* bytes = static_cast<char*>(out.Data());
  std::size_t length = 0;
  bool any = false;
  for (;;) {
    // poll, unlike read, ends with EINTR on a signal even under SA_RESTART.
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0) {
      if (errno == EINTR && !g_signalled) continue;
      break;
    }
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') {
      any = any || n > 0;
      break;
    }
    any = true;
    if (length + 1 < out.Size()) bytes[length++] = c;
    c = 0;
  }
  if (!any || g_signalled) {
    out.Wipe();
    return std::nullopt;
  }
  if (length > 0 && bytes[length - 1] == '\r') bytes[--length] = '\0';
  return length;
}

const char* SearchCommandUsage() {
  return "usage: zarnex-cli search SN [--lan-address ADDR] [--lan-port N] [--lan-reply-port N]\n"
         "                         [--lan-wait-ms MS] [-v]\n"
         "  Runs the LAN search for the box with this serial number (its first six characters\n"
         "  are the key) and prints \"found ADDRESS PORT\" or \"not found\" (exit status 1).\n";
}

int Usage(FILE* out, int status) {
  std::fputs(cli::LoginUsage(), out);
  std::fputs(cli::SteeringUsage(), out);
  std::fputs(cli::SearchUsage(), out);
  std::fputs(cli::CloudUsage(), out);
  std::fputs(SearchCommandUsage(), out);
  std::fputs(
      "usage: zarnex-cli -h | --help | --version\n"
      "  This text, or the program's version.\n",
      out);
  return status;
}

// The LAN search alone: what answered on the local network (loopback by default).
int Search(const std::vector<std::string>& args) {
  cli::SearchOptions search;
  std::string sn;
  bool verbose = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (auto error = cli::ParseSearchArg(args, i, search)) {
      if (error->empty()) continue;
      std::fprintf(stderr, "zarnex-cli: %s\n", error->c_str());
      return Usage(stderr, 2);
    }
    if (args[i] == "-h" || args[i] == "--help") return Usage(stdout, 0);
    if (args[i] == "-v" || args[i] == "--verbose") {
      verbose = true;
    } else if (sn.empty() && !args[i].empty() && args[i][0] != '-') {
      sn = args[i];
    } else {
      std::fprintf(stderr, "zarnex-cli: unknown search argument: %s\n", args[i].c_str());
      return Usage(stderr, 2);
    }
  }
  if (sn.empty()) {
    std::fprintf(stderr, "zarnex-cli: search needs a serial number\n");
    return Usage(stderr, 2);
  }
  if (auto error = cli::SerialNumberError(sn); !error.empty()) {
    std::fprintf(stderr, "zarnex-cli: %s\n", error.c_str());
    return 2;
  }
  Platform::SetLogQuiet(!verbose);
  CQD_Net_P2PServer server(cli::SearchSettings(search));
  const std::string key = sn.substr(0, 6);
  std::array<char, 32> ip{};
  int port = 0;
  if (!server.SearchLanDevice(key.c_str(), ip, port)) {
    std::printf("not found\n");
    return 1;
  }
  std::printf("found %s %d\n", ip.data(), port);
  return 0;
}

int Login(const std::vector<std::string>& args) {
  cli::ParseResult parsed = cli::ParseLoginArgs(args);
  if (parsed.help) return Usage(stdout, 0);
  if (!parsed.options) {
    std::fprintf(stderr, "zarnex-cli: %s\n", parsed.error.c_str());
    return Usage(stderr, 2);
  }
  const cli::LoginOptions& options = *parsed.options;
  auto player = cli::PlayerFor(options);
  if (!player) {
    std::fprintf(stderr,
                 "zarnex-cli: the serial number \"%s\" has no known prefix (qzV, qzG, qzK, qzD or ve): "
                 "no box model to log in as (--player-type names one)\n",
                 options.sn.c_str());
    return 2;
  }
  // The segment files go into the directory the user names; without it nothing could be
  // played, so a missing one is said at once rather than after the login.
  if (std::error_code ec; !options.dir.empty() && !std::filesystem::is_directory(options.dir, ec)) {
    std::fprintf(stderr, "zarnex-cli: --dir %s is not a directory%s%s\n", options.dir.c_str(), ec ? ": " : "",
                 ec ? ec.message().c_str() : "");
    return 2;
  }
  Platform::SetLogQuiet(!options.verbose);

  Platform::SecretBuffer password(sizeof(Login_Pm::PW));
  const std::optional<std::size_t> passwordLength = ReadPasswordLine(STDIN_FILENO, password);
  if (!passwordLength) {
    if (g_signalled) return 1;
    std::fprintf(stderr, "zarnex-cli: no password on standard input\n");
    return 2;
  }
  LineReader input(STDIN_FILENO);
  std::optional<PrivateDir> own;
  std::string dir = options.dir;
  if (dir.empty()) {
    own.emplace();
    if (own->Path().empty()) {
      std::fprintf(stderr, "zarnex-cli: cannot make a temporary directory for the segment files: %s\n",
                   Platform::ErrnoText(errno).c_str());
      return 1;
    }
    dir = own->Path();
    g_privateDir = dir;
  }
  if (dir.size() >= sizeof(Login_Pm::dir)) {
    std::fprintf(stderr, "zarnex-cli: the directory path is longer than %zu characters\n", sizeof(Login_Pm::dir) - 1);
    return 2;
  }
  // The record is made without the password, which goes from one secret page to another.
  Platform::Secret<Login_Pm> pm;
  *pm = cli::MakeLoginPm(options, "", *player, dir);
  CopyField(pm->PW, std::string_view(static_cast<const char*>(password.Data()), *passwordLength));
  password.Wipe();

  LoginSession session(*pm, cli::ManagerSettings(options), options, player->type);
  return session.Run(input);
}

}  // namespace

int main(int argc, char** argv) {
  // Made before the handlers can run: a signal handler may not construct them.
  SignalCame();
  TaskPosted();
  std::signal(SIGPIPE, SIG_IGN);
  // SA_RESTART as std::signal has it: the other threads' socket calls go on.
  struct sigaction ending = {};
  ending.sa_handler = OnSignal;
  ending.sa_flags = SA_RESTART;
  sigemptyset(&ending.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &ending, nullptr);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage(stderr, 2);
  if (args[0] == "-h" || args[0] == "--help") return Usage(stdout, 0);
  if (args[0] == "--version") {
    std::printf("zarnex-cli %s\n", ZARNEX_VERSION);
    return 0;
  }
  if (args[0] == "search") return Search(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] != "login") {
    std::fprintf(stderr, "zarnex-cli: unknown command: %s\n", args[0].c_str());
    return Usage(stderr, 2);
  }
  return Login(std::vector<std::string>(args.begin() + 1, args.end()));
}
