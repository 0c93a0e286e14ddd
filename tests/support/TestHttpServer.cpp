/*
 * Runs an httplib server on a loopback port in its own thread, serving files below a root folder,
 * recording each request and applying per-path faults, proxy-login challenges, cuts and holds that
 * tests set through the public methods. One mutex guards all of that state. The condition variable
 * stopped_ wakes waiting replies on a release or when the destructor sets stopping_. The handler
 * answers with a 407 challenge, a fault or ServeFile, which adds validators and open-ended ranges
 * and passes the body to ServeBody, whose providers count bytes sent per path. Small helpers give
 * a peer that closes each connection, a bound port that refuses connections and a free port
 * number.
 */
#include "support/TestHttpServer.h"

#include "support/TempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tsv::test {
namespace {

int BoundLoopbackSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

TestHttpServer::TestHttpServer(std::filesystem::path root)
    : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
    // Short, so that a kept-alive connection does not hold up the server's shutdown.
    server_->set_keep_alive_timeout(2);
    // Headers and body go out as separate writes: without this each small file waits for the
    // client's delayed acknowledgement, as no real server lets it.
    server_->set_tcp_nodelay(true);
    // The pattern matches every GET path, so one handler serves all requests and takes its choices
    // from the shared state below.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // A request through a proxy names the whole URL; serve its path.
        std::string path = req.path;
        if (path.starts_with("http://")) {
            const auto slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        Misbehaviour misbehaviour;
        const char* challenge = nullptr;
        {
            // Recording the request and reading the fault and proxy settings happen under one
            // lock, so the three stay consistent for this request.
            std::lock_guard lock(mutex_);
            Request r{req.method, path, req.target, {}, {}, req.remote_port};
            for (const auto& [key, value] : req.headers)
                r.headers.emplace(key, value);
            for (const auto& [key, value] : req.params)
                r.params[key] = value;
            requests_.push_back(std::move(r));
            // Faults are keyed by the decoded, proxy-stripped path; a path without one keeps the
            // default Misbehaviour, whose fault is None.
            if (auto it = faults_.find(path); it != faults_.end())
                misbehaviour = it->second;
            const std::string login = req.get_header_value("Proxy-Authorization");
            // Only the scheme word of Proxy-Authorization is checked, so any credentials of the
            // wanted scheme pass; with ProxyLogin::None neither branch sets a challenge.
            if (proxyLogin_ == ProxyLogin::Digest && !login.starts_with("Digest "))
                challenge = "Digest realm=\"test\", nonce=\"0123456789abcdef\", qop=\"auth\"";
            if (proxyLogin_ == ProxyLogin::Basic && !login.starts_with("Basic "))
                challenge = "Basic realm=\"test\"";
            // Counted under the same lock as the decision, so ProxyChallenges equals the number of
            // 407 replies chosen.
            proxyChallenges_ += challenge != nullptr ? 1 : 0;
        }
        if (challenge != nullptr) {
            res.status = 407;
            res.set_header("Proxy-Authenticate", challenge);
            res.set_content("login first", "text/plain");
            return;
        }
        if (misbehaviour.fault == Fault::Status) {
            res.status = misbehaviour.status;
            if (misbehaviour.status >= 300 && misbehaviour.status < 400)
                res.set_header("Location", "http://elsewhere.example/" + path);
            res.set_content("error page that must not be saved", "text/html");
            return;
        }
        if (misbehaviour.fault == Fault::Endless) {
            ServeEndless(path, misbehaviour.status, res);
            return;
        }
        // Both faults wait up to `delay` on stopped_, waking early only when stopping_ is set;
        // Delay then serves the file, while Stall returns without setting a status or body.
        if (misbehaviour.fault == Fault::Stall || misbehaviour.fault == Fault::Delay) {
            std::unique_lock lock(mutex_);
            stopped_.wait_for(lock, misbehaviour.delay, [this] { return stopping_; });
            if (misbehaviour.fault == Fault::Stall || stopping_)
                return; // whatever follows comes too late
        }
        // ServeFile also carries out Trickle, Paced, Held, Truncate, Drop and WholeOnRange; false
        // means no regular file at that path, which becomes a 404.
        if (!ServeFile(req, path, misbehaviour.fault, misbehaviour.delay, res)) {
            res.status = 404;
            res.set_content("not found", "text/plain");
        }
    });
    // Binding before listen_after_bind makes port_ known as soon as the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test HTTP server: no port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Polls every millisecond until the listen thread reports running before the constructor
    // returns.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock and then every waiter is notified, so stalled, held,
        // paced and endless replies return before stop() and join; otherwise join could wait out a
        // stall's full delay.
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
    thread_.join();
}

