#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tsv::test {

// An HTTP server on 127.0.0.1 (free port) that serves the files under a folder, records every
// request and can misbehave per path.
class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;   // decoded
        std::string target; // as sent, still encoded
        std::multimap<std::string, std::string> headers;
        std::map<std::string, std::string> params; // decoded query
        int remotePort = 0; // the same port for two requests = one kept-alive connection
    };

    enum class Fault {
        None,
        Status,       // answer with `status` and a small error body (3xx: a Location elsewhere)
        Stall,        // send nothing for `delay` (or until the server stops)
        Truncate,     // announce the whole file but send only its first half, then close
        Drop,         // announce the whole file, send nothing, close
        Endless,      // answer `status` with a body that never ends (no length announced)
        Trickle,      // send the file one byte per `delay`
        Delay,        // answer as usual after `delay`
        Paced,        // send the file in 64 KB pieces, one per `delay`
        Held,         // send the file's first 64 KB, the rest (paced as Paced) once released
        WholeOnRange, // answer a range request with the whole file (200)
    };

    explicit TestHttpServer(std::filesystem::path root);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:port", what ServerAddress holds.
    std::string Address() const;

    // `path` as the server sees it after decoding, e.g. "/Tessivane/Update.ver".
    void SetFault(const std::string& path, Fault fault, int status = 500,
                  std::chrono::milliseconds delay = std::chrono::seconds(10));
    // A body without end: 200 unless `status` says otherwise.
    void SetEndless(const std::string& path, int status = 200) {
        SetFault(path, Fault::Endless, status);
    }
    // The file, one byte per `perByte`.
    void SetTrickle(const std::string& path, std::chrono::milliseconds perByte) {
        SetFault(path, Fault::Trickle, 200, perByte);
    }
    // The file in 64 KB pieces, one per `perPiece` (a slow line that still moves).
    void SetPaced(const std::string& path, std::chrono::milliseconds perPiece) {
        SetFault(path, Fault::Paced, 200, perPiece);
    }
    // The file's first 64 KB at once; the rest, paced by `perPiece`, only once Release(path).
    void SetHeld(const std::string& path, std::chrono::milliseconds perPiece = {}) {
        SetFault(path, Fault::Held, 200, perPiece);
    }
    void Release(const std::string& path);
    // Body bytes the server got out for `path` so far.
    std::int64_t BytesSent(const std::string& path) const;

    // The next `times` replies for `path` (whole or a range) send only `fraction` of their body,
    // then the connection is closed.
    void CutReplies(const std::string& path, int times = 1, double fraction = 0.5);

    // Replies for `path` stop after `bytes` of their body until Release().
    void HoldReplies(const std::string& path, std::int64_t bytes);
    void Release();

    // Which validators the files' replies carry (both by default). A request's "If-Range" that
    // does not match them gets the whole file; "Range: bytes=N-" else gets its rest (206).
    enum class Validators { Both, LastModifiedOnly, None };
    void SetValidators(Validators validators);

    enum class ProxyLogin { None, Basic, Digest };
    // Acts as a proxy that wants a login of that scheme (any answer of the scheme passes): a
    // request without one gets 407 and a challenge. Requests in absolute form
    // ("GET http://host/path") are served like ordinary ones.
    void RequireProxyLogin(ProxyLogin scheme);
    // The 407 answers given so far.
    int ProxyChallenges() const;

    std::vector<Request> Requests() const;
    // Requests whose decoded path is `path`.
    int CountRequests(const std::string& path) const;
    // The value of `header` ("" when absent) of each request for `path`, in order.
    std::vector<std::string> HeaderOfRequests(const std::string& path,
                                              const std::string& header) const;

private:
    void ServeEndless(const std::string& path, int status, httplib::Response& res);
    // `content` in pieces of `piece` bytes, one per `delay`; `held`: after the first piece only
    // once the path is released.
    void ServeSlowly(const std::string& path, std::shared_ptr<std::string> content,
                     std::size_t piece, std::chrono::milliseconds delay, bool held,
                     httplib::Response& res);
    // The file (or its rest, for a range) with its validators; true when it was served.
    bool ServeFile(const httplib::Request& req, const std::string& path, Fault fault,
                   std::chrono::milliseconds delay, httplib::Response& res);
    // `content` from `offset` on, cut short when a cut is due for `path`.
    void ServeBody(const std::string& path, std::shared_ptr<std::string> content,
                   std::size_t offset, bool chunked, httplib::Response& res);

    struct Misbehaviour {
        Fault fault = Fault::None;
        int status = 500;
        std::chrono::milliseconds delay{};
    };

    std::filesystem::path root_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<Request> requests_;
    std::map<std::string, Misbehaviour> faults_;
    std::map<std::string, std::int64_t> sent_;
    std::set<std::string> released_;
    struct Cut {
        int times = 0;
        double fraction = 0.5;
    };
    std::map<std::string, Cut> cuts_;
    std::map<std::string, std::int64_t> holds_;
    Validators validators_ = Validators::Both;
    ProxyLogin proxyLogin_ = ProxyLogin::None;
    int proxyChallenges_ = 0;
};

// A peer on 127.0.0.1 that accepts connections and closes each one at once, before any reply.
class ClosingPeer {
public:
    ClosingPeer();
    ~ClosingPeer();
    ClosingPeer(const ClosingPeer&) = delete;
    ClosingPeer& operator=(const ClosingPeer&) = delete;
    int Port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port that nothing listens on (bound, not listening, for as long as it lives), so
// that connecting to it is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// A free loopback port at the time of the call (for peers that need a port on their command
// line).
int FreeLoopbackPort();

} // namespace tsv::test
