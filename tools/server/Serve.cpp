#include "Serve.h"

#include "ByteRanges.h"
#include "HttpServer.h"
#include "ReportStore.h"
#include "ToolError.h"
#include "common/Text.h"
#include "formats/ServerTree.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
    return PercentEncode(text, [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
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

void ServeFile(const fs::path& file, const THttpRequest& req, THttpResponse& res) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        res.Status = 404;
        return;
    }
    res.File = fd;
    res.ContentType = "application/octet-stream";
    res.Headers.emplace_back("Accept-Ranges", "bytes");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A strong validator from the file's size and time (as static file servers make it), so that
    // a client going on with a broken download can ask for the rest of this very file: a range
    // guarded by another one gets the whole file.
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec));
    res.Headers.emplace_back("ETag", etag);
    const auto ifRange = req.Header("if-range");
    const auto range =
        ResolveRange(!ifRange || *ifRange == etag ? req.Header("range") : std::nullopt, size);
    switch (range.What) {
    case TByteRange::Whole:
        res.Length = size;
        break;
    case TByteRange::Part:
        res.Status = 206;
        res.Offset = range.First;
        res.Length = range.Last - range.First + 1;
        res.Headers.emplace_back("Content-Range", "bytes " + std::to_string(range.First) + "-" +
                                                      std::to_string(range.Last) + "/" +
                                                      std::to_string(size));
        break;
    case TByteRange::Unsatisfiable:
        res.Status = 416;
        res.Headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        break;
    }
}

// Stores the report of a request and returns the note for the log.
std::string ReceiveReport(TReportStore* reports, const THttpRequest& req, const std::string& peer,
                          THttpResponse& res) {
    if (!reports) {
        res.Status = 404;
        return "reports are not received (no --reports)";
    }
    const auto name = req.Param("filename");
    const auto message = req.Param("message");
    const auto outcome = name && message ? reports->Receive(peer, *name, *message)
                                         : TReportStore::TOutcome{400, "refused report name"};
    res.Status = outcome.Status;
    res.Body = outcome.Status == 200   ? "OK\n"
               : outcome.Status == 400 ? "bad report name\n"
               : outcome.Status == 429 ? "too many reports\n"
               : outcome.Status == 507 ? "reports folder full\n"
                                       : "report not stored\n";
    return outcome.Note;
}

} // namespace

int Serve(const TServeOptions& o) {
    std::error_code ec;
    const auto root = fs::canonical(o.Root, ec);
    if (ec || !fs::is_directory(root))
        throw TUsageError("--root " + o.Root.string() + " is not a folder");
    std::unique_ptr<TReportStore> reports;
    if (o.Reports) {
        fs::create_directories(*o.Reports, ec);
        const auto folder = fs::canonical(*o.Reports, ec);
        if (ec)
            throw TToolError("cannot create reports folder " + o.Reports->string());
        // Reports hold names of people and machines; they must not be downloadable.
        if (Within(folder, root))
            throw TUsageError("the reports folder must not lie inside the served tree");
        reports = std::make_unique<TReportStore>(folder, o.ReportLimits);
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

    const auto handler = [&](const THttpRequest& req, const std::string& peer, THttpResponse& res) {
        if (req.Method != "GET" && req.Method != "HEAD") {
            res.Status = 405;
            res.Headers.emplace_back("Allow", "GET, HEAD");
        } else if (req.Path == tree::HttpPath(tree::kReportReceiver)) {
            if (req.Method == "HEAD")
                return; // a look at the script stores nothing
            const auto note = ReceiveReport(reports.get(), req, peer, res);
            // The report's text stays out of the log.
            LogLine(peer + " " + req.Method + " " + tree::HttpPath(tree::kReportReceiver) + " " +
                    std::to_string(res.Status) + " " + note);
            return;
        } else if (const auto file = Resolve(root, req.Path)) {
            ServeFile(*file, req, res);
        } else {
            res.Status = 404;
        }
        LogLine(peer + " " + req.Method + " " + Printable(req.Path) + " " +
                std::to_string(res.Status) + (req.Header("range") ? " (range)" : ""));
    };
    const auto refusals = [](const std::string& peer, int status, std::string_view why) {
        LogLine(peer + (status ? " " + std::to_string(status) : std::string()) + " " +
                std::string(why));
    };
    THttpServer server(o.Limits, handler, refusals);
    const int bound = server.Bind(host, port);
    std::cout << "listening on http://"
              << (host.find(':') != std::string::npos ? "[" + host + "]" : host) << ":" << bound
              << "/" << std::endl;

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&set, &sig);
        if (sig != SIGUSR1)
            LogLine(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ")");
        server.Stop();
    });
    try {
        server.Run();
    } catch (...) {
        ::kill(::getpid(), SIGUSR1); // wake the waiter
        waiter.join();
        throw;
    }
    ::kill(::getpid(), SIGUSR1); // a no-op when a signal already ended the run
    waiter.join();
    LogLine("stopped");
    return 0;
}

} // namespace tsv::server
