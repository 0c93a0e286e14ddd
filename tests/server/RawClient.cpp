/*
 * Opens a blocking TCP connection to the loopback address and lets a test write and read raw bytes
 * with its own timing. Connect is shared by the constructor, which throws when the connection is
 * refused, and by CanConnect, which only probes and closes at once. Send loops until every byte is
 * written, ReadSome and ReadUntilClosed wait against one deadline, and ClosedByServer checks
 * without blocking. The object owns the socket and closes it in its destructor; copying is
 * deleted, so no second object closes the same descriptor.
 */
#include "RawClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tsv::test {

namespace {

// Returns the connected descriptor, or -1 when connect fails, closing the descriptor first so a
// failed attempt leaks nothing.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

RawClient::RawClient(int port) : fd_(Connect(port)) {
    if (fd_ < 0)
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

RawClient::~RawClient() {
    ::close(fd_);
}

bool RawClient::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a connection the server has closed return an error instead
        // of raising SIGPIPE, so the test process survives and Send answers false.
        const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // An interrupted send is retried; any other error, or a zero-byte write, ends the loop
        // with false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string RawClient::ReadSome(std::chrono::milliseconds timeout, std::size_t max) {
    std::string out;
    // The deadline is fixed once at entry, so the whole call waits at most `timeout` in total, not
    // once per read.
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buffer[64 * 1024];
    while (out.size() < max) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // A spent deadline, a poll timeout or a poll error all end the loop, and the bytes
        // gathered so far are returned.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        // Each read is capped by what remains of `max`, so the result never exceeds it; with max
        // 12 and 10 bytes already read, at most 2 more are read.
        const auto n = ::recv(fd_, buffer, std::min(sizeof buffer, max - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string RawClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
    // npos as the limit leaves only the peer closing the socket, an error or the deadline to end
    // the read.
    return ReadSome(timeout, std::string::npos);
}

bool RawClient::ClosedByServer() {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout makes poll only check whether anything is readable; nothing readable means
    // the connection is taken as still open.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char buffer[4096];
    // Drains buffered reply bytes until recv sees the end (0) or a hard error such as a reset,
    // which answer true; an empty buffer (EAGAIN) or an interrupt answers false.
    for (;;) {
        const auto n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        if (n < 0)
            return false;
    }
}

// Opens and closes a connection at once without sending anything.
bool CanConnect(int port) {
    const int fd = Connect(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace tsv::test