std::string TestHttpServer::Address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void TestHttpServer::SetFault(const std::string& path, Fault fault, int status,
                              std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // A later call for the same path replaces its fault, status and delay.
    faults_[path] = {fault, status, delay};
}

void TestHttpServer::RequireProxyLogin(ProxyLogin scheme) {
    std::lock_guard lock(mutex_);
    proxyLogin_ = scheme;
}

int TestHttpServer::ProxyChallenges() const {
    std::lock_guard lock(mutex_);
    return proxyChallenges_;
}

// No length is set, so the body goes out chunked; each call writes one 64 KB block, counted in
// sent_ before the write, so BytesSent can run ahead of what the client received.
void TestHttpServer::ServeEndless(const std::string& path, int status, httplib::Response& res) {
    res.status = status;
    res.set_chunked_content_provider("application/octet-stream",
                                     [this, path](std::size_t, httplib::DataSink& sink) {
                                         static const std::string block(64 * 1024, 'E');
                                         {
                                             std::lock_guard lock(mutex_);
                                             // Ending the stream once stopping_ is set keeps this
                                             // provider from holding up stop().
                                             if (stopping_)
                                                 return false;
                                             sent_[path] += static_cast<std::int64_t>(block.size());
                                         }
                                         // A client that went away ends the stream.
                                         return sink.write(block.data(), block.size());
                                     });
}

void TestHttpServer::ServeSlowly(const std::string& path, std::shared_ptr<std::string> content,
                                 std::size_t piece, std::chrono::milliseconds delay, bool held,
                                 httplib::Response& res) {
    res.set_content_provider(
        content->size(), "application/octet-stream",
        [this, path, content, piece, delay, held](std::size_t offset, std::size_t,
                                                  httplib::DataSink& sink) {
            // Each call sends at most `piece` bytes from `offset`, e.g. a 100-byte file with 64 KB
            // pieces goes in one call of 100, while Trickle's piece of 1 sends one byte per call.
            const std::size_t size = std::min(piece, content->size() - offset);
            {
                std::unique_lock lock(mutex_);
                // A held reply sends its first piece at once and waits before any later one until
                // Release(path) adds the path to released_ or the server stops; nothing here
                // removes a path from released_.
                if (held && offset > 0)
                    stopped_.wait(lock, [&] { return stopping_ || released_.contains(path); });
                // wait_for returns true only when stopping_ became true within `delay`, which ends
                // the reply; a timeout means the pause is over and the piece goes out.
                if (stopped_.wait_for(lock, delay, [this] { return stopping_; }))
                    return false;
                sent_[path] += static_cast<std::int64_t>(size);
            }
            return sink.write(content->data() + offset, size);
        });
}

void TestHttpServer::Release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        released_.insert(path);
    }
    stopped_.notify_all();
}

// Replaces any earlier cut for the path; ServeBody counts `times` down by one for each reply it
// cuts.
void TestHttpServer::CutReplies(const std::string& path, int times, double fraction) {
    std::lock_guard lock(mutex_);
    cuts_[path] = {times, fraction};
}

// The mark counts body bytes from the start of the file, so a mark of 0 holds a reply before its
// first byte.
void TestHttpServer::HoldReplies(const std::string& path, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    holds_[path] = bytes;
}

// Clears all holds at once, waking replies waiting in ServeBody; it does not touch released_,
// which Release(path) fills for Held faults.
void TestHttpServer::Release() {
    {
        std::lock_guard lock(mutex_);
        holds_.clear();
    }
    stopped_.notify_all();
}

void TestHttpServer::SetValidators(Validators validators) {
    std::lock_guard lock(mutex_);
    validators_ = validators;
}

