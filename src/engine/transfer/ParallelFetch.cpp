#include "engine/transfer/ParallelFetch.h"

#include "engine/transfer/HttpRequest.h"
#include "engine/transfer/Url.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tsv {

// One transfer of TParallelFetch: its libcurl handle, its request and the file it fills. A
// transfer that breaks off after bytes arrived goes on from them after a pause (TResume), so one
// file may take several attempts.
class TFetchSlot {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // The session keeps what it learns about the proxy's login from one transfer to the next.
    TFetchSlot(TCurlSession& session, const TClientOptions& options)
        : session_(session), options_(options) {}

    // Sets up the GET of `url` into `localPath` (see THttpClient::FetchToFile); a file that
    // cannot be created gives its failure at once and nothing is started.
    TTransferResult Begin(std::size_t tag, const std::string& url, const THttpProxy& proxy,
                          const std::string& caFile, const std::string& localPath,
                          std::int64_t expectedSize, const TSha256* expectedSha256,
                          TDirectTarget* direct);
    // The next attempt, from where the file stands; a file that cannot be emptied for one that
    // starts over gives its failure instead.
    TTransferResult StartAttempt();
    // The attempt ended with libcurl's `code` at `now`: nothing when another attempt follows at
    // RetryAt(); otherwise the result FetchToFile would give, the file in place only when it is
    // whole. Rethrows an exception a callback kept.
    std::optional<TTransferResult> End(CURLcode code, TTime now);
    // The transfer is dropped unfinished: the partial file goes.
    void Drop();

    bool Busy() const { return sink_ != nullptr; }
    // Busy, between two attempts.
    bool Waiting() const { return Busy() && !request_; }
    TTime RetryAt() const { return retryAt_; }
    std::size_t Tag() const { return tag_; }
    std::int64_t Bytes() const { return bytes_; }
    CURL* Handle() const { return session_.Handle(); }
    TCurlSession& Session() { return session_; }
    TWorkEvent& OnWork() { return session_.OnWork; }
    // Called by the progress event: the bytes received so far.
    void SetBytes(std::int64_t bytes) { bytes_ = bytes; }

private:
    TTransferResult Final(TTransferResult result);

    TCurlSession& session_;
    const TClientOptions& options_;
    std::optional<THttpRequest> request_;
    std::unique_ptr<TFileSink> sink_;
    std::optional<TResume> resume_;
    std::string url_;
    THttpProxy proxy_;
    std::string caFile_;
    std::size_t tag_ = 0;
    std::int64_t bytes_ = 0;
    TTime retryAt_{};
};

TTransferResult TFetchSlot::Begin(std::size_t tag, const std::string& url, const THttpProxy& proxy,
                                  const std::string& caFile, const std::string& localPath,
                                  std::int64_t expectedSize, const TSha256* expectedSha256,
                                  TDirectTarget* direct) {
    tag_ = tag;
    bytes_ = 0;
    auto sink = std::make_unique<TFileSink>(localPath, expectedSize, options_.FetchLimit,
                                            expectedSha256, direct);
    if (TTransferResult opened = sink->Open(); !opened.Ok())
        return opened;
    sink_ = std::move(sink);
    url_ = url;
    proxy_ = proxy;
    caFile_ = caFile;
    resume_.emplace(options_, true);
    TTransferResult started = StartAttempt();
    if (!started.Ok())
        sink_.reset();
    return started;
}

