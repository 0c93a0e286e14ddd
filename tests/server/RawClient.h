#pragma once

#include <chrono>
#include <string>

namespace tsv::test {

// A TCP client on 127.0.0.1 that sends and reads bytes as a test dictates, to play the clients
// that an HTTP library would not: slow, stalled, or never reading.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // False when the server has closed or reset the connection.
    bool Send(const std::string& bytes);
    // Reads until the server closes the connection or `timeout` passes; what came.
    std::string ReadUntilClosed(std::chrono::milliseconds timeout);
    // Reads what is there within `timeout` (at most `max` bytes).
    std::string ReadSome(std::chrono::milliseconds timeout, std::size_t max = 1 << 20);
    // The server has closed the connection (a read sees its end or a reset), or not yet.
    bool ClosedByServer();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Whether a connection to 127.0.0.1:port is accepted now.
bool CanConnect(int port);

} // namespace tsv::test