bool TestHttpServer::ServeFile(const httplib::Request& req, const std::string& path, Fault fault,
                               std::chrono::milliseconds delay, httplib::Response& res) {
    // relative_path drops the leading "/", so "/a/b.txt" resolves to root_/a/b.txt; any path
    // containing ".." or naming no regular file is refused.
    const std::filesystem::path file = root_ / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file, ec))
        return false;
    auto content = std::make_shared<std::string>(ReadFile(file));
    // Trickle sends one-byte pieces, Paced and Held 64 KB pieces; these replies ignore Range and
    // carry no validators.
    if (fault == Fault::Trickle || fault == Fault::Paced || fault == Fault::Held) {
        ServeSlowly(path, content, fault == Fault::Trickle ? 1 : 64 * 1024, delay,
                    fault == Fault::Held, res);
        return true;
    }
    if (fault == Fault::Truncate || fault == Fault::Drop) {
        // Truncate announces the full length but writes half, e.g. 10 bytes of a 21-byte file by
        // integer division, and Drop writes none; returning false then closes the connection short
        // of the announced length.
        const std::size_t sent = fault == Fault::Truncate ? content->size() / 2 : 0;
        res.set_content_provider(
            content->size(), "application/octet-stream",
            [content, sent](std::size_t, std::size_t, httplib::DataSink& sink) {
                if (sent > 0)
                    sink.write(content->data(), sent);
                return false; // closes the connection
            });
        return true;
    }
    // Validators from the file's size and time, as a static file server gives them.
    const auto modified = std::filesystem::last_write_time(file, ec);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(modified).time_since_epoch());
    // The ETag joins the size and the raw file-clock tick count, e.g. a 21-byte file's tag begins
    // "\"21-", so a change of either size or write time changes the tag.
    const std::string etag = "\"" + std::to_string(content->size()) + "-" +
                             std::to_string(modified.time_since_epoch().count()) + "\"";
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char lastModified[64];
    // Last-Modified is the write time in whole seconds, formatted as an HTTP date in UTC through
    // gmtime_r.
    std::strftime(lastModified, sizeof lastModified, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    Validators validators;
    {
        std::lock_guard lock(mutex_);
        // Copied once under the lock, so the headers set below and the If-Range check use the same
        // setting.
        validators = validators_;
    }
    if (validators == Validators::Both)
        res.set_header("ETag", etag);
    if (validators != Validators::None)
        res.set_header("Last-Modified", lastModified);

    // "bytes=N-" only: what a download that goes on asks for. httplib would cut any reply with a
    // length to the range itself, so ranges are answered chunked.
    const std::string range = req.get_header_value("Range");
    if (range.empty()) {
        ServeBody(path, content, 0, false, res);
        return true;
    }
    const std::string ifRange = req.get_header_value("If-Range");
    // If-Range counts as current when absent or equal to a validator the reply carries; e.g. under
    // LastModifiedOnly a returned ETag no longer matches, and the whole file is sent.
    const bool current = ifRange.empty() || (validators == Validators::Both && ifRange == etag) ||
                         (validators != Validators::None && ifRange == lastModified);
    // WholeOnRange, a stale If-Range or any range other than the open "bytes=N-" form, such as
    // "bytes=0-99", gets the whole file with 200, still chunked.
    if (fault == Fault::WholeOnRange || !current || !range.starts_with("bytes=") ||
        range.back() != '-') {
        res.status = 200;
        ServeBody(path, content, 0, true, res);
        return true;
    }
    // substr(6) drops "bytes=", so "bytes=100-" gives 100; stoull stops at the trailing '-'.
    const std::size_t from = std::stoull(range.substr(6));
    if (from >= content->size()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(content->size()));
        return true;
    }
    res.status = 206;
    // For example "bytes=5-" on a 21-byte file gives "bytes 5-20/21", and ServeBody sends the 16
    // bytes from offset 5.
    res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                        std::to_string(content->size() - 1) + "/" +
                                        std::to_string(content->size()));
    ServeBody(path, content, from, true, res);
    return true;
}

