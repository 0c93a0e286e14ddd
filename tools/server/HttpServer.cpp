/*
 * Implements THttpServer with one event-loop thread and a pool of workers that share a job queue.
 * The loop thread owns each connection that waits for a request or writes a reply: it accepts,
 * reads until a head is whole, refuses bad heads itself and enforces deadlines kept in an ordered
 * set. A whole request moves its connection out of the loop's map into Jobs. A worker runs the
 * handler, tries to send the reply at once and hands the connection back through Returned, waking
 * the loop through an eventfd. Run drives shutdown once Stop is called.
 */
#include "HttpServer.h"

#include "HttpConnection.h"
#include "Listener.h"
#include "ToolError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tsv::server {

namespace {

using Clock = THttpConnection::Clock;
using TConnectionPtr = std::unique_ptr<THttpConnection>;

// A client that has been answered and is closing gets this long to finish sending, so that
// closing does not reset the connection before it has read our reply.
constexpr std::chrono::seconds kLinger{2};

// The sizes in the texts match kMaxRequestLine and kMaxHeaderFields; any status not listed gets
// the text for 400.
std::string RefusalText(int status) {
    switch (status) {
    case 414:
        return "request line too long (over 64 KB); refused";
    case 431:
        return "header fields too long (over 16 KB); refused";
    case 505:
        return "not HTTP/1.x; refused";
    default:
        return "malformed request; refused";
    }
}

// Whole seconds, truncated: 1500 ms gives "1 s".
std::string Seconds(std::chrono::milliseconds d) {
    return std::to_string(d.count() / 1000) + " s";
}

} // namespace

struct THttpServer::TImpl {
    struct TJob {
        TConnectionPtr Connection;
        THttpRequest Request;
    };

    THttpLimits Limits;
    Handler Handle;
    RefusalLog Log;
    int ListenFd = -1;
    int Epoll = -1;
    int Wake = -1;
    std::atomic<bool> Stopping{false};
    std::atomic<std::size_t> Open{0};
    // Rate-limits the "connections open" log line to at most one a second.
    Clock::time_point LastFullLog{};

    // Owned by the loop thread: connections waiting for a request or sending a reply.
    std::map<int, TConnectionPtr> Connections;
    // Ordered by time then descriptor, so begin() is the next deadline to expire. An entry can
    // only be erased with the exact Deadline stored in its connection, which is why every change
    // goes through SetDeadline.
    std::set<std::pair<Clock::time_point, int>> Deadlines;

    // Shared with the workers.
    std::mutex Mutex;
    std::condition_variable JobReady;
    std::deque<TJob> Jobs;
    // Connections a worker has finished with, plus the result of its first send attempt.
    std::vector<std::pair<TConnectionPtr, THttpConnection::TSend>> Returned;
    // Read by Quiet, and shut down by Run when the grace ends.
    std::set<int> Busy; // descriptors a worker is replying on
    bool WorkersQuit = false;
    std::vector<std::thread> Workers;

    TImpl() = default;
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    ~TImpl() {
        for (const int fd : {ListenFd, Epoll, Wake})
            if (fd >= 0)
                ::close(fd);
    }

