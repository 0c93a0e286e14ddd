#pragma once

#include "HttpRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tsv::server {

struct THttpResponse;

// One client connection of THttpServer: what has been read of the next request and what is
// still to be sent of the current reply. Owned by one thread at a time.
struct THttpConnection {
    using Clock = std::chrono::steady_clock;
    enum class TSend { Done, Blocked, Failed };

    THttpConnection(int fd, std::string peer, std::atomic<std::size_t>& open);
    ~THttpConnection();
    THttpConnection(const THttpConnection&) = delete;
    THttpConnection& operator=(const THttpConnection&) = delete;

    // Turns the handler's response into the bytes to send; HEAD gets no body.
    void PrepareReply(const THttpRequest& request, THttpResponse& response);
    // A reply of the server's own that ends the connection.
    void PrepareRefusal(int status);
    // Sends what the reply still holds, without blocking.
    TSend SendPending();
    bool Writing() const { return OutSent < Out.size() || BodyLeft > 0; }

    const int Fd;
    const std::string Peer;
    std::string In;        // bytes read that do not yet make a whole request
    bool Started = false;  // a byte of the current request has arrived
    bool Draining = false; // replied and closing: reading what the client still sends
    unsigned Served = 0;
    bool CloseAfter = false;
    Clock::time_point Deadline{};

private:
    std::atomic<std::size_t>& open_;
    std::string Out;
    std::size_t OutSent = 0;
    int BodyFile = -1;
    off_t BodyOffset = 0;
    std::uint64_t BodyLeft = 0;
};

} // namespace tsv::server
