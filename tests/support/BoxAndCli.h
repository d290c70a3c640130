#pragma once
// A test fixture that runs zarnex-boxsim and zarnex-cli as child processes: the simulator on
// ephemeral loopback ports with its password in a private work directory, the CLI logged
// in to it directly, and the lines both print.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/EventLines.h"
#include "tests/support/TempDir.h"

namespace testsupport {

// The simulator's command line up to its options: every box port ephemeral on loopback.
inline std::vector<std::string> BoxsimArgv(const std::string& program) {
  return {program, "--rtsp-port", "0", "--cmd-port", "0", "--av-port", "0", "--lan-port", "0"};
}

class BoxAndCliTest : public ::testing::Test {
 public:
  struct Setup {
    std::string boxsim;      // the simulator program
    std::string cli;         // the CLI program
    std::string workPrefix;  // the work directory's name under the temporary directory
    std::string password;    // the box's password (its file: work/password); empty: the simulator's own
    std::string serial = "qzG0012345";
    std::vector<std::string> cliArgs = {};  // options of every StartCli, before its own
  };

 protected:
  explicit BoxAndCliTest(Setup setup) : cliArgs(setup.cliArgs), m_setup(std::move(setup)) {}

  void SetUp() override {
    m_work = std::make_unique<TempDir>(m_setup.workPrefix, ::testing::TempDir());
    ASSERT_TRUE(m_work->Made());
    work = m_work->Path();
    if (!m_setup.password.empty()) std::ofstream(work + "/password") << m_setup.password << "\n";
  }
  void TearDown() override {
    cli.reset();
    box.reset();
    m_work.reset();
    work.clear();
  }

  // Starts the simulator (with extra options) and reads its READY line.
  void StartBox(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = BoxsimArgv(m_setup.boxsim);
    if (!m_setup.password.empty()) argv = Join(argv, {"--password-file", work + "/password"});
    argv = Join(Join(argv, {"--sn", m_setup.serial}), extra);
    box = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(box->Started());
    auto ready = box->WaitForPrefix("READY ", 5000);
    ASSERT_TRUE(ready) << box->ErrText();
    boxReady = *ready;
    rtspPort = std::stoi(Field(*ready, "rtsp"));
  }

  // zarnex-cli login to the simulator's RTSP port, with cliArgs and extra.
  void StartCli(const std::vector<std::string>& extra = {}) {
    StartCliWith(Join(Join({"--direct", "127.0.0.1:" + std::to_string(rtspPort)}, cliArgs), extra));
  }
  // zarnex-cli login with these options only (beside the serial number and an ephemeral
  // HTTP port), and env (NAME=VALUE) set for it; the password goes to its standard input.
  void StartCliWith(const std::vector<std::string>& args, const std::optional<std::string>& password = {},
                    const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {m_setup.cli,        "login",       "--sn", m_setup.serial,
                                     "--password-stdin", "--http-port", "0"};
    cli = std::make_unique<ChildProcess>(Join(argv, args), env);
    ASSERT_TRUE(cli->Started());
    cli->WriteLine(password.value_or(m_setup.password));
  }
  // Asks the CLI to quit and gives it the time to log out.
  void QuitCli(int timeoutMs = 5000) {
    if (cli) cli->Quit(timeoutMs);
  }

  // The URL of the n-th "play-live-edge" line (from 1): the one-entry playlist; with
  // prefix "play ", the standard live playlist.
  std::string WaitForPlay(std::size_t n = 1, int timeoutMs = 15000, const std::string& prefix = "play-live-edge ") {
    if (!cli->WaitForCount(prefix, n, timeoutMs)) {
      ADD_FAILURE() << "no " << prefix << "line " << n << "\ncli stdout:\n"
                    << cli->OutText() << "cli stderr:\n"
                    << cli->ErrText();
      return {};
    }
    std::vector<std::string> plays;
    for (const auto& l : cli->OutLines()) {
      if (l.rfind(prefix, 0) == 0) plays.push_back(l.substr(prefix.size()));
    }
    return plays[n - 1];
  }
  // The box's event line with all these needles (from its line `from` on).
  std::optional<std::string> BoxEvent(const std::vector<std::string>& needles, int timeoutMs = 5000,
                                      std::size_t from = 0) {
    auto got = box->WaitForAll(needles, timeoutMs, from);
    EXPECT_TRUE(got) << ::testing::PrintToString(needles);
    return got;
  }
  int BoxCount(const std::string& needle) { return box->CountContaining(needle); }
  int CliCount(const std::string& line) { return cli->CountLine(line); }

  std::string work;
  std::vector<std::string> cliArgs;
  std::unique_ptr<ChildProcess> box, cli;
  std::string boxReady;  // the simulator's READY line
  int rtspPort = 0;

 private:
  Setup m_setup;
  std::unique_ptr<TempDir> m_work;
};

}  // namespace testsupport
