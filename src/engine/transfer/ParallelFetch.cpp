#include "engine/transfer/ParallelFetch.h"

#include "engine/transfer/HttpRequest.h"
#include "engine/transfer/Url.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tsv {

// One transfer of TParallelFetch: its libcurl handle, its request and the file it fills.
class TFetchSlot {
public:
    // The session keeps what it learns about the proxy's login from one transfer to the next.
    explicit TFetchSlot(TCurlSession& session) : session_(session) {}

    // Sets up the GET of `url` into `localPath` (see THttpClient::FetchToFile); a file that
    // cannot be created gives its failure at once and nothing is started.
    TTransferResult Begin(std::size_t tag, const std::string& url, const THttpProxy& proxy,
                          const std::string& caFile, const std::string& localPath,
                          std::int64_t expectedSize, const TSha256* expectedSha256,
                          std::int64_t limit, TDirectTarget* direct);
    // The transfer ended with libcurl's `code`: the result FetchToFile would give, the file in
    // place only when it is whole. Rethrows an exception a callback kept.
    TTransferResult End(CURLcode code);
    // The transfer is dropped unfinished: the partial file goes.
    void Drop();

    bool Busy() const { return sink_ != nullptr; }
    std::size_t Tag() const { return tag_; }
    std::int64_t Bytes() const { return bytes_; }
    CURL* Handle() const { return session_.Handle(); }
    TWorkEvent& OnWork() { return session_.OnWork; }
    // Called by the progress event: the bytes received so far.
    void SetBytes(std::int64_t bytes) { bytes_ = bytes; }

private:
    TCurlSession& session_;
    std::optional<THttpRequest> request_;
    std::unique_ptr<TFileSink> sink_;
    std::size_t tag_ = 0;
    std::int64_t bytes_ = 0;
};

TTransferResult TFetchSlot::Begin(std::size_t tag, const std::string& url, const THttpProxy& proxy,
                                  const std::string& caFile, const std::string& localPath,
                                  std::int64_t expectedSize, const TSha256* expectedSha256,
                                  std::int64_t limit, TDirectTarget* direct) {
    tag_ = tag;
    bytes_ = 0;
    auto sink = std::make_unique<TFileSink>(localPath, expectedSize, limit, expectedSha256, direct);
    if (TTransferResult opened = sink->Open(); !opened.Ok())
        return opened;
    request_.emplace(session_, url, proxy, caFile);
    // HTTP/2 over TLS when the server offers it, and then new transfers wait for the one
    // connection's streams rather than open connections of their own.
    curl_easy_setopt(session_.Handle(), CURLOPT_HTTP_VERSION,
                     static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(session_.Handle(), CURLOPT_PIPEWAIT, url.starts_with("https://") ? 1L : 0L);
    session_.StartTransfer(sink.get());
    sink_ = std::move(sink);
    return TTransferResult::Success();
}

TTransferResult TFetchSlot::End(CURLcode code) {
    std::unique_ptr<TFileSink> sink = std::move(sink_);
    TTransferResult result = session_.EndTransfer(sink.get(), code);
    result = request_->Finish(std::move(result), *sink);
    request_.reset();
    if (result.Ok())
        result = sink->Commit();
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
constexpr int kPollMs = 100;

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
        auto slot = std::make_unique<TFetchSlot>(*session);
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
    const TTransferResult opened =
        slot.Begin(tag, HttpUrl(serverAddress_, path), proxy_, caFile_, localPath, expectedSize,
                   expectedSha256, options_.FetchLimit, direct);
    if (!opened.Ok()) {
        ended_.push_back({tag, opened, 0});
        return;
    }
    curl_multi_add_handle(Multi(multi_), slot.Handle());
    ++running_;
}

std::vector<TFetchEnded> TParallelFetch::Wait() {
    std::vector<TFetchEnded> ended = std::move(ended_);
    ended_.clear();
    while (ended.empty() && running_ > 0) {
        Collect(ended);
        if (ended.empty() && running_ > 0)
            curl_multi_poll(Multi(multi_), nullptr, 0, kPollMs, nullptr);
    }
    return ended;
}

bool TParallelFetch::KeepMoving(std::chrono::milliseconds wait) {
    if (running_ == 0)
        return false;
    Collect(ended_);
    if (running_ > 0)
        curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(wait.count()), nullptr);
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
            return s->Busy() && s->Handle() == message->easy_handle;
        });
        if (slot == slots_.end())
            continue;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(Multi(multi_), (*slot)->Handle());
        --running_;
        const std::int64_t bytes = (*slot)->Bytes();
        // Rethrows what a callback kept; the destructor ends the other transfers.
        TTransferResult result = (*slot)->End(code);
        ended.push_back({(*slot)->Tag(), std::move(result), bytes});
    }
}

void TParallelFetch::AbortAll() {
    for (const auto& slot : slots_) {
        if (!slot->Busy())
            continue;
        curl_multi_remove_handle(Multi(multi_), slot->Handle());
        slot->Drop();
    }
    running_ = 0;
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