TTransferResult TFetchSlot::StartAttempt() {
    const TContinuation next = resume_->Next(sink_->Size());
    if (next.From == 0 && sink_->Size() > 0 && !sink_->Restart())
        return TTransferResult::Error(sink_->Error());
    request_.emplace(session_, url_, proxy_, caFile_, next);
    // HTTP/2 over TLS when the server offers it, and then new transfers wait for the one
    // connection's streams rather than open connections of their own.
    curl_easy_setopt(session_.Handle(), CURLOPT_HTTP_VERSION,
                     static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(session_.Handle(), CURLOPT_PIPEWAIT, url_.starts_with("https://") ? 1L : 0L);
    session_.StartTransfer(sink_.get());
    return TTransferResult::Success();
}

std::optional<TTransferResult> TFetchSlot::End(CURLcode code, TTime now) {
    TTransferResult result = session_.EndTransfer(sink_.get(), code);
    result = request_->Finish(std::move(result), *sink_);
    resume_->Learn(session_.Reply.Status, request_->Validator());
    request_.reset();
    if (!resume_->Again(result, sink_->Size(), session_.RangeRefused()))
        return Final(std::move(result));
    retryAt_ = now + resume_->Pause();
    return std::nullopt;
}

TTransferResult TFetchSlot::Final(TTransferResult result) {
    std::unique_ptr<TFileSink> sink = std::move(sink_);
    if (result.Ok())
        result = sink->Commit();
    else
        sink->Discard();
    // A body that passed its expected size ended the transfer; a shorter one or another digest
    // showed at Commit.
    result.ContentMismatch = sink->ContentMismatch();
    return result;
}

void TFetchSlot::Drop() {
    if (sink_)
        sink_->Discard();
    sink_.reset();
    request_.reset();
}

namespace {

CURLM* Multi(void* multi) {
    return static_cast<CURLM*>(multi);
}

// How long one wait for the sockets may block: libcurl's own timers (the progress events that
// keep the windows alive and judge the rate) shorten it.
constexpr std::chrono::milliseconds kPoll{100};

} // namespace

TParallelFetch::TParallelFetch(THttpClient& client, int window)
    : client_(client), serverAddress_(client.ServerAddress()), proxy_(client.Proxy()),
      caFile_(client.CaFile()), options_(client.Options()) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
        throw std::bad_alloc();
    multi_ = multi;
    const long count = std::max(window, 1);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    // Never more connections than transfers; kept alive for the next ones.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, count);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, count);
    // The first transfer goes through the client's own session, which knows the proxy's login
    // scheme (and a Digest nonce) already; the others have sessions of their own, with their
    // connections in the multi handle's pool.
    for (long i = 1; i < count; ++i)
        sessions_.push_back(std::make_unique<TCurlSession>(options_, true, false));
    std::vector<TCurlSession*> sessions{&client.Session()};
    for (const auto& own : sessions_)
        sessions.push_back(own.get());
    // The client's own progress event is given back when the fetch goes.
    clientWork_ = std::move(client.Session().OnWork);
    for (TCurlSession* session : sessions) {
        // Time the caller spends away from Wait holds every transfer up alike.
        session->ShareHeldTime(&held_);
        auto slot = std::make_unique<TFetchSlot>(*session, options_);
        slot->OnWork() = [this, raw = slot.get()](std::int64_t bytes, bool final) {
            raw->SetBytes(bytes);
            if (!final)
                ReportWork();
        };
        slots_.push_back(std::move(slot));
    }
}

TParallelFetch::~TParallelFetch() {
    AbortAll();
    client_.Session().OnWork = std::move(clientWork_);
    client_.Session().ShareHeldTime(nullptr);
    // The slots' handles go first: a multi handle is cleaned up after its easy handles.
    slots_.clear();
    sessions_.clear();
    curl_multi_cleanup(Multi(multi_));
}

bool TParallelFetch::HasRoom() const {
    return running_ < static_cast<int>(slots_.size());
}

bool TParallelFetch::Idle() const {
    return running_ == 0;
}

void TParallelFetch::Start(std::size_t tag, std::string_view path, const std::string& localPath,
                           std::int64_t expectedSize, const TSha256* expectedSha256,
                           TDirectTarget* direct) {
    const auto free =
        std::find_if(slots_.begin(), slots_.end(), [](const auto& slot) { return !slot->Busy(); });
    if (free == slots_.end())
        throw std::logic_error("TParallelFetch::Start without room");
    TFetchSlot& slot = **free;
    const TTransferResult opened = slot.Begin(tag, HttpUrl(serverAddress_, path), proxy_, caFile_,
                                              localPath, expectedSize, expectedSha256, direct);
    if (!opened.Ok()) {
        ended_.push_back({tag, opened, 0});
        return;
    }
    curl_multi_add_handle(Multi(multi_), slot.Handle());
    ++running_;
    ++driven_;
}

