// The start-up probe of the session bus, against sockets that play the bus: one that
// accepts and never answers, one that answers, one that closes, and addresses of every
// kind. (The real bus daemon is asked in the desktop bus tests.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"
#include "ui/desktop/SessionBusProbe.h"

namespace zarnex::desktop {
namespace {

using namespace std::chrono_literals;

// Silent reads and never writes. RefusesAuth and ClosesAfterAuth each send one line and close, and
// AnswersAll also replies to a second message.
enum class Peer { Silent, AnswersAll, RefusesAuth, ClosesAfterAuth };

// A listening socket at path and a thread that serves one connection as peer says.
class FakeBus {
 public:
  // The socket is bound and listening before the thread starts, so a probe can connect as soon as
  // the constructor returns, even if accept has not run yet. The checks are EXPECTs because
  // gtest's ASSERTs cannot be used in a constructor.
  FakeBus(const std::string& path, Peer peer) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The struct is zeroed and one byte is left over, so the path ends in a NUL.
    path.copy(sa.sun_path, sizeof sa.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(m_fd, 4), 0);
    m_thread = std::thread([this, peer] {
      const int c = ::accept(m_fd, nullptr, nullptr);
      // Taken when the destructor shuts the socket down before anyone connected.
      if (c < 0) return;
      char buffer[1024];
      if (peer != Peer::Silent && ::recv(c, buffer, sizeof buffer, 0) > 0) {
        const std::string answer = peer == Peer::RefusesAuth ? "REJECTED EXTERNAL\r\n" : "OK 0123456789abcdef\r\n";
        (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        // Four bytes are enough for the probe to count the bus as answering.
        if (peer == Peer::AnswersAll && ::recv(c, buffer, sizeof buffer, 0) > 0) {
          (void)!::send(c, "l\2\1\1", 4, MSG_NOSIGNAL);
        }
      }
      // Held open (silent) until the probe gives up and closes its end.
      while (peer == Peer::Silent && ::recv(c, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(c);
    });
  }
  // The shutdown wakes a thread still waiting in accept; closing the descriptor alone need not do
  // so.
  ~FakeBus() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    // A thread must be joined before it is destroyed, or the program terminates. A silent peer's
    // thread ends only once the probe has closed its end.
    m_thread.join();
  }

 private:
  int m_fd = -1;
  std::thread m_thread;
};

TEST(SessionBusProbe, SilentBusesAreToldFromAnsweringAndMissingOnes) {
  testsupport::TempDir dir("zarnex-bus");
  const std::string socket = dir.Path() + "/bus";
  // A refused authentication still counts as an answer, while a bus that closes after it counts as
  // missing. In the escaped path %75 is the letter u, so "/b%75s" names the same "/bus" socket.
  const struct {
    const char* name;
    std::optional<Peer> peer;
    std::string address;
    BusAnswer answer;
  } cases[] = {
      {"accepts, never answers", Peer::Silent, "unix:path=" + socket, BusAnswer::Silent},
      {"answers", Peer::AnswersAll, "unix:path=" + socket, BusAnswer::Answers},
      {"refuses the authentication", Peer::RefusesAuth, "unix:path=" + socket, BusAnswer::Answers},
      {"closes after the authentication", Peer::ClosesAfterAuth, "unix:path=" + socket, BusAnswer::Missing},
      {"an escaped path, after an entry of another kind", Peer::AnswersAll,
       "tcp:host=127.0.0.1,port=1;unix:guid=x,path=" + dir.Path() + "/b%75s", BusAnswer::Answers},
      {"nothing listens", std::nullopt, "unix:path=" + socket, BusAnswer::Missing},
      {"tcp only", std::nullopt, "tcp:host=127.0.0.1,port=1", BusAnswer::Unknown},
      {"no socket named", std::nullopt, "unix:tmpdir=/tmp", BusAnswer::Unknown},
      {"empty", std::nullopt, "", BusAnswer::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built in place for each case, as a FakeBus can be neither copied nor moved; it stays empty
    // where nothing should listen.
    std::optional<FakeBus> bus;
    if (c.peer) bus.emplace(socket, *c.peer);
    std::string detail;
    EXPECT_EQ(ProbeBus(c.address, 300ms, detail), c.answer) << detail;
    // The bus goes first, then its socket file: bind fails on a path that still exists, so the
    // next case needs it removed.
    bus.reset();
    ::unlink(socket.c_str());
  }
}

TEST(SessionBusProbe, ASilentBusIsPutOutOfReachOfTheProcess) {
  testsupport::TempDir dir("zarnex-bus");
  const std::string socket = dir.Path() + "/bus";
  const std::string address = "unix:path=" + socket;
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because the setenv below may invalidate the pointer from getenv.
  const std::string before = saved ? saved : "";
  {
    // The block ends this bus and its thread before the same path is bound again.
    FakeBus bus(socket, Peer::AnswersAll);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_TRUE(GuardSessionBus(300ms));
    // A bus that answers leaves the variable as it was, so the silent bus below is found under the
    // same address.
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), address);
  }
  ::unlink(socket.c_str());
  {
    FakeBus bus(socket, Peer::Silent);
    EXPECT_FALSE(GuardSessionBus(300ms));
    std::string detail;
    // The silent bus is still listening, so Missing instead of Silent shows that the variable no
    // longer leads to it.
    EXPECT_EQ(ProbeBus(std::getenv("DBUS_SESSION_BUS_ADDRESS"), 300ms, detail), BusAnswer::Missing);
  }
  // Other tests share this environment, so the variable is put back, or removed if there was none.
  if (saved) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace zarnex::desktop
