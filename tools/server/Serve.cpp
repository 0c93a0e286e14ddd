#include "Serve.h"

#include "Reports.h"
#include "ToolError.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tsv::server {

namespace fs = std::filesystem;

namespace {

std::mutex logMutex;

void LogLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::cerr << line << std::endl;
}

std::pair<std::string, int> SplitListen(const std::string& listen) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw TUsageError("--listen must be ADDR:PORT, e.g. 127.0.0.1:8080");
    std::string host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(listen.substr(colon + 1), &used);
        if (used != listen.size() - colon - 1)
            port = -1;
    } catch (const std::exception&) {
    }
    if (port < 0 || port > 65535)
        throw TUsageError("--listen: the port must be a number from 0 to 65535");
    return {host, port};
}

bool Within(const fs::path& path, const fs::path& root) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

// A request path as one log line: control characters shown as %XX, so a path cannot forge lines.
std::string Printable(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The tool's own working files in the tree: half-published files, the publish lock, reports on
// their way in. A release's own dot-files ("bin/.libs/x") are served like any other file.
bool IsWorkingFile(const std::string& part) {
    return part.starts_with(".tsv-staged-") || part == ".tessivane-publish.lock" ||
           part.starts_with(".incoming-");
}

// The file that a request path names, or nothing: no "." or ".." parts, none of the tool's
// working files, no folder, and (after symbolic links) still inside the tree.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& requestPath) {
    if (requestPath.empty() || requestPath.front() != '/' ||
        requestPath.find('\0') != std::string::npos || requestPath.find('\\') != std::string::npos)
        return std::nullopt;
    fs::path rel;
    std::size_t start = 1;
    while (start <= requestPath.size()) {
        auto end = requestPath.find('/', start);
        if (end == std::string::npos)
            end = requestPath.size();
        const std::string part = requestPath.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || IsWorkingFile(part))
            return std::nullopt;
        rel /= part;
        start = end + 1;
    }
    std::error_code ec;
    const auto real = fs::canonical(root / rel, ec);
    if (ec || !Within(real, root) || !fs::is_regular_file(real, ec))
        return std::nullopt;
    return real;
}

void ServeFile(const fs::path& file, httplib::Response& res) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        res.status = 404;
        return;
    }
    res.set_content_provider(
        static_cast<std::size_t>(st.st_size), "application/octet-stream",
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buf[64 * 1024];
            const auto n =
                ::pread(fd, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
            if (n <= 0)
                return false; // the file shrank: end the connection rather than send garbage
            sink.write(buf, static_cast<std::size_t>(n));
            return true;
        },
        [fd](bool) { ::close(fd); });
}

void ReceiveReport(const std::optional<fs::path>& reports, const httplib::Request& req,
                   httplib::Response& res, std::string& note) {
    if (!reports) {
        res.status = 404;
        note = "reports are not received (no --reports)";
        return;
    }
    const std::string name = req.get_param_value("filename");
    if (!req.has_param("filename") || !req.has_param("message") || !IsSafeReportName(name)) {
        res.status = 400;
        res.set_content("bad report name\n", "text/plain");
        note = "refused report name";
        return;
    }
    try {
        const auto stored =
            StoreReport(*reports, name, RestoreReportText(req.get_param_value("message")));
        res.status = 200;
        res.set_content("OK\n", "text/plain");
        note = "stored " + stored.filename().string();
    } catch (const std::exception& e) {
        res.status = 500;
        note = e.what();
    }
}

} // namespace

int Serve(const TServeOptions& o) {
    std::error_code ec;
    const auto root = fs::canonical(o.Root, ec);
    if (ec || !fs::is_directory(root))
        throw TUsageError("--root " + o.Root.string() + " is not a folder");
    std::optional<fs::path> reports;
    if (o.Reports) {
        fs::create_directories(*o.Reports, ec);
        reports = fs::canonical(*o.Reports, ec);
        if (ec)
            throw TToolError("cannot create reports folder " + o.Reports->string());
        // Reports hold names of people and machines; they must not be downloadable.
        if (Within(*reports, root))
            throw TUsageError("the reports folder must not lie inside the served tree");
    }
    const auto [host, port] = SplitListen(o.Listen);

    // Signals are taken by one thread with sigwait, which stops the server outside any handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server svr;
    // A reply leaves in two writes (head, then body); with Nagle's algorithm the body waits for
    // the client's delayed ACK, about 40 ms on every small file.
    svr.set_tcp_nodelay(true);
    // An updater fetches thousands of small files over one connection; the library closes it after
    // five requests unless told otherwise.
    svr.set_keep_alive_max_count(1000);
    // Each kept connection holds a worker: many updaters start at the same scheduled minute, and
    // an idle one must not keep the others waiting for long.
    svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
    svr.set_keep_alive_timeout(2);
    svr.Get("/Tessivane/log.php", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD")
            return; // a look at the script stores nothing
        std::string note;
        ReceiveReport(reports, req, res, note);
        LogLine(req.remote_addr + " " + req.method + " /Tessivane/log.php " +
                std::to_string(res.status) + " " + note);
    });
    svr.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (const auto file = Resolve(root, req.path))
            ServeFile(*file, res);
        else
            res.status = 404;
    });
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (req.path == "/Tessivane/log.php")
            return; // its handler logs what it did, without the report's text
        if (res.status == 414) {
            // The HTTP library refuses request lines over 8 KB before any handler runs; a
            // report that long is lost, so say so.
            LogLine(req.remote_addr + " 414 request line too long (over 8 KB); refused");
            return;
        }
        LogLine(req.remote_addr + " " + req.method + " " + Printable(req.path) + " " +
                std::to_string(res.status) + (req.ranges.empty() ? "" : " (range)"));
    });

    const int bound =
        port == 0 ? svr.bind_to_any_port(host) : (svr.bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        throw TToolError("cannot listen on " + o.Listen);
    std::cout << "listening on http://"
              << (host.find(':') != std::string::npos ? "[" + host + "]" : host) << ":" << bound
              << "/" << std::endl;

    std::atomic<bool> signalled{false};
    std::atomic<bool> listenReturned{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&set, &sig);
        if (sig != SIGUSR1) {
            signalled = true;
            LogLine(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ")");
        }
        // A signal right after start-up must not come before the server runs: stop() would
        // then do nothing and the server would never end.
        while (!svr.is_running() && !listenReturned)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        svr.stop();
    });
    const bool ok = svr.listen_after_bind();
    listenReturned = true;
    if (!signalled)
        ::kill(::getpid(), SIGUSR1); // the server ended by itself: wake the waiter
    waiter.join();
    return ok || signalled ? 0 : kExitRuntimeError;
}

} // namespace tsv::server
