#pragma once

#include <string>
#include <sys/socket.h>

namespace tsv::server {

// A non-blocking listening TCP socket on host:port (port 0: a free one); `boundPort` gets the
// port. TToolError when no address of the host can be bound.
int OpenListener(const std::string& host, int port, int& boundPort);

// A client's address as text; an IPv4 client of an IPv6 socket shows as IPv4.
std::string PeerText(const sockaddr_storage& address);

} // namespace tsv::server
