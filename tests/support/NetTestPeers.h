#pragma once
// Loopback peers for the session core's tests: a frame reader, a recorder of notification
// codes, and FakeBox, a small box on 127.0.0.1 with an RTSP, a command and an AV port
// (the plain loopback sockets are in Loopback.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Net/NetCodes.h"
#include "Net/VcpProtocol.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "tests/support/Deadline.h"
#include "tests/support/Loopback.h"
#include "tests/support/TempDir.h"

namespace nettest {

using testsupport::AcceptWithin;
using testsupport::BreakTransfer;
using testsupport::Clock;
using testsupport::HttpGet;
using testsupport::HttpReply;
using testsupport::ListenLoopback;
using testsupport::ReadBytes;
using testsupport::RefusingPort;
using testsupport::SilentUdpPort;
using testsupport::WaitFor;
using testsupport::WriteAll;

// A session directory for the segment files and playlists, one per test process,
// removed when the process ends.
inline const std::string& SessionDir() {
  static testsupport::TempDir dir("zarnex-session", "/tmp");
  return dir.Path();
}

struct Frame {
  vcp_header head;
  std::vector<std::uint8_t> ext;
  std::vector<std::uint8_t> raw;  // header and extension as received
  std::uint64_t atMs = 0;         // steady clock, when it was complete
};

// One whole frame from the stream (header, then its extension), or nothing.
inline std::optional<Frame> ReadFrame(int fd, int timeoutMs) {
  auto raw = ReadBytes(fd, vcp::kHeaderSize, timeoutMs);
  if (raw.size() < vcp::kHeaderSize) return std::nullopt;
  Frame frame;
  frame.head = DecodeVcpHeader(std::span<const std::uint8_t, vcp::kHeaderSize>(raw.data(), vcp::kHeaderSize));
  if (frame.head.ext_len > 0) {
    frame.ext = ReadBytes(fd, frame.head.ext_len, timeoutMs);
    if (frame.ext.size() < frame.head.ext_len) return std::nullopt;
  }
  frame.raw = raw;
  frame.raw.insert(frame.raw.end(), frame.ext.begin(), frame.ext.end());
  return frame;
}

// A frame from the box: header (magic, mask, id, result, data record) and extension.
inline std::vector<std::uint8_t> BoxFrame(std::uint32_t id, std::uint32_t result, std::uint8_t mask = 0,
                                          const std::optional<usermanager>& record = std::nullopt,
                                          const std::vector<std::uint8_t>& ext = {}) {
  vcp_header head = MakeVcpHeader(id, mask);
  head.proc_state = result;
  if (record) {
    auto bytes = EncodeUserManager(*record);
    std::memcpy(head.data.data(), bytes.data(), bytes.size());
  }
  head.ext_len = static_cast<std::uint32_t>(ext.size());
  auto raw = EncodeVcpHeader(head);
  std::vector<std::uint8_t> out(vcp::kHeaderSize + ext.size());
  std::copy(raw.begin(), raw.end(), out.begin());
  std::copy(ext.begin(), ext.end(), out.begin() + vcp::kHeaderSize);
  return out;
}

// Observes "NetMessageHandle" on the main thread (the test's thread) and pumps.
class CodeRecorder {
 public:
  CodeRecorder() {
    Platform::MainQueue::Instance().Clear();
    m_token = Platform::NotificationCenter::Instance().AddObserver(
        kNetMessageHandle, [this](const std::string&, int code) { m_codes.push_back(code); });
  }
  ~CodeRecorder() {
    Platform::NotificationCenter::Instance().RemoveObserver(m_token);
    Platform::MainQueue::Instance().Clear();
  }
  CodeRecorder(const CodeRecorder&) = delete;
  CodeRecorder& operator=(const CodeRecorder&) = delete;

  bool WaitFor(int code, int timeoutMs = 5000) {
    return Platform::MainQueue::Instance().PumpUntil([&] { return Count(code) > 0; },
                                                     std::chrono::milliseconds(timeoutMs));
  }
  // Pumps for a while (to see that nothing more arrives).
  void PumpFor(int ms) {
    Platform::MainQueue::Instance().PumpUntil([] { return false; }, std::chrono::milliseconds(ms));
  }
  int Count(int code) const { return static_cast<int>(std::count(m_codes.begin(), m_codes.end(), code)); }
  const std::vector<int>& Codes() const { return m_codes; }
  void Clear() { m_codes.clear(); }

 private:
  Platform::NotificationCenter::Token m_token;
  std::vector<int> m_codes;
};

// A small box on loopback: answers the RTSP negotiation with its command and AV ports,
// answers the login frame, records every request and frame, holds the AV connection.
// Everything runs on one thread; tests ask it to act through Run().
class FakeBox {
 public:
  struct Options {
    bool rtsp = true;                 // false: the RTSP port refuses connections
    bool cmd = true;                  // false: the command port refuses
    bool av = true;                   // false: the AV port refuses
    std::uint32_t loginResult = 200;  // 0: never answer the login
    std::uint8_t userMask = 0x5A;
    usermanager record = [] {
      usermanager u;
      u.tv_channel = 21;
      u.tv_fre = 474000;
      u.video_source = 1;
      u.rerserver1 = 2;
      u.rerserver2 = 1;
      u.rerserver3 = 3;
      return u;
    }();
    bool answerLogout = true;
    std::string describeReply =
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\n\r\n"
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=1\r\nm=audio 0 RTP/AVP 97\r\na=control:trackID=2\r\n";
    bool portsHeader = true;  // false: the PLAY reply has no "vcp_ports:"
    std::string setupReply;   // replaces the SETUP reply when set
    std::string playReply;    // replaces the PLAY reply when set
    bool answerPlay = true;   // false: PLAY gets no reply
  };

