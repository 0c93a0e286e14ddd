#include "engine/transfer/CurlInternal.h"
#include "platform/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>

namespace tsv {
namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string TooSlowMessage(const TClientOptions& options) {
    return "Serwer przesyła mniej niż " + std::to_string(options.MinimumRate) + " B/s przez " +
           std::to_string(options.StallTimeout.count()) + " s";
}

} // namespace

TCurlSession::~TCurlSession() {
    FreeShare();
    if (handle_ != nullptr)
        curl_easy_cleanup(handle_);
}

void TCurlSession::FreeShare() noexcept {
    if (share_ == nullptr)
        return;
    if (handle_ != nullptr)
        curl_easy_setopt(handle_, CURLOPT_SHARE, nullptr);
    // The share's cache holds the connections: cleaning it up closes them.
    curl_share_cleanup(share_);
    share_ = nullptr;
}

CURL* TCurlSession::Begin() {
    if (handle_ == nullptr) {
        GlobalInit();
        handle_ = curl_easy_init();
        if (handle_ == nullptr)
            throw std::bad_alloc();
    } else if (!keepLoginState_) {
        // Forgets the last request's options; the open connection stays.
        curl_easy_reset(handle_);
    }
    if (keepLoginState_ && ownConnections_ && share_ == nullptr) {
        share_ = curl_share_init();
        if (share_ == nullptr)
            throw std::bad_alloc();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_easy_setopt(handle_, CURLOPT_SHARE, share_);
    }
    DiscardBody = false;
    ResumeFrom = 0;
    Reply = {};
    errorBuffer_[0] = '\0';
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.ConnectTimeout.count()));
    // Larger blocks than libcurl's 16 KB: a quarter of the system calls for a large file, and
    // fewer, larger pieces for the sink to write and hash. (libcurl reads up to 100 blocks
    // before it reports progress, so larger ones would leave the window unattended longer.)
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
    if (options_.LocalPort != 0) {
        curl_easy_setopt(h, CURLOPT_LOCALPORT, static_cast<long>(options_.LocalPort));
        curl_easy_setopt(h, CURLOPT_LOCALPORTRANGE, 1L);
    }
    // Only the configured proxy counts, never one from the environment. The HTTP session sets
    // its proxy once per request itself: setting it twice makes libcurl forget the proxy's
    // login scheme.
    if (!keepLoginState_)
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An HTTPS server proves its name with a certificate that a trusted authority signed; no
    // setting turns this off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TCurlSession::WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TCurlSession::ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    return h;
}

TTransferResult TCurlSession::Perform(TTransferSink* sink, int uploadFd) {
    StartTransfer(sink, uploadFd);
    return EndTransfer(sink, curl_easy_perform(handle_));
}

void TCurlSession::StartTransfer(TTransferSink* sink, int uploadFd) {
    sink_ = sink;
    uploadFd_ = uploadFd;
    sinkFailed_ = false;
    tooSlow_ = false;
    discarded_ = 0;
    discardCut_ = false;
    bodyStarted_ = false;
    rangeRefused_ = false;
    restarted_ = false;
    failure_ = nullptr;
    if (uploadFd >= 0) {
        curl_easy_setopt(handle_, CURLOPT_READFUNCTION, &TCurlSession::ReadCallback);
        curl_easy_setopt(handle_, CURLOPT_READDATA, this);
    }
    rate_.Start(Judged());
}

TTransferResult TCurlSession::EndTransfer(TTransferSink* sink, CURLcode code) {
    sink_ = nullptr;
    lastCode_ = code;
    uploadFd_ = -1;

    long connects = 0;
    curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &connects);
    lastConnects_ = connects;

    if (failure_) {
        if (sink != nullptr)
            sink->Discard();
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }

    if (code == CURLE_ABORTED_BY_CALLBACK && tooSlow_) {
        TTransferResult result =
            TTransferResult::Exceeded(TLimit::TooSlow, TooSlowMessage(options_));
        result.Broken = true;
        return result;
    }
    if (code == CURLE_WRITE_ERROR && rangeRefused_)
        return TTransferResult::Error("Serwer przysłał inną część pliku niż żądana");
    if (code == CURLE_WRITE_ERROR && sinkFailed_ && sink != nullptr && !sink->Error().empty()) {
        if (sink->PassedLimit())
            return TTransferResult::Exceeded(TLimit::TooLarge, sink->Error());
        return TTransferResult::Error(sink->Error());
    }
    TTransferResult result = ResultOf(code, errorBuffer_);
    result.Broken = IsBrokenTransfer(code);
    return result;
}