    // Only the wake-up matters, not the count: Turn reads the eventfd back to zero.
    void WakeLoop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(Wake, &one, sizeof one);
    }

    void SetDeadline(THttpConnection& c, Clock::time_point when) {
        // A stale entry left behind would make Expire act on the connection at its old time.
        Deadlines.erase({c.Deadline, c.Fd});
        c.Deadline = when;
        Deadlines.insert({when, c.Fd});
    }

    // Level-triggered, one direction at a time; `add` is for descriptors not registered yet,
    // namely new or returned from a worker.
    void Watch(THttpConnection& c, std::uint32_t events, bool add) {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.Fd;
        ::epoll_ctl(Epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.Fd, &ev);
    }

    // The fd must be in Connections. Removing it from the map, the deadlines and epoll means no
    // event reaches the loop while a worker holds the connection.
    TConnectionPtr Release(int fd) {
        auto it = Connections.find(fd);
        TConnectionPtr c = std::move(it->second);
        Connections.erase(it);
        Deadlines.erase({c->Deadline, fd});
        ::epoll_ctl(Epoll, EPOLL_CTL_DEL, fd, nullptr);
        return c;
    }

    // The returned owner is dropped at once, destroying the connection.
    void Close(int fd) { Release(fd); }

    void Accept() {
        // Accepts until accept4 fails, because one readiness event may stand for several pending
        // clients.
        for (;;) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(ListenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // EAGAIN, or out of descriptors: try again at the next wake-up
            }
            // Over the limit the client is closed with no reply; the 503 appears only in the log.
            if (Open >= Limits.MaxConnections) {
                ::close(fd);
                const auto now = Clock::now();
                if (now - LastFullLog > std::chrono::seconds(1)) {
                    LastFullLog = now;
                    Log(PeerText(address), 503,
                        "connection refused: " + std::to_string(Limits.MaxConnections) +
                            " connections open");
                }
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto c = std::make_unique<THttpConnection>(fd, PeerText(address), Open);
            auto& ref = *c;
            Connections.emplace(fd, std::move(c));
            // A new connection already gets RequestDeadline, so a client that never sends a byte
            // is closed when it expires.
            ref.Deadline = Clock::now() + Limits.RequestDeadline;
            Deadlines.insert({ref.Deadline, fd});
            Watch(ref, EPOLLIN, true);
        }
    }

    void Refuse(THttpConnection& c, int status, const std::string& why) {
        Log(c.Peer, status, why);
        c.PrepareRefusal(status);
        // The connection switches to writing and a first send is tried right away.
        Watch(c, EPOLLOUT, false);
        Send(c);
    }

    // Looks at what a waiting connection has read: a whole request goes to a worker.
    void Examine(THttpConnection& c) {
        if (c.In.empty())
            return;
        if (!c.Started) {
            c.Started = true;
            // The request deadline restarts at the first byte of each request, replacing a
            // keep-alive idle deadline.
            SetDeadline(c, Clock::now() + Limits.RequestDeadline);
        }
        const auto end = FindHeadEnd(c.In);
        if (!end) {
            if (const int status = IncompleteHeadStatus(c.In))
                Refuse(c, status, RefusalText(status));
            return;
        }
        TJob job;
        if (const int status =
                ParseRequestHead(std::string_view(c.In).substr(0, *end), job.Request))
            return Refuse(c, status, RefusalText(status));
        // No body is read, so one is refused rather than left in In, where it would be read as the
        // next head.
        if (job.Request.HasBody)
            return Refuse(c, 400, "request with a body; refused");
        // Only the head is removed: pipelined bytes after it stay in In and are examined once the
        // reply is out.
        c.In.erase(0, *end);
        c.Started = false;
        // Released before queueing, so the loop no longer reads or times out this connection while
        // a worker holds it.
        job.Connection = Release(c.Fd);
        {
            std::lock_guard lock(Mutex);
            Jobs.push_back(std::move(job));
        }
        JobReady.notify_one();
    }

    void Read(THttpConnection& c) {
        char buffer[16 * 1024];
        // One recv per event; level-triggered epoll reports the socket again if more remains.
        const auto n = ::recv(c.Fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // 0 means the client closed; any other error ends the connection too.
        if (n <= 0)
            return Close(c.Fd);
        if (c.Draining)
            return; // what a closing client still sends is dropped
        c.In.append(buffer, static_cast<std::size_t>(n));
        Examine(c);
    }

    // The reply is out: wait for the next request, or close.
    void Replied(THttpConnection& c) {
        if (c.CloseAfter || Stopping) {
            if (Stopping)
                return Close(c.Fd);
            // Close our side, then read until the client closes too (or the linger ends).
            ::shutdown(c.Fd, SHUT_WR);
            c.Draining = true;
            c.In.clear();
            SetDeadline(c, Clock::now() + kLinger);
            return Watch(c, EPOLLIN, false);
        }
        // With pipelined bytes already buffered, the next request is examined at once, since no
        // new read event may come for them.
        Watch(c, EPOLLIN, false);
        if (c.In.empty())
            SetDeadline(c, Clock::now() + Limits.KeepAliveIdle);
        else
            Examine(c);
    }

    void Send(THttpConnection& c) {
        switch (c.SendPending()) {
        case THttpConnection::TSend::Done:
            return Replied(c);
        case THttpConnection::TSend::Blocked:
            // Each Blocked attempt restarts the WriteStall clock, so it measures time since the
            // last writable event.
            return SetDeadline(c, Clock::now() + Limits.WriteStall);
        case THttpConnection::TSend::Failed:
            return Close(c.Fd);
        }
    }

    void TakeReturned() {
        // Swapped out under the lock so a worker is never kept waiting while connections are
        // re-registered.
        std::vector<std::pair<TConnectionPtr, THttpConnection::TSend>> returned;
        {
            std::lock_guard lock(Mutex);
            returned.swap(Returned);
        }
        for (auto& [connection, sent] : returned) {
            auto& c = *connection;
            Connections.emplace(c.Fd, std::move(connection));
            // The connection keeps the Deadline it had before Release, so this entry matches what
            // SetDeadline will erase later.
            Deadlines.insert({c.Deadline, c.Fd});
            if (sent == THttpConnection::TSend::Done) {
                // ADD, not MOD, because Release removed the descriptor from epoll.
                Watch(c, EPOLLIN, true);
                Replied(c);
            } else {
                Watch(c, EPOLLOUT, true);
                SetDeadline(c, Clock::now() + Limits.WriteStall);
            }
        }
    }

    void Expire(Clock::time_point now) {
        while (!Deadlines.empty() && Deadlines.begin()->first <= now) {
            const int fd = Deadlines.begin()->second;
            const auto it = Connections.find(fd);
            if (it == Connections.end()) {
                // The connection is gone, so the entry is dropped; every other branch changes or
                // erases this entry, so the loop moves on.
                Deadlines.erase(Deadlines.begin());
                continue;
            }
            auto& c = *it->second;
            // Writing means the stall deadline passed; Started and not draining means the head did
            // not arrive in time; otherwise the connection was idle or lingering.
            if (c.Writing()) {
                Log(c.Peer, 0, "reply stalled for " + Seconds(Limits.WriteStall) + "; closed");
                Close(fd);
            } else if (c.Started && !c.Draining) {
                c.Started = false;
                // The refusal sets the connection's next deadline, or closes it.
                Refuse(c, 408,
                       "request not whole within " + Seconds(Limits.RequestDeadline) + "; closed");
            } else {
                Close(fd); // idle, or done lingering
            }
        }
    }

    // One wait for events, at most until `until`.
    void Turn(Clock::time_point until) {
        // The wait is rounded up to whole milliseconds, so a deadline 2.3 ms away waits 3 ms
        // rather than waking just before it; the result is kept within 0 to 60 s.
        if (!Deadlines.empty())
            until = std::min(until, Deadlines.begin()->first);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        epoll_event events[128];
        const int n = ::epoll_wait(
            Epoll, events, 128, static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000)));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == ListenFd) {
                Accept();
            } else if (fd == Wake) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto r = ::read(Wake, &count, sizeof count);
                TakeReturned();
            } else if (auto it = Connections.find(fd); it != Connections.end()) {
                // EPOLLOUT is only watched while writing; anything else, errors and hang-ups
                // included, goes to Read, whose recv then reports them.
                if (events[i].events & EPOLLOUT)
                    Send(*it->second);
                else
                    Read(*it->second);
            }
        }
        // Runs after every wait, whether it ended on events or on time.
        Expire(Clock::now());
    }

    void Work() {
        for (;;) {
            TJob job;
            {
                std::unique_lock lock(Mutex);
                JobReady.wait(lock, [&] { return WorkersQuit || !Jobs.empty(); });
                // Quitting is checked before the queue, so jobs still queued are dropped; Run
                // clears them.
                if (WorkersQuit)
                    return;
                job = std::move(Jobs.front());
                Jobs.pop_front();
                // Recorded so Run can shut the socket down if the handler is still running when
                // the grace ends.
                Busy.insert(job.Connection->Fd);
            }
            auto& c = *job.Connection;
            THttpResponse response;
            try {
                Handle(job.Request, c.Peer, response);
            } catch (const std::exception& e) {
                Log(c.Peer, 500, std::string("handler failed: ") + e.what());
                response.Status = 500;
                response.Body.clear();
                if (response.File >= 0)
                    ::close(response.File);
                response.File = -1;
            }
            ++c.Served;
            // With MaxRequestsPerConnection at 1000, the 1000th reply is the last on the
            // connection.
            c.CloseAfter =
                !job.Request.KeepAlive || c.Served >= Limits.MaxRequestsPerConnection || Stopping;
            c.PrepareReply(job.Request, response);
            const auto sent = c.SendPending();
            {
                std::lock_guard lock(Mutex);
                // Busy is cleared and the connection handed back in one locked step, so Quiet
                // never sees it in neither place.
                Busy.erase(c.Fd);
                if (sent == THttpConnection::TSend::Failed)
                    job.Connection.reset();
                else
                    Returned.emplace_back(std::move(job.Connection), sent);
            }
            WakeLoop();
        }
    }

    bool Quiet() {
        std::lock_guard lock(Mutex);
        // Nothing queued, running, handed back or open anywhere.
        return Jobs.empty() && Busy.empty() && Returned.empty() && Connections.empty();
    }
};