  FakeBox() : FakeBox(Options{}) {}
  explicit FakeBox(Options options) : m_options(std::move(options)) {
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    m_rtspListener = m_options.rtsp ? ListenLoopback(&m_rtspPort) : -1;
    m_cmdListener = m_options.cmd ? ListenLoopback(&m_cmdPort) : -1;
    m_avListener = m_options.av ? ListenLoopback(&m_avPort) : -1;
    if (!m_options.rtsp) m_rtspPort = RefusingPort();
    if (!m_options.cmd) m_cmdPort = RefusingPort();
    if (!m_options.av) m_avPort = RefusingPort();
    m_thread = std::thread([this] { Loop(); });
  }
  ~FakeBox() {
    Run([this] { m_stop = true; });
    m_thread.join();
    for (auto& c : m_conns) close(c.fd);
    for (int fd : {m_rtspListener, m_cmdListener, m_avListener, m_wake[0], m_wake[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  FakeBox(const FakeBox&) = delete;
  FakeBox& operator=(const FakeBox&) = delete;

  std::uint16_t RtspPort() const { return m_rtspPort; }
  std::uint16_t CmdPort() const { return m_cmdPort; }
  std::uint16_t AvPort() const { return m_avPort; }

  std::vector<std::string> RtspRequests() {
    std::lock_guard lock(m_mutex);
    return m_rtspRequests;
  }
  std::vector<Frame> Frames() {
    std::lock_guard lock(m_mutex);
    return m_frames;
  }
  std::vector<Frame> FramesWithId(std::uint32_t id) {
    std::vector<Frame> out;
    for (auto& f : Frames()) {
      if (f.head.maj_id == id) out.push_back(f);
    }
    return out;
  }
  // Connections the box still holds open (RTSP, command, AV).
  int OpenConnections() {
    std::lock_guard lock(m_mutex);
    return m_open;
  }
  int AcceptedConnections() {
    std::lock_guard lock(m_mutex);
    return m_accepted;
  }

  // Waits until pred() holds (it may call the getters above).
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    testsupport::Deadline deadline(timeoutMs, std::chrono::milliseconds(20));
    while (!pred()) {
      if (deadline.Passed()) return false;
      std::unique_lock lock(m_mutex);
      m_changed.wait_for(lock, deadline.Step());
    }
    return true;
  }

  // Sends bytes on the command connection.
  void SendCmd(std::vector<std::uint8_t> bytes) {
    Run([this, bytes = std::move(bytes)] {
      for (auto& c : m_conns) {
        if (c.kind == Kind::Cmd) WriteAll(c.fd, bytes);
      }
    });
  }
  // Sends bytes on the AV connection (waits until they are all taken).
  void SendAv(std::vector<std::uint8_t> bytes) {
    Run([this, bytes = std::move(bytes)] {
      for (auto& c : m_conns) {
        if (c.kind == Kind::Av) WriteAll(c.fd, bytes);
      }
    });
  }
  bool HasAvConnection() {
    bool has = false;
    Run([&] {
      for (auto& c : m_conns) has = has || c.kind == Kind::Av;
    });
    return has;
  }
  // Closes the command connection from the box's side.
  void CloseCmd() {
    Run([this] {
      for (auto& c : m_conns) {
        if (c.kind == Kind::Cmd) c.closing = true;
      }
    });
  }

  // Runs fn on the box's thread and waits for it.
  void Run(std::function<void()> fn) {
    std::mutex done;
    std::condition_variable cv;
    bool finished = false;
    {
      std::lock_guard lock(m_taskMutex);
      m_tasks.push_back([&] {
        fn();
        std::lock_guard l(done);
        finished = true;
        cv.notify_all();
      });
    }
    char b = 1;
    [[maybe_unused]] ssize_t n = write(m_wake[1], &b, 1);
    std::unique_lock l(done);
    cv.wait(l, [&] { return finished; });
  }

 private:
  enum class Kind { Rtsp, Cmd, Av };
  struct Conn {
    int fd;
    Kind kind;
    std::vector<std::uint8_t> in;
    bool closing = false;
  };

  static std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  }

  void Loop() {
    while (!m_stop) {
      std::vector<pollfd> fds;
      fds.push_back({m_wake[0], POLLIN, 0});
      for (int l : {m_rtspListener, m_cmdListener, m_avListener})
        fds.push_back({l, static_cast<short>(l >= 0 ? POLLIN : 0), 0});
      for (auto& c : m_conns) fds.push_back({c.fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 100);
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (read(m_wake[0], buf, sizeof buf) > 0) {
        }
        std::deque<std::function<void()>> tasks;
        {
          std::lock_guard lock(m_taskMutex);
          tasks.swap(m_tasks);
        }
        for (auto& t : tasks) t();
      }
      const Kind kinds[] = {Kind::Rtsp, Kind::Cmd, Kind::Av};
      for (int i = 0; i < 3; ++i) {
        if (fds[1 + i].fd >= 0 && (fds[1 + i].revents & POLLIN)) {
          int fd = accept4(fds[1 + i].fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd >= 0) {
            m_conns.push_back({fd, kinds[i], {}});
            std::lock_guard lock(m_mutex);
            ++m_open;
            ++m_accepted;
            m_changed.notify_all();
          }
        }
      }
      for (std::size_t i = 0; i < m_conns.size(); ++i) {
        // Connections accepted in this pass were not polled yet.
        if (4 + i >= fds.size() || !(fds[4 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto& c = m_conns[i];
        std::uint8_t buf[8192];
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          c.closing = true;
          continue;
        }
        if (c.kind == Kind::Av) continue;  // held, never interpreted
        c.in.insert(c.in.end(), buf, buf + n);
        if (c.kind == Kind::Rtsp) HandleRtsp(c);
        if (c.kind == Kind::Cmd) HandleCmd(c);
      }
      for (auto it = m_conns.begin(); it != m_conns.end();) {
        if (it->closing) {
          close(it->fd);
          it = m_conns.erase(it);
          std::lock_guard lock(m_mutex);
          --m_open;
          m_changed.notify_all();
        } else {
          ++it;
        }
      }
    }
  }

  void HandleRtsp(Conn& c) {
    for (;;) {
      std::string text(c.in.begin(), c.in.end());
      std::size_t end = text.find("\r\n\r\n");
      if (end == std::string::npos) return;
      std::string request = text.substr(0, end + 4);
      c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(end + 4));
      {
        std::lock_guard lock(m_mutex);
        m_rtspRequests.push_back(request);
        m_changed.notify_all();
      }
      std::string cseq = "0";
      if (auto at = request.find("CSeq: "); at != std::string::npos) {
        cseq = request.substr(at + 6, request.find("\r\n", at) - at - 6);
      }
      std::string reply;
      if (request.rfind("DESCRIBE", 0) == 0) {
        reply = m_options.describeReply;
      } else if (request.rfind("SETUP", 0) == 0) {
        reply = m_options.setupReply.empty() ? "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nSession: 12345678\r\n\r\n"
                                             : m_options.setupReply;
      } else if (request.rfind("PLAY", 0) == 0 && !m_options.answerPlay) {
        reply.clear();
      } else if (request.rfind("PLAY", 0) == 0 && !m_options.playReply.empty()) {
        reply = m_options.playReply;
      } else if (request.rfind("PLAY", 0) == 0) {
        reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
        if (m_options.portsHeader) {
          reply += "vcp_ports: " + std::to_string(m_cmdPort) + ";av_port_num=" + std::to_string(m_avPort) + ";\r\n";
        }
        reply += "\r\n";
      }
      if (!reply.empty()) WriteAll(c.fd, std::vector<std::uint8_t>(reply.begin(), reply.end()));
    }
  }

  void HandleCmd(Conn& c) {
    while (c.in.size() >= vcp::kHeaderSize) {
      Frame f;
      f.head = DecodeVcpHeader(std::span<const std::uint8_t, vcp::kHeaderSize>(c.in.data(), vcp::kHeaderSize));
      std::size_t total = vcp::kHeaderSize + f.head.ext_len;
      if (c.in.size() < total) return;
      f.raw.assign(c.in.begin(), c.in.begin() + static_cast<long>(total));
      f.ext.assign(f.raw.begin() + vcp::kHeaderSize, f.raw.end());
      f.atMs = NowMs();
      c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(total));
      {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(f);
        m_changed.notify_all();
      }
      if (f.head.maj_id == CMDID_LOG_LOGIN && m_options.loginResult != 0) {
        WriteAll(c.fd, BoxFrame(CMDID_LOG_LOGIN, m_options.loginResult, m_options.userMask, m_options.record));
      } else if (f.head.maj_id == CMDID_LOG_LOGOUT && m_options.answerLogout) {
        WriteAll(c.fd, BoxFrame(CMDID_LOG_LOGOUT, CMDRES_OK, m_options.userMask));
      }
    }
  }

  Options m_options;
  int m_wake[2] = {-1, -1};
  int m_rtspListener = -1, m_cmdListener = -1, m_avListener = -1;
  std::uint16_t m_rtspPort = 0, m_cmdPort = 0, m_avPort = 0;
  std::vector<Conn> m_conns;
  bool m_stop = false;

  std::mutex m_taskMutex;
  std::deque<std::function<void()>> m_tasks;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_rtspRequests;
  std::vector<Frame> m_frames;
  int m_open = 0;
  int m_accepted = 0;

  std::thread m_thread;
};

}  // namespace nettest