template <typename TWork> auto TCurlSession::Held(TWork&& work) {
    // Counted when `work` returns or throws.
    class TCount {
    public:
        TCount(TDuration& held, const TClock& clock)
            : held_(held), clock_(clock), start_(clock.SteadyNow()) {}
        TCount(const TCount&) = delete;
        TCount& operator=(const TCount&) = delete;
        TCount(TCount&&) = delete;
        TCount& operator=(TCount&&) = delete;
        ~TCount() { held_ += clock_.SteadyNow() - start_; }

    private:
        TDuration& held_;
        const TClock& clock_;
        std::chrono::steady_clock::time_point start_;
    } count(*held_, *options_.Clock);
    return work();
}

bool TCurlSession::AcceptBody() {
    bodyStarted_ = true;
    if (ResumeFrom <= 0 || Reply.Status == 0)
        return true; // the whole body, or FTP, where libcurl asked for the rest itself
    if (Reply.Status == 206) {
        rangeRefused_ = Reply.RangeStart != ResumeFrom;
        return !rangeRefused_;
    }
    // The whole file instead of its rest (the file changed, or ranges are not served).
    restarted_ = true;
    if (sink_ != nullptr && !sink_->Restart()) {
        sinkFailed_ = true;
        return false;
    }
    return true;
}

bool TCurlSession::Connected() const {
    if (handle_ == nullptr)
        return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(handle_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK)
        return false;
    return socket != CURL_SOCKET_BAD;
}

void TCurlSession::Disconnect() {
    if (keepLoginState_) {
        FreeShare();
        return;
    }
    // Cleaning up the handle is the only way libcurl closes the connections an easy handle
    // keeps; the next transfer makes a new handle.
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
}

std::size_t TCurlSession::WriteCallback(char* data, std::size_t size, std::size_t count,
                                        void* self) {
    auto* session = static_cast<TCurlSession*>(self);
    return session->Guard<std::size_t>(CURL_WRITEFUNC_ERROR, [&]() -> std::size_t {
        const std::size_t bytes = size * count;
        if (session->DiscardBody) {
            session->discarded_ += static_cast<std::int64_t>(bytes);
            if (session->discarded_ <= kDiscardLimit)
                return bytes;
            session->discardCut_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!session->bodyStarted_ && !session->AcceptBody())
            return CURL_WRITEFUNC_ERROR;
        if (session->sink_ == nullptr)
            return bytes;
        // Writing is the program's own time: a slow disk is not a slow server.
        if (!session->Held([&] { return session->sink_->Write(data, bytes); })) {
            session->sinkFailed_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    });
}

std::size_t TCurlSession::ReadCallback(char* data, std::size_t size, std::size_t count,
                                       void* self) {
    auto* session = static_cast<TCurlSession*>(self);
    return session->Guard<std::size_t>(CURL_READFUNC_ABORT, [&]() -> std::size_t {
        const std::int64_t n = platform::ReadSome(session->uploadFd_, data, size * count);
        return n >= 0 ? static_cast<std::size_t>(n) : std::size_t{CURL_READFUNC_ABORT};
    });
}

int TCurlSession::ProgressCallback(void* self, curl_off_t, curl_off_t dlNow, curl_off_t,
                                   curl_off_t ulNow) {
    auto* session = static_cast<TCurlSession*>(self);
    // A continued transfer counts the bytes it started from (none once the whole body came).
    const std::int64_t base = session->restarted_ ? 0 : session->ResumeFrom;
    const std::int64_t now = base + std::max<std::int64_t>(dlNow, ulNow);
    // Also called about once a second while nothing moves, which keeps the windows alive
    // during a stall and lets the rate be judged; the receiver throttles. The windows' events
    // may run any code, for as long as they like: that time is ours, not the server's.
    return session->Guard(1, [&] {
        const std::atomic<bool>* stop = session->options_.Stop;
        if (stop != nullptr && stop->load())
            return 1;
        if (session->rate_.TooSlow(session->Judged(), dlNow + ulNow)) {
            session->tooSlow_ = true;
            return 1;
        }
        if (session->OnWork)
            session->Held([&] { session->OnWork(now, false); });
        return 0;
    });
}

} // namespace tsv
