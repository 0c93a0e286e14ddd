#include "engine/transfer/HttpClient.h"

#include "engine/transfer/CurlInternal.h"

#include <memory>

namespace tsv {
namespace {

struct TSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the header callback learns about the response.
struct THeaderState {
    TCurlSession& Session;
    std::string StatusLine;
};

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* state = static_cast<THeaderState*>(self);
    return state->Session.Guard<std::size_t>(CURL_WRITEFUNC_ERROR, [&] {
        const std::size_t bytes = size * count;
        std::string_view line(data, bytes);
        // Each response (a proxy's 407 before the real one, say) starts with its status line.
        if (line.starts_with("HTTP/")) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.remove_suffix(1);
            state->StatusLine = std::string(line);
            // "HTTP/1.1 200 OK": the code follows the first blank.
            long status = 0;
            if (const auto blank = line.find(' '); blank != std::string_view::npos) {
                for (std::size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                     ++i)
                    status = status * 10 + (line[i] - '0');
            }
            state->Session.DiscardBody = status < 200 || status >= 300;
        }
        return bytes;
    });
}

} // namespace

THttpClient::THttpClient(TClientOptions options)
    : session_(std::make_unique<TCurlSession>(options)) {}

THttpClient::~THttpClient() = default;

bool THttpClient::Connected() const {
    return session_->Connected();
}

void THttpClient::Disconnect() {
    session_->Disconnect();
}

long THttpClient::LastConnectCount() const {
    return session_->LastConnectCount();
}

TWorkEvent& THttpClient::OnWork() {
    return session_->OnWork;
}

TTransferResult THttpClient::FetchToMemory(std::string_view path, std::string& body) {
    TMemorySink sink(body);
    return Run(HttpUrl(serverAddress_, path), sink);
}

TTransferResult THttpClient::FetchToFile(std::string_view path, const std::string& localPath,
                                         std::int64_t expectedSize, const TSha256* expectedSha256) {
    TFileSink sink(localPath, expectedSha256);
    if (TTransferResult opened = sink.Open(); !opened.Ok())
        return opened;
    TTransferResult result = Run(HttpUrl(serverAddress_, path), sink);
    if (!result.Ok())
        return result;
    TTransferResult committed = sink.Commit(expectedSize);
    committed.ContentMismatch = sink.ContentMismatch();
    return committed;
}

TTransferResult THttpClient::Get(std::string_view host, std::string_view path, const TQuery& query,
                                 std::string& body) {
    TMemorySink sink(body);
    return Run(HttpUrl(host, path, query), sink);
}

TTransferResult THttpClient::Run(const std::string& url, TTransferSink& sink) {
    CURL* h = session_->Begin();
    THeaderState header{*session_, {}};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    std::unique_ptr<curl_slist, TSlistDeleter> headers(
        curl_slist_append(nullptr, (std::string("Accept: ") + kAccept).c_str()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &header);
    if (!caFile_.empty()) {
        // Only the given authorities: the system's store is not consulted besides.
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    if (proxy_.Enabled) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxy_.Host.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_.Port));
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (proxy_.BasicAuth) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.User.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_.Password.c_str());
            // Corporate proxies often refuse Basic; libcurl answers whichever of these the
            // proxy asks for, with the same login.
            curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                             CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE);
        }
    }

    TTransferResult result = session_->Perform(&sink);
    if (result.Ok()) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status >= 300) {
            result = TTransferResult::Error(
                header.StatusLine.empty() ? "HTTP " + std::to_string(status) : header.StatusLine);
        }
    }
    if (!result.Ok()) {
        sink.Discard();
        return result;
    }
    if (session_->OnWork)
        session_->OnWork(sink.Size(), true);
    return result;
}

} // namespace tsv