void TestHttpServer::ServeBody(const std::string& path, std::shared_ptr<std::string> content,
                               std::size_t offset, bool chunked, httplib::Response& res) {
    std::size_t end = content->size();
    {
        std::lock_guard lock(mutex_);
        if (auto cut = cuts_.find(path); cut != cuts_.end() && cut->second.times > 0) {
            --cut->second.times;
            // A due cut keeps `fraction` of the bytes from offset to end, truncated by the cast,
            // e.g. offset 0 of 1000 bytes at 0.5 gives end 500, and a range from 600 gives 600 +
            // 200 = 800.
            end = offset + static_cast<std::size_t>(static_cast<double>(end - offset) *
                                                    cut->second.fraction);
        }
    }
    // A full body ends with done(); a cut one returns false on reaching `end`, so the connection
    // closes short of the length.
    const bool whole = end == content->size();
    // Sends from `at` on in blocks; a cut reply closes the connection where it ends.
    const auto send = [this, path, content, end, whole](std::size_t at, httplib::DataSink& sink) {
        if (at >= end) {
            if (!whole)
                return false;
            sink.done();
            return true;
        }
        std::size_t n = std::min<std::size_t>(end - at, 64 * 1024);
        {
            std::unique_lock lock(mutex_);
            // A held reply sends up to its mark, then waits to be released.
            const auto held = [&] {
                const auto hold = holds_.find(path);
                return hold == holds_.end() ? -1 : hold->second;
            };
            // A mark of -1 means no hold; with a mark, a block stops at it, e.g. mark 100000 at
            // position 65536 sends 34464 bytes, and the next call waits until Release() clears
            // holds_ or the server stops.
            if (const std::int64_t mark = held();
                mark >= 0 && static_cast<std::int64_t>(at) >= mark)
                stopped_.wait(lock, [&] { return stopping_ || held() < 0; });
            else if (mark >= 0)
                n = std::min<std::size_t>(n, static_cast<std::size_t>(mark) - at);
            if (stopping_)
                return false;
            sent_[path] += static_cast<std::int64_t>(n);
        }
        return sink.write(content->data() + at, n);
    };
    // An empty unchunked body is set with set_content instead of a provider of length zero.
    if (!chunked && content->empty()) {
        res.set_content("", "application/octet-stream");
        return;
    }
    if (chunked) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [send, offset](std::size_t at, httplib::DataSink& sink) {
                                             return send(offset + at, sink);
                                         });
        return;
    }
    // The unchunked path is only reached with offset 0, so the provider's offset is already a file
    // position and the announced length is the whole file.
    res.set_content_provider(
        content->size(), "application/octet-stream",
        [send](std::size_t at, std::size_t, httplib::DataSink& sink) { return send(at, sink); });
}

std::int64_t TestHttpServer::BytesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = sent_.find(path);
    return it == sent_.end() ? 0 : it->second;
}

// Returns a copy, so a test can inspect it while the server keeps recording.
std::vector<TestHttpServer::Request> TestHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int TestHttpServer::CountRequests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    // Compares the decoded, proxy-stripped path exactly; the query is not part of it.
    for (const Request& r : requests_)
        count += r.path == path ? 1 : 0;
    return count;
}

std::vector<std::string> TestHttpServer::HeaderOfRequests(const std::string& path,
                                                          const std::string& header) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> values;
    for (const Request& r : requests_)
        if (r.path == path) {
            // Where a header repeats, find picks one of its values.
            const auto found = r.headers.find(header);
            values.push_back(found == r.headers.end() ? "" : found->second);
        }
    return values;
}

ClosingPeer::ClosingPeer() {
    socket_ = BoundLoopbackSocket(port_);
    if (::listen(socket_, 8) != 0)
        throw std::runtime_error("listen failed");
    thread_ = std::thread([this] {
        // Polls with a 100 ms timeout so the thread notices stop_ within about that long; each
        // accepted connection is closed at once without reading, and a poll or accept error ends
        // the thread.
        while (!stop_) {
            pollfd p{socket_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return;
            if (ready == 0)
                continue;
            const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            ::close(client);
        }
    });
}

ClosingPeer::~ClosingPeer() {
    // The thread is stopped and joined before the socket is closed, so it never polls a closed
    // descriptor.
    stop_ = true;
    thread_.join();
    ::close(socket_);
}

ClosedPort::ClosedPort() {
    // The socket stays bound but never listens, so connections to port_ are refused while the
    // object lives and no other socket can take the port.
    socket_ = BoundLoopbackSocket(port_);
}

ClosedPort::~ClosedPort() {
    ::close(socket_);
}

int FreeLoopbackPort() {
    int port = 0;
    ::close(BoundLoopbackSocket(port));
    return port;
}

} // namespace tsv::test
