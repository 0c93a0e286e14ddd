#pragma once

#include "HttpRequest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsv::server {

struct THttpResponse {
    int Status = 200;
    std::string ContentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body; // when there is no file
    // A file body: the server sends Length bytes from Offset and closes the descriptor.
    int File = -1;
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;

    THttpResponse() = default;
    THttpResponse(const THttpResponse&) = delete;
    THttpResponse& operator=(const THttpResponse&) = delete;
    ~THttpResponse();
};

struct THttpLimits {
    // A request's line and header fields must arrive whole within this, whatever the client's
    // pace; otherwise 408 and the connection is closed.
    std::chrono::milliseconds RequestDeadline{10'000};
    // A kept connection with no byte of a next request is closed after this.
    std::chrono::milliseconds KeepAliveIdle{5'000};
    // A reply that moves no byte to the client for this long is abandoned.
    std::chrono::milliseconds WriteStall{10'000};
    // After Stop, replies already under way get this long to finish.
    std::chrono::milliseconds ShutdownGrace{3'000};
    unsigned Workers = 16;
    unsigned MaxRequestsPerConnection = 1000;
    std::size_t MaxConnections = 4096;
};

// An HTTP/1.1 server for GET-style requests without bodies. One thread waits on every
// connection (epoll): it reads requests until their head is whole and writes replies as the
// client takes them, so a slow or idle client costs a descriptor and a little memory, never a
// thread. Whole requests go to a few workers that run the handler.
class THttpServer {
public:
    using Handler =
        std::function<void(const THttpRequest&, const std::string& peer, THttpResponse&)>;
    // Requests refused before any handler saw them (400, 408, 414, 431, 505, 503).
    using RefusalLog =
        std::function<void(const std::string& peer, int status, std::string_view why)>;

    THttpServer(THttpLimits limits, Handler handler, RefusalLog log);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Listens on host:port (port 0: a free one) and returns the port; TToolError when it cannot.
    int Bind(const std::string& host, int port);
    // Serves until Stop: then accepts nothing more, closes idle connections at once, lets replies
    // under way finish within the grace and closes the rest.
    void Run();
    // From any thread.
    void Stop();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The reason phrase of a status.
std::string_view StatusText(int status);

} // namespace tsv::server
