#pragma once
// Who owns the other end of a loopback TCP connection. The kernel knows the owner of the
// client's socket (the socket whose local end is the peer's address and port); the server
// asks it, so that only processes of its own user may fetch the live stream.
#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace httpserver {

// The uid owning the TCP socket bound to peer and connected to local (the server's end of
// the same connection), from sock_diag, else from /proc/net/tcp; none when neither knows
// it (the peer is not on this machine, or the socket has gone).
std::optional<uid_t> LookupPeerOwner(const sockaddr_in& peer, const sockaddr_in& local);

// The uid of the /proc/net/tcp line whose local end is peer and remote end is local, from
// the file's text.
std::optional<uid_t> FindOwnerInProcNetTcp(std::string_view text, const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace httpserver
