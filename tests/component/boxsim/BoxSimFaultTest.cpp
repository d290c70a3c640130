// Faults and notices of the simulated box, and its LAN search answer.
#include <gtest/gtest.h>

#include <thread>

#include "tests/component/boxsim/BoxSimFixture.h"

namespace rawbox {
namespace {

// Drives a running simulated box through raw sockets, switching misbehaviour on by Control lines
// or start settings. Checks look at both sides: what arrives on the client's sockets and what the
// box writes to its event log. The fault and notice tests log in to get a session, while the LAN
// test needs none and goes through LanQuery. Where a request depends on a fault being on or off,
// the test first waits for the matching state event, so that it does not run ahead of the box.
TEST(BoxSimFaults, DamagedFramesOnDemand) {
  BoxSim box;
  ASSERT_TRUE(box.Login());
  // The box sends this frame unasked. Its first eight bytes are zero, which covers the magic and
  // ends just before the mask byte at index 8.
  box.Control("fault bad-magic");
  auto damaged = box.cmd.RecvFrame(2000);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(Bytes(damaged->begin(), damaged->begin() + 8), Bytes(8, 0));
  EXPECT_FALSE(box.events.WaitFor({"EV fault", "name=bad-magic", "state=fired"}).empty());

  box.Control("fault oversize-ext=600000");
  // Takes the bare 161-byte header, because the 600000 announced bytes never follow and waiting
  // for a whole frame would time out.
  auto big = box.cmd.RecvExact(161, 2000);
  ASSERT_TRUE(big);
  EXPECT_EQ(Get32(*big, 153), 600000u);
  EXPECT_TRUE(box.cmd.RecvSome(200).empty());  // only the header went out

  // Armed while no session exists: the next frame the box sends (the login reply).
  BoxSim armed({"fault=bad-magic"});
  auto reply = armed.Login();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[0], 0);
}

TEST(BoxSimFaults, ClosesStallsAndDrips) {
  BoxSim box({"drip-us=2000"});
  ASSERT_TRUE(box.Login());

  box.Control("fault stall-cmd");
  ASSERT_FALSE(box.events.WaitFor({"name=stall-cmd", "state=on"}).empty());
  box.cmd.Send(Frame(box.mask, kKeepAlive));
  EXPECT_FALSE(box.cmd.RecvFrame(300));  // open but silent
  EXPECT_FALSE(box.events.WaitFor({"EV cmd-ignored", "reason=stall-cmd"}).empty());
  box.Control("clear stall-cmd");
  auto served = box.Request(kKeepAlive);
  ASSERT_TRUE(served);
  EXPECT_EQ(Result(*served), 203u);

  box.Control("fault drip=cmd");
  ASSERT_FALSE(box.events.WaitFor({"name=drip", "state=on"}).empty());
  box.cmd.Send(Frame(box.mask, kKeepAlive));
  // One byte read here leaves 160 of the 161-byte reply. At drip-us=2000 they need about 0.32 s,
  // well within the 3000 ms allowed.
  Bytes piece = box.cmd.RecvSome(2000);
  EXPECT_EQ(piece.size(), 1u);  // one byte at a time
  auto rest = box.cmd.RecvExact(160, 3000);
  ASSERT_TRUE(rest);
  piece.insert(piece.end(), rest->begin(), rest->end());
  EXPECT_EQ(Id(piece), kKeepAlive);
  box.Control("clear drip");

  box.Control("fault close-av");
  bool eof = false;
  // Frames sent before the close may still be queued, so they are read away until the end of the
  // stream shows.
  for (int i = 0; i < 100 && !eof; ++i) box.av.RecvSome(100, &eof);
  EXPECT_TRUE(eof);
  EXPECT_FALSE(box.events.WaitFor({"EV av-close", "reason=fault-close-av"}).empty());

  box.Control("fault close-cmd=50");
  box.cmd.RecvSome(2000, &eof);
  EXPECT_TRUE(eof);
  EXPECT_FALSE(box.events.WaitFor({"EV session-end", "reason=fault-close-cmd"}).empty());
}

TEST(BoxSimFaults, RefusedAndOversizedAvPort) {
  BoxSim box({"fault=refuse-av", "fault=oversize-av"});
  // Cleared first so that an older error cannot pass for the refused connection.
  errno = 0;
  EXPECT_FALSE(Socket::Connect(box.Ports().av));
  EXPECT_EQ(errno, ECONNREFUSED);
  box.Control("clear refuse-av");
  // Login dereferences the result of Connect, so the AV port has to accept connections again
  // before it is called.
  ASSERT_FALSE(box.events.WaitFor({"name=refuse-av", "state=off"}).empty());
  ASSERT_TRUE(box.Login());
  auto len = box.av.RecvExact(4, 3000);
  ASSERT_TRUE(len);
  // The big-endian length prefix does not count its own four bytes. Smaller frames are skipped
  // whole, which keeps the reads aligned with the next prefix. The oversized frame is 0x80001
  // bytes in all, so its prefix reads 0x7FFFD.
  while (Get32BE(*len, 0) + 4 < 0x80000) {  // audio may come first
    ASSERT_TRUE(box.av.RecvExact(Get32BE(*len, 0), 3000));
    len = box.av.RecvExact(4, 3000);
    ASSERT_TRUE(len);
  }
  EXPECT_EQ(Get32BE(*len, 0) + 4, 0x80001u);
  EXPECT_FALSE(box.events.WaitFor({"EV fault", "name=oversize-av", "state=fired"}).empty());
}

TEST(BoxSimFaults, SecondClientIsRefusedWhileASessionRuns) {
  BoxSim box;
  ASSERT_TRUE(box.Login());
  auto other = Socket::Connect(box.Ports().cmd);
  ASSERT_TRUE(other);
  bool eof = false;
  // The connection is made and then closed by the box, so the refusal shows as end of stream, not
  // as a failed connect.
  other->RecvSome(2000, &eof);
  EXPECT_TRUE(eof);
  EXPECT_FALSE(box.events.WaitFor({"EV cmd-refused", "reason=busy"}).empty());
  auto ok = box.Request(kKeepAlive);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Result(*ok), 203u);
}