THttpServer::THttpServer(THttpLimits limits, Handler handler, RefusalLog log)
    : impl_(std::make_unique<TImpl>()) {
    impl_->Limits = limits;
    impl_->Handle = std::move(handler);
    impl_->Log = std::move(log);
}

THttpServer::~THttpServer() = default;

int THttpServer::Bind(const std::string& host, int port) {
    auto& s = *impl_;
    int boundPort = 0;
    // Every idle client holds a descriptor: take what the system allows.
    rlimit files{};
    // The soft limit is raised to the hard one. If that is still short, 64 descriptors are kept
    // free: a limit of 1024 with MaxConnections 4096 gives 960, and any limit of 128 or less gives
    // 64.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < s.Limits.MaxConnections + 64)
            s.Limits.MaxConnections = files.rlim_cur > 128 ? files.rlim_cur - 64 : 64;
    }

    s.ListenFd = OpenListener(host, port, boundPort);
    return boundPort;
}

void THttpServer::Run() {
    auto& s = *impl_;
    // Bind must come first.
    if (s.ListenFd < 0)
        throw TToolError("the server is not bound");
    s.Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    s.Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.Epoll < 0 || s.Wake < 0)
        throw TToolError(std::string("cannot wait for connections: ") + std::strerror(errno));
    for (const int fd : {s.ListenFd, s.Wake}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(s.Epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    // At least one worker runs even when Limits.Workers is 0. Each captures `s`, which outlives
    // the threads because they are joined before Run returns.
    for (unsigned i = 0; i < std::max(1u, s.Limits.Workers); ++i)
        s.Workers.emplace_back([&s] { s.Work(); });

    while (!s.Stopping)
        s.Turn(Clock::now() + std::chrono::seconds(60));

    // Accept nothing more, and drop connections that have no request under way.
    ::epoll_ctl(s.Epoll, EPOLL_CTL_DEL, s.ListenFd, nullptr);
    ::close(s.ListenFd);
    // Set to -1 so the TImpl destructor does not close it again.
    s.ListenFd = -1;
    // Collected first, because Close erases from the map being iterated.
    std::vector<int> idle;
    for (const auto& [fd, c] : s.Connections)
        if (!c->Writing())
            idle.push_back(fd);
    for (const int fd : idle)
        s.Close(fd);
    // Replies under way get the grace; whatever is left then is cut off.
    const auto graceEnd = Clock::now() + s.Limits.ShutdownGrace;
    while (!s.Quiet() && Clock::now() < graceEnd)
        s.Turn(graceEnd);
    {
        std::lock_guard lock(s.Mutex);
        s.WorkersQuit = true;
        // Shutting the socket makes the worker's pending send fail, so it drops the connection and
        // can notice WorkersQuit.
        for (const int fd : s.Busy)
            ::shutdown(fd, SHUT_RDWR);
        s.Jobs.clear();
    }
    s.JobReady.notify_all();
    // After the join no worker touches shared state, so the rest is cleared without the lock.
    for (auto& worker : s.Workers)
        worker.join();
    s.Workers.clear();
    s.Returned.clear();
    s.Deadlines.clear();
    s.Connections.clear();
}

void THttpServer::Stop() {
    impl_->Stopping = true;
    // Before Run has created the eventfd, only the flag is set, and Run's loop stops before its
    // first wait.
    if (impl_->Wake >= 0)
        impl_->WakeLoop();
}

} // namespace tsv::server
