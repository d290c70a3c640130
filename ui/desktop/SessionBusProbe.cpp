/*
 * Finds out whether the session bus answers by holding the start of a D-Bus conversation on a raw
 * Unix socket. GuardSessionBus takes the address from the environment and hands it to ProbeBus,
 * which picks a socket out of it, connects, authenticates and, once accepted, sends the greeting
 * call. The socket never blocks; waiting happens in WaitFor, against one deadline shared by all
 * the steps. Only a Silent result makes GuardSessionBus replace the variable, so it has to run
 * before anything else in the process reads it.
 */
#include "ui/desktop/SessionBusProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/UniqueFd.h"

namespace zarnex::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// Where nothing listens: the bus's users in this process fail at once.
constexpr const char* kUnreachableBus = "unix:path=/nonexistent/zarnex-session-bus-did-not-answer";

struct UnixAddress {
  // The decoded value without the leading NUL that an abstract name has in the socket address;
  // ProbeBus adds it.
  std::string path;
  bool abstract = false;
};

// "%2f" and the like in an address value.
std::optional<std::string> Unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // An escape needs both its digits: "a%2f" gives "a/", while "a%2" fails the whole value
    // instead of yielding half a path.
    if (i + 2 >= value.size()) return std::nullopt;
    const auto byte = Platform::ParseInt(value.substr(i + 1, 2), 0, 255, Platform::NumberForm::Hex);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    i += 2;
  }
  return out;
}

// The first "unix:path=" or "unix:abstract=" entry of an address list.
std::optional<UnixAddress> FirstUnixAddress(std::string_view list, bool& other) {
  // Tells "nothing usable" from "nothing there" and counts only when no address is returned:
  // "tcp:host=x" sets it and gives nullopt, "tcp:host=x;unix:path=/run/a" sets it too but still
  // returns /run/a.
  other = false;
  while (!list.empty()) {
    const std::size_t semicolon = list.find(';');
    std::string_view entry = list.substr(0, semicolon);
    list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
    if (entry.empty()) continue;
    if (entry.rfind("unix:", 0) != 0) {
      other = true;
      continue;
    }
    entry.remove_prefix(5);
    while (!entry.empty()) {
      const std::size_t comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
      for (const auto& [key, abstract] : {std::pair<std::string_view, bool>{"path=", false}, {"abstract=", true}}) {
        if (pair.rfind(key, 0) != 0) continue;
        std::optional<std::string> value = Unescaped(pair.substr(key.size()));
        // An empty or badly escaped value is passed over, and the search goes on with the next
        // pair and then the next entry.
        if (value && !value->empty()) return UnixAddress{*value, abstract};
      }
    }
    other = true;  // unix:tmpdir= and the like name no socket to connect to
  }
  return std::nullopt;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew on each round, so a poll cut short by a signal does not start the full wait
    // again. Less than a whole millisecond counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    // An error or hang-up on the socket also ends the poll with n > 0; the caller's next call on
    // the socket then reports it.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A send may take only part of the bytes, so the view shrinks by what went out and the rest
// follows. MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
// program.
bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class Received { Enough, Late, Closed };

// Reads until the text holds "\r\n" (a line of the authentication) or, with line false,
// until anything at all has come.
Received Receive(int fd, std::string& text, bool line, Clock::time_point deadline) {
  for (;;) {
    // Checked before each read and over all the text so far, so a line that comes as "OK 12" and
    // then "34\r\n" is still found.
    if (line ? text.find("\r\n") != std::string::npos : !text.empty()) return Received::Enough;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLIN, deadline)) return Received::Late;
    } else {
      return Received::Closed;
    }
  }
}