TEST(BoxSimNotices, RemindAndForcedLogout) {
  BoxSim box;
  ASSERT_TRUE(box.Login());
  box.Control("notice remind");
  auto remind = box.cmd.RecvFrame(2000);
  ASSERT_TRUE(remind);
  EXPECT_EQ(Id(*remind), kRemind);
  EXPECT_EQ((*remind)[8], box.mask);
  Bytes answer(4, 0);
  Put32(answer, 0, 1);
  box.cmd.Send(Frame(box.mask, 0x0508003F, answer));
  EXPECT_FALSE(box.events.WaitFor({"EV cancel-prerecord", "answer=1"}).empty());
  ASSERT_TRUE(box.cmd.RecvFrame(2000));  // its (uninterpreted) reply

  box.Control("notice force-logout");
  std::optional<Bytes> notice;
  // Frames queued ahead of the notice are skipped; a receive that times out ends the test, so the
  // loop cannot spin forever.
  while (!notice || Id(*notice) != kForceLogout) {
    notice = box.cmd.RecvFrame(2000);
    ASSERT_TRUE(notice);
  }
  bool eof = false;
  box.cmd.RecvSome(2000, &eof);
  EXPECT_TRUE(eof);
  for (int i = 0; i < 100 && !eof; ++i) box.av.RecvSome(100, &eof);
  EXPECT_FALSE(box.events.WaitFor({"EV cmd-close", "reason=force-logout"}).empty());
}

// One LAN search exchange over loopback UDP.
std::optional<Bytes> LanQuery(int port, const Bytes& query, int timeoutMs = 1000) {
  // Sending binds the socket to a free local port, where the answer comes back. Silence until the
  // timeout gives nullopt, as does an empty datagram.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{fd, POLLIN, 0};
  std::optional<Bytes> answer;
  if (poll(&p, 1, timeoutMs) > 0) {
    Bytes b(2048);
    ssize_t n = recv(fd, b.data(), b.size(), 0);
    if (n > 0) answer = Bytes(b.begin(), b.begin() + n);
  }
  close(fd);
  return answer;
}

TEST(BoxSimLan, AnswersAQueryForItsSerialNumber) {
  BoxSim box({"sn=qzG7654321"});
  Bytes query(16, 0);
  // The query carries the first six characters of the serial number qzG7654321, and that is enough
  // for a match.
  PutText(query, 1, "qzG765");
  auto answer = LanQuery(box.Ports().lan, query);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 66u);
  EXPECT_EQ(GetText(*answer, 1, 7), "qzG765");
  EXPECT_EQ(GetText(*answer, 42, 16), "127.0.0.1");
  EXPECT_EQ(Get32(*answer, 58), static_cast<std::uint32_t>(box.Ports().rtsp));
  EXPECT_EQ(static_cast<std::int8_t>((*answer)[0]), 3);

  PutText(query, 1, "qzG999");
  EXPECT_FALSE(LanQuery(box.Ports().lan, query, 300));
  EXPECT_FALSE(box.events.WaitFor({"EV lan-query", "sn=qzG999", "answered=0", "reason=other-sn"}).empty());
  EXPECT_FALSE(LanQuery(box.Ports().lan, Bytes(5, 0), 300));
  EXPECT_FALSE(box.events.WaitFor({"EV deviation", "area=lan"}).empty());
}

}  // namespace
}  // namespace rawbox
