#include "engine/transfer/HttpRequest.h"

namespace tsv {
namespace {

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* state = static_cast<THttpRequest::THeaderState*>(self);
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

// The session is not reset between requests: every proxy option is set each time.
void SetProxyOptions(CURL* h, const THttpProxy& proxy) {
    const bool login = proxy.Enabled && proxy.BasicAuth;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.Enabled ? proxy.Host.c_str() : "");
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.Enabled ? proxy.Port : 0));
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, login ? proxy.User.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, login ? proxy.Password.c_str() : nullptr);
    // Corporate proxies often refuse Basic; libcurl answers whichever of these the proxy asks
    // for, with the same login. The first request learns the proxy's scheme; the session keeps
    // it (and Digest's nonce), so the following requests carry the login at once.
    curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                     login ? CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE
                           : CURLAUTH_BASIC);
}

} // namespace

THttpRequest::THttpRequest(TCurlSession& session, const std::string& url, const THttpProxy& proxy,
                           const std::string& caFile)
    : session_(session), header_{session, {}} {
    CURL* h = session_.Begin();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, THttpClient::kUserAgent);
    headers_.reset(
        curl_slist_append(nullptr, (std::string("Accept: ") + THttpClient::kAccept).c_str()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &header_);
    if (!caFile.empty()) {
        // Only the given authorities: the system's store is not consulted besides.
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    SetProxyOptions(h, proxy);
}

TTransferResult THttpRequest::Finish(TTransferResult result, TTransferSink& sink) {
    long status = 0;
    curl_easy_getinfo(session_.Handle(), CURLINFO_RESPONSE_CODE, &status);
    // An error page cut short still fails with its status line.
    if (result.Ok() || session_.DiscardCut()) {
        if (status < 200 || status >= 300) {
            result = TTransferResult::Error(
                header_.StatusLine.empty() ? "HTTP " + std::to_string(status) : header_.StatusLine);
        }
    }
    if (!result.Ok()) {
        sink.Discard();
        return result;
    }
    if (session_.OnWork)
        session_.OnWork(sink.Size(), true);
    return result;
}

} // namespace tsv