// The bus's greeting call (org.freedesktop.DBus.Hello), little-endian, serial 1.
std::string HelloMessage() {
  // The brace list keeps the zero byte, at which a string literal would end.
  std::string m = {'l', 1, 0, 1};
  auto u32 = [&m](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto pad = [&m](std::size_t to) {
    while (m.size() % to != 0) m += '\0';
  };
  u32(0);  // no body
  u32(1);  // serial
  u32(0);  // header field array length, set below
  pad(8);
  const std::size_t fieldsStart = m.size();
  // Padding goes before a field, not after it, so the array length taken below leaves out what
  // follows the last field. The length written counts the value without its NUL: "Hello" gives 5
  // and takes six bytes.
  auto field = [&](char code, char type, std::string_view value) {
    pad(8);
    m += code;
    m += '\1';
    m += type;
    m += '\0';
    u32(static_cast<std::uint32_t>(value.size()));
    m += value;
    m += '\0';
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(6, 's', "org.freedesktop.DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  // The fields start at 16 and take 32, 32, 32 and 14 bytes, padding between them included: 110,
  // written over the placeholder at bytes 12 to 15. The message then grows from 126 to 128 bytes,
  // as a D-Bus header must end on a multiple of 8.
  const auto length = static_cast<std::uint32_t>(m.size() - fieldsStart);
  for (int i = 0; i < 4; ++i) m[12 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  pad(8);
  return m;
}

}  // namespace

BusAnswer ProbeBus(const std::string& address, std::chrono::milliseconds timeout, std::string& detail) {
  bool other = false;
  const std::optional<UnixAddress> unix = FirstUnixAddress(address, other);
  if (!unix) {
    detail = other ? "an address of another kind" : "no address";
    return other ? BusAnswer::Unknown : BusAnswer::Missing;
  }
  // One point in time for the connection and both exchanges: with a timeout of 1000 ms, 300 ms
  // spent on the authentication leave 700 for the greeting.
  const Clock::time_point deadline = Clock::now() + timeout;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // With the 108 bytes sun_path has on Linux, a path may take 107 and an abstract name 106. The
  // copy below relies on this check.
  const std::size_t room = sizeof sa.sun_path - (unix->abstract ? 1 : 0) - 1;
  if (unix->path.size() > room) {
    detail = "a socket path too long";
    return BusAnswer::Missing;
  }
  std::memcpy(sa.sun_path + (unix->abstract ? 1 : 0), unix->path.data(), unix->path.size());
  // A path ends in its NUL; an abstract name starts with one and has no end mark.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + unix->path.size());
  Platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    detail = std::strerror(errno);
    return BusAnswer::Missing;
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      detail = std::string("cannot connect: ") + std::strerror(errno);
      return BusAnswer::Missing;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (!WaitFor(fd.get(), POLLOUT, deadline)) {
      detail = "the connection is not accepted";
      return BusAnswer::Silent;
    }
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      detail = std::string("cannot connect: ") + std::strerror(error);
      return BusAnswer::Missing;
    }
  }
  // Authentication by the peer's credentials: the uid in hex digits of its decimal text.
  std::string uid = std::to_string(::getuid());
  // For uid 1000 the text "1000" becomes "31303030".
  std::string hex;
  for (char c : uid) {
    static const char* digits = "0123456789abcdef";
    hex += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
    hex += digits[static_cast<unsigned char>(c) & 0xf];
  }
  // What the peer did with a request: answered, kept silent, or closed (which every
  // caller sees at once).
  auto ask = [&](const std::string& request, bool line, std::string& reply, const char* what) {
    if (!SendAll(fd.get(), request, deadline)) {
      detail = std::string("the bus went away at ") + what;
      return Received::Closed;
    }
    const Received r = Receive(fd.get(), reply, line, deadline);
    if (r == Received::Late) detail = std::string("no answer to ") + what;
    if (r == Received::Closed) detail = std::string("the bus went away at ") + what;
    return r;
  };
  std::string reply;
  // The protocol wants a single NUL byte ahead of the first command; the explicit string(1, '\0')
  // is there because a literal would lose it.
  Received r = ask(std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n", true, reply, "the authentication");
  if (r != Received::Enough) return r == Received::Late ? BusAnswer::Silent : BusAnswer::Missing;
  if (reply.rfind("OK ", 0) != 0) {
    detail = "the authentication is refused";  // an answer all the same: callers fail at once
    return BusAnswer::Answers;
  }
  // The OK line is still in reply; left there, Receive would find the text non-empty and report
  // the greeting as answered without reading.
  reply.clear();
  // The bus sends no reply to BEGIN, so the greeting goes out right behind it. Any byte back
  // counts as an answer; the content is not looked at.
  r = ask("BEGIN\r\n" + HelloMessage(), false, reply, "the greeting");
  if (r != Received::Enough) return r == Received::Late ? BusAnswer::Silent : BusAnswer::Missing;
  detail = "answers";
  return BusAnswer::Answers;
}

bool GuardSessionBus(std::chrono::milliseconds timeout) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return true;
  std::string detail;
  if (ProbeBus(address, timeout, detail) != BusAnswer::Silent) return true;
  // Logged before the variable is replaced: address points into the environment, and setenv may
  // leave it dangling.
  Platform::Log(
      "desktop: the session bus %s did not answer within %lld ms (%s): no single-instance rule, media "
      "keys, screensaver hold, notifications or keyring in this run\n",
      address, static_cast<long long>(timeout.count()), detail.c_str());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kUnreachableBus, 1);
  return false;
}

}  // namespace zarnex::desktop