std::vector<TFetchEnded> TParallelFetch::Wait() {
    // What the caller did since the last Wait, no transfer was read.
    if (driven_ > 0 && away_)
        held_ += options_.Clock->SteadyNow() - *away_;
    std::vector<TFetchEnded> ended = std::move(ended_);
    ended_.clear();
    while (ended.empty() && running_ > 0) {
        ResumeDue(ended);
        if (!ended.empty())
            break;
        if (driven_ == 0) {
            // Every transfer waits for its next attempt; the windows stay alive meanwhile.
            WaitBeforeResuming(
                options_, Until(NextRetry()), [this](std::int64_t, bool) { ReportWork(); }, 0);
            continue;
        }
        Collect(ended);
        if (ended.empty() && driven_ > 0) {
            const auto pause = std::min<std::chrono::milliseconds>(kPoll, Until(NextRetry()));
            curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(pause.count()), nullptr);
        }
    }
    away_ = options_.Clock->SteadyNow();
    return ended;
}

bool TParallelFetch::KeepMoving(std::chrono::milliseconds wait) {
    if (running_ == 0)
        return false;
    if (driven_ > 0 && away_)
        held_ += options_.Clock->SteadyNow() - *away_;
    ResumeDue(ended_);
    if (driven_ > 0) {
        Collect(ended_);
        if (driven_ > 0)
            curl_multi_poll(Multi(multi_), nullptr, 0,
                            static_cast<int>(std::min(wait, Until(NextRetry())).count()), nullptr);
    } else {
        // Every transfer waits for its next attempt.
        std::this_thread::sleep_for(std::min(wait, Until(NextRetry())));
    }
    away_ = options_.Clock->SteadyNow();
    return true;
}

void TParallelFetch::Collect(std::vector<TFetchEnded>& ended) {
    int stillRunning = 0;
    const CURLMcode performed = curl_multi_perform(Multi(multi_), &stillRunning);
    if (performed != CURLM_OK)
        throw std::runtime_error(curl_multi_strerror(performed));
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) {
            return s->Busy() && !s->Waiting() && s->Handle() == message->easy_handle;
        });
        if (slot == slots_.end())
            continue;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(Multi(multi_), (*slot)->Handle());
        --driven_;
        const std::int64_t bytes = (*slot)->Bytes();
        // Rethrows what a callback kept; the destructor ends the other transfers.
        std::optional<TTransferResult> result = (*slot)->End(code, options_.Now());
        if (!result)
            continue; // another attempt follows its pause
        --running_;
        ended.push_back({(*slot)->Tag(), std::move(*result), bytes});
    }
}

void TParallelFetch::ResumeDue(std::vector<TFetchEnded>& ended) {
    const auto now = options_.Now();
    for (const auto& slot : slots_) {
        if (!slot->Waiting() || slot->RetryAt() > now)
            continue;
        TTransferResult started = slot->StartAttempt();
        if (!started.Ok()) {
            slot->Drop();
            --running_;
            ended.push_back({slot->Tag(), std::move(started), 0});
            continue;
        }
        curl_multi_add_handle(Multi(multi_), slot->Handle());
        ++driven_;
    }
}

TParallelFetch::TTime TParallelFetch::NextRetry() const {
    TTime next = TTime::max();
    for (const auto& slot : slots_)
        if (slot->Waiting())
            next = std::min(next, slot->RetryAt());
    return next;
}

std::chrono::milliseconds TParallelFetch::Until(TTime when) const {
    if (when == TTime::max())
        return kPoll;
    const auto now = options_.Now();
    return when <= now ? std::chrono::milliseconds(0)
                       : std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

void TParallelFetch::AbortAll() {
    for (const auto& slot : slots_) {
        if (!slot->Busy())
            continue;
        if (!slot->Waiting())
            curl_multi_remove_handle(Multi(multi_), slot->Handle());
        slot->Drop();
    }
    running_ = 0;
    driven_ = 0;
    ended_.clear();
}

void TParallelFetch::ReportWork() {
    if (!OnWork)
        return;
    std::int64_t total = 0;
    for (const auto& slot : slots_)
        if (slot->Busy())
            total += slot->Bytes();
    OnWork(total, false);
}

} // namespace tsv
